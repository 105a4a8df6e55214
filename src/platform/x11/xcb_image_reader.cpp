#include "platform/x11/xcb_image_reader.h"
#include "platform/x11/xcb_handles.h"
#include <xcb/shm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <cstring>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pictorum::x11 {

int bitsPerPixel(xcb_connection_t *connection, std::uint8_t depth)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    }
    return 0;
}

namespace {

// The hot loop of every screen grab: -O2 leaves the plain loop scalar,
// which is three times slower than the memory allows.
void copyRowOpaque(const std::uint32_t *src, std::uint32_t *dst, int width)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    for (; x + 4 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_or_si128(pixels, opaque));
    }
#endif
    for (; x < width; ++x)
        dst[x] = src[x] | 0xff000000u;
}

} // namespace

Bitmap bitmapFromPixels(const std::uint8_t *data, int width, int height, int stride)
{
    Bitmap bitmap(width, height, kBitmapFormat);
    if (bitmap.isNull())
        return {};
    // The padding byte comes as 0; RGB32 wants 0xff there (painting onto an
    // ARGB surface takes it as alpha). Fused with the one copy, this costs
    // no more than the copy.
    auto *out = bitmap.bits();
    const qsizetype outStride = bitmap.bytesPerLine();
    for (int y = 0; y < height; ++y)
        copyRowOpaque(reinterpret_cast<const std::uint32_t *>(data + std::size_t(y) * stride),
                      reinterpret_cast<std::uint32_t *>(out + y * outStride), width);
    return bitmap;
}

ImageReader::ImageReader(xcb_connection_t *connection, bool allowShm,
                         std::chrono::milliseconds idleRelease)
    : connection_(connection), idleRelease_(idleRelease)
{
    if (!allowShm)
        return;
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!ext || !ext->present)
        return;
    auto version = reply(connection, xcb_shm_query_version_reply, xcb_shm_query_version(connection));
    shmAvailable_ = version != nullptr;
    if (shmAvailable_)
        releaser_ = std::jthread([this](std::stop_token stop) { releaseWhenIdle(stop); });
}

ImageReader::~ImageReader()
{
    if (releaser_.joinable()) {
        releaser_.request_stop();
        releaser_.join();
    }
    std::lock_guard lock(shmMutex_);
    releaseSegment();
}

ImageReader::Segment::~Segment()
{
    if (address)
        shmdt(address);
}

void ImageReader::releaseWhenIdle(std::stop_token stop)
{
    // Sleeps without waking while no segment is kept.
    std::unique_lock lock(shmMutex_);
    while (!stop.stop_requested()) {
        if (!segment_ || keepReady_) {
            segmentKept_.wait(lock, stop, [this] { return segment_ != nullptr && !keepReady_; });
            continue;
        }
        const auto deadline = lastUse_ + idleRelease_;
        segmentKept_.wait_until(lock, stop, deadline, [] { return false; });
        if (segment_ && !keepReady_ && std::chrono::steady_clock::now() >= lastUse_ + idleRelease_)
            releaseSegment();
    }
}

std::size_t ImageReader::keptSegmentBytes()
{
    std::lock_guard lock(shmMutex_);
    return segment_ ? segment_->size : 0;
}

void ImageReader::keepReadyFor(xcb_drawable_t drawable, std::optional<QRect> rect)
{
    if (!shmAvailable_)
        return;
    {
        std::lock_guard lock(shmMutex_);
        const bool wasKept = std::exchange(keepReady_, rect.has_value());
        lastUse_ = std::chrono::steady_clock::now();
        segmentKept_.notify_all();
        if (!rect || rect->isEmpty())
            return;
        // Ready already: a segment of that size that no bitmap shows.
        const std::size_t bytes = std::size_t(rect->width()) * rect->height() * 4;
        if (wasKept && segment_ && segment_->size >= bytes && segment_.use_count() == 1)
            return;
    }
    // A grab into the segment now: the server maps it and both sides have
    // its pages before the press comes.
    readShm(drawable, *rect);
}

void ImageReader::releaseSegment()
{
    // The server lets go now; a bitmap still showing a segment keeps our mapping.
    if (segment_)
        xcb_shm_detach(connection_, segment_->seg);
    for (const auto &spare : spare_)
        xcb_shm_detach(connection_, spare->seg);
    if (segment_ || !spare_.empty())
        xcb_flush(connection_);
    segment_.reset();
    spare_.clear();
}

