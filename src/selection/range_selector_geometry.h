#pragma once
// The geometry of the range selector overlay: its shape (a 10-pixel border,
// a cross-hair through the middle of the hole and a block around the
// button), its resize zones with their cursors, its place from the stored
// rectangle and the rectangle it stores. Sizes are window pixels.
#include <QRect>
#include <QRegion>
#include <QSize>
#include <Qt>

namespace pictorum {

namespace range_selector {

// The border around the captured area.
constexpr int kFrame = 10;
// The button "ГОТОВО" in window coordinates.
inline constexpr QRect kButton{8, 8, 89, 25};

// The union of the four bands, both cross-hair bars and the button block.
QRegion Shape(QSize window, QRect button = kButton);

// The zones in the order they are tried; Client is everything else.
enum class Zone { TopLeft, TopRight, BottomRight, BottomLeft, Left, Top, Right, Bottom, Client };

// Five pixels deep on the left and top (0..4), four on the right and bottom
// (W-4..W-1, H-4..H-1).
Zone HitTest(QPoint position, QSize window);
Qt::CursorShape CursorOf(Zone zone);
// The edges a press in the zone resizes from; none for Client.
Qt::Edges EdgesOf(Zone zone);

// The stored rectangle: left, top and its width and height (the keys
// "Left", "Top", "Right", "Bottom").
struct StoredRectangle {
    int left = 10;
    int top = 10;
    int width = 400;
    int height = 300;
};

// The overlay grown by the frame around the stored rectangle. A rectangle
// no overlay could show (a width or height below the button block, larger
// than the screen, or the button off the screen) is brought back just enough
// that the overlay can be seen and used; nothing is written back.
QRect OverlayGeometry(const StoredRectangle &stored, const QRect &screen);
// What "ГОТОВО" stores for the overlay at this place and size.
StoredRectangle StoredRectangleOf(const QRect &overlay);

} // namespace range_selector

} // namespace pictorum
