// The running program as a user meets it: the settings dialog opened from
// the menu with the mouse, hotkeys assigned in it by real key presses, and
// those combinations then taking snapshots anywhere on the desktop. Where
// to click is taken from the same windows built in this process (same
// layout code, fonts and screen).
#include "desktop/program/program_fixture.h"
#include "settings_fixture.h"

#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

namespace pictorum::testing {
namespace {

struct WindowGeometry {
    QPoint origin;
    QSize size;
    bool operator==(const WindowGeometry &) const = default;
};

std::optional<WindowGeometry> GeometryOf(const QByteArray &window)
{
    const auto shell = RunTool("xdotool", {"getwindowgeometry", "--shell", QString::fromLatin1(window)});
    if (!shell)
        return std::nullopt;
    WindowGeometry g;
    for (const QByteArray &line : shell->split('\n')) {
        const QByteArray value = line.mid(line.indexOf('=') + 1);
        if (line.startsWith("X="))
            g.origin.setX(value.toInt());
        else if (line.startsWith("Y="))
            g.origin.setY(value.toInt());
        else if (line.startsWith("WIDTH="))
            g.size.setWidth(value.toInt());
        else if (line.startsWith("HEIGHT="))
            g.size.setHeight(value.toInt());
    }
    return g;
}

// The program's window of this title and size, once the window manager
// has placed it.
std::optional<QByteArray> FindWindow(qint64 pid, const QString &title, QSize size,
                                     std::chrono::milliseconds timeout = 20s)
{
    std::optional<WindowGeometry> last;
    QByteArray id;
    bool settled = WaitFor([&] {
        const auto found = RunTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid), "--name", title}, 5000);
        if (!found)
            return false;
        for (const QByteArray &window : found->trimmed().split('\n')) {
            const auto g = GeometryOf(window);
            if (!g || g->size != size)
                continue;
            const bool same = last && *last == *g && id == window;
            last = g;
            id = window;
            if (same)
                return true;
        }
        QThread::msleep(100);
        return false;
    }, timeout);
    return settled ? std::optional<QByteArray>(id) : std::nullopt;
}

// A click at p of the window's client area. The X server hands clicks and
// key presses to the program in the order they were made.
void ClickAt(const QByteArray &window, const QPoint &p)
{
    RunTool("xdotool", {"mousemove", "--window", QString::fromLatin1(window), "--sync", QString::number(p.x()),
                        QString::number(p.y()), "click", "1"});
}

