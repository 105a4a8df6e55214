#include "output/jpeg_encoder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace pictorum {

namespace {

constexpr int kJpegQuality = 90;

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
    dest->out->resize(std::max(kInitialJpegBuffer, dest->out->capacity()));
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
// restartRows: a restart marker before every that many MCU rows (0: none).
bool compressRgb32(const uchar *pixels, int width, int height, qsizetype stride,
                   QByteArray &out, char (&message)[JMSG_LENGTH_MAX], int restartRows = 0)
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
    cinfo.restart_in_rows = restartRows;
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

// ---- Strips in one JPEG ---------------------------------------------------
//
// Each strip (whole MCU rows) is compressed on its own with a restart marker
// before every MCU row, so each strip starts as a restart interval does: DC
// predictions reset, bits byte-aligned. The first strip's headers (tables,
// sampling, restart interval) serve the whole image with its height patched;
// the strips' entropy-coded data follow one another, joined by the restart
// marker due there, their own markers renumbered to the image's sequence.
// The coefficients are those of one encode of the whole image.

constexpr int kMcuHeight = 16;  // libjpeg's default 2x2 luma sampling
// Fewer rows than this in all cost more in threads than they gain.
constexpr int kMinSplitMcuRows = 16;
// A strip's set-up (tables, buffers) costs about as much as a few MCU rows
// of a wide picture; fewer rows than this make it show.
constexpr int kMinStripMcuRows = 4;
// Strips per thread: a thread whose strips are slow (busy picture, a core
// taken by someone else) leaves the rest to the others.
constexpr int kStripsPerThread = 3;

struct StripData {
    QByteArray *jpeg = nullptr;  // kept by the encoder between images
    int firstRow = 0;            // in MCU rows
    qsizetype scanStart = -1;    // the entropy-coded data: scanStart to end
    qsizetype end = -1;
    qsizetype frameHeader = -1;
    char message[JMSG_LENGTH_MAX] = {};
    bool ok = false;
};

// Offset just past the SOS header of a JPEG written by libjpeg, and of the
// SOF0 segment's start; -1 when the stream is not what libjpeg writes.
struct JpegLayout {
    qsizetype scanStart = -1;
    qsizetype frameHeader = -1;
};

JpegLayout layoutOf(const QByteArray &jpeg)
{
    JpegLayout layout;
    const auto *b = reinterpret_cast<const uchar *>(jpeg.constData());
    const qsizetype size = jpeg.size();
    if (size < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return {};
    qsizetype at = 2;
    while (at + 4 <= size && b[at] == 0xFF) {
        const uchar marker = b[at + 1];
        const qsizetype length = (qsizetype(b[at + 2]) << 8) | b[at + 3];
        if (length < 2 || at + 2 + length > size)
            return {};
        if (marker == 0xC0)
            layout.frameHeader = at;
        if (marker == 0xDA) {
            layout.scanStart = at + 2 + length;
            return layout.frameHeader >= 0 ? layout : JpegLayout{};
        }
        at += 2 + length;
    }
    return {};
}

// Moves the restart markers of entropy-coded data on by shift, in place.
void renumberRestarts(uchar *b, qsizetype size, int shift)
{
    if (shift % 8 == 0 || size < 2)
        return;
    uchar *const last = b + size - 1;  // a marker needs the byte after 0xFF
    for (uchar *at = b; at < last;) {
        at = static_cast<uchar *>(std::memchr(at, 0xFF, std::size_t(last - at)));
        if (!at)
            break;
        const uchar next = at[1];
        if (next >= 0xD0 && next <= 0xD7)
            at[1] = uchar(0xD0 + ((next - 0xD0 + shift) & 7));
        at += 2;  // past a stuffed 0x00 or the marker code
    }
}

int coresAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// One strip on whichever thread takes it: compressed, checked and its
// markers renumbered there, so the join has nothing left to do.
void compressStrip(const uchar *pixels, int width, int height, qsizetype stride, int rowsPerStrip,
                   StripData &strip)
{
    const int top = strip.firstRow * kMcuHeight;
    const int rows = std::min(height, top + rowsPerStrip * kMcuHeight) - top;
    strip.ok = compressRgb32(pixels + top * stride, width, rows, stride, *strip.jpeg, strip.message, 1);
    if (!strip.ok)
        return;
    const JpegLayout layout = layoutOf(*strip.jpeg);
    strip.end = strip.jpeg->size() - 2;  // before EOI
    if (layout.scanStart < 0 || strip.end < layout.scanStart) {
        std::snprintf(strip.message, sizeof strip.message, "unexpected JPEG stream of a strip");
        strip.ok = false;
        return;
    }
    strip.scanStart = layout.scanStart;
    strip.frameHeader = layout.frameHeader;
    renumberRestarts(reinterpret_cast<uchar *>(strip.jpeg->data()) + strip.scanStart,
                     strip.end - strip.scanStart, strip.firstRow);
}

} // namespace

// ---- The pool ---------------------------------------------------------------

// Threads kept for the next image: they sleep on a condition variable
// between images, so an idle program has them without a wake-up.
class JpegEncoder::Pool {
public:
    explicit Pool(int workers)
    {
        threads_.reserve(std::size_t(workers));
        for (int i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~Pool()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        threads_.clear();  // joins
    }

    // job(k) for every k below count, on the workers and this thread;
    // returns when all are done.
    void run(int count, const std::function<void(int)> &job)
    {
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            count_ = count;
            next_ = 0;
            pending_ = threads_.size();
            ++generation_;
        }
        wake_.notify_all();
        take(job, count);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
    }

private:
    void take(const std::function<void(int)> &job, int count)
    {
        for (int k = next_.fetch_add(1); k < count; k = next_.fetch_add(1))
            job(k);
    }

