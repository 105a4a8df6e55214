#include "selection/range_selector_geometry.h"

#include <algorithm>
#include <climits>

namespace pictorum::range_selector {

namespace {

constexpr int kNearEdge = 5;
constexpr int kBar = 6;

// A piece by its left, top, right and bottom, the last two exclusive.
QRect piece(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QRect buttonBlock(QRect button)
{
    return piece(0, 0, button.x() + button.width() + kFrame, button.y() + button.height() + kFrame);
}

} // namespace

QRegion Shape(QSize window, QRect button)
{
    const int w = window.width(), h = window.height();
    const int d = (h - 2 * kFrame) / 2;
    const int e = (w - 2 * kFrame) / 2;
    QRegion shape;
    for (const QRect &r : {piece(0, 0, w, kFrame), piece(w - kFrame, kFrame, w, h), piece(0, h - kFrame, w, h),
                           piece(0, kFrame, kFrame, h), piece(0, d + 7, w, d + 7 + kBar),
                           piece(e + 7, 0, e + 7 + kBar, h), buttonBlock(button)})
        shape += r;
    return shape;
}

Zone HitTest(QPoint p, QSize window)
{
    const int x = p.x(), y = p.y(), w = window.width(), h = window.height();
    const bool left = x < kNearEdge, top = y < kNearEdge;
    const bool right = x > w - kNearEdge, bottom = y > h - kNearEdge;
    if (left && top)
        return Zone::TopLeft;
    if (right && top)
        return Zone::TopRight;
    if (right && bottom)
        return Zone::BottomRight;
    if (left && bottom)
        return Zone::BottomLeft;
    if (left)
        return Zone::Left;
    if (top)
        return Zone::Top;
    if (right)
        return Zone::Right;
    if (bottom)
        return Zone::Bottom;
    return Zone::Client;
}

Qt::CursorShape CursorOf(Zone zone)
{
    switch (zone) {
    case Zone::Left:
    case Zone::Right:
        return Qt::SizeHorCursor;
    case Zone::Top:
    case Zone::Bottom:
        return Qt::SizeVerCursor;
    case Zone::TopRight:
    case Zone::BottomLeft:
        return Qt::SizeBDiagCursor;
    case Zone::TopLeft:
    case Zone::BottomRight:
        return Qt::SizeFDiagCursor;
    case Zone::Client:
        break;
    }
    return Qt::DragMoveCursor;
}

Qt::Edges EdgesOf(Zone zone)
{
    switch (zone) {
    case Zone::TopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case Zone::TopRight: return Qt::TopEdge | Qt::RightEdge;
    case Zone::BottomRight: return Qt::BottomEdge | Qt::RightEdge;
    case Zone::BottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case Zone::Left: return Qt::LeftEdge;
    case Zone::Top: return Qt::TopEdge;
    case Zone::Right: return Qt::RightEdge;
    case Zone::Bottom: return Qt::BottomEdge;
    case Zone::Client: break;
    }
    return {};
}

QRect OverlayGeometry(const StoredRectangle &stored, const QRect &screen)
{
    const QRect block = buttonBlock(kButton);
    // Sums in 64 bits: the stored integers may be anything.
    const auto clampTo = [](long long value, long long low, long long high) {
        return int(std::clamp(value, low, std::max(low, high)));
    };
    const int width = clampTo(stored.width + 2LL * kFrame, block.width(), screen.width() + 2LL * kFrame);
    const int height = clampTo(stored.height + 2LL * kFrame, block.height(), screen.height() + 2LL * kFrame);
    QRect overlay(clampTo(stored.left - 1LL * kFrame, INT_MIN / 2, INT_MAX / 2),
                  clampTo(stored.top - 1LL * kFrame, INT_MIN / 2, INT_MAX / 2), width, height);
    // The button must be there to be pressed: when its middle is off the
    // screen, bring the whole button on.
    const QRect button = kButton.translated(overlay.topLeft());
    if (!screen.contains(button.center())) {
        const int x = std::clamp(button.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - button.width()));
        const int y = std::clamp(button.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - button.height()));
        overlay.moveTopLeft(overlay.topLeft() + QPoint(x - button.x(), y - button.y()));
    }
    return overlay;
}

StoredRectangle StoredRectangleOf(const QRect &overlay)
{
    return {overlay.x() + kFrame, overlay.y() + kFrame, overlay.width() - 2 * kFrame,
            overlay.height() - 2 * kFrame};
}

} // namespace pictorum::range_selector
