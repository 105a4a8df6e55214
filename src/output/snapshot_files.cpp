#include "output/snapshot_files.h"
#include "core/file_io.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace pictorum {

namespace {

constexpr int kJpegQuality = 90;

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

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }
    // Closes now and reports the error close gave (0 when none).
    int close()
    {
        const int rc = ::close(std::exchange(fd_, -1));
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Creates path exclusively; returns the descriptor or -errno.
int createExclusive(const QByteArray &path)
{
    int fd;
    do
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd >= 0 ? fd : -errno;
}

// Writes data into the freshly created fd; on failure removes the file.
void fillNewFile(int rawFd, const QByteArray &native, const QString &path, const QByteArray &data)
{
    FileDescriptor fd(rawFd);
    int err = writeAll(fd.get(), data.constData(), static_cast<size_t>(data.size()));
    const int closeErr = fd.close();
    if (err == 0)
        err = closeErr;
    if (err != 0) {
        ::unlink(native.constData());
        throw writeError("Cannot write snapshot file", path, err);
    }
}

// ---- libjpeg glue -------------------------------------------------------

// Destination that compresses straight into a QByteArray.
struct ByteArrayDestination {
    jpeg_destination_mgr pub;  // first member: libjpeg sees this struct
    QByteArray *out;
};

constexpr qsizetype kInitialJpegBuffer = 256 * 1024;

void initDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    dest->out->resize(kInitialJpegBuffer);
    dest->pub.next_output_byte = reinterpret_cast<JOCTET *>(dest->out->data());
    dest->pub.free_in_buffer = static_cast<size_t>(dest->out->size());
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    // Called only when the whole buffer is full: double it.
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    const qsizetype used = dest->out->size();
    dest->out->resize(used * 2);
    dest->pub.next_output_byte = reinterpret_cast<JOCTET *>(dest->out->data()) + used;
    dest->pub.free_in_buffer = static_cast<size_t>(dest->out->size() - used);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    dest->out->resize(dest->out->size() - static_cast<qsizetype>(dest->pub.free_in_buffer));
}

struct ErrorManager {
    jpeg_error_mgr pub;  // first member
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void silentOutput(j_common_ptr) {}

J_COLOR_SPACE rgb32ColorSpace()
{
    // Format_RGB32 is 0xffRRGGBB in a 32-bit word.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return JCS_EXT_BGRX;
#else
    return JCS_EXT_XRGB;
#endif
}

// Compresses 32-bit pixels; only plain C data lives across setjmp. Returns
// false with message filled when libjpeg fails.
bool compressRgb32(const uchar *pixels, int width, int height, qsizetype stride,
                   QByteArray &out, char (&message)[JMSG_LENGTH_MAX])
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.output_message = silentOutput;
    ByteArrayDestination dest;
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyOutputBuffer;
    dest.pub.term_destination = termDestination;
    dest.out = &out;

    if (setjmp(err.jump)) {
        std::memcpy(message, err.message, sizeof message);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &dest.pub;
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = rgb32ColorSpace();
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    constexpr int kRowsPerCall = 16;
    JSAMPROW rows[kRowsPerCall];
    while (cinfo.next_scanline < cinfo.image_height) {
        const int first = static_cast<int>(cinfo.next_scanline);
        const int count = std::min(kRowsPerCall, height - first);
        for (int i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(pixels + (first + i) * stride);
        jpeg_write_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

// ---- SnapshotNamer ------------------------------------------------------

SnapshotNamer::SnapshotNamer(std::function<QString()> folder) : folder_(std::move(folder)) {}

QString SnapshotNamer::NextSnapshotFileName()
{
    const QString folder = folder_();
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

// ---- JpegEncoder --------------------------------------------------------

QByteArray JpegEncoder::encode(const Bitmap &bitmap)
{
    std::lock_guard lock(mutex_);
    if (bitmap.width() <= 0 || bitmap.height() <= 0)
        return {};
    // ARGB32 shares RGB32's layout; the alpha byte is ignored.
    const bool direct = bitmap.format() == QImage::Format_RGB32 ||
                        bitmap.format() == QImage::Format_ARGB32;
    const QImage image = direct ? bitmap : bitmap.convertToFormat(kBitmapFormat);

    QByteArray out;
    char message[JMSG_LENGTH_MAX] = {};
    if (!compressRgb32(image.constBits(), image.width(), image.height(), image.bytesPerLine(), out,
                       message))
        throw SnapshotWriteError(std::string("JPEG compression failed: ") + message);
    return out;
}

void JpegEncoder::saveToNewFile(const Bitmap &bitmap, const QString &path)
{
    WriteNewFile(path, encode(bitmap));
}

void WriteNewFile(const QString &path, const QByteArray &data)
{
    const QByteArray native = nativePath(path);
    const int fd = createExclusive(native);
    if (fd < 0)
        throw writeError("Cannot create snapshot file", path, -fd);
    fillNewFile(fd, native, path, data);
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
        const int fd = createExclusive(native);
        if (fd >= 0) {
            fillNewFile(fd, native, path, data);
            return path;
        }
        // Someone else took the name since the search: the next search
        // skips it. A folder in the way stays a failure.
        if (-fd == EEXIST && !isFolder(native))
            continue;
        throw writeError("Cannot create snapshot file", path, -fd);
    }
}

} // namespace pictorum
