// The X11 screen against real windows of other programs on the test desktop.
#include "desktop_programs.h"
#include "platform/x11/x11_screen.h"
#include "platform/x11/xcb_handles.h"
#include <xcb/composite.h>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <atomic>
#include <thread>

namespace pictorum::testing {
namespace {

struct ClientGeometry {
    QRect rect;  // the client area in root coordinates
};

ClientGeometry clientGeometry(WindowId id)
{
    ClientGeometry geometry;
    const QString shell = xdotool({"getwindowgeometry", "--shell", QString::number(id)});
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString &line : shell.split('\n')) {
        const QStringList kv = line.split('=');
        if (kv.size() != 2)
            continue;
        const int value = kv[1].toInt();
        if (kv[0] == "X") x = value;
        if (kv[0] == "Y") y = value;
        if (kv[0] == "WIDTH") w = value;
        if (kv[0] == "HEIGHT") h = value;
    }
    geometry.rect = QRect(x, y, w, h);
    return geometry;
}

QRgb centre(const QImage &image) { return image.pixel(image.width() / 2, image.height() / 2); }

class X11ScreenTest : public SharedScreenTest {
protected:
    IScreen &screen() { return *screen_; }
};

TEST_F(X11ScreenTest, PrimaryGrabHasTheScreenSizeWithAndWithoutSharedMemory)
{
    const auto plain = createX11Screen({.useShm = false, .useComposite = true});
    for (IScreen *s : {&screen(), plain.get()}) {
        for (int i = 0; i < 3; ++i) {  // the segment is reused after the first grab
            const Bitmap bitmap = s->grabPrimaryScreen();
            EXPECT_EQ(bitmap.size(), QSize(1920, 1080));
            EXPECT_EQ(bitmap.format(), kBitmapFormat);
        }
    }
    EXPECT_EQ(screen().desktopWindow(), plain->desktopWindow());
}

TEST_F(X11ScreenTest, PrimaryGrabShowsTheScreenInBgrOrder)
{
    // Red and blue differ, so a swapped byte order cannot pass.
    const QRgb colour = qRgb(0xf0, 0x80, 0x10);
    const QString title = uniqueTitle("orange");
    auto xterm = startXterm(title, "#f08010", "30x8+1200+600");
    const WindowId id = waitForWindow(screen(), title);
    ASSERT_NE(id, 0u);
    xdotool({"windowraise", QString::number(id)});
    const QPoint at = clientGeometry(id).rect.center();
    const auto plain = createX11Screen({.useShm = false, .useComposite = true});
    for (IScreen *s : {&screen(), plain.get()}) {
        EXPECT_TRUE(WaitFor([&] { return hasColour(s->grabPrimaryScreen().pixel(at), colour); }))
            << "no orange at the window's centre";
    }
}

TEST_F(X11ScreenTest, CoveredWindowComesOutWhole)
{
    const QString redTitle = uniqueTitle("red"), blueTitle = uniqueTitle("blue");
    auto red = startXterm(redTitle, "red", "60x20+300+200");
    const WindowId redId = waitForWindow(screen(), redTitle);
    auto blue = startXterm(blueTitle, "blue", "60x20+300+200");
    const WindowId blueId = waitForWindow(screen(), blueTitle);
    ASSERT_NE(redId, 0u);
    ASSERT_NE(blueId, 0u);
    xdotool({"windowmove", QString::number(redId), "300", "200"});
    xdotool({"windowmove", QString::number(blueId), "300", "200"});
    xdotool({"windowraise", QString::number(blueId)});
    const QPoint at = clientGeometry(redId).rect.center();
    ASSERT_TRUE(WaitFor([&] { return !hasColour(screen().grabPrimaryScreen().pixel(at), qRgb(255, 0, 0)); }))
        << "the red window is not covered";

    Bitmap bitmap;
    EXPECT_TRUE(WaitFor([&] {
        bitmap = screen().grabWindowWithFrame(redId);
        return !bitmap.isNull() && hasColour(centre(bitmap), qRgb(255, 0, 0));
    }));
    // The frame is a bit larger than the client area it holds.
    const QSize client = clientGeometry(redId).rect.size();
    EXPECT_GE(bitmap.width(), client.width());
    EXPECT_GE(bitmap.height(), client.height());
    EXPECT_EQ(bitmap.format(), kBitmapFormat);
}

TEST_F(X11ScreenTest, PartlyOffScreenWindowComesOutWhole)
{
    const QString title = uniqueTitle("green");
    auto xterm = startXterm(title, "#00ff00", "60x20+100+100");
    const WindowId id = waitForWindow(screen(), title);
    ASSERT_NE(id, 0u);
    xdotool({"windowmove", QString::number(id), "1700", "900"});
    ASSERT_TRUE(WaitFor([&] { return clientGeometry(id).rect.x() >= 1650; }));
    const QRect client = clientGeometry(id).rect;
    ASSERT_GT(client.right(), 1920) << "the window should reach past the right edge";

    Bitmap bitmap;
    // The client's right and bottom parts lie off the screen: still green.
    const auto offScreenGreen = [&] {
        bitmap = screen().grabWindowWithFrame(id);
        if (bitmap.width() < client.width() || bitmap.height() < client.height())
            return false;
        return hasColour(bitmap.pixel(bitmap.width() - 10, bitmap.height() - 10), qRgb(0, 255, 0));
    };
    EXPECT_TRUE(WaitFor(offScreenGreen));

    // Without compositing only the visible part is there: black beyond the edge.
    const auto visibleOnly = createX11Screen({.useShm = true, .useComposite = false});
    const Bitmap part = visibleOnly->grabWindowWithFrame(id);
    ASSERT_EQ(part.size(), bitmap.size());
    EXPECT_TRUE(hasColour(part.pixel(part.width() - 10, part.height() - 10), qRgb(0, 0, 0)));
}

TEST_F(X11ScreenTest, VanishedUnknownAndMinimisedWindowsGiveNull)
{
    const QString title = uniqueTitle("vanishing");
    auto xterm = startXterm(title, "white");
    const WindowId id = waitForWindow(screen(), title);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(WaitFor([&] { return !screen().grabWindowWithFrame(id).isNull(); }));

    // The frame goes away after the client, once openbox's animation ends.
    xdotool({"windowminimize", "--sync", QString::number(id)});
    EXPECT_TRUE(WaitFor([&] {
        const auto minimised = findWindow(screen(), title);
        return minimised && !minimised->visible;
    })) << "a minimised window stays listed, not visible";
    EXPECT_TRUE(screen().grabWindowWithFrame(id).isNull());

    xterm->end();
    ASSERT_TRUE(WaitFor([&] { return !findWindow(screen(), title); }));
    EXPECT_TRUE(screen().grabWindowWithFrame(id).isNull());
    EXPECT_TRUE(screen().grabWindowWithFrame(0).isNull());
    EXPECT_TRUE(screen().grabWindowWithFrame(0x7ffffff0).isNull());
    // The connection survived the errors.
    EXPECT_FALSE(screen().grabPrimaryScreen().isNull());
}

TEST_F(X11ScreenTest, ActiveWindowIsTheActivatedClient)
{
    const QString title = uniqueTitle("active");
    auto xterm = startXterm(title, "gray");
    const WindowId id = waitForWindow(screen(), title);
    ASSERT_NE(id, 0u);
    // Other tests may take the focus meanwhile: activate until it holds.
    EXPECT_TRUE(WaitFor([&] {
        xdotool({"windowactivate", QString::number(id)});
        return screen().activeWindow() == id;
    }));
}

TEST_F(X11ScreenTest, CursorHasItsImageHotspotAndPosition)
{
    std::optional<CursorImage> cursor;
    EXPECT_TRUE(WaitFor([&] {
        xdotool({"mousemove", "500", "400"});
        cursor = screen().cursor();
        return cursor && cursor->position == QPoint(500, 400);
    }));
    ASSERT_TRUE(cursor.has_value());
    EXPECT_FALSE(cursor->image.isNull());
    EXPECT_TRUE(cursor->image.rect().contains(cursor->hotspot));
    bool opaque = false;
    for (int y = 0; y < cursor->image.height(); ++y)
        for (int x = 0; x < cursor->image.width(); ++x)
            opaque = opaque || qAlpha(cursor->image.pixel(x, y)) == 255;
    EXPECT_TRUE(opaque);
}

struct TitleCase {
    const char *name;
    QStringList xpropArguments;  // after "-id <window>"
    QString expected;
};

TEST_F(X11ScreenTest, TitlesAreReadByTheirPropertyType)
{
    const QString title = uniqueTitle("titles");
    auto xterm = startXterm(title, "black");
    const WindowId id = waitForWindow(screen(), title);
    ASSERT_NE(id, 0u);
    const TitleCase cases[] = {
        {"UTF-8 bytes stored as STRING in _NET_WM_NAME",
         {"-f", "_NET_WM_NAME", "8s", "-set", "_NET_WM_NAME", "Снимок экрана ☃"},
         "Снимок экрана ☃"},
        {"WM_NAME as COMPOUND_TEXT",
         {"-f", "WM_NAME", "8t", "-set", "WM_NAME", "Снимок"}, "Снимок"},
        {"WM_NAME as latin-1 STRING", {"-f", "WM_NAME", "8t", "-set", "WM_NAME", "Café"}, "Café"},
        {"WM_NAME as UTF8_STRING", {"-f", "WM_NAME", "8u", "-set", "WM_NAME", "Ωμέγα"}, "Ωμέγα"},
    };
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    xprop.setProcessEnvironment(env);
    for (const TitleCase &c : cases) {
        SCOPED_TRACE(c.name);
        xprop.start("xprop", QStringList{"-id", QString::number(id), "-remove", "_NET_WM_NAME"});
        xprop.waitForFinished(10000);
        xprop.start("xprop", QStringList{"-id", QString::number(id)} + c.xpropArguments);
        xprop.waitForFinished(10000);
        EXPECT_TRUE(WaitFor([&] { return findWindow(screen(), c.expected).has_value(); }))
            << "no window titled " << c.expected.toStdString();
    }
}

TEST_F(X11ScreenTest, ConcurrentGrabsAreAllRight)
{
    const QString title = uniqueTitle("concurrent");
    auto xterm = startXterm(title, "red", "40x10+600+500");
    const WindowId id = waitForWindow(screen(), title);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return hasColour(centre(screen().grabWindowWithFrame(id)), qRgb(255, 0, 0)); }));
    const QSize frameSize = screen().grabWindowWithFrame(id).size();

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                if ((i + t) % 2 == 0) {
                    if (screen().grabPrimaryScreen().size() != QSize(1920, 1080))
                        ++wrong;
                } else {
                    const Bitmap window = screen().grabWindowWithFrame(id);
                    if (window.size() != frameSize || !hasColour(centre(window), qRgb(255, 0, 0)))
                        ++wrong;
                }
                if (i % 5 == 0 && !findWindow(screen(), title))
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The frame (child of the root) holding window, seen from conn.
xcb_window_t frameOf(xcb_connection_t *conn, xcb_window_t window)
{
    for (int depth = 0; depth < 16; ++depth) {
        auto tree = x11::reply(conn, xcb_query_tree_reply, xcb_query_tree(conn, window));
        if (!tree)
            return 0;
        if (tree->parent == tree->root)
            return window;
        window = tree->parent;
    }
    return 0;
}

