#include "settings/settings_store.h"

#include "platform/secret.h"
#include "settings/ini_document.h"
#include "settings/profile_values.h"
#include "settings/settings_file.h"

#include <QFileInfo>
#include <QUuid>

namespace pictorum {
namespace {

bool sameKey(const keys::StringKey &a, const keys::StringKey &b)
{
    return QString::fromLatin1(a.section).compare(QLatin1String(b.section), Qt::CaseInsensitive) == 0
        && QString::fromLatin1(a.key).compare(QLatin1String(b.key), Qt::CaseInsensitive) == 0;
}

bool isPasswordKey(const keys::StringKey &k)
{
    return sameKey(k, keys::FTPClientPassword) || sameKey(k, keys::WebServerPassword)
           || sameKey(k, keys::S3SecretKey) || sameKey(k, keys::FTPClientKeyPassphrase);
}

// What the file holds in place of a password kept in the keyring.
constexpr QLatin1StringView kKeyringPrefix("keyring:");

std::optional<QString> keyringId(const QString &stored)
{
    if (!stored.startsWith(kKeyringPrefix) || stored.size() == kKeyringPrefix.size())
        return std::nullopt;
    return stored.mid(kKeyringPrefix.size());
}

} // namespace

SettingsStore::SettingsStore(QString filePath, QString snapshotFolder, ISecretProtector *secrets, IKeyring *keyring)
    : filePath_(QFileInfo(filePath).absoluteFilePath()), snapshotFolder_(std::move(snapshotFolder)), secrets_(secrets),
      keyring_(keyring), file_(filePath_)
{
}

std::optional<QString> SettingsStore::readRaw(const QString &section, const QString &key) const
{
    bool changed = false;
    SettingsFileContents file;
    {
        std::lock_guard lock(mutex_);
        file = file_.read(&changed);
    }
    if (changed && changed_)
        changed_();
    if (file.state != SettingsFileContents::State::Read)
        return std::nullopt;
    return IniDocument::lookup(file.bytes, section, key);
}

void SettingsStore::setChangeListener(std::function<void()> listener)
{
    changed_ = std::move(listener);
}

int SettingsStore::changeDescriptor() const
{
    std::lock_guard lock(mutex_);
    return file_.changeDescriptor();
}

void SettingsStore::takeChanges()
{
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = file_.takeChanges();
    }
    if (changed && changed_)
        changed_();
}

bool SettingsStore::watchesChanges() const
{
    std::lock_guard lock(mutex_);
    return file_.watching();
}

void SettingsStore::writeRaw(const QString &section, const QString &key, const QString &value)
{
    bool changedByOthers = false;
    bool ok = false;
    {
        std::lock_guard lock(mutex_);
        changedByOthers = file_.takeChanges();
        file_.forget();
        const SettingsFileContents file = readSettingsFile(filePath_);
        // A file that exists but cannot be read is never replaced: its keys would be lost.
        ok = file.state != SettingsFileContents::State::Unreadable;
        if (ok) {
            IniDocument document(file.bytes);
            document.setValue(section, key, value);
            const QByteArray bytes = document.toBytes();
            // An unchanged value spares the disk a rewrite.
            if (file.state != SettingsFileContents::State::Read || bytes != file.bytes) {
                ok = replaceSettingsFile(filePath_, bytes);
                // Our own write is no news to the listener.
                file_.takeChanges();
            }
        }
    }
    if (changedByOthers && changed_)
        changed_();
    if (!ok)
        throw SettingsWriteError(QStringLiteral("Unable to write to %1").arg(filePath_).toStdString());
}

QString SettingsStore::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const std::optional<QString> value = readRaw(section, key);
    return value ? cutToMaxLength(*value) : def;
}

int SettingsStore::ReadInteger(const QString &section, const QString &key, int def) const
{
    const std::optional<QString> value = readRaw(section, key);
    if (!value)
        return def;
    return parseProfileInteger(*value).value_or(def);
}

bool SettingsStore::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void SettingsStore::WriteString(const QString &section, const QString &key, const QString &value)
{
    writeRaw(section, key, value);
}

void SettingsStore::WriteInteger(const QString &section, const QString &key, int value)
{
    writeRaw(section, key, QString::number(value));
}

