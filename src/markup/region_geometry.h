#pragma once
// The rectangle the user chooses on the frozen desktop: made by a drag,
// moved and resized by its inside, edges and corners, nudged by the arrow
// keys, or taken from the window frame under a click. Every result lies
// inside the bounds (the frozen picture); a rectangle of no area is no
// region.
#include <QPoint>
#include <QRect>
#include <optional>
#include <qnamespace.h>
#include <vector>

namespace pictorum::markup {

// How far from an edge a press still takes that edge.
constexpr int kGrip = 6;

enum class Zone { Outside, Inside, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// The rectangle between the press and the release point: a drag from
// (100, 100) to (500, 400) is 400 x 300 at (100, 100).
QRect dragRect(QPoint from, QPoint to);

// Where p lies relative to region: near an edge or a corner (kGrip on
// either side of it), inside, or outside. A null region is all outside.
Zone zoneAt(const QRect &region, QPoint p);

// The region after a drag by delta that started in zone: the inside moves
// it (its size kept, pushed back inside bounds), an edge or corner moves
// that edge or corner (past the opposite one it turns over). Clipped to
// bounds; Outside leaves it as it was.
QRect dragged(const QRect &start, Zone zone, QPoint delta, const QRect &bounds);

// An arrow key: the region moves by (dx, dy), kept inside bounds; with
// resize its right and bottom edges move instead, never below one pixel.
QRect keyed(const QRect &region, int dx, int dy, bool resize, const QRect &bounds);

// The first frame (front first) that holds p, clipped to bounds; nullopt
// when none does or its visible part is empty.
std::optional<QRect> frameAt(const std::vector<QRect> &frames, QPoint p, const QRect &bounds);

// The pointer over each zone.
Qt::CursorShape cursorOf(Zone zone);

} // namespace pictorum::markup
