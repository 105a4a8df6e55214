#include "markup/region_geometry.h"

#include <algorithm>
#include <cstdlib>

namespace pictorum::markup {

namespace {

// A small region keeps an inside that moves it: the grip shrinks with it.
int gripFor(int side)
{
    return std::clamp(side / 3, 1, kGrip);
}

// Pushes r back inside bounds without changing its size, then cuts what
// is still outside (a rectangle larger than the bounds).
QRect keptInside(QRect r, const QRect &bounds)
{
    if (r.left() < bounds.left())
        r.moveLeft(bounds.left());
    if (r.top() < bounds.top())
        r.moveTop(bounds.top());
    if (r.right() > bounds.right())
        r.moveRight(bounds.right());
    if (r.bottom() > bounds.bottom())
        r.moveBottom(bounds.bottom());
    return r & bounds;
}

// -1 near the low edge, +1 near the high one, 0 near neither; the closer
// wins when both are near.
int nearEdge(int p, int low, int high, int grip)
{
    const int toLow = std::abs(p - low);
    const int toHigh = std::abs(p - high);
    if (toLow > grip && toHigh > grip)
        return 0;
    return toLow <= toHigh ? -1 : 1;
}

} // namespace

QRect dragRect(QPoint from, QPoint to)
{
    return QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                 QSize(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())));
}

Zone zoneAt(const QRect &region, QPoint p)
{
    if (region.isEmpty())
        return Zone::Outside;
    // Edges as lines between pixels: the right one lies past the last column.
    const int left = region.left(), right = region.left() + region.width();
    const int top = region.top(), bottom = region.top() + region.height();
    const int gripX = gripFor(region.width()), gripY = gripFor(region.height());
    if (p.x() < left - gripX || p.x() > right + gripX || p.y() < top - gripY || p.y() > bottom + gripY)
        return Zone::Outside;
    const int horizontal = nearEdge(p.x(), left, right, gripX);
    const int vertical = nearEdge(p.y(), top, bottom, gripY);
    if (horizontal && vertical) {
        if (vertical < 0)
            return horizontal < 0 ? Zone::TopLeft : Zone::TopRight;
        return horizontal < 0 ? Zone::BottomLeft : Zone::BottomRight;
    }
    if (horizontal)
        return horizontal < 0 ? Zone::Left : Zone::Right;
    if (vertical)
        return vertical < 0 ? Zone::Top : Zone::Bottom;
    return region.contains(p) ? Zone::Inside : Zone::Outside;
}

QRect dragged(const QRect &start, Zone zone, QPoint delta, const QRect &bounds)
{
    if (zone == Zone::Outside)
        return start;
    if (zone == Zone::Inside)
        return keptInside(start.translated(delta), bounds);
    int left = start.left(), right = start.left() + start.width();
    int top = start.top(), bottom = start.top() + start.height();
    if (zone == Zone::Left || zone == Zone::TopLeft || zone == Zone::BottomLeft)
        left += delta.x();
    if (zone == Zone::Right || zone == Zone::TopRight || zone == Zone::BottomRight)
        right += delta.x();
    if (zone == Zone::Top || zone == Zone::TopLeft || zone == Zone::TopRight)
        top += delta.y();
    if (zone == Zone::Bottom || zone == Zone::BottomLeft || zone == Zone::BottomRight)
        bottom += delta.y();
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    const int minX = bounds.left(), maxX = bounds.left() + bounds.width();
    const int minY = bounds.top(), maxY = bounds.top() + bounds.height();
    left = std::clamp(left, minX, maxX);
    right = std::clamp(right, minX, maxX);
    top = std::clamp(top, minY, maxY);
    bottom = std::clamp(bottom, minY, maxY);
    return QRect(left, top, right - left, bottom - top);
}

QRect keyed(const QRect &region, int dx, int dy, bool resize, const QRect &bounds)
{
    if (region.isEmpty())
        return region;
    if (!resize)
        return keptInside(region.translated(dx, dy), bounds);
    const QRect grown(region.topLeft(), QSize(std::max(1, region.width() + dx), std::max(1, region.height() + dy)));
    return grown & bounds;
}

std::optional<QRect> frameAt(const std::vector<QRect> &frames, QPoint p, const QRect &bounds)
{
    for (const QRect &frame : frames) {
        if (!frame.contains(p))
            continue;
        const QRect visible = frame & bounds;
        if (visible.isEmpty())
            return std::nullopt;
        return visible;
    }
    return std::nullopt;
}

Qt::CursorShape cursorOf(Zone zone)
{
    switch (zone) {
    case Zone::Outside:
        return Qt::CrossCursor;
    case Zone::Inside:
        return Qt::SizeAllCursor;
    case Zone::Left:
    case Zone::Right:
        return Qt::SizeHorCursor;
    case Zone::Top:
    case Zone::Bottom:
        return Qt::SizeVerCursor;
    case Zone::TopLeft:
    case Zone::BottomRight:
        return Qt::SizeFDiagCursor;
    case Zone::TopRight:
    case Zone::BottomLeft:
        return Qt::SizeBDiagCursor;
    }
    return Qt::ArrowCursor;
}

} // namespace pictorum::markup
