#include "output/snapshot_files.h"
#include "core/file_io.h"

#include <QFile>
#include <algorithm>
#include <dirent.h>
#include <limits>
#include <memory>
#include <string_view>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <climits>
#include <sys/uio.h>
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

// Writes the pieces one after another, as few calls as the system allows:
// 0, or the errno of the failing write.
int writePieces(int fd, const JpegStream &stream)
{
    std::vector<iovec> parts;
    parts.reserve(stream.pieces().size());
    for (const JpegStream::Piece &piece : stream.pieces())
        if (piece.size > 0)
            parts.push_back({const_cast<char *>(piece.data()), std::size_t(piece.size)});
    std::size_t at = 0;
    while (at < parts.size()) {
        const int count = int(std::min<std::size_t>(parts.size() - at, IOV_MAX));
        const ssize_t n = ::writev(fd, parts.data() + at, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        // Past what went out; a piece written in part goes on from there.
        std::size_t written = std::size_t(n);
        while (at < parts.size() && written >= parts[at].iov_len)
            written -= parts[at++].iov_len;
        if (at < parts.size()) {
            parts[at].iov_base = static_cast<char *>(parts[at].iov_base) + written;
            parts[at].iov_len -= written;
        }
    }
    return 0;
}

// Writes data into the freshly created file; on failure removes it.
void fillNewFile(FileDescriptor fd, const QByteArray &native, const QString &path,
                 const JpegStream &data)
{
    int err = writePieces(fd.get(), data);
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

namespace {

// The number n of a name "n.jpg" as QString::number writes it (no sign, no
// leading zero), or -1.
int snapshotNumber(std::string_view name)
{
    constexpr std::string_view suffix = ".jpg";
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
        return -1;
    const std::string_view digits = name.substr(0, name.size() - suffix.size());
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0'))
        return -1;
    long long number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number <= std::numeric_limits<int>::max() ? int(number) : -1;
}

} // namespace

void SnapshotNamer::readFolder(const QString &folder)
{
    folderRead_ = folder;
    taken_.clear();
    // The folder value is a prefix: "/a/b/" names "/a/b/0.jpg", "/a/Shots"
    // names "/a/Shots0.jpg".
    const QByteArray path = nativePath(folder + QLatin1Char('0'));
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray where = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const QByteArray prefix = path.mid(slash + 1).chopped(1);
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(where.constData()), &::closedir);
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name.size() <= std::size_t(prefix.size()) || !name.starts_with(std::string_view(prefix.constData(), prefix.size())))
            continue;
        if (const int number = snapshotNumber(name.substr(std::size_t(prefix.size()))); number >= 0)
            taken_.push_back(number);
    }
    std::sort(taken_.begin(), taken_.end());
}

bool SnapshotNamer::takenAtRead(int number) const
{
    return std::binary_search(taken_.begin(), taken_.end(), number);
}

QString SnapshotNamer::NextSnapshotFileName()
{
    const QString folder = folder_();
    if (!madeFolder_.isEmpty() && folder == madeFolder_) {
        if (const int err = makeFolders(folder); err != 0)
            throw writeError("Cannot create the snapshot folder", folder, err);
    }
    if (folderRead_ != folder)
        readFolder(folder);
    auto candidate = [&] { return folder + QString::number(counter_) + QLatin1String(".jpg"); };
    // Any entry takes the name, a folder too: otherwise a folder called like
    // the next snapshot would stop the counter for good.
    for (;;) {
        while (takenAtRead(counter_))
            ++counter_;
        const QString name = candidate();
        struct stat st {};
        if (::lstat(nativePath(name).constData(), &st) != 0)
            return name;
        ++counter_;
    }
}

void WriteNewFile(const QString &path, const QByteArray &data)
{
    const QByteArray native = nativePath(path);
    FileDescriptor fd = createExclusive(native);
    if (!fd.isOpen())
        throw writeError("Cannot create snapshot file", path, errno);
    fillNewFile(std::move(fd), native, path, JpegStream::of(data));
}

// ---- Store step ---------------------------------------------------------

QString StoreSnapshot(JpegEncoder &encoder, SnapshotNamer &namer, const Bitmap &bitmap)
{
    return StoreSnapshot(encoder, [&namer] { return namer.NextSnapshotFileName(); }, bitmap);
}

QString StoreSnapshot(JpegEncoder &encoder, const std::function<QString()> &nextName,
                      const Bitmap &bitmap)
{
    // The pieces the encoder compressed go to the file as they are.
    const JpegStream data = encoder.encodeStream(bitmap);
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
