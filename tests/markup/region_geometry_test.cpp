// Choosing the region: drags, zones, reshaping, arrow keys and window
// frames, always inside the frozen picture.
#include "markup/region_geometry.h"

#include <gtest/gtest.h>

namespace pictorum::markup {
namespace {

const QRect kBounds(0, 0, 1920, 1080);

TEST(RegionGeometryTest, DragRectSpansFromPressToReleaseWhicheverWayItGoes)
{
    struct Case {
        QPoint from, to;
        QRect expected;
    };
    const Case cases[] = {
        {{100, 100}, {500, 400}, QRect(100, 100, 400, 300)},
        {{500, 400}, {100, 100}, QRect(100, 100, 400, 300)},
        {{500, 100}, {100, 400}, QRect(100, 100, 400, 300)},
        {{7, 7}, {7, 7}, QRect(7, 7, 0, 0)},
        {{7, 7}, {7, 90}, QRect(7, 7, 0, 83)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dragRect(c.from, c.to), c.expected) << c.from.x() << "," << c.from.y();
}

TEST(RegionGeometryTest, ZonesLieAlongTheEdgesAndCornersOnBothSides)
{
    const QRect region(100, 100, 400, 300);  // edges at x 100 and 500, y 100 and 400
    struct Case {
        QPoint p;
        Zone zone;
    };
    const Case cases[] = {
        {{300, 250}, Zone::Inside},      {{50, 50}, Zone::Outside},
        {{100, 250}, Zone::Left},        {{100 - kGrip, 250}, Zone::Left},
        {{100 - kGrip - 1, 250}, Zone::Outside}, {{100 + kGrip, 250}, Zone::Left},
        {{100 + kGrip + 1, 250}, Zone::Inside},  {{500, 250}, Zone::Right},
        {{499, 250}, Zone::Right},       {{300, 100}, Zone::Top},
        {{300, 400}, Zone::Bottom},      {{100, 100}, Zone::TopLeft},
        {{503, 97}, Zone::TopRight},     {{98, 402}, Zone::BottomLeft},
        {{500, 400}, Zone::BottomRight}, {{300, 400 + kGrip + 1}, Zone::Outside},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zoneAt(region, c.p), c.zone) << c.p.x() << "," << c.p.y();
    EXPECT_EQ(zoneAt(QRect(), QPoint(0, 0)), Zone::Outside);
    // A small region keeps an inside that moves it.
    EXPECT_EQ(zoneAt(QRect(10, 10, 9, 9), QPoint(14, 14)), Zone::Inside);
}

TEST(RegionGeometryTest, DraggingMovesTheRegionOrItsEdgesAndStaysInsideTheBounds)
{
    const QRect start(100, 100, 400, 300);
    struct Case {
        Zone zone;
        QPoint delta;
        QRect expected;
    };
    const Case cases[] = {
        {Zone::Inside, {10, -20}, QRect(110, 80, 400, 300)},
        // Pushed back at the picture's edge with its size kept.
        {Zone::Inside, {-500, -500}, QRect(0, 0, 400, 300)},
        {Zone::Inside, {5000, 5000}, QRect(1520, 780, 400, 300)},
        {Zone::Left, {50, 999}, QRect(150, 100, 350, 300)},
        {Zone::Right, {-100, 0}, QRect(100, 100, 300, 300)},
        {Zone::Top, {0, 30}, QRect(100, 130, 400, 270)},
        {Zone::Bottom, {7, 10}, QRect(100, 100, 400, 310)},
        {Zone::TopLeft, {-10, -10}, QRect(90, 90, 410, 310)},
        {Zone::BottomRight, {20, 20}, QRect(100, 100, 420, 320)},
        {Zone::TopRight, {10, 10}, QRect(100, 110, 410, 290)},
        {Zone::BottomLeft, {10, 10}, QRect(110, 100, 390, 310)},
        // Past the opposite edge it turns over.
        {Zone::Left, {500, 0}, QRect(500, 100, 100, 300)},
        // Past the picture's edge it is cut there.
        {Zone::Right, {3000, 0}, QRect(100, 100, 1820, 300)},
        {Zone::TopLeft, {-300, -300}, QRect(0, 0, 500, 400)},
        {Zone::Outside, {10, 10}, start},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dragged(start, c.zone, c.delta, kBounds), c.expected) << int(c.zone);
}

TEST(RegionGeometryTest, ArrowKeysMoveByAPixelAndResizeWithShift)
{
    const QRect start(100, 100, 400, 300);
    EXPECT_EQ(keyed(start, 1, 0, false, kBounds), QRect(101, 100, 400, 300));
    EXPECT_EQ(keyed(start, 0, -1, false, kBounds), QRect(100, 99, 400, 300));
    EXPECT_EQ(keyed(start, 1, 0, true, kBounds), QRect(100, 100, 401, 300));
    EXPECT_EQ(keyed(start, 0, -1, true, kBounds), QRect(100, 100, 400, 299));
    EXPECT_EQ(keyed(QRect(0, 0, 5, 5), -1, 0, false, kBounds), QRect(0, 0, 5, 5));
    EXPECT_EQ(keyed(QRect(1915, 0, 5, 5), 1, 0, false, kBounds), QRect(1915, 0, 5, 5));
    EXPECT_EQ(keyed(QRect(1915, 0, 5, 5), 1, 0, true, kBounds), QRect(1915, 0, 5, 5));
    EXPECT_EQ(keyed(QRect(10, 10, 1, 1), -1, -1, true, kBounds), QRect(10, 10, 1, 1));
    EXPECT_TRUE(keyed(QRect(), 1, 0, false, kBounds).isEmpty());
}

TEST(RegionGeometryTest, AClickChoosesTheFrontFrameUnderItCutToThePicture)
{
    const std::vector<QRect> frames = {QRect(200, 200, 300, 200), QRect(100, 100, 600, 500),
                                       QRect(1800, 900, 400, 400)};
    EXPECT_EQ(frameAt(frames, QPoint(250, 250), kBounds), QRect(200, 200, 300, 200));
    EXPECT_EQ(frameAt(frames, QPoint(150, 150), kBounds), QRect(100, 100, 600, 500));
    EXPECT_EQ(frameAt(frames, QPoint(1900, 1000), kBounds), QRect(1800, 900, 120, 180));
    EXPECT_EQ(frameAt(frames, QPoint(50, 50), kBounds), std::nullopt);
    EXPECT_EQ(frameAt({}, QPoint(50, 50), kBounds), std::nullopt);
}

} // namespace
} // namespace pictorum::markup
