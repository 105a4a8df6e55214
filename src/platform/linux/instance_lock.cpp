// Single-instance lock: flock on a file in a folder only the user can write
// ($XDG_RUNTIME_DIR, else a 0700 folder of the user's own under the
// temporary folder). Another account cannot take or hold it, and the kernel
// frees it when the process ends, so a crashed copy never leaves a stale lock.
#include "platform/platform.h"
#include "core/file_io.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictorum {

namespace {

// A folder this user owns and nobody else may write into.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QByteArray lockFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isPrivateFolder(runtime))
        return runtime;
    const QByteArray own = QFile::encodeName(QDir::tempPath()) + "/pictorum-" + QByteArray::number(::getuid());
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(own) ? own : QByteArray();
}

// Per display: two sessions of one user do not block each other.
QByteArray lockFileName(const QString &name)
{
    QByteArray display = qgetenv("DISPLAY");
    display.replace('/', '_');
    return name.toUtf8().replace('/', '_') + '.' + display;
}

class FileLock : public IInstanceLock {
public:
    bool tryAcquire(const QString &name) override
    {
        release();
        const QByteArray folder = lockFolder();
        if (folder.isEmpty()) {
            // Somebody else owns the folder we would use: run without a lock
            // rather than let them keep the program from starting.
            std::fprintf(stderr, "pictorum: no private folder for the single-instance lock\n");
            return true;
        }
        const QByteArray path = folder + '/' + lockFileName(name);
        // Close-on-exec, so programs this one starts never inherit the lock.
        fd_ = FileDescriptor(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_.isOpen())
            return true;
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0)
            return true;
        const bool taken = errno == EWOULDBLOCK;
        release();
        return !taken;
    }

    void release() override { fd_.close(); }

private:
    FileDescriptor fd_;
};

} // namespace

QString instanceChannelPath(const QString &name)
{
    const QByteArray folder = lockFolder();
    return folder.isEmpty() ? QString() : QFile::decodeName(folder + '/' + lockFileName(name) + ".sock");
}

QStringList instanceChannelPaths(const QString &name)
{
    // The session's folder when it is given; else each private folder a
    // copy of this user may have chosen, as a request from cron or a bare
    // key binding lacks the session's variables.
    QList<QByteArray> folders;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray uid = QByteArray::number(::getuid());
    if (runtime.startsWith('/') && isPrivateFolder(runtime))
        folders << runtime;
    else
        folders << QFile::encodeName(QDir::tempPath()) + "/pictorum-" + uid << "/run/user/" + uid
                << "/tmp/pictorum-" + uid;

    const QByteArray display = qgetenv("DISPLAY");
    QStringList paths;
    for (const QByteArray &folder : folders) {
        if (!isPrivateFolder(folder))
            continue;
        QStringList names;
        if (!display.isEmpty()) {
            names << QFile::decodeName(lockFileName(name) + ".sock");
        } else {
            // Without a display, whichever display the running copy has.
            const QString prefix = QString(name).replace(QLatin1Char('/'), QLatin1Char('_')) + QLatin1Char('.');
            names = QDir(QFile::decodeName(folder))
                        .entryList({prefix + QStringLiteral("*.sock")}, QDir::System | QDir::Hidden, QDir::Name);
        }
        for (const QString &file : std::as_const(names)) {
            const QString path = QFile::decodeName(folder) + QLatin1Char('/') + file;
            const QString real = QFileInfo(path).canonicalFilePath();
            bool seen = false;
            for (const QString &known : std::as_const(paths))
                seen = seen || QFileInfo(known).canonicalFilePath() == real;
            if (!seen && QFileInfo(path).exists())
                paths << path;
        }
    }
    return paths;
}

std::unique_ptr<IInstanceLock> createInstanceLock()
{
    return std::make_unique<FileLock>();
}

} // namespace pictorum
