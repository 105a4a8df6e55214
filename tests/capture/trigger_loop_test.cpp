// The trigger loop against fakes of the desktop, with the real settings
// store on a temporary INI file and the real encoder, namer, grabber and
// window list.
#include "capture/trigger_loop.h"
#include "support/fakes.h"

#include "core/texts.h"
#include "capture/grabbing.h"
#include "capture/hotkey.h"
#include "capture/output_stage.h"
#include "output/snapshot_files.h"
#include "platform/clipboard.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/tray.h"
#include "selection/window_list.h"
#include "settings/settings_store.h"
#include "video/device_grab.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace pictorum {
namespace {

using testing::FakeClipboard;
using testing::FakeKeyboard;
using testing::FakeOutput;
using testing::FakeScreen;
using testing::FakeTray;
using testing::FakeVideo;
using testing::Log;

constexpr int kD = 0x44;
constexpr int kA = 0x41;
constexpr int kCtrlAltD = 0xC044;
constexpr int kCtrlAltA = 0xC041;
using testing::kActiveId;
constexpr WindowId kEditorId = 88;

std::string Text(const char *key) { return TextConstant(key).toStdString(); }

class TriggerLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(snapshots));
        settings.write(keys::MainTempFolder, snapshots);
        timer.setInterval(5000);
        loop = std::make_unique<TriggerLoop>(
            TriggerLoopDeps{settings, keyboard, clipboard, tray, grabber, windows, video, encoder,
                            namer, output, [this] { log.push_back("hide to tray"); }},
            timer);
    }

    int snapshotFiles() const
    {
        return int(QDir(snapshots).entryList(QDir::Files).size());
    }
    // One tick with the output stage finishing at once.
    void tickAndFinish()
    {
        loop->tmrScreenTimer();
        output.finishAll();
    }
    void expectIdleAgain()
    {
        EXPECT_TRUE(timer.isActive());
        EXPECT_EQ(timer.interval(), TriggerLoop::kTickIntervalMs);
        EXPECT_FALSE(tray.animated);
        EXPECT_FALSE(loop->working());
    }

    QTemporaryDir dir;
    QString snapshots = dir.filePath(QStringLiteral("snaps")) + QLatin1Char('/');
    SettingsStore settings{dir.filePath(QStringLiteral("pictorum.ini")), dir.path() + QLatin1Char('/'),
                           nullptr};
    Log log;
    FakeScreen screen{log};
    FakeKeyboard keyboard;
    FakeClipboard clipboard{log};
    FakeTray tray{log, [this] { return snapshotFiles(); }};
    FakeVideo video{log};
    FakeOutput output{log};
    ScreenGrabber grabber{screen};
    WindowList windows;
    JpegEncoder encoder;
    SnapshotNamer namer{[this] { return settings.read(keys::MainTempFolder); }};
    QTimer timer;
    std::unique_ptr<TriggerLoop> loop;
};

TEST_F(TriggerLoopTest, DesktopTickRunsInOrderAndKeepsTheTimerOffUntilTheStageIsDone)
{
    settings.write(keys::HotKeysDesktop, kCtrlAltD);
    keyboard.press(kCtrlAltD);
    loop->start();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 5000);

    loop->tmrScreenTimer();

    EXPECT_FALSE(timer.isActive()) << "off while the uploads run";
    EXPECT_EQ(timer.interval(), TriggerLoop::kTickIntervalMs);
    EXPECT_TRUE(loop->working());
    loop->tmrScreenTimer();  // a second call meanwhile is turned away
    ASSERT_EQ(output.calls.size(), 1u);
    EXPECT_EQ(output.calls[0].file, snapshots + QStringLiteral("0.jpg"));
    EXPECT_EQ(output.calls[0].counter, 0);

    output.finishAll();

    EXPECT_EQ(log, (Log{"animate on", "grab desktop",
                        "balloon " + Text("TEXT_TI_DTSTART_TITLE") + " files=1", "publish 0.jpg",
                        "animate off"}));
    expectIdleAgain();
    const QImage written(snapshots + QStringLiteral("0.jpg"));
    EXPECT_EQ(written.size(), QSize(640, 480));
    EXPECT_EQ(tray.balloons.at(0).text, TextConstant("TEXT_TI_DTSTART_TEXT"));
}

TEST_F(TriggerLoopTest, DesktopBeatsActiveWindowWhichFollowsAtTheNextTick)
{
    settings.write(keys::HotKeysDesktop, kCtrlAltD);
    settings.write(keys::HotKeysActiveWindow, kCtrlAltA);
    keyboard.press(kCtrlAltD);
    keyboard.press(kCtrlAltA);

    tickAndFinish();
    EXPECT_EQ(output.calls.size(), 1u);
    EXPECT_EQ(snapshotFiles(), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "grab window 77"), 0);

    keyboard.held.erase(kD);
    log.clear();
    tickAndFinish();
    EXPECT_EQ(log, (Log{"animate on", "grab window 77",
                        "balloon " + Text("TEXT_TI_AWSTART_TITLE") + " files=2", "publish 1.jpg",
                        "animate off"}));
}

