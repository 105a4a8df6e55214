#pragma once
// Reads rectangles of drawables into snapshot bitmaps: through one
// MIT-SHM segment set up on first use and reused (the set-up is the slow
// part), else through plain GetImage. Only 32-bit pixel layouts (depth 24
// and 32) are read; the padding byte is set to 0xff.
#include "platform/types.h"
#include <xcb/xcb.h>
#include <QRect>
#include <cstddef>
#include <mutex>

namespace pictorum::x11 {

class ImageReader {
public:
    ImageReader(xcb_connection_t *connection, bool allowShm);
    ~ImageReader();
    ImageReader(const ImageReader &) = delete;
    ImageReader &operator=(const ImageReader &) = delete;

    bool usesShm() const { return shmAvailable_; }
    // rect in the drawable's coordinates; a null bitmap on any X error.
    Bitmap read(xcb_drawable_t drawable, const QRect &rect);
    // Always through GetImage (for drawables read once, like window pixmaps).
    Bitmap readPlain(xcb_drawable_t drawable, const QRect &rect);

private:
    Bitmap readShm(xcb_drawable_t drawable, const QRect &rect);
    bool ensureSegment(std::size_t bytes);
    void releaseSegment();

    xcb_connection_t *connection_;
    bool shmAvailable_ = false;
    // The segment serves one grab at a time.
    std::mutex shmMutex_;
    void *shmAddress_ = nullptr;
    std::size_t shmSize_ = 0;
    std::uint32_t shmSeg_ = 0;
};

// Copies 32-bit pixel rows into a new RGB32 bitmap with the padding byte set.
Bitmap bitmapFromPixels(const std::uint8_t *data, int width, int height, int stride);

// Bits per pixel that the server uses for depth, 0 when it has no such format.
int bitsPerPixel(xcb_connection_t *connection, std::uint8_t depth);

} // namespace pictorum::x11