// Only a redirected window has a pixmap to name.
bool isRedirected(xcb_connection_t *conn, xcb_window_t frame)
{
    const xcb_pixmap_t pixmap = xcb_generate_id(conn);
    const bool named = x11::succeeded(conn, xcb_composite_name_window_pixmap_checked(conn, frame, pixmap));
    if (named)
        xcb_free_pixmap(conn, pixmap);
    xcb_flush(conn);
    return named;
}

double shareOfColour(const Bitmap &bitmap, const QRect &rect, QRgb colour)
{
    int hits = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            hits += hasColour(bitmap.pixel(x, y), colour) ? 1 : 0;
    return double(hits) / (rect.width() * rect.height());
}

TEST_F(X11ScreenTest, CoveredWindowIsWholeAtItsFirstGrabAndNothingStaysRedirected)
{
    x11::ConnectionPtr other(xcb_connect(nullptr, nullptr));
    ASSERT_FALSE(xcb_connection_has_error(other.get()));
    const QString redTitle = uniqueTitle("red-first"), blueTitle = uniqueTitle("blue-first");
    auto red = startXterm(redTitle, "red", "60x20+200+150");
    const WindowId redId = waitForWindow(screen(), redTitle);
    auto blue = startXterm(blueTitle, "blue", "80x30+150+100");
    const WindowId blueId = waitForWindow(screen(), blueTitle);
    ASSERT_NE(redId, 0u);
    ASSERT_NE(blueId, 0u);
    xdotool({"windowmove", QString::number(redId), "200", "150"});
    xdotool({"windowmove", QString::number(blueId), "150", "100"});
    xdotool({"windowraise", QString::number(blueId)});
    const QPoint at = clientGeometry(redId).rect.center();
    ASSERT_TRUE(WaitFor([&] { return hasColour(screen().grabPrimaryScreen().pixel(at), qRgb(0, 0, 255)); }))
        << "the red window is not covered";
    const xcb_window_t frame = frameOf(other.get(), redId);
    ASSERT_NE(frame, 0u);
    EXPECT_FALSE(isRedirected(other.get(), frame));

    // No retries: the first grab has the covered client area in red.
    const Bitmap bitmap = screen().grabWindowWithFrame(redId);
    ASSERT_FALSE(bitmap.isNull());
    const QRect client = clientGeometry(redId).rect;
    const QRect inner(bitmap.width() - client.width() - 2, bitmap.height() - client.height() - 2,
                      client.width(), client.height());
    EXPECT_GT(shareOfColour(bitmap, inner.intersected(bitmap.rect()), qRgb(255, 0, 0)), 0.95);
    EXPECT_FALSE(isRedirected(other.get(), frame));
}

