#pragma once
// Reads rectangles of drawables into snapshot bitmaps: through an MIT-SHM
// segment set up on first use and reused (the set-up is the slow part), else
// through plain GetImage. Only 32-bit pixel layouts (depth 24 and 32) are
// read; the padding byte is set to 0xff.
//
// A shared-memory grab is not copied: the bitmap is the segment itself, held
// until the last copy of the bitmap goes. A grab while that bitmap lives
// takes a fresh segment. A segment unused for kIdleRelease is given back,
// unless the reader is told to keep one ready.
#include "platform/types.h"
#include <xcb/xcb.h>
#include <QRect>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <vector>
#include <mutex>
#include <optional>
#include <thread>

namespace pictorum::x11 {

class ImageReader {
public:
    static constexpr std::chrono::seconds kIdleRelease{10};

    ImageReader(xcb_connection_t *connection, bool allowShm,
                std::chrono::milliseconds idleRelease = kIdleRelease);
    ~ImageReader();
    ImageReader(const ImageReader &) = delete;
    ImageReader &operator=(const ImageReader &) = delete;

    bool usesShm() const { return shmAvailable_; }
    // rect in the drawable's coordinates; a null bitmap on any X error.
    Bitmap read(xcb_drawable_t drawable, const QRect &rect);
    // Always through GetImage (for drawables read once, like window pixmaps).
    Bitmap readPlain(xcb_drawable_t drawable, const QRect &rect);
    // Bytes of the segment kept for the next grab (0 when none).
    std::size_t keptSegmentBytes();
    // Keeps a segment for rect of drawable from now on, made and filled
    // once now so that its pages are there for the next grab; nullopt: the
    // idle release applies again.
    void keepReadyFor(xcb_drawable_t drawable, std::optional<QRect> rect);

private:
    // Our mapping of a segment; the server's side is detached by the reader.
    struct Segment {
        void *address = nullptr;
        std::size_t size = 0;
        std::uint32_t seg = 0;
        ~Segment();
    };

    Bitmap readShm(xcb_drawable_t drawable, const QRect &rect);
    bool ensureSegment(std::size_t bytes);
    std::shared_ptr<Segment> attachSegment(std::size_t bytes);
    void releaseSegment();
    void releaseWhenIdle(std::stop_token stop);

    xcb_connection_t *connection_;
    const std::chrono::milliseconds idleRelease_;
    bool shmAvailable_ = false;
    // The kept segment serves one grab at a time.
    std::mutex shmMutex_;
    std::shared_ptr<Segment> segment_;
    // Segments that bitmaps still showed when a grab needed one: reused once
    // they are free, so grabs on several threads do not attach one each time.
    std::vector<std::shared_ptr<Segment>> spare_;
    std::chrono::steady_clock::time_point lastUse_;
    bool keepReady_ = false;
    std::condition_variable_any segmentKept_;
    std::jthread releaser_;  // last: stops before the rest goes
};

// Copies 32-bit pixel rows into a new RGB32 bitmap with the padding byte set.
Bitmap bitmapFromPixels(const std::uint8_t *data, int width, int height, int stride);

// Bits per pixel that the server uses for depth, 0 when it has no such format.
int bitsPerPixel(xcb_connection_t *connection, std::uint8_t depth);

} // namespace pictorum::x11
