// Grabbing routines over the real X11 screen. A still screen (one grab and
// one cursor reading, served again) pins the moment, so that the checks do
// not race other programs on the shared display.
#include "capture/grabbing.h"
#include "desktop_programs.h"
#include "platform/x11/x11_screen.h"

namespace pictorum::testing {
namespace {

class StillScreen final : public IScreen {
public:
    explicit StillScreen(IScreen &live)
        : live_(live), desktop_(live.grabPrimaryScreen()), cursor_(live.cursor()) {}
    WindowId desktopWindow() const override { return live_.desktopWindow(); }
    WindowId activeWindow() const override { return live_.activeWindow(); }
    Bitmap grabPrimaryScreen() override { return desktop_; }
    Bitmap grabWindowWithFrame(WindowId window) override { return live_.grabWindowWithFrame(window); }
    std::optional<CursorImage> cursor() override { return cursor_; }
    std::vector<TopLevelWindow> topLevelWindows() override { return live_.topLevelWindows(); }

    void setCursorPosition(QPoint position) { cursor_->position = position; }
    const Bitmap &desktop() const { return desktop_; }
    const std::optional<CursorImage> &pinnedCursor() const { return cursor_; }

private:
    IScreen &live_;
    Bitmap desktop_;
    std::optional<CursorImage> cursor_;
};

using GrabbingTest = SharedScreenTest;

// Pixels of a that differ from b, inside and outside rect.
struct Changes {
    int inside = 0;
    int outside = 0;
};
Changes changes(const QImage &a, const QImage &b, const QRect &rect)
{
    Changes result;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++(rect.contains(x, y) ? result.inside : result.outside);
    return result;
}

TEST_F(GrabbingTest, DesktopAndWindowPathsChooseByHandle)
{
    ScreenGrabber grabber(*screen_);
    Bitmap desktop;
    grabber.GrabWindow(screen_->desktopWindow(), desktop);
    EXPECT_EQ(desktop.size(), QSize(1920, 1080));

    const QString title = uniqueTitle("grab");
    auto xterm = startXterm(title, "red", "30x8+200+200");
    const WindowId id = waitForWindow(*screen_, title);
    ASSERT_NE(id, 0u);
    Bitmap window;
    EXPECT_TRUE(waitUntil([&] {
        grabber.GrabWindow(id, window);
        return !window.isNull() && hasColour(window.pixel(window.width() / 2, window.height() / 2), qRgb(255, 0, 0));
    }));
    EXPECT_LT(window.width(), 1920);

    xterm->end();
    ASSERT_TRUE(waitUntil([&] { return !findWindow(*screen_, title); }));
    Bitmap untouched(3, 3, kBitmapFormat);
    untouched.fill(Qt::yellow);
    EXPECT_FALSE(grabber.PrintWindowToBitmap(id, untouched));
    EXPECT_EQ(untouched.size(), QSize(3, 3));
    Bitmap empty;
    grabber.GrabWindow(id, empty);
    EXPECT_TRUE(empty.isNull());
}

TEST_F(GrabbingTest, ActiveGrabFollowsTheForegroundWindow)
{
    ScreenGrabber grabber(*screen_);
    const QString title = uniqueTitle("foreground");
    auto xterm = startXterm(title, "blue", "30x8+250+250");
    const WindowId id = waitForWindow(*screen_, title);
    ASSERT_NE(id, 0u);
    Bitmap active;
    EXPECT_TRUE(waitUntil([&] {
        xdotool({"windowactivate", QString::number(id)});
        if (screen_->activeWindow() != id)
            return false;
        grabber.GrabScreenOrActiveWindow(true, active);
        return active.size() == screen_->grabWindowWithFrame(id).size();
    }));
    Bitmap desktop;
    grabber.GrabScreenOrActiveWindow(false, desktop);
    EXPECT_EQ(desktop.size(), QSize(1920, 1080));
}

TEST_F(GrabbingTest, CursorIsDrawnAtItsHotspotAndNowhereElse)
{
    StillScreen still(*screen_);
    ASSERT_TRUE(still.pinnedCursor().has_value());
    const CursorImage cursor = *still.pinnedCursor();
    still.setCursorPosition({500, 400});
    ScreenGrabber grabber(still);

    Bitmap plain(1920, 1080, kBitmapFormat);
    plain.fill(qRgb(40, 160, 90));  // neither of the cursor's black and white
    Bitmap drawn = plain;
    grabber.DrawCursor(drawn);
    const QRect cursorRect(QPoint(500, 400) - cursor.hotspot, cursor.image.size());
    const Changes changed = changes(drawn, plain, cursorRect);
    EXPECT_GT(changed.inside, 0);
    EXPECT_EQ(changed.outside, 0);

    // Outside the bitmap (another output, or a small bitmap): nothing.
    Bitmap small(100, 100, kBitmapFormat);
    small.fill(qRgb(40, 160, 90));
    Bitmap smallDrawn = small;
    grabber.DrawCursor(smallDrawn);
    EXPECT_EQ(smallDrawn, small);
    still.setCursorPosition({-200, -200});
    grabber.DrawCursor(drawn = plain);
    EXPECT_EQ(drawn, plain);
}

TEST_F(GrabbingTest, RangeIsThatRegionOfTheDesktop)
{
    StillScreen still(*screen_);
    ScreenGrabber grabber(still);
    const Bitmap &desktop = still.desktop();
    ASSERT_EQ(desktop.size(), QSize(1920, 1080));

    const Bitmap range = grabber.GrabRange(QRect(10, 10, 400, 300), false);
    ASSERT_EQ(range.size(), QSize(400, 300));
    EXPECT_EQ(range.format(), kBitmapFormat);
    EXPECT_EQ(range, desktop.copy(10, 10, 400, 300));

    // Beyond the screen: the screen part as it is, the rest black.
    const Bitmap edge = grabber.GrabRange(QRect(1800, 1000, 400, 300), false);
    ASSERT_EQ(edge.size(), QSize(400, 300));
    EXPECT_EQ(edge.copy(0, 0, 120, 80), desktop.copy(1800, 1000, 120, 80));
    EXPECT_TRUE(hasColour(edge.pixel(150, 50), qRgb(0, 0, 0)));
    EXPECT_TRUE(hasColour(edge.pixel(50, 150), qRgb(0, 0, 0)));
    EXPECT_TRUE(hasColour(edge.pixel(399, 299), qRgb(0, 0, 0)));

    for (const QRect &empty : {QRect(10, 10, 0, 300), QRect(10, 10, 400, 0), QRect(10, 10, -5, 20)})
        EXPECT_TRUE(grabber.GrabRange(empty, false).isNull());
}

TEST_F(GrabbingTest, RangeWithCursorHasTheCursorAtItsPlace)
{
    StillScreen still(*screen_);
    ASSERT_TRUE(still.pinnedCursor().has_value());
    still.setCursorPosition({110, 60});
    ScreenGrabber grabber(still);
    const Bitmap without = grabber.GrabRange(QRect(10, 10, 400, 300), false);
    const Bitmap with = grabber.GrabRange(QRect(10, 10, 400, 300), true);
    const CursorImage &cursor = *still.pinnedCursor();
    const QRect inRange(QPoint(100, 50) - cursor.hotspot, cursor.image.size());
    const Changes changed = changes(with, without, inRange);
    EXPECT_GT(changed.inside, 0);
    EXPECT_EQ(changed.outside, 0);
}

} // namespace
} // namespace pictorum::testing
