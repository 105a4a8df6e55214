#include "settings/settings_store.h"

#include "platform/secret.h"
#include "settings/ini_document.h"
#include "settings/profile_values.h"
#include "settings/settings_file.h"

#include <QFileInfo>

namespace pictorum {
namespace {

bool sameKey(const keys::StringKey &a, const keys::StringKey &b)
{
    return QString::fromLatin1(a.section).compare(QLatin1String(b.section), Qt::CaseInsensitive) == 0
        && QString::fromLatin1(a.key).compare(QLatin1String(b.key), Qt::CaseInsensitive) == 0;
}

bool isPasswordKey(const keys::StringKey &k)
{
    return sameKey(k, keys::FTPClientPassword) || sameKey(k, keys::WebServerPassword);
}

} // namespace

SettingsStore::SettingsStore(QString filePath, QString snapshotFolder, ISecretProtector *secrets)
    : filePath_(QFileInfo(filePath).absoluteFilePath()), snapshotFolder_(std::move(snapshotFolder)), secrets_(secrets), file_(filePath_)
{
}

std::optional<QString> SettingsStore::readRaw(const QString &section, const QString &key) const
{
    std::lock_guard lock(mutex_);
    const SettingsFileContents file = file_.read();
    if (file.state != SettingsFileContents::State::Read)
        return std::nullopt;
    return IniDocument::lookup(file.bytes, section, key);
}

void SettingsStore::writeRaw(const QString &section, const QString &key, const QString &value)
{
    std::lock_guard lock(mutex_);
    file_.forget();
    const SettingsFileContents file = readSettingsFile(filePath_);
    // A file that exists but cannot be read is never replaced: its keys would be lost.
    bool ok = file.state != SettingsFileContents::State::Unreadable;
    if (ok) {
        IniDocument document(file.bytes);
        document.setValue(section, key, value);
        const QByteArray bytes = document.toBytes();
        if (file.state == SettingsFileContents::State::Read && bytes == file.bytes)
            return;  // the value is already stored; spare the disk a rewrite
        ok = replaceSettingsFile(filePath_, bytes);
    }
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
    if (secrets_ && !stored.isEmpty()) {
        const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty()) {
            if (const std::optional<QByteArray> plain = secrets_->unprotect(decoded.decoded))
                return {QString::fromUtf8(*plain), false};
            if (secrets_->isProtectedRecord(decoded.decoded))
                return {QString(), true};
        }
    }
    return {stored, false};
}

void SettingsStore::WritePassword(const QString &password, const keys::StringKey &k)
{
    const QString section = QString::fromLatin1(k.section);
    const QString key = QString::fromLatin1(k.key);
    if (!secrets_ || password.isEmpty()) {
        writeRaw(section, key, password);
        return;
    }
    const std::optional<QByteArray> sealed = secrets_->protect(password.toUtf8());
    if (!sealed)
        throw SettingsWriteError(QStringLiteral("Unable to write to %1").arg(filePath_).toStdString());
    writeRaw(section, key, QString::fromLatin1(sealed->toBase64()));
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
