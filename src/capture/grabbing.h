#pragma once
// Turns the screen, one window or a stored rectangle into a snapshot bitmap,
// and paints the cursor into a screen bitmap. Safe to call from several
// threads at once: every call fills a bitmap of its own.
#include "platform/screen.h"
#include <QRect>

namespace pictorum {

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
    // rect: left, top, width, height in screen pixels. Parts outside the
    // screen image come out black.
    Bitmap GrabRange(const QRect &rect, bool withCursor);

private:
    IScreen &screen_;
};

} // namespace pictorum