TEST_F(X11ScreenTest, CoveredWindowThatNeverRepaintsStillGivesItsGrab)
{
    // Windows of our own that nobody draws: no background, no event handling.
    x11::ConnectionPtr conn(xcb_connect(nullptr, nullptr));
    ASSERT_FALSE(xcb_connection_has_error(conn.get()));
    const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(conn.get())).data;
    const xcb_window_t mute = xcb_generate_id(conn.get());
    const std::uint32_t muteValues[] = {XCB_BACK_PIXMAP_NONE, 1};
    xcb_create_window(conn.get(), XCB_COPY_FROM_PARENT, mute, s->root, 400, 300, 320, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, muteValues);
    const xcb_window_t cover = xcb_generate_id(conn.get());
    const std::uint32_t coverValues[] = {0x00ff00, 1};
    xcb_create_window(conn.get(), XCB_COPY_FROM_PARENT, cover, s->root, 450, 350, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, coverValues);
    xcb_map_window(conn.get(), mute);
    xcb_map_window(conn.get(), cover);
    free(xcb_get_input_focus_reply(conn.get(), xcb_get_input_focus(conn.get()), nullptr));

    QElapsedTimer timer;
    timer.start();
    const Bitmap bitmap = screen().grabWindowWithFrame(mute);
    EXPECT_EQ(bitmap.size(), QSize(320, 200));
    // Bounded: well under the time a user would call hanging.
    EXPECT_LT(timer.elapsed(), 5000);
    const auto plain = createX11Screen({.useShm = false, .useComposite = true});
    EXPECT_EQ(plain->grabWindowWithFrame(mute).size(), QSize(320, 200));
    xcb_destroy_window(conn.get(), cover);
    xcb_destroy_window(conn.get(), mute);
    xcb_flush(conn.get());
}

