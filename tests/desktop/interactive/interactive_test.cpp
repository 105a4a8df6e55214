// The interactive capture seen from outside, as a user does it with the
// mouse and the keyboard (xdotool): the key freezes the desktop, a drag
// chooses the region, Enter stores exactly that part of what was on the
// screen; pixelated text is gone from the stored file; Escape stores
// nothing; a copy goes to the clipboard only.
#include "desktop/program/program_fixture.h"

#include "markup/pixelate.h"
#include "platform/x11/x11_screen.h"

#include <QHash>
#include <QPainter>
#include <QStandardPaths>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace pictorum::testing {
namespace {

constexpr int kCtrlAltI = 0xC049;

QString Number(int n) { return QString::number(n); }

// Whether some client holds the keyboard: a grab of the test's own is
// refused then (taken, it ends with its connection).
bool KeyboardHeld()
{
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, nullptr),
                                                                         &xcb_disconnect);
    if (xcb_connection_has_error(c.get()))
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    const std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> grab(
        xcb_grab_keyboard_reply(c.get(),
                                xcb_grab_keyboard(c.get(), 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC),
                                nullptr),
        &std::free);
    return grab && grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

void Drag(QPoint from, QPoint to)
{
    const QPoint middle = (from + to) / 2;
    RunTool("xdotool", {"mousemove", Number(from.x()), Number(from.y()), "mousedown", "1", "mousemove",
                        Number(middle.x()), Number(middle.y()), "mousemove", Number(to.x()), Number(to.y()),
                        "mouseup", "1"});
}

void Click(QPoint at) { RunTool("xdotool", {"mousemove", Number(at.x()), Number(at.y()), "click", "1"}); }

// Where the overlay's views lie on the screen, one per screen.
std::vector<QRect> OverlayViews(const ProgramRun &program)
{
    const auto found = RunTool("xdotool", {"search", "--all", "--onlyvisible", "--pid", Number(int(program.pid())),
                                           "--name", "^Pictorum: interactive capture$"},
                               5000);
    std::vector<QRect> views;
    for (const QByteArray &id : found.value_or(QByteArray()).trimmed().split('\n')) {
        if (id.isEmpty())
            continue;
        const auto shell = RunTool("xdotool", {"getwindowgeometry", "--shell", QString::fromLatin1(id)}, 5000);
        QHash<QByteArray, int> values;
        for (const QByteArray &line : shell.value_or(QByteArray()).split('\n'))
            if (const qsizetype at = line.indexOf('='); at > 0)
                values[line.left(at)] = line.mid(at + 1).toInt();
        views.push_back(QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]));
    }
    std::sort(views.begin(), views.end(), [](const QRect &a, const QRect &b) { return a.x() < b.x(); });
    return views;
}

bool OverlayShown(const ProgramRun &program) { return !OverlayViews(program).empty(); }

// Screens of the test's own on the one output (RandR monitors), put back as
// they were when it ends.
class Monitors {
public:
    Monitors() = default;
    ~Monitors()
    {
        for (auto it = names_.rbegin(); it != names_.rend(); ++it)
            RunTool("xrandr", {"--delmonitor", *it});
    }
    Monitors(const Monitors &) = delete;
    Monitors &operator=(const Monitors &) = delete;
    // The first one takes the output, so the whole-output monitor goes.
    bool add(const QString &name, const QRect &r)
    {
        const QString geometry =
            QStringLiteral("%1/300x%2/300+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
        const bool added = RunTool("xrandr", {"--setmonitor", name, geometry, names_.empty() ? "screen" : "none"})
                               .has_value();
        if (added)
            names_.push_back(name);
        return added;
    }
    bool remove(const QString &name)
    {
        names_.removeAll(name);
        return RunTool("xrandr", {"--delmonitor", name}).has_value();
    }

private:
    QStringList names_;
};

// The mean difference of two images' grey levels over a rectangle of the
// same size, b's part taken at offset.
double MeanDifference(const QImage &a, const QImage &b, QPoint offset = {})
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x + offset.x(), y + offset.y())));
    return sum / (double(a.width()) * a.height());
}

// The best match of template within image, its top-left near at (a search
// of a block either way).
double BestMatch(const QImage &image, const QImage &part, QPoint at, int reach)
{
    double best = 1e9;
    for (int dy = -reach; dy <= reach; dy += 2)
        for (int dx = -reach; dx <= reach; dx += 2) {
            const QPoint offset = at + QPoint(dx, dy);
            if (!image.rect().contains(QRect(offset, part.size())))
                continue;
            best = std::min(best, MeanDifference(part, image, offset));
        }
    return best;
}

class InteractiveTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        screen_ = createX11Screen();
    }
    void startProgram(const QString &ini = QStringLiteral("[Methods]\nClipBoard=0\n"))
    {
        program_.writeIni(QStringLiteral("[HotKeys]\nInteractive=%1\n%2").arg(kCtrlAltI).arg(ini));
        program_.start();
    }
    // The key, and the overlay on the screen, painted over the desktop.
    void openOverlay(const QStringList &how = {})
    {
        if (how.isEmpty())
            Keys("ctrl+alt+i");
        else
            RunTool(program_.folder() + "pictorum", how, 30000);
        ASSERT_TRUE(WaitFor([&] { return OverlayShown(program_); }, 20s)) << "no overlay";
    }
    void waitForOverlayGone() { ASSERT_TRUE(WaitFor([&] { return !OverlayShown(program_); }, 10s)); }

    std::unique_ptr<IScreen> screen_;
};

TEST_F(InteractiveTest, ADragAndEnterStoreThatPartOfTheDesktopAndEscapeStoresNothing)
{
    const QString title = uniqueTitle("interactive");
    auto xterm = startXterm(title, "red", "30x8+250+200");
    ASSERT_TRUE(WaitFor([&] { return findWindow(*screen_, title).has_value(); }));
    startProgram();
    const QImage desktop = screen_->grabAllScreens();
    ASSERT_EQ(desktop.size(), QSize(1920, 1080));

    // The combination still held while the overlay opens (the hot key's
    // grab has the keyboard then): once it is let go, the overlay holds the
    // keyboard, whatever window has the focus, and Escape ends it.
    RunTool("xdotool", {"keydown", "ctrl+alt+i"});
    ASSERT_TRUE(WaitFor([&] { return OverlayShown(program_); }, 20s)) << "no overlay";
    RunTool("xdotool", {"keyup", "ctrl+alt+i"});
    EXPECT_TRUE(WaitFor(KeyboardHeld, 10s)) << "the overlay does not hold the keyboard";
    Keys("Escape");
    waitForOverlayGone();
    openOverlay();
    Drag({300, 300}, {700, 600});
    Keys("Escape");
    waitForOverlayGone();
    ProgramRun::letTicksPass();
    EXPECT_TRUE(program_.snapshotFiles().isEmpty()) << "Escape stores nothing";
    EXPECT_TRUE(program_.running());

    openOverlay();
    Drag({100, 100}, {500, 400});
    Keys("Return");
    ASSERT_TRUE(program_.waitForShot(0));
    const QImage stored = program_.decodeShot(0).image;
    ASSERT_EQ(stored.size(), QSize(400, 300));
    EXPECT_LT(MeanDifference(stored, desktop.copy(100, 100, 400, 300)), 3.0)
        << "the stored picture is that part of the desktop";
    waitForOverlayGone();

    // The last region is offered again: Enter alone takes it.
    openOverlay();
    Keys("Return");
    ASSERT_TRUE(program_.waitForShot(1));
    EXPECT_EQ(program_.decodeShot(1).image.size(), QSize(400, 300));
    waitForOverlayGone();

    // Asked for from the command line; a click without a drag takes the
    // window under it, frame and all.
    const TopLevelWindow window = *findWindow(*screen_, title);
    ASSERT_FALSE(window.frame.isEmpty());
    openOverlay({"--grab", "interactive"});
    Click(window.frame.center());
    Keys("Return");
    ASSERT_TRUE(program_.waitForShot(2));
    const QImage framed = program_.decodeShot(2).image;
    EXPECT_EQ(framed.size(), window.frame.size());
    EXPECT_LT(MeanDifference(framed, desktop.copy(window.frame)), 3.0);
    ProgramRun::letTicksPass();
    EXPECT_EQ(program_.snapshotFiles().size(), 3);
}

// Two equal lines of text, drawn by the test in a window of its own.
class TextWindow : public QWidget {
public:
    static constexpr int kLineHeight = 60;
    explicit TextWindow(QRect geometry)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setGeometry(geometry);
        show();
    }
    static QString line() { return QStringLiteral("secret token 7f3a91c2 hunter2"); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        QFont big = font();
        big.setPixelSize(32);
        painter.setFont(big);
        painter.setPen(Qt::black);
        painter.drawText(QRect(10, 0, width() - 20, kLineHeight), Qt::AlignVCenter, line());
        painter.drawText(QRect(10, kLineHeight, width() - 20, kLineHeight), Qt::AlignVCenter, line());
    }
};