TEST_F(TriggerLoopTest, PendingSnapshotBeatsAHeldHotkeyWhichFiresAtTheNextTick)
{
    settings.write(keys::HotKeysDesktop, kCtrlAltD);
    keyboard.press(kCtrlAltD);
    loop->setPendingSnapshot(QStringLiteral("/elsewhere/web.jpg"));

    tickAndFinish();
    EXPECT_EQ(log, (Log{"animate on", "publish web.jpg", "animate off"}));
    EXPECT_EQ(snapshotFiles(), 0);
    EXPECT_TRUE(loop->pendingSnapshot().isEmpty());

    tickAndFinish();
    ASSERT_EQ(output.calls.size(), 2u);
    EXPECT_EQ(output.calls[1].file, snapshots + QStringLiteral("0.jpg"));
}

TEST_F(TriggerLoopTest, ClearedPendingSnapshotIsNotPublished)
{
    loop->setPendingSnapshot(QStringLiteral("/elsewhere/web.jpg"));
    loop->clearPendingSnapshot();
    tickAndFinish();
    EXPECT_TRUE(output.calls.empty());
}

TEST_F(TriggerLoopTest, DAloneDoesNotFireCtrlAltDButTheWholeCombinationDoes)
{
    settings.write(keys::HotKeysDesktop, kCtrlAltD);
    keyboard.held = {kD};
    tickAndFinish();
    EXPECT_TRUE(output.calls.empty());

    settings.write(keys::HotKeysDesktop, kCtrlAltD | 0x1F00);  // stray bits 8-12
    keyboard.press(kCtrlAltD);
    tickAndFinish();
    EXPECT_EQ(output.calls.size(), 1u);
}

TEST_F(TriggerLoopTest, StoreFailureShowsNothingPublishesNothingAndKeepsPolling)
{
    settings.write(keys::MainTempFolder, dir.filePath(QStringLiteral("missing")) + QLatin1Char('/'));
    settings.write(keys::HotKeysDesktop, kCtrlAltD);
    keyboard.press(kCtrlAltD);

    loop->tmrScreenTimer();
    EXPECT_TRUE(tray.balloons.empty());
    EXPECT_TRUE(output.calls.empty());
    expectIdleAgain();

    loop->tmrScreenTimer();
    EXPECT_EQ(std::count(log.begin(), log.end(), "grab desktop"), 2) << "the next tick polls again";
}

TEST_F(TriggerLoopTest, SelectedWindowIsLookedUpByItsStoredTitle)
{
    settings.write(keys::HotKeysSelectedWindow, kCtrlAltD);
    settings.write(keys::AppSelectorApplicationWindow, QStringLiteral("Editor"));
    keyboard.press(kCtrlAltD);
    screen.windows = {{5, QStringLiteral("editor"), true}};

    // Not on the desktop: an error balloon naming the choice, no file.
    tickAndFinish();
    ASSERT_EQ(tray.balloons.size(), 1u);
    EXPECT_EQ(tray.balloons[0].title, TextConstant("TEXT_TI_SWNOTFOUND_TITLE"));
    EXPECT_EQ(tray.balloons[0].text, TextConstant("TEXT_TI_SWNOTFOUND_TEXT") + QStringLiteral(" (Editor)"));
    EXPECT_EQ(tray.balloons[0].icon, BalloonIcon::Error);
    EXPECT_EQ(snapshotFiles(), 0);
    EXPECT_TRUE(output.calls.empty());
    expectIdleAgain();

    // Started since: the lookup rebuilds the list by itself.
    screen.windows.push_back({kEditorId, QStringLiteral("Editor"), true});
    log.clear();
    tickAndFinish();
    EXPECT_EQ(log, (Log{"animate on", "grab window 88",
                        "balloon " + Text("TEXT_TI_SWSTART_TITLE") + " files=1", "publish 0.jpg",
                        "animate off"}));
    EXPECT_EQ(tray.balloons[1].text, TextConstant("TEXT_TI_SWSTART_TEXT") + QStringLiteral(" (Editor)"));
    EXPECT_EQ(tray.balloons[1].icon, BalloonIcon::Information);
}