std::shared_ptr<ImageReader::Segment> ImageReader::attachSegment(std::size_t bytes)
{
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;
    void *address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    auto segment = std::make_shared<Segment>();
    segment->address = address;
    segment->size = bytes;
    const std::uint32_t seg = xcb_generate_id(connection_);
    const bool attached = succeeded(connection_, xcb_shm_attach_checked(connection_, seg, id, 0));
    // Both sides hold it now (or the server never will): mark it for
    // removal so that it goes away with the last detach, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached)
        return nullptr;
    segment->seg = seg;
    return segment;
}

bool ImageReader::ensureSegment(std::size_t bytes)
{
    // Kept and not shown by a live bitmap: only the reader holds it.
    if (segment_ && segment_->size >= bytes && segment_.use_count() == 1)
        return true;
    // Still shown (another thread's grab, a bitmap kept): keep it for a later
    // grab, and take a free spare if there is one.
    constexpr std::size_t kMaxSpares = 8;
    if (segment_) {
        if (segment_->size >= bytes && spare_.size() < kMaxSpares) {
            spare_.push_back(std::move(segment_));
        } else {
            xcb_shm_detach(connection_, segment_->seg);
            xcb_flush(connection_);
        }
        segment_.reset();
    }
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
        if ((*it)->size >= bytes && it->use_count() == 1) {
            segment_ = std::move(*it);
            spare_.erase(it);
            return true;
        }
    }
    segment_ = attachSegment(bytes);
    segmentKept_.notify_all();
    return segment_ != nullptr;
}

Bitmap ImageReader::read(xcb_drawable_t drawable, const QRect &rect)
{
    if (rect.isEmpty())
        return {};
    if (shmAvailable_) {
        Bitmap bitmap = readShm(drawable, rect);
        if (!bitmap.isNull())
            return bitmap;
    }
    return readPlain(drawable, rect);
}

Bitmap ImageReader::readShm(xcb_drawable_t drawable, const QRect &rect)
{
    std::lock_guard lock(shmMutex_);
    lastUse_ = std::chrono::steady_clock::now();
    const std::size_t bytes = std::size_t(rect.width()) * rect.height() * 4;
    if (!ensureSegment(bytes))
        return {};
    auto image = reply(connection_, xcb_shm_get_image_reply,
                       xcb_shm_get_image(connection_, drawable, rect.x(), rect.y(), rect.width(),
                                         rect.height(), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                         segment_->seg, 0));
    if (!image || bitsPerPixel(connection_, image->depth) != 32)
        return {};
    // The padding byte is set in place: no second buffer, no fresh pages.
    auto *pixels = static_cast<std::uint8_t *>(segment_->address);
    auto *words = reinterpret_cast<std::uint32_t *>(pixels);
    copyRowOpaque(words, words, rect.width() * rect.height());
    auto holder = std::make_unique<std::shared_ptr<Segment>>(segment_);
    Bitmap bitmap(pixels, rect.width(), rect.height(), rect.width() * 4, kBitmapFormat,
                  [](void *held) { delete static_cast<std::shared_ptr<Segment> *>(held); },
                  holder.get());
    if (bitmap.isNull())
        return {};
    holder.release();  // the bitmap owns it now
    return bitmap;
}

Bitmap ImageReader::readPlain(xcb_drawable_t drawable, const QRect &rect)
{
    if (rect.isEmpty())
        return {};
    auto image = reply(connection_, xcb_get_image_reply,
                       xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, rect.x(),
                                     rect.y(), rect.width(), rect.height(), ~0u));
    if (!image || bitsPerPixel(connection_, image->depth) != 32)
        return {};
    const int length = xcb_get_image_data_length(image.get());
    if (length < rect.width() * rect.height() * 4)
        return {};
    // The bitmap takes over the reply instead of copying it: a second buffer
    // of this size costs fresh pages (page faults) on every grab.
    std::uint8_t *pixels = xcb_get_image_data(image.get());
    const int pixelCount = rect.width() * rect.height();
    auto *words = reinterpret_cast<std::uint32_t *>(pixels);
    copyRowOpaque(words, words, pixelCount);
    return Bitmap(pixels, rect.width(), rect.height(), rect.width() * 4, kBitmapFormat,
                  [](void *reply) { std::free(reply); }, image.release());
}

} // namespace pictorum::x11
