#include "output/snapshot_files.h"
#include "core/file_io.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pictorum {

namespace {

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

// Something other than a folder sits at path (a symlink counts as a file,
// so a dangling one is skipped rather than handed out and refused).
bool isFolder(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

SnapshotWriteError writeError(const char *what, const QString &path, int err)
{
    return SnapshotWriteError(
        QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, errnoText(err)).toStdString());
}

// Creates path exclusively; no descriptor, with errno set, when it cannot.
FileDescriptor createExclusive(const QByteArray &path)
{
    int fd;
    do
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd);
}

// Writes data into the freshly created file; on failure removes it.
void fillNewFile(FileDescriptor fd, const QByteArray &native, const QString &path,
                 const QByteArray &data)
{
    int err = writeAll(fd.get(), data.constData(), static_cast<size_t>(data.size()));
    const int closeErr = fd.close();
    if (err == 0)
        err = closeErr;
    if (err != 0) {
        ::unlink(native.constData());
        throw writeError("Cannot write snapshot file", path, err);
    }
}

// mkdir -p: 0 when path is a folder afterwards, else the reason.
int makeFolders(const QString &path)
{
    const QByteArray native = nativePath(path);
    if (isFolder(native))
        return 0;
    for (qsizetype slash = path.indexOf(QLatin1Char('/'), 1); slash >= 0;
         slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        const QByteArray part = nativePath(path.left(slash));
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST)
        return errno;
    return isFolder(native) ? 0 : ENOTDIR;
}

} // namespace

// ---- SnapshotNamer ------------------------------------------------------

SnapshotNamer::SnapshotNamer(std::function<QString()> folder, QString madeFolder)
    : folder_(std::move(folder)), madeFolder_(std::move(madeFolder))
{
}

QString SnapshotNamer::NextSnapshotFileName()
{
    const QString folder = folder_();
    if (!madeFolder_.isEmpty() && folder == madeFolder_) {
        if (const int err = makeFolders(folder); err != 0)
            throw writeError("Cannot create the snapshot folder", folder, err);
    }
    auto candidate = [&] { return folder + QString::number(counter_) + QLatin1String(".jpg"); };
    QString name = candidate();
    // Any entry takes the name, a folder too: otherwise a folder called like
    // the next snapshot would stop the counter for good.
    struct stat st {};
    while (::lstat(nativePath(name).constData(), &st) == 0) {
        ++counter_;
        name = candidate();
    }
    return name;
}

void WriteNewFile(const QString &path, const QByteArray &data)
{
    const QByteArray native = nativePath(path);
    FileDescriptor fd = createExclusive(native);
    if (!fd.isOpen())
        throw writeError("Cannot create snapshot file", path, errno);
    fillNewFile(std::move(fd), native, path, data);
}

// ---- Store step ---------------------------------------------------------

QString StoreSnapshot(JpegEncoder &encoder, SnapshotNamer &namer, const Bitmap &bitmap)
{
    return StoreSnapshot(encoder, [&namer] { return namer.NextSnapshotFileName(); }, bitmap);
}

QString StoreSnapshot(JpegEncoder &encoder, const std::function<QString()> &nextName,
                      const Bitmap &bitmap)
{
    const QByteArray data = encoder.encode(bitmap);
    for (;;) {
        const QString path = nextName();
        const QByteArray native = nativePath(path);
        FileDescriptor fd = createExclusive(native);
        if (fd.isOpen()) {
            fillNewFile(std::move(fd), native, path, data);
            return path;
        }
        const int err = errno;
        // Someone else took the name since the search: the next search
        // skips it. A folder in the way stays a failure.
        if (err == EEXIST && !isFolder(native))
            continue;
        throw writeError("Cannot create snapshot file", path, err);
    }
}

} // namespace pictorum