    void work()
    {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
            const std::function<void(int)> *job = job_;
            const int count = count_;
            lock.unlock();
            take(*job, count);
            lock.lock();
            if (--pending_ == 0)
                done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)> *job_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
    std::size_t pending_ = 0;
    std::uint64_t generation_ = 0;
    bool stop_ = false;
    std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// ---- JpegStream -------------------------------------------------------------

qsizetype JpegStream::size() const
{
    qsizetype total = 0;
    for (const Piece &piece : pieces_)
        total += piece.size;
    return total;
}

JpegStream JpegStream::of(QByteArray data)
{
    JpegStream stream;
    const qsizetype size = data.size();
    stream.pieces_.push_back({std::move(data), 0, size});
    return stream;
}

QByteArray JpegStream::toByteArray() const
{
    if (pieces_.size() == 1 && pieces_[0].offset == 0 && pieces_[0].size == pieces_[0].owner.size())
        return pieces_[0].owner;
    QByteArray joined;
    joined.reserve(size());
    for (const Piece &piece : pieces_)
        joined.append(piece.data(), piece.size);
    return joined;
}

// ---- JpegEncoder --------------------------------------------------------

JpegEncoder::JpegEncoder(int threads, int stripMcuRows)
    : threads_(threads > 0 ? threads : coresAvailable()), stripMcuRows_(std::max(0, stripMcuRows))
{
}

JpegEncoder::~JpegEncoder() = default;

int JpegEncoder::stripMcuRowsFor(int height) const
{
    const int mcuRows = (height + kMcuHeight - 1) / kMcuHeight;
    if (threads_ <= 1 || mcuRows < kMinSplitMcuRows)
        return mcuRows;
    if (stripMcuRows_ > 0)
        return stripMcuRows_;
    const int strips = threads_ * kStripsPerThread;
    return std::max(kMinStripMcuRows, (mcuRows + strips - 1) / strips);
}

QByteArray JpegEncoder::encode(const Bitmap &bitmap)
{
    return encodeStream(bitmap).toByteArray();
}

JpegStream JpegEncoder::encodeStream(const Bitmap &bitmap)
{
    std::lock_guard lock(mutex_);
    JpegStream stream;
    if (bitmap.width() <= 0 || bitmap.height() <= 0)
        return stream;
    // ARGB32 shares RGB32's layout; the alpha byte is ignored.
    const bool direct = bitmap.format() == QImage::Format_RGB32 ||
                        bitmap.format() == QImage::Format_ARGB32;
    const QImage image = direct ? bitmap : bitmap.convertToFormat(kBitmapFormat);
    const uchar *pixels = image.constBits();
    const int width = image.width();
    const int height = image.height();
    const qsizetype stride = image.bytesPerLine();

    const int mcuRows = (height + kMcuHeight - 1) / kMcuHeight;
    const int rowsPerStrip = stripMcuRowsFor(height);
    if (rowsPerStrip >= mcuRows) {
        QByteArray out;
        char message[JMSG_LENGTH_MAX] = {};
        if (!compressRgb32(pixels, width, height, stride, out, message))
            throw SnapshotWriteError(std::string("JPEG compression failed: ") + message);
        const qsizetype size = out.size();
        stream.pieces_.push_back({std::move(out), 0, size});
        return stream;
    }

    const int count = (mcuRows + rowsPerStrip - 1) / rowsPerStrip;
    if (stripBuffers_.size() < std::size_t(count))
        stripBuffers_.resize(std::size_t(count));
    std::vector<StripData> strips(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        QByteArray &buffer = stripBuffers_[std::size_t(k)];
        // A stream handed out earlier still shows it: compress elsewhere.
        if (!buffer.isDetached())
            buffer = QByteArray();
        strips[std::size_t(k)].jpeg = &buffer;
        strips[std::size_t(k)].firstRow = k * rowsPerStrip;
    }
    const std::function<void(int)> job = [&](int k) {
        compressStrip(pixels, width, height, stride, rowsPerStrip, strips[std::size_t(k)]);
    };
    if (!pool_)
        pool_ = std::make_unique<Pool>(threads_ - 1);
    pool_->run(count, job);
    for (const StripData &strip : strips)
        if (!strip.ok)
            throw SnapshotWriteError(std::string("JPEG compression failed: ") + strip.message);

    // SOF0: marker, length, precision, then the height (big-endian).
    QByteArray &head = *strips[0].jpeg;
    head[strips[0].frameHeader + 5] = char(height >> 8);
    head[strips[0].frameHeader + 6] = char(height & 0xFF);
    // The restart markers between the strips and the end of the image.
    QByteArray glue;
    glue.reserve(2 * count);
    for (int k = 1; k < count; ++k) {
        // The marker after MCU row r (counted from 0) is RST((r - 1) mod 8)
        // for the row r that begins this strip.
        glue.append(char(0xFF));
        glue.append(char(0xD0 + ((strips[std::size_t(k)].firstRow - 1) & 7)));
    }
    glue.append("\xFF\xD9", 2);
    stream.pieces_.reserve(std::size_t(2 * count));
    stream.pieces_.push_back({head, 0, strips[0].end});
    for (int k = 1; k < count; ++k) {
        const StripData &strip = strips[std::size_t(k)];
        stream.pieces_.push_back({glue, 2 * (k - 1), 2});
        stream.pieces_.push_back({*strip.jpeg, strip.scanStart, strip.end - strip.scanStart});
    }
    stream.pieces_.push_back({glue, 2 * (count - 1), 2});
    return stream;
}

} // namespace pictorum
