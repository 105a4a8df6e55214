// The program's main job seen from outside: a hotkey pressed anywhere on
// the desktop, or an image put on the clipboard, becomes the next numbered
// JPEG in the snapshot folder.
#include "program_fixture.h"

#include "platform/x11/x11_screen.h"

#include <QImage>
#include <algorithm>
#include <cstdlib>

namespace pictorum::testing {
namespace {

constexpr int kCtrlAltD = 0xC044;  // 49220
constexpr int kCtrlAltF = 0xC046;
constexpr int kCtrlAltA = 0xC041;
constexpr int kCtrlAltS = 0xC053;

// The share of pixels whose colour differs by more than JPEG error. The
// screen may change a little between two grabs (the balloon, a window of
// another test), so callers allow a small share.
double ShareOfChangedPixels(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    qint64 changed = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row);
        const uchar *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; i += 3) {
            const int d = std::max({std::abs(p[i] - q[i]), std::abs(p[i + 1] - q[i + 1]),
                                    std::abs(p[i + 2] - q[i + 2])});
            changed += d > 48;
        }
    }
    return double(changed) / (double(x.width()) * x.height());
}

bool IsRed(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60; }

using CaptureTest = ProgramTest;

TEST_F(CaptureTest, DesktopHotkeyWritesTheScreenAsBaselineJpegAndTheKeyAloneDoesNothing)
{
    program_.writeIni(QStringLiteral("[HotKeys]\nDesktop=%1\n").arg(kCtrlAltD));
    program_.start();
    Keys("ctrl+alt+d");
    ASSERT_TRUE(program_.waitForShot(0));
    const test::DecodedJpeg jpeg = program_.decodeShot(0);
    EXPECT_EQ(jpeg.image.size(), QSize(1920, 1080));
    EXPECT_FALSE(jpeg.progressive);
    EXPECT_EQ(jpeg.components, 3);

    // What the file holds is what is on the screen, within JPEG error.
    auto screen = createX11Screen();
    EXPECT_LT(ShareOfChangedPixels(jpeg.image, screen->grabPrimaryScreen()), 0.05);

    Keys("d");
    Keys("ctrl+d");
    ProgramRun::letTicksPass();
    EXPECT_EQ(program_.snapshotFiles(), QStringList{"0.jpg"});
}

TEST_F(CaptureTest, HotkeyChangedInTheIniWhileRunningAppliesAtTheNextTick)
{
    program_.writeIni(QStringLiteral("[HotKeys]\nDesktop=%1\n").arg(kCtrlAltD));
    program_.start();
    Keys("ctrl+alt+d");
    ASSERT_TRUE(program_.waitForShot(0));

    program_.writeIni(QStringLiteral("[HotKeys]\nDesktop=%1\n").arg(kCtrlAltF));
    ProgramRun::letTicksPass();
    Keys("ctrl+alt+d");
    ProgramRun::letTicksPass();
    EXPECT_EQ(program_.snapshotFiles(), QStringList{"0.jpg"}) << "the old combination is gone";
    Keys("ctrl+alt+f");
    EXPECT_TRUE(program_.waitForShot(1, 5s));
}

TEST_F(CaptureTest, ActiveWindowHotkeyGrabsTheFocusedWindowWithItsFrame)
{
    const QString title = uniqueTitle("active");
    auto xterm = startXterm(title, "red", "50x12+300+200");
    auto screen = createX11Screen();
    ASSERT_TRUE(WaitFor([&] { return findWindow(*screen, title).has_value(); }));
    program_.writeIni(QStringLiteral("[HotKeys]\nActiveWindow=%1\n").arg(kCtrlAltA));
    program_.start();

    const WindowId target = findWindow(*screen, title)->id;
    // The program's own window takes the focus when it appears; take it back.
    ASSERT_TRUE(WaitFor([&] {
        RunTool("xdotool", {"windowactivate", "--sync", QString::number(target)}, 3000);
        return screen->activeWindow() == target;
    }, 10s));
    Keys("ctrl+alt+a");
    ASSERT_TRUE(program_.waitForShot(0));
    const QImage shot = program_.decodeShot(0).image;
    const QImage framed = screen->grabWindowWithFrame(target);
    EXPECT_EQ(shot.size(), framed.size());
    EXPECT_GT(framed.width(), 0);
    EXPECT_TRUE(IsRed(shot.pixel(shot.width() / 2, shot.height() / 2)));
}

TEST_F(CaptureTest, SelectedWindowHotkeyGrabsTheStoredWindowWholeWhileCovered)
{
    const QString title = uniqueTitle("chosen");
    auto chosen = startXterm(title, "red", "50x12+120+150");
    auto screen = createX11Screen();
    ASSERT_TRUE(WaitFor([&] { return findWindow(*screen, title).has_value(); }));
    const QString coverTitle = uniqueTitle("cover");
    auto cover = startXterm(coverTitle, "blue", "50x12+120+150");
    ASSERT_TRUE(WaitFor([&] { return findWindow(*screen, coverTitle).has_value(); }));
    RunTool("xdotool", {"search", "--name", "^" + coverTitle + "$", "windowactivate", "--sync"});

    // The window list is taken when the program starts.
    program_.writeIni(QStringLiteral("[HotKeys]\nSelectedWindow=%1\n[AppSelector]\nApplicationWindow=%2\n")
                          .arg(kCtrlAltS)
                          .arg(title));
    program_.start();
    Keys("ctrl+alt+s");
    ASSERT_TRUE(program_.waitForShot(0));
    const QImage shot = program_.decodeShot(0).image;
    EXPECT_EQ(shot.size(), screen->grabWindowWithFrame(findWindow(*screen, title)->id).size());
    EXPECT_TRUE(IsRed(shot.pixel(shot.width() / 2, shot.height() / 2)))
        << "the covered window comes out whole, not the blue one on top";
}

