#include "output/host_keys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QSaveFile>
#include <QtEndian>

namespace pictorum {

QString HostKey::type() const
{
    if (blob.size() < 4)
        return {};
    const quint32 length = qFromBigEndian<quint32>(blob.constData());
    if (length == 0 || length > quint32(blob.size() - 4) || length > 64)
        return {};
    return QString::fromLatin1(blob.mid(4, qsizetype(length)));
}

QString HostKey::fingerprint() const
{
    const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

QString HostKey::knownHostsName() const
{
    if (port == 22)
        return host;
    return QStringLiteral("[%1]:%2").arg(host).arg(port);
}

QString HostKey::knownHostsLine() const
{
    return knownHostsName() + u' ' + type() + u' ' + QString::fromLatin1(blob.toBase64());
}

bool AddKnownHost(const QString &file, const HostKey &key, QString *error)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QByteArray lines;
    QFile old(file);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(file, old.errorString());
            return false;
        }
        lines = old.readAll();
        if (!lines.isEmpty() && !lines.endsWith('\n'))
            lines += '\n';
    }
    lines += key.knownHostsLine().toLatin1() + '\n';
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(lines) != lines.size()
        || !out.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || !out.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
        return false;
    }
    return true;
}

HostKeyTrust::HostKeyTrust(std::chrono::milliseconds patience, QObject *parent)
    : QObject(parent), patience_(patience)
{
}

HostKeyTrust::Answer HostKeyTrust::ask(const QString &knownHostsFile, const HostKey &key,
                                       const std::function<bool()> &cancelled)
{
    static const QMetaMethod questionSignal = QMetaMethod::fromSignal(&HostKeyTrust::question);
    if (!isSignalConnected(questionSignal))
        return Answer::NoAnswer;
    const QString name = key.knownHostsName() + u' ' + key.fingerprint();
    std::unique_lock lock(mutex_);
    // Our own reference: an answer given while the question is asked may
    // take it out of the table.
    std::shared_ptr<Question> q = questions_[name];
    if (!q) {
        q = std::make_shared<Question>();
        q->id = nextId_++;
        q->file = knownHostsFile;
        q->key = key;
        questions_[name] = q;
        lock.unlock();
        emit question(q->id, key.knownHostsName(), key.type(), key.fingerprint());
        lock.lock();
    }
    const auto deadline = std::chrono::steady_clock::now() + patience_;
    while (!q->answered) {
        if ((cancelled && cancelled()) || std::chrono::steady_clock::now() >= deadline)
            return Answer::NoAnswer;
        // Short steps, so that a cancel is seen soon.
        changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    return q->trusted ? Answer::Trusted : Answer::Refused;
}

void HostKeyTrust::answer(int id, bool trusted)
{
    std::lock_guard lock(mutex_);
    for (auto it = questions_.begin(); it != questions_.end(); ++it) {
        const std::shared_ptr<Question> q = it->second;
        if (q->id != id || q->answered)
            continue;
        QString error;
        q->trusted = trusted && AddKnownHost(q->file, q->key, &error);
        q->answered = true;
        // A key written to the file is the file's business from now on (if
        // the line goes, the user is asked again); a refusal holds for the run.
        if (q->trusted)
            questions_.erase(it);
        changed_.notify_all();
        return;
    }
}

} // namespace pictorum