TEST_F(InteractiveTest, APixelatedLineIsUniformBlocksInTheStoredFileAndCannotBeFoundThere)
{
    startProgram();
    // Line one lies in desktop rows 132..188, line two 192..248.
    TextWindow text(QRect(100, 132, 600, 2 * TextWindow::kLineHeight));
    const QRect lineOne(100, 132, 600, TextWindow::kLineHeight);
    const QRect lineTwo = lineOne.translated(0, TextWindow::kLineHeight);
    QImage desktop;
    ASSERT_TRUE(WaitFor([&] {
        desktop = screen_->grabAllScreens();
        const QImage one = desktop.copy(lineOne);
        QImage paper(one.size(), QImage::Format_RGB32);
        paper.fill(Qt::white);
        // Paper with ink on it, the same on both lines.
        return qGray(one.pixel(2, 2)) > 200 && MeanDifference(one, paper) > 5
               && MeanDifference(one, desktop.copy(lineTwo)) < 1;
    }, 10s)) << "the text window is not on the screen";

    // The region starts at (64, 64): the stored file's grid of blocks
    // starts there too.
    const QPoint origin(64, 64);
    openOverlay();
    Drag(origin, {768, 320});
    Keys("p");
    Drag({lineOne.left(), lineOne.top()}, {lineOne.right() + 1, lineOne.bottom() + 1});
    Keys("Return");
    ASSERT_TRUE(program_.waitForShot(0));
    const QImage stored = program_.decodeShot(0).image;
    ASSERT_EQ(stored.size(), QSize(704, 256));

    const int block = markup::pixelateBlock(4);  // the default width
    const QRect hidden = lineOne.translated(-origin);
    int blocks = 0;
    for (int y0 = 0; y0 + block <= stored.height(); y0 += block)
        for (int x0 = 0; x0 + block <= stored.width(); x0 += block) {
            const QRect cell(x0, y0, block, block);
            if (!hidden.contains(cell))
                continue;
            ++blocks;
            // One colour, within what JPEG does at the block's edges.
            const QRgb centre = stored.pixel(cell.center());
            int worst = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    const QRgb p = stored.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(p) - qRed(centre)), std::abs(qGreen(p) - qGreen(centre)),
                                      std::abs(qBlue(p) - qBlue(centre))});
                }
            EXPECT_LE(worst, 12) << "block at " << x0 << "," << y0;
        }
    EXPECT_GE(blocks, 100);

    // The line as it was on the screen is found where it was not hidden,
    // and nowhere near where it was.
    const QImage line = desktop.copy(lineOne);
    EXPECT_LT(BestMatch(stored, line, lineTwo.topLeft() - origin, block), 4.0) << "the matcher finds plain text";
    EXPECT_GT(BestMatch(stored, line, lineOne.topLeft() - origin, block), 20.0) << "the hidden line is found";
}

TEST_F(InteractiveTest, ScreensOfDifferentSizesEachGetAViewThatFollowsThemWhileItIsOpen)
{
    if (QStandardPaths::findExecutable("xrandr").isEmpty())
        GTEST_SKIP() << "needs xrandr";
    const QRect left(0, 0, 1200, 1080), right(1200, 0, 720, 600);
    Monitors monitors;
    ASSERT_TRUE(monitors.add("PICTORUM-LEFT", left));
    ASSERT_TRUE(monitors.add("PICTORUM-RIGHT", right));
    startProgram();
    const QImage desktop = screen_->grabAllScreens();

    openOverlay();
    ASSERT_TRUE(WaitFor([&] { return OverlayViews(program_) == std::vector<QRect>{left, right}; }, 10s));
    ASSERT_TRUE(monitors.remove("PICTORUM-RIGHT"));
    EXPECT_TRUE(WaitFor([&] { return OverlayViews(program_) == std::vector<QRect>{left}; }, 10s))
        << "a screen that goes takes its view along";
    ASSERT_TRUE(monitors.add("PICTORUM-RIGHT", right));
    EXPECT_TRUE(WaitFor([&] { return OverlayViews(program_) == std::vector<QRect>{left, right}; }, 10s))
        << "a screen that comes gets one";

    // Across both screens and into the corner no screen shows: the frozen
    // desktop as the root window holds it.
    Drag({1100, 400}, {1500, 700});
    Keys("Return");
    ASSERT_TRUE(program_.waitForShot(0));
    const QImage stored = program_.decodeShot(0).image;
    ASSERT_EQ(stored.size(), QSize(400, 300));
    EXPECT_LT(MeanDifference(stored, desktop.copy(1100, 400, 400, 300)), 3.0);
}

TEST_F(InteractiveTest, CopyPutsThePictureOnTheClipboardWithoutStoringOrPublishingIt)
{
    startProgram(QStringLiteral("[Methods]\nClipBoard=1\n"));
    openOverlay();
    Drag({100, 100}, {500, 400});
    Keys("ctrl+c");
    waitForOverlayGone();
    ASSERT_TRUE(WaitFor([] {
        return RunTool("xclip", {"-selection", "clipboard", "-o", "-t", "TARGETS"}, 3000)
            .value_or(QByteArray())
            .contains("image/png");
    }, 10s));
    const auto png = RunTool("xclip", {"-selection", "clipboard", "-o", "-t", "image/png"}, 10000);
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png).size(), QSize(400, 300));
    ProgramRun::letTicksPass();
    ProgramRun::letTicksPass();
    EXPECT_TRUE(program_.snapshotFiles().isEmpty()) << "the clipboard watch leaves the copy alone";
}

} // namespace
} // namespace pictorum::testing