void SettingsStore::WriteBool(const QString &section, const QString &key, bool value)
{
    writeRaw(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString SettingsStore::ReadPassword(const keys::StringKey &k) const
{
    return ReadStoredPassword(k).password;
}

SettingsStore::StoredPassword SettingsStore::ReadStoredPassword(const keys::StringKey &k) const
{
    const QString section = QString::fromLatin1(k.section);
    const QString key = QString::fromLatin1(k.key);
    // Not cut to the string limit: the protected form of a long password is ours.
    const QString stored = readRaw(section, key).value_or(QString::fromLatin1(k.def));
    if (const std::optional<QString> id = keyringId(stored))
        return readKeyring(*id);
    if (secrets_ && !stored.isEmpty()) {
        const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty()) {
            if (const std::optional<QByteArray> plain = secrets_->unprotect(decoded.decoded))
                return {QString::fromUtf8(*plain)};
            if (secrets_->isProtectedRecord(decoded.decoded))
                return {QString(), true, QStringLiteral("the stored password no longer opens with this user's key")};
        }
    }
    return {stored};
}

SettingsStore::StoredPassword SettingsStore::readKeyring(const QString &id) const
{
    StoredPassword result;
    result.inKeyring = true;
    result.unopenable = true;
    if (!keyring_) {
        result.problem = QStringLiteral("the password is kept in the desktop's keyring, which this program cannot use");
        return result;
    }
    const IKeyring::Reply reply = keyring_->read(id);
    switch (reply.status) {
    case IKeyring::Status::Ok:
        unlockAsked_ = false;
        result.password = QString::fromUtf8(reply.secret);
        result.unopenable = false;
        return result;
    case IKeyring::Status::Locked:
        result.problem = QStringLiteral("the desktop's keyring is locked");
        result.locked = true;
        // Once: a user who does not unlock it is not asked again and again.
        if (!unlockAsked_.exchange(true))
            keyring_->requestUnlock();
        return result;
    case IKeyring::Status::Missing:
        result.problem = QStringLiteral("the desktop's keyring no longer holds the password: enter it again");
        break;
    case IKeyring::Status::Unavailable:
        result.problem = QStringLiteral("the password is kept in the desktop's keyring, which does not answer (%1)")
                             .arg(reply.detail);
        break;
    case IKeyring::Status::Failed:
        result.problem = QStringLiteral("the desktop's keyring refused the password (%1)").arg(reply.detail);
        break;
    }
    unlockAsked_ = false;
    return result;
}

std::optional<QString> SettingsStore::KeepInKeyring(const QString &label, const QString &secret)
{
    if (!keyring_ || secret.isEmpty())
        return std::nullopt;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (keyring_->write(id, label, secret.toUtf8()).status != IKeyring::Status::Ok)
        return std::nullopt;
    return kKeyringPrefix + id;
}

SettingsStore::StoredPassword SettingsStore::ReadSecretReference(const QString &value) const
{
    if (const std::optional<QString> id = keyringId(value))
        return readKeyring(*id);
    return {value};
}

void SettingsStore::WritePassword(const QString &password, const keys::StringKey &k)
{
    const QString section = QString::fromLatin1(k.section);
    const QString key = QString::fromLatin1(k.key);
    const std::optional<QString> oldId = keyringId(readRaw(section, key).value_or(QString()));
    if (password.isEmpty()) {
        writeRaw(section, key, password);
        if (oldId && keyring_)
            keyring_->remove(*oldId);
        return;
    }
    if (keyring_) {
        const QString id = oldId.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString label = QStringLiteral("Pictorum %1/%2").arg(section, key);
        if (keyring_->write(id, label, password.toUtf8()).status == IKeyring::Status::Ok) {
            try {
                writeRaw(section, key, kKeyringPrefix + id);
            } catch (const SettingsWriteError &) {
                if (!oldId)
                    keyring_->remove(id);
                throw;
            }
            return;
        }
        // No keyring takes it now (none, or locked): sealed in the file.
    }
    if (!secrets_) {
        writeRaw(section, key, password);
        return;
    }
    const std::optional<QByteArray> sealed = secrets_->protect(password.toUtf8());
    if (!sealed)
        throw SettingsWriteError(QStringLiteral("Unable to write to %1").arg(filePath_).toStdString());
    writeRaw(section, key, QString::fromLatin1(sealed->toBase64()));
    if (oldId && keyring_)
        keyring_->remove(*oldId);
}

QString SettingsStore::read(const keys::StringKey &k) const
{
    if (isPasswordKey(k))
        return ReadPassword(k);
    return ReadString(QString::fromLatin1(k.section), QString::fromLatin1(k.key),
                      k.def ? QString::fromUtf8(k.def) : snapshotFolder_);
}

int SettingsStore::read(const keys::IntKey &k) const
{
    return ReadInteger(QString::fromLatin1(k.section), QString::fromLatin1(k.key), k.def);
}

bool SettingsStore::read(const keys::BoolKey &k) const
{
    return ReadBool(QString::fromLatin1(k.section), QString::fromLatin1(k.key), k.def);
}

void SettingsStore::write(const keys::StringKey &k, const QString &value)
{
    if (isPasswordKey(k))
        return WritePassword(value, k);
    WriteString(QString::fromLatin1(k.section), QString::fromLatin1(k.key), value);
}

void SettingsStore::write(const keys::IntKey &k, int value)
{
    WriteInteger(QString::fromLatin1(k.section), QString::fromLatin1(k.key), value);
}

void SettingsStore::write(const keys::BoolKey &k, bool value)
{
    WriteBool(QString::fromLatin1(k.section), QString::fromLatin1(k.key), value);
}

} // namespace pictorum