// How many windows of pid are on the screen, a dropped-down menu included.
int ShownWindows(qint64 pid)
{
    const auto found = RunTool("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid)}, 5000);
    if (!found)
        return 0;
    const QList<QByteArray> lines = found->trimmed().split('\n');
    return int(std::count_if(lines.begin(), lines.end(), [](const QByteArray &line) { return !line.isEmpty(); }));
}

class ProgramHotKeyTest : public SettingsTest {
protected:
    ProgramRun program_;
};

TEST_F(ProgramHotKeyTest, HotkeysAssignedInTheDialogByKeyPressesFireInTheRunningProgram)
{
    // Where the menu title, the tab, the fields and "закрыть" are. This
    // process must not take the clipboard: the program would wait for it
    // on every tick.
    writeIni("[Main]\nClearClipboardOnLoad=0\n");
    TfrmMain &main = makeMain();
    TfrmSettings &dialog = makeSettings();
    main.show();
    dialog.show();
    ASSERT_TRUE(WaitFor([&] { return main.menuBar()->height() > 0 && main.menuBar()->isVisible(); }));
    QCoreApplication::processEvents();
    QMenuBar *bar = main.menuBar();
    QMenu *parameters = child<QMenu>("MenuItemParameters");
    const QRect titleRect = bar->actionGeometry(parameters->menuAction());
    const QPoint parametersTitle = bar->mapTo(&main, titleRect.center());
    // The menu drops down from the title's lower left corner.
    const QPoint settingsItem = bar->mapTo(&main, titleRect.bottomLeft())
                                + parameters->actionGeometry(child<QAction>("MenuItemSettings")).center();
    auto *tabs = control<QTabWidget>("PageControl");
    const QPoint captureTab = tabs->tabBar()->mapTo(&dialog, tabs->tabBar()->tabRect(1).center());
    tabs->setCurrentIndex(1);
    auto centreOf = [&](const char *name) {
        QWidget *w = control<QWidget>(name);
        return w->mapTo(&dialog, w->rect().center());
    };
    const QPoint desktopField = centreOf("HotKeyDesktop");
    const QPoint activeField = centreOf("HotKeyActiveWindow");
    const QPoint close = centreOf("btnClose");
    const QSize mainSize = main.size();
    const QSize dialogSize = dialog.size();
    settings_.reset();
    main_.reset();

    program_.writeIni(QStringLiteral("[Methods]\nClipBoard=0\n"));
    program_.start();
    const std::optional<QByteArray> mainWindow = FindWindow(program_.pid(), QStringLiteral("^Pictorum"), mainSize);
    ASSERT_TRUE(mainWindow);
    // The menu opened with the mouse; its first item is "Параметры программы".
    // A click that comes before the menu is on screen misses: try again.
    std::optional<QByteArray> settingsWindow;
    for (int attempt = 0; attempt < 3 && !settingsWindow; ++attempt) {
        const int shown = ShownWindows(program_.pid());
        ClickAt(*mainWindow, parametersTitle);
        if (!WaitFor([&] { return ShownWindows(program_.pid()) > shown; }, 5s))
            continue;  // the menu did not drop down
        ClickAt(*mainWindow, settingsItem);
        settingsWindow = FindWindow(program_.pid(), QStringLiteral("^Настройки$"), dialogSize, 8s);
    }
    ASSERT_TRUE(settingsWindow) << "the settings dialog did not open";

    ClickAt(*settingsWindow, captureTab);
    ClickAt(*settingsWindow, desktopField);
    Keys("ctrl+alt+d");
    ClickAt(*settingsWindow, activeField);
    Keys("ctrl+alt+a");
    ASSERT_TRUE(WaitFor([&] {
        SettingsStore file(program_.iniPath(), program_.folder(), nullptr);
        return file.read(keys::HotKeysDesktop) == 0xC044 && file.read(keys::HotKeysActiveWindow) == 0xC041;
    }, 10s)) << "the fields did not store the combinations:\n" << ReadBytes(program_.iniPath()).constData();
    ClickAt(*settingsWindow, close);
    ASSERT_TRUE(WaitFor([&] {
        const auto state = RunTool("xwininfo", {"-id", QString::fromLatin1(*settingsWindow)});
        return !state || !state->contains("IsViewable");
    }, 10s)) << "закрыть did not close the dialog";

    // The loop was paused while the dialog was open; the presses typed into
    // the fields may still count as pressed at its first tick (5 s on).
    WaitFor([&] { return !program_.snapshotFiles().isEmpty(); }, 8s);
    ProgramRun::letTicksPass();
    const int before = int(program_.snapshotFiles().size());

    Keys("ctrl+alt+d");
    ASSERT_TRUE(program_.waitForShot(before, 20s)) << ReadBytes(program_.iniPath()).constData();
    EXPECT_EQ(program_.decodeShot(before).image.size(), QSize(1920, 1080)) << "the whole desktop";
    Keys("ctrl+alt+a");
    ASSERT_TRUE(program_.waitForShot(before + 1, 20s));
    const QSize window = program_.decodeShot(before + 1).image.size();
    EXPECT_LT(window.width(), 1920) << "the active window, not the desktop";
    EXPECT_GE(window.width(), mainSize.width());
}

} // namespace
} // namespace pictorum::testing
