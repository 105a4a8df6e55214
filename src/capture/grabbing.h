#pragma once
// Turns the screen, one window or a stored rectangle into a snapshot bitmap,
// and paints the cursor into a screen bitmap. Safe to call from several
// threads at once: every call fills a bitmap of its own.
#include "platform/screen.h"
#include <QRect>
#include <cstdint>
#include <stdexcept>

namespace pictorum {

// A stored range rectangle with a side over kMaxRangeSide: nothing grabbed.
class RangeTooLargeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The range as stored: left, top, width, height, any int value.
struct StoredRange {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

class ScreenGrabber {
public:
    explicit ScreenGrabber(IScreen &screen) : screen_(screen) {}
    // The desktop it grabs from.
    IScreen &screen() const { return screen_; }

    // The desktop window takes the screen copy path (primary output);
    // any other id is rendered with its frame.
    void GrabWindow(WindowId window, Bitmap &bitmap);
    // active: the foreground window (none -> empty bitmap); else the desktop.
    void GrabScreenOrActiveWindow(bool active, Bitmap &bitmap);
    // True when the window was rendered; the bitmap is untouched otherwise.
    bool PrintWindowToBitmap(WindowId window, Bitmap &bitmap);
    // Alpha-blends the cursor at its hotspot into a full-screen grab.
    void DrawCursor(Bitmap &bitmap);
    static constexpr std::int64_t kMaxRangeSide = 32768;
    // rect: left, top, width, height in screen pixels. Parts outside the
    // screen image come out black. A zero or negative side gives a null
    // bitmap; a side over kMaxRangeSide throws RangeTooLargeError.
    Bitmap GrabRange(const StoredRange &range, bool withCursor);
    // The same for a QRect built from the stored values; its width and
    // height are recovered exactly even when right() or bottom() wrapped.
    Bitmap GrabRange(const QRect &rect, bool withCursor);

private:
    // visible: the screen's part of bitmap; origin: the screen point at (0, 0).
    void drawCursorOnPart(Bitmap &bitmap, const QRect &visible, QPoint origin);

    IScreen &screen_;
};

} // namespace pictorum
