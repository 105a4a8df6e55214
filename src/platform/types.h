#pragma once
// Small value types shared by the platform interfaces and their users.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>

namespace pictorum {

// An X11 window id of a client window; 0 is "no window".
using WindowId = std::uint32_t;

// The snapshot bitmap of the whole program: QImage in Format_RGB32
// (B,G,R,X in memory on little-endian, the X server's own layout).
// A null QImage is the empty (0 x 0) bitmap.
using Bitmap = QImage;
constexpr QImage::Format kBitmapFormat = QImage::Format_RGB32;

struct CursorImage {
    QImage image;      // ARGB32 premultiplied
    QPoint hotspot;    // inside image
    QPoint position;   // screen coordinates of the hotspot
};

// One top-level window as the window manager reports it.
struct TopLevelWindow {
    WindowId id = 0;
    QString title;     // full title, not cut
    bool visible = false;
    // The window manager's frame around it, in root window coordinates;
    // null where the desktop cannot tell.
    QRect frame;
};

} // namespace pictorum