TEST_F(CaptureTest, SelectedWindowThatIsNotRunningGivesNoFile)
{
    program_.writeIni(QStringLiteral("[HotKeys]\nSelectedWindow=%1\n[AppSelector]\nApplicationWindow=%2\n")
                          .arg(kCtrlAltS)
                          .arg(uniqueTitle("never-started")));
    program_.start();
    Keys("ctrl+alt+s");
    QThread::msleep(6000);  // past the first tick
    EXPECT_TRUE(program_.snapshotFiles().isEmpty());
    EXPECT_TRUE(program_.running());
}

TEST_F(CaptureTest, MissingSnapshotFolderGivesNoFileAndTheLoopKeepsPolling)
{
    program_.writeIni(QStringLiteral("[HotKeys]\nDesktop=%1\n").arg(kCtrlAltD));
    // The folder the INI names does not exist yet.
    QDir(program_.shots()).removeRecursively();
    program_.start();
    Keys("ctrl+alt+d");
    QThread::msleep(6000);
    EXPECT_FALSE(QFileInfo::exists(program_.shots()));

    QDir().mkpath(program_.shots());
    Keys("ctrl+alt+d");
    EXPECT_TRUE(program_.waitForShot(0, 5s));
}

class ClipboardImage {
public:
    // Owns the CLIPBOARD with a PNG of the given size, as a user's image
    // editor would, until the program takes it away.
    explicit ClipboardImage(const QString &folder, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(20, 200, 40));
        path_ = folder + "/clip.png";
        image.save(path_);
        xclip_.start("xclip", {"-quiet", "-selection", "clipboard", "-t", "image/png", "-i", path_});
        xclip_.waitForStarted(5000);
        WaitFor([] { return ClipboardTargets().contains("image/png"); }, 5s);
    }
    ~ClipboardImage()
    {
        if (xclip_.state() != QProcess::NotRunning) {
            xclip_.kill();
            xclip_.waitForFinished(5000);
        }
    }
    bool ownerGone() { return xclip_.state() == QProcess::NotRunning || xclip_.waitForFinished(100); }

    static QByteArray ClipboardTargets()
    {
        return RunTool("xclip", {"-selection", "clipboard", "-o", "-t", "TARGETS"}, 3000).value_or(QByteArray());
    }

private:
    QString path_;
    QProcess xclip_;
};

TEST_F(CaptureTest, ClipboardImageBecomesOneSnapshotAndStaysToBePasted)
{
    program_.writeIni(QString());
    program_.start();
    ClipboardImage clip(program_.folder(), QSize(64, 48));
    ASSERT_TRUE(program_.waitForShot(0));
    EXPECT_EQ(program_.decodeShot(0).image.size(), QSize(64, 48));
    ProgramRun::letTicksPass();
    EXPECT_EQ(program_.snapshotFiles(), QStringList{"0.jpg"}) << "taken once";
    EXPECT_FALSE(clip.ownerGone()) << "the program took the clipboard away from its owner";
    const QImage pasted = QImage::fromData(
        RunTool("xclip", {"-selection", "clipboard", "-o", "-t", "image/png"}, 5000).value_or(QByteArray()));
    EXPECT_EQ(pasted.size(), QSize(64, 48)) << "still pasteable";
}

// What the user copied before the start is neither replaced nor taken
// (Main/ClearClipboardOnLoad on).
TEST_F(CaptureTest, WhatWasCopiedBeforeTheStartStaysOnTheClipboard)
{
    program_.writeIni(QStringLiteral("[HotKeys]\nDesktop=%1\n").arg(kCtrlAltD));
    QFile ini(program_.iniPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll().replace("ClearClipboardOnLoad=0", "ClearClipboardOnLoad=1");
    ini.close();
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text);
    ini.close();

    ClipboardImage clip(program_.folder(), QSize(64, 48));
    program_.start();
    // The desktop snapshot shows the ticks run, the clipboard image untouched.
    Keys("ctrl+alt+d");
    ASSERT_TRUE(program_.waitForShot(0));
    EXPECT_EQ(program_.decodeShot(0).image.size(), QSize(1920, 1080));
    ProgramRun::letTicksPass();
    EXPECT_EQ(program_.snapshotFiles(), QStringList{"0.jpg"});
    EXPECT_FALSE(clip.ownerGone());
    EXPECT_TRUE(ClipboardImage::ClipboardTargets().contains("image/png"));
}

TEST_F(CaptureTest, ClipboardWatchSwitchedOffLeavesTheImageAlone)
{
    program_.writeIni(QStringLiteral("[Methods]\nClipBoard=0\n"));
    program_.start();
    ClipboardImage clip(program_.folder(), QSize(64, 48));
    QThread::msleep(6500);
    EXPECT_TRUE(program_.snapshotFiles().isEmpty());
    EXPECT_TRUE(ClipboardImage::ClipboardTargets().contains("image/png"));
}

} // namespace
} // namespace pictorum::testing
