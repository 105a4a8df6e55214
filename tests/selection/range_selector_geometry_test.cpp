// The overlay's shape, resize zones, cursors, placement and stored rectangle.
#include "selection/range_selector_geometry.h"

#include <gtest/gtest.h>
#include <climits>

namespace pictorum::testing {
namespace {

using namespace range_selector;

TEST(RangeSelectorShape, DefaultOverlayHasBandsBarsAndButtonBlock)
{
    const QRegion shape = Shape(QSize(420, 320));
    struct Case {
        QPoint point;
        bool inShape;
    } cases[] = {
        // bands, 10 pixels
        {{0, 0}, true}, {{419, 319}, true}, {{200, 9}, true}, {{200, 10}, false},
        {{9, 100}, true}, {{10, 100}, false}, {{410, 100}, true}, {{409, 100}, false},
        {{200, 310}, true}, {{200, 309}, false},
        // horizontal bar rows 157 to 162, vertical bar columns 207 to 212
        {{150, 156}, false}, {{150, 157}, true}, {{150, 162}, true}, {{150, 163}, false},
        {{206, 60}, false}, {{207, 60}, true}, {{212, 60}, true}, {{213, 60}, false},
        {{300, 157}, true}, {{207, 300}, true},
        // button block 107 x 43
        {{106, 42}, true}, {{107, 30}, false}, {{50, 43}, false},
        // the hole
        {{100, 100}, false}, {{300, 250}, false}, {{420, 100}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shape.contains(c.point), c.inShape) << c.point.x() << "," << c.point.y();
}

TEST(RangeSelectorShape, OddInnerHeightPutsTheBarAboveTheMiddle)
{
    // 301 inner rows: (321 - 20) / 2 = 150, the bar stays at rows 157 to 162.
    const QRegion shape = Shape(QSize(421, 321));
    EXPECT_FALSE(shape.contains(QPoint(150, 156)));
    EXPECT_TRUE(shape.contains(QPoint(150, 157)));
    EXPECT_TRUE(shape.contains(QPoint(150, 162)));
    EXPECT_FALSE(shape.contains(QPoint(150, 163)));
    EXPECT_TRUE(shape.contains(QPoint(207, 100)));
    EXPECT_FALSE(shape.contains(QPoint(213, 100)));
}

TEST(RangeSelectorShape, TinyWindowsStillGiveAShape)
{
    for (const QSize size : {QSize(0, 0), QSize(1, 1), QSize(15, 15), QSize(107, 43)}) {
        const QRegion shape = Shape(size);
        EXPECT_FALSE(shape.isEmpty()) << size.width();
        EXPECT_TRUE(shape.contains(QPoint(0, 0)));
    }
}

TEST(RangeSelectorZones, AsymmetricDepthsInTheirOrder)
{
    const QSize w(420, 320);
    struct Case {
        QPoint point;
        Zone zone;
    } cases[] = {
        {{0, 0}, Zone::TopLeft},       {{4, 4}, Zone::TopLeft},        {{416, 0}, Zone::TopRight},
        {{419, 319}, Zone::BottomRight}, {{0, 316}, Zone::BottomLeft}, {{4, 100}, Zone::Left},
        {{5, 100}, Zone::Client},      {{9, 100}, Zone::Client},       {{100, 4}, Zone::Top},
        {{100, 5}, Zone::Client},      {{415, 100}, Zone::Client},     {{416, 100}, Zone::Right},
        {{100, 315}, Zone::Client},    {{100, 316}, Zone::Bottom},     {{415, 2}, Zone::Top},
        {{4, 315}, Zone::Left},        {{5, 316}, Zone::Bottom},       {{210, 160}, Zone::Client},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HitTest(c.point, w), c.zone) << c.point.x() << "," << c.point.y();
}

TEST(RangeSelectorZones, CursorsAndEdges)
{
    struct Case {
        Zone zone;
        Qt::CursorShape cursor;
        Qt::Edges edges;
    } cases[] = {
        {Zone::Left, Qt::SizeHorCursor, Qt::LeftEdge},
        {Zone::Right, Qt::SizeHorCursor, Qt::RightEdge},
        {Zone::Top, Qt::SizeVerCursor, Qt::TopEdge},
        {Zone::Bottom, Qt::SizeVerCursor, Qt::BottomEdge},
        {Zone::TopRight, Qt::SizeBDiagCursor, Qt::TopEdge | Qt::RightEdge},
        {Zone::BottomLeft, Qt::SizeBDiagCursor, Qt::BottomEdge | Qt::LeftEdge},
        {Zone::TopLeft, Qt::SizeFDiagCursor, Qt::TopEdge | Qt::LeftEdge},
        {Zone::BottomRight, Qt::SizeFDiagCursor, Qt::BottomEdge | Qt::RightEdge},
        {Zone::Client, Qt::DragMoveCursor, Qt::Edges()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CursorOf(c.zone), c.cursor) << int(c.zone);
        EXPECT_EQ(EdgesOf(c.zone), c.edges) << int(c.zone);
    }
}

TEST(RangeSelectorPlace, StoredRectangleGrownByTheFrameAndBack)
{
    const QRect screen(0, 0, 1920, 1080);
    EXPECT_EQ(OverlayGeometry(StoredRectangle{}, screen), QRect(0, 0, 420, 320));
    EXPECT_EQ(OverlayGeometry({110, 60, 280, 180}, screen), QRect(100, 50, 300, 200));
    // At the screen's corner the frame lies off the screen; that is kept.
    EXPECT_EQ(OverlayGeometry({0, 0, 1920, 1080}, screen), QRect(-10, -10, 1940, 1100));

    const StoredRectangle stored = StoredRectangleOf(QRect(100, 50, 300, 200));
    EXPECT_EQ(stored.left, 110);
    EXPECT_EQ(stored.top, 60);
    EXPECT_EQ(stored.width, 280);
    EXPECT_EQ(stored.height, 180);
}

TEST(RangeSelectorPlace, BadStoredRectangleStillGivesAReachableOverlay)
{
    const QRect screen(0, 0, 1920, 1080);
    const StoredRectangle cases[] = {
        {5000, 10, 400, 300},       {10, 5000, 400, 300},       {-3000, -3000, 400, 300},
        {10, 10, -500, -20},        {10, 10, 0, 0},             {10, 10, 100000, 100000},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
        {1900, 1070, 400, 300},
    };
    for (const StoredRectangle &s : cases) {
        const QRect overlay = OverlayGeometry(s, screen);
        const QRect button = kButton.translated(overlay.topLeft());
        EXPECT_TRUE(screen.contains(button)) << s.left << "," << s.top << "," << s.width << "," << s.height;
        EXPECT_GE(overlay.width(), 107);
        EXPECT_GE(overlay.height(), 43);
        EXPECT_LE(overlay.width(), 1940);
        EXPECT_LE(overlay.height(), 1100);
    }
}

} // namespace
} // namespace pictorum::testing