// Two marks are equal only while nothing on the screen changes: a window
// that appears, a terminal that keeps printing and the cursor's move each
// move it, and a grab taken between equal marks is the screen of both.
TEST_F(X11ScreenTest, TheChangeMarkHoldsWhileTheScreenDoesAndMovesWithEveryChange)
{
    ASSERT_TRUE(screen().changeMark().has_value());
    const auto stillMark = [&] {
        std::optional<std::uint64_t> still;
        EXPECT_TRUE(WaitFor([&] {
            const auto a = screen().changeMark();
            still = screen().changeMark();
            return a == still;
        }));
        return still;
    };
    // Equal marks around two grabs: the grabs are the same picture.
    ASSERT_TRUE(WaitFor([&] {
        const auto a = screen().changeMark();
        const Bitmap first = screen().grabPrimaryScreen();
        const Bitmap second = screen().grabPrimaryScreen();
        if (screen().changeMark() != a)
            return false;
        EXPECT_TRUE(first == second);
        return true;
    }));

    const auto beforeWindow = stillMark();
    auto xterm = startXterm(uniqueTitle("mark"), "#00ff00", "20x5+300+300");
    EXPECT_TRUE(WaitFor([&] { return screen().changeMark() != beforeWindow; }));

    // The server has moved the pointer by the time xdotool ends. The first
    // move only makes sure the second goes somewhere else (an earlier run
    // may have left the pointer there).
    xdotool({"mousemove", "617", "333"});
    const auto beforeCursor = stillMark();
    xdotool({"mousemove", "618", "334"});
    EXPECT_NE(screen().changeMark(), beforeCursor);

    const QString printingTitle = uniqueTitle("printing");
    DesktopProgram printing("xterm", {"-T", printingTitle, "-geometry", "40x10+600+100", "-e", "sh", "-c",
                                      "while :; do date; done"});
    ASSERT_NE(waitForWindow(screen(), printingTitle), 0u);
    // Printing without pause: from one grab to the next the mark moves.
    EXPECT_TRUE(WaitFor([&] {
        int moved = 0;
        std::optional<std::uint64_t> last = screen().changeMark();
        for (int i = 0; i < 20; ++i) {
            screen().grabPrimaryScreen();
            const auto now = screen().changeMark();
            moved += now != last;
            last = now;
        }
        return moved >= 10;
    }));
}

} // namespace
} // namespace pictorum::testing