TEST_F(TriggerLoopTest, ClipboardImageIsAnnouncedTakenClearedAndStored)
{
    clipboard.content = Bitmap(50, 40, kBitmapFormat);
    clipboard.content.fill(Qt::green);

    tickAndFinish();

    EXPECT_EQ(log, (Log{"animate on", "balloon " + Text("TEXT_TI_CBSTART_TITLE") + " files=0",
                        "clipboard take", "clipboard clear", "publish 0.jpg", "animate off"}));
    EXPECT_TRUE(clipboard.content.isNull());
    EXPECT_EQ(QImage(snapshots + QStringLiteral("0.jpg")).size(), QSize(50, 40));

    log.clear();
    tickAndFinish();
    EXPECT_EQ(log, (Log{"animate on", "animate off"})) << "the same image is not taken twice";
}

TEST_F(TriggerLoopTest, ClipboardOffLeavesTheImageAlone)
{
    settings.write(keys::MethodsClipBoard, false);
    clipboard.content = Bitmap(50, 40, kBitmapFormat);
    tickAndFinish();
    EXPECT_EQ(log, (Log{"animate on", "animate off"}));
    EXPECT_FALSE(clipboard.content.isNull());
}

TEST_F(TriggerLoopTest, VideoHotkeyAnnouncesFirstAndStoresEvenAFailedFrame)
{
    settings.write(keys::VideoDevicesHotKey, kCtrlAltD);
    keyboard.press(kCtrlAltD);

    tickAndFinish();  // no device running: an empty file still goes out
    EXPECT_EQ(log, (Log{"animate on", "balloon " + Text("TEXT_TI_VDSTART_TITLE") + " files=0",
                        "grab device", "publish 0.jpg", "animate off"}));
    EXPECT_EQ(QFileInfo(snapshots + QStringLiteral("0.jpg")).size(), 0);

    video.running = true;
    tickAndFinish();
    EXPECT_EQ(QImage(snapshots + QStringLiteral("1.jpg")).size(), QSize(320, 240));
}

TEST_F(TriggerLoopTest, RangeUsesTheStoredLeftTopWidthAndHeight)
{
    settings.write(keys::HotKeysRange, kCtrlAltD);
    settings.write(keys::RangeSelectorRight, 200);
    settings.write(keys::RangeSelectorBottom, 100);
    keyboard.press(kCtrlAltD);
    tickAndFinish();
    EXPECT_EQ(QImage(snapshots + QStringLiteral("0.jpg")).size(), QSize(200, 100));
    EXPECT_EQ(tray.balloons.at(0).title, TextConstant("TEXT_TI_RGSTART_TITLE"));
}

TEST_F(TriggerLoopTest, ChangedIniValueAppliesAtTheNextTick)
{
    keyboard.press(kCtrlAltD);
    tickAndFinish();
    EXPECT_TRUE(output.calls.empty());

    // Another writer changes the file behind the loop's back.
    QFile ini(settings.filePath());
    ASSERT_TRUE(ini.open(QIODevice::Append | QIODevice::Text));
    ini.write("\n[HotKeys]\nDesktop=49220\n");
    ini.close();

    tickAndFinish();
    EXPECT_EQ(output.calls.size(), 1u);
}

TEST_F(TriggerLoopTest, FailuresInsideATickStillEndItAndReenableTheTimer)
{
    settings.write(keys::HotKeysDesktop, kCtrlAltD);
    keyboard.press(kCtrlAltD);

    screen.failGrabs = true;
    loop->tmrScreenTimer();
    EXPECT_TRUE(tray.balloons.empty());
    EXPECT_TRUE(output.calls.empty());
    expectIdleAgain();

    screen.failGrabs = false;
    output.throwOnPublish = true;
    loop->tmrScreenTimer();
    EXPECT_EQ(output.calls.size(), 1u);
    expectIdleAgain();

    // A late done of the failed stage must not end a later tick.
    output.throwOnPublish = false;
    loop->tmrScreenTimer();
    ASSERT_EQ(output.calls.size(), 2u);
    std::exchange(output.calls[0].done, nullptr)();
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(loop->working());
    output.finishAll();
    expectIdleAgain();
}

TEST_F(TriggerLoopTest, StartHiddenOnceAndShuttingDownLeavesTheTimerOff)
{
    loop->setStartHidden();
    tickAndFinish();
    tickAndFinish();
    EXPECT_EQ(log, (Log{"animate on", "hide to tray", "animate off", "animate on", "animate off"}));

    log.clear();
    loop->setShuttingDown();
    loop->tmrScreenTimer();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(timer.isActive());
}

TEST_F(TriggerLoopTest, TimerDrivesTheTicksThroughTheEventLoop)
{
    settings.write(keys::HotKeysDesktop, kCtrlAltD);
    keyboard.press(kCtrlAltD);
    timer.setInterval(0);
    loop->start();
    for (int i = 0; i < 50 && output.calls.empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(output.calls.size(), 1u);
    EXPECT_FALSE(timer.isActive());
    output.finishAll();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), TriggerLoop::kTickIntervalMs);
}

} // namespace
} // namespace pictorum
