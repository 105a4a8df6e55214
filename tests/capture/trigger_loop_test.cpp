// The trigger loop against fakes of the desktop, with the real settings
// store on a temporary INI file and the real encoder, namer, grabber and
// window list.
#include "capture/trigger_loop.h"
#include "support/fakes.h"
#include "support/wait.h"

#include "core/texts.h"
#include "capture/grabbing.h"
#include "capture/hotkey.h"
#include "output/output_stage.h"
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
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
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

using namespace std::chrono_literals;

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
        makeLoop();
    }

    void makeLoop()
    {
        loop.reset();
        loop = std::make_unique<TriggerLoop>(
            TriggerLoopDeps{settings, keyboard, clipboard, tray, grabber, windows, video, encoder,
                            namer, output});
    }
    QTimer &timer() { return loop->tmrScreen(); }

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
    // Between ticks: the timer runs only for a held key's next snapshot;
    // otherwise the loop waits for an event.
    void expectIdleAgain()
    {
        EXPECT_EQ(timer().isActive(), !keyboard.held.empty());
        if (timer().isActive())
            EXPECT_EQ(timer().interval(), TriggerLoop::kTickIntervalMs);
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
    std::unique_ptr<TriggerLoop> loop;
};

TEST_F(TriggerLoopTest, DesktopTickStoresQueuesAndEndsWithoutWaitingForThePublishing)
{
    settings.write(keys::HotKeysDesktop, kCtrlAltD);
    keyboard.press(kCtrlAltD);
    loop->start();
    EXPECT_TRUE(timer().isActive());
    EXPECT_EQ(timer().interval(), 5000);

    loop->tmrScreenTimer();

    // The uploads of this snapshot have not even begun, yet the loop polls again.
    ASSERT_EQ(output.calls.size(), 1u);
    EXPECT_EQ(output.calls[0].file, snapshots + QStringLiteral("0.jpg"));
    EXPECT_EQ(output.calls[0].counter, 0);
    EXPECT_EQ(log, (Log{"animate on", "grab desktop",
                        "balloon " + Text("TEXT_TI_DTSTART_TITLE") + " files=1", "publish 0.jpg",
                        "animate off"}));
    expectIdleAgain();
    const QImage written(snapshots + QStringLiteral("0.jpg"));
    EXPECT_EQ(written.size(), QSize(640, 480));
    EXPECT_EQ(tray.balloons.at(0).text, TextConstant("TEXT_TI_DTSTART_TEXT"));

    // Three more snapshots while the first is still being published.
    for (int i = 1; i <= 3; ++i)
        loop->tmrScreenTimer();
    ASSERT_EQ(output.calls.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(output.calls[i].file, snapshots + QString::number(i) + QStringLiteral(".jpg"));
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

TEST_F(TriggerLoopTest, StoreFailureShowsTheFolderAndTheReasonPublishesNothingAndKeepsPolling)
{
    struct Case {
        const char *what;
        std::function<QString()> folder;  // makes the folder, returns TempFolder
        const char *reason;
    };
    const Case cases[] = {
        {"missing", [&] { return dir.filePath(QStringLiteral("missing")) + QLatin1Char('/'); },
         "No such file or directory"},
        {"a file", [&] {
             const QString path = dir.filePath(QStringLiteral("plain-file"));
             QFile f(path);
             f.open(QIODevice::WriteOnly);
             return path + QLatin1Char('/');
         }, "Not a directory"},
    };
    settings.write(keys::HotKeysDesktop, kCtrlAltD);
    keyboard.press(kCtrlAltD);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tray.balloons.clear();
        const QString folder = c.folder();
        settings.write(keys::MainTempFolder, folder);

        loop->tmrScreenTimer();
        ASSERT_EQ(tray.balloons.size(), 1u);
        EXPECT_EQ(tray.balloons[0].title, TextConstant("TEXT_TI_STOREERROR_TITLE"));
        EXPECT_EQ(tray.balloons[0].text, TextConstant("TEXT_TI_STOREERROR_TEXT") + QStringLiteral(" (")
                                             + folder + QStringLiteral("): ") + QLatin1String(c.reason));
        EXPECT_EQ(tray.balloons[0].icon, BalloonIcon::Error);
        EXPECT_TRUE(output.calls.empty());
        expectIdleAgain();
    }
    tray.balloons.clear();
    loop->tmrScreenTimer();
    EXPECT_EQ(std::count(log.begin(), log.end(), "grab desktop"), 3) << "every tick polls again";
    EXPECT_TRUE(tray.balloons.empty()) << "the same failure is shown once";

    // Once a snapshot could be stored, a new failure says so again.
    settings.write(keys::MainTempFolder, snapshots);
    tickAndFinish();
    EXPECT_EQ(snapshotFiles(), 1);
    settings.write(keys::MainTempFolder, cases[1].folder());
    tray.balloons.clear();
    loop->tmrScreenTimer();
    ASSERT_EQ(tray.balloons.size(), 1u);
    EXPECT_EQ(tray.balloons[0].title, TextConstant("TEXT_TI_STOREERROR_TITLE"));
}

TEST_F(TriggerLoopTest, ClipboardImageStaysOnTheClipboardWhenItCannotBeStored)
{
    settings.write(keys::MainTempFolder, dir.filePath(QStringLiteral("missing")) + QLatin1Char('/'));
    clipboard.content = Bitmap(50, 40, kBitmapFormat);
    clipboard.content.fill(Qt::green);

    loop->tmrScreenTimer();
    EXPECT_EQ(log, (Log{"animate on", "balloon " + Text("TEXT_TI_CBSTART_TITLE") + " files=0",
                        "clipboard take",
                        "balloon " + Text("TEXT_TI_STOREERROR_TITLE") + " files=0", "animate off"}));
    EXPECT_FALSE(clipboard.content.isNull()) << "the image must not be lost";
    EXPECT_TRUE(output.calls.empty());
    EXPECT_FALSE(loop->working());
    ASSERT_TRUE(timer().isActive()) << "the image is tried again later";
    EXPECT_GT(timer().remainingTime(), TriggerLoop::kClipboardRetryMs / 2);

    // Not taken again at every tick; once the folder is there, the next try stores it.
    log.clear();
    loop->tmrScreenTimer();
    EXPECT_EQ(log, (Log{"animate on", "animate off"}));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("missing"))));
    QElapsedTimer waited;
    waited.start();
    while (output.calls.empty() && waited.elapsed() < 3 * TriggerLoop::kClipboardRetryMs) {
        loop->tmrScreenTimer();
        QThread::msleep(100);
    }
    ASSERT_EQ(output.calls.size(), 1u);
    EXPECT_FALSE(clipboard.content.isNull()) << "stored, and still the user's to paste";
    EXPECT_GE(waited.elapsed(), TriggerLoop::kClipboardRetryMs / 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "clipboard take"), 1);
}

// The assigned combinations are the program's from the first tick on: not
// grabbed before (the settings dialog asks the desktop then), released while
// a paused dialog is open, grabbed anew when the assignment changes; one
// another client held is taken once it lets go.
TEST_F(TriggerLoopTest, AssignedCombinationsAreGrabbedFromTheFirstTickAndReleasedWhilePaused)
{
    constexpr int kCtrlAltR = 0xC052;
    settings.write(keys::HotKeysDesktop, kCtrlAltD);
    settings.write(keys::HotKeysRange, kCtrlAltR);
    keyboard.heldElsewhere = {kCtrlAltR};
    loop->start();
    EXPECT_TRUE(keyboard.grabCalls.empty()) << "nothing is grabbed before the first tick";

    tickAndFinish();
    ASSERT_EQ(keyboard.grabCalls.size(), 1u);
    EXPECT_EQ(std::set<int>(keyboard.grabCalls[0].begin(), keyboard.grabCalls[0].end()),
              (std::set<int>{kCtrlAltD, kCtrlAltR}));
    EXPECT_EQ(keyboard.grabbed, std::vector<int>{kCtrlAltD}) << "one held by another client stays its";
    tickAndFinish();
    EXPECT_EQ(keyboard.grabCalls.size(), 1u) << "an unchanged assignment is not grabbed again";
    keyboard.heldElsewhere.clear();
    EXPECT_TRUE(testing::WaitFor([&] { return keyboard.grabbed.size() == 2; }, 10s))
        << "asked for again, without a tick, once the other client lets go";
    EXPECT_FALSE(timer().isActive());

    loop->pause();
    EXPECT_TRUE(keyboard.grabbed.empty()) << "a hot-key field must get the keys";
    settings.write(keys::HotKeysDesktop, 0);
    loop->resume();
    EXPECT_EQ(keyboard.grabCalls.back(), std::vector<int>{kCtrlAltR});

    settings.write(keys::HotKeysRange, 0);
    tickAndFinish();
    EXPECT_TRUE(keyboard.grabCalls.back().empty()) << "an assignment cleared by hand releases its grab";

    settings.write(keys::HotKeysDesktop, kCtrlAltD);
    tickAndFinish();
    loop->shutDown();
    EXPECT_TRUE(keyboard.grabbed.empty());
}

TEST_F(TriggerLoopTest, SelectedWindowWithNoneChosenSaysSoAndStoresNothing)
{
    settings.write(keys::HotKeysSelectedWindow, kCtrlAltD);
    keyboard.press(kCtrlAltD);
    screen.windows = {{kEditorId, QStringLiteral("Editor"), true}};
    tickAndFinish();
    ASSERT_EQ(tray.balloons.size(), 1u);
    EXPECT_EQ(tray.balloons[0].title, TextConstant("TEXT_TI_SWNOTFOUND_TITLE"));
    EXPECT_EQ(tray.balloons[0].text, TextConstant("TEXT_TI_SWNOTCHOSEN_TEXT"));
    EXPECT_EQ(tray.balloons[0].icon, BalloonIcon::Error);
    EXPECT_EQ(snapshotFiles(), 0);
    EXPECT_TRUE(output.calls.empty());
}

TEST_F(TriggerLoopTest, SelectedWindowIsLookedUpByItsStoredTitle)
{
    settings.write(keys::HotKeysSelectedWindow, kCtrlAltD);
    settings.write(keys::AppSelectorApplicationWindow, QStringLiteral("Editor"));
    keyboard.press(kCtrlAltD);
    screen.windows = {{5, QStringLiteral("editor"), true, {}}};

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
    screen.windows.push_back({kEditorId, QStringLiteral("Editor"), true, {}});
    log.clear();
    tickAndFinish();
    EXPECT_EQ(log, (Log{"animate on", "grab window 88",
                        "balloon " + Text("TEXT_TI_SWSTART_TITLE") + " files=1", "publish 0.jpg",
                        "animate off"}));
    EXPECT_EQ(tray.balloons[1].text, TextConstant("TEXT_TI_SWSTART_TEXT") + QStringLiteral(" (Editor)"));
    EXPECT_EQ(tray.balloons[1].icon, BalloonIcon::Information);
}

TEST_F(TriggerLoopTest, ClipboardImageIsAnnouncedTakenAndStoredAndStaysOnTheClipboard)
{
    clipboard.content = Bitmap(50, 40, kBitmapFormat);
    clipboard.content.fill(Qt::green);

    tickAndFinish();

    EXPECT_EQ(log, (Log{"animate on", "balloon " + Text("TEXT_TI_CBSTART_TITLE") + " files=0",
                        "clipboard take", "publish 0.jpg", "animate off"}));
    EXPECT_FALSE(clipboard.content.isNull()) << "the user may still paste it";
    EXPECT_EQ(QImage(snapshots + QStringLiteral("0.jpg")).size(), QSize(50, 40));

    log.clear();
    tickAndFinish();
    EXPECT_EQ(log, (Log{"animate on", "animate off"})) << "the same image is not taken twice";

    // A new copy is a new content, even of a picture of the same size.
    clipboard.content.fill(Qt::red);
    log.clear();
    tickAndFinish();
    EXPECT_EQ(log, (Log{"animate on", "balloon " + Text("TEXT_TI_CBSTART_TITLE") + " files=1",
                        "clipboard take", "publish 1.jpg", "animate off"}));
}

TEST_F(TriggerLoopTest, ClipboardContentFromBeforeTheStartIsLeftAloneWhenAsked)
{
    clipboard.content = Bitmap(50, 40, kBitmapFormat);
    clipboard.content.fill(Qt::green);
    loop->ignoreClipboardAsItIs();

    tickAndFinish();
    EXPECT_EQ(log, (Log{"animate on", "animate off"}));
    EXPECT_EQ(snapshotFiles(), 0);

    // Asked for by the command line, the image is taken all the same.
    log.clear();
    loop->requestTrigger(kClipboardRequest);
    tickAndFinish();
    EXPECT_EQ(snapshotFiles(), 1);

    clipboard.content = Bitmap(30, 20, kBitmapFormat);
    clipboard.content.fill(Qt::blue);
    log.clear();
    tickAndFinish();
    EXPECT_EQ(snapshotFiles(), 2) << "what is copied after the start is taken";
}

TEST_F(TriggerLoopTest, ClipboardOffLeavesTheImageAlone)
{
    settings.write(keys::MethodsClipBoard, false);
    clipboard.content = Bitmap(50, 40, kBitmapFormat);
    tickAndFinish();
    EXPECT_EQ(log, (Log{"animate on", "animate off"}));
    EXPECT_FALSE(clipboard.content.isNull());
}

TEST_F(TriggerLoopTest, EmptyGrabsStoreNothingPublishNothingAndSaySo)
{
    struct Case {
        const char *what;
        const keys::IntKey &hotkey;
        std::function<void()> arrange;
        Log grabs;  // what the tick asked for before it gave up
    };
    screen.windows = {{kEditorId, QStringLiteral("Editor"), true, {}}};
    windows.Rebuild(screen);
    settings.write(keys::AppSelectorApplicationWindow, QStringLiteral("Editor"));
    const Case cases[] = {
        {"no video frame", keys::VideoDevicesHotKey, [] {},
         {"balloon " + Text("TEXT_TI_VDSTART_TITLE") + " files=0", "grab device"}},
        {"no active window", keys::HotKeysActiveWindow, [&] { screen.active = 0; }, {}},
        {"vanished window", keys::HotKeysSelectedWindow, [&] { screen.vanished = {kEditorId}; },
         {"grab window 88"}},
        {"no desktop image", keys::HotKeysDesktop, [&] { screen.emptyDesktop = true; }, {"grab desktop"}},
        // A range is cut from the desktop: none, not a black one.
        {"no desktop image for the range", keys::HotKeysRange, [&] { screen.emptyDesktop = true; },
         {"grab desktop"}},
    };
    settings.write(keys::RangeSelectorRight, 200);
    settings.write(keys::RangeSelectorBottom, 100);
    keyboard.press(kCtrlAltD);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const keys::IntKey *k : {&keys::VideoDevicesHotKey, &keys::HotKeysActiveWindow,
                                      &keys::HotKeysSelectedWindow, &keys::HotKeysDesktop,
                                      &keys::HotKeysRange})
            settings.write(*k, k == &c.hotkey ? kCtrlAltD : 0);
        c.arrange();
        log.clear();
        tray.balloons.clear();

        loop->tmrScreenTimer();
        Log expected{"animate on"};
        expected.insert(expected.end(), c.grabs.begin(), c.grabs.end());
        expected.push_back("balloon " + Text("TEXT_TI_EMPTYGRAB_TITLE") + " files=0");
        expected.push_back("animate off");
        EXPECT_EQ(log, expected);
        EXPECT_EQ(tray.balloons.back().icon, BalloonIcon::Error);
        EXPECT_EQ(tray.balloons.back().text, TextConstant("TEXT_TI_EMPTYGRAB_TEXT"));
        EXPECT_EQ(snapshotFiles(), 0);
        EXPECT_TRUE(output.calls.empty());
        expectIdleAgain();
    }

    screen.emptyDesktop = false;
    settings.write(keys::HotKeysRange, 0);
    video.running = true;
    settings.write(keys::VideoDevicesHotKey, kCtrlAltD);
    loop->tmrScreenTimer();
    EXPECT_EQ(QImage(snapshots + QStringLiteral("0.jpg")).size(), QSize(320, 240));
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

TEST_F(TriggerLoopTest, RangeLargerThanAnyScreenIsRefusedWithAnErrorBalloon)
{
    settings.write(keys::HotKeysRange, kCtrlAltD);
    settings.write(keys::RangeSelectorRight, 60000);
    settings.write(keys::RangeSelectorBottom, 60000);
    keyboard.press(kCtrlAltD);
    tickAndFinish();
    EXPECT_EQ(snapshotFiles(), 0);
    EXPECT_TRUE(output.calls.empty());
    ASSERT_EQ(tray.balloons.size(), 1u);
    EXPECT_EQ(tray.balloons.at(0).text, TextConstant("TEXT_TI_RANGETOOLARGE_TEXT"));
    EXPECT_EQ(tray.balloons.at(0).icon, BalloonIcon::Error);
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

    // A publishing stage that reports much later changes nothing for the loop.
    output.throwOnPublish = false;
    loop->tmrScreenTimer();
    ASSERT_EQ(output.calls.size(), 2u);
    expectIdleAgain();
    output.finishAll();
    expectIdleAgain();
}

TEST_F(TriggerLoopTest, FirstTickIsAnnouncedOnceAndShuttingDownLeavesTheTimerOff)
{
    QObject::connect(loop.get(), &TriggerLoop::firstTick, [this] { log.push_back("first tick"); });
    loop->start();
    tickAndFinish();
    tickAndFinish();
    EXPECT_EQ(log, (Log{"animate on", "first tick", "animate off", "animate on", "animate off"}));

    log.clear();
    loop->shutDown();
    EXPECT_FALSE(timer().isActive());
    // A timeout that came all the same finds the loop shutting down.
    timer().start();
    loop->tmrScreenTimer();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(timer().isActive());
}

TEST_F(TriggerLoopTest, TimerDrivesTheTicksThroughTheEventLoop)
{
    settings.write(keys::HotKeysDesktop, kCtrlAltD);
    keyboard.press(kCtrlAltD);
    timer().setInterval(0);
    loop->start();
    for (int i = 0; i < 50 && output.calls.empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_GE(output.calls.size(), 1u);
    EXPECT_TRUE(timer().isActive());
    EXPECT_EQ(timer().interval(), TriggerLoop::kTickIntervalMs);
}

// The loop after its first tick, with the next poll far away, so whatever
// runs now was started by the key press.
class InstantHotkeyTest : public TriggerLoopTest {
protected:
    void SetUp() override
    {
        TriggerLoopTest::SetUp();
        settings.write(keys::HotKeysDesktop, kCtrlAltD);
        settings.write(keys::HotKeysRange, 0xC052);
        loop->tmrScreenTimer();
        farPoll();
        log.clear();
    }
    void farPoll() { timer().start(60000); }
    void runEvents()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void releaseAll() { keyboard.held.clear(); }
};

TEST_F(InstantHotkeyTest, WatchHoldsTheKeysOfTheAssignedHotkeysAndFollowsTheSettings)
{
    EXPECT_TRUE(keyboard.watched.test(kD));
    EXPECT_TRUE(keyboard.watched.test(0x52));
    EXPECT_EQ(keyboard.watched.count(), 2u);
    const int changes = keyboard.watchChanges;
    loop->tmrScreenTimer();
    EXPECT_EQ(keyboard.watchChanges, changes) << "unchanged settings leave the watch alone";

    settings.write(keys::HotKeysRange, 0);
    settings.write(keys::HotKeysActiveWindow, kCtrlAltA | 0x1F00);
    loop->tmrScreenTimer();
    EXPECT_TRUE(keyboard.watched.test(kD));
    EXPECT_TRUE(keyboard.watched.test(kA));
    EXPECT_EQ(keyboard.watched.count(), 2u);

    settings.write(keys::HotKeysDesktop, 0);
    settings.write(keys::HotKeysActiveWindow, 0);
    loop->tmrScreenTimer();
    EXPECT_FALSE(keyboard.pressed) << "nothing assigned, nothing watched";

    loop.reset();
    EXPECT_FALSE(keyboard.pressed) << "the loop ends its watch";
}

TEST_F(InstantHotkeyTest, PressRunsTheTickAtOnceAndThePollGoesOn)
{
    keyboard.pressNow(kCtrlAltD);
    EXPECT_TRUE(output.calls.empty()) << "never inside the keyboard's call";
    runEvents();
    ASSERT_EQ(output.calls.size(), 1u);
    EXPECT_EQ(log, (Log{"animate on", "grab desktop",
                        "balloon " + Text("TEXT_TI_DTSTART_TITLE") + " files=1", "publish 0.jpg",
                        "animate off"}));
    expectIdleAgain();

    // An unassigned key is not watched; the poll still sees what it sees.
    releaseAll();
    keyboard.pressNow(kCtrlAltA);
    runEvents();
    EXPECT_EQ(output.calls.size(), 1u);
}

TEST_F(InstantHotkeyTest, PressesWaitDuringTheStartUpDelayAPausedDialogAndShutdown)
{
    // Before the first tick: a fresh loop on the 5 s start-up timer.
    makeLoop();
    loop->start();
    EXPECT_FALSE(keyboard.pressed) << "the watch begins with the first tick";

    loop->tmrScreenTimer();  // the first tick, nothing held
    farPoll();
    loop->pause();
    EXPECT_FALSE(timer().isActive());
    keyboard.pressNow(kCtrlAltD);
    runEvents();
    loop->tmrScreenTimer();  // a stray timeout as well
    EXPECT_TRUE(output.calls.empty()) << "no tick while a paused dialog is open";
    loop->resume();
    EXPECT_TRUE(output.calls.empty()) << "never inside the dialog's end";
    runEvents();
    EXPECT_EQ(output.calls.size(), 1u) << "the held key fires once the dialog is closed";

    farPoll();
    releaseAll();
    loop->shutDown();
    keyboard.pressNow(kCtrlAltD);
    runEvents();
    EXPECT_EQ(output.calls.size(), 1u);
}

TEST_F(InstantHotkeyTest, PressesWhileADialogIsOpenAreForgottenWhenItCloses)
{
    // Keys typed into the dialog (a hot-key field being assigned) are no
    // capture; a tap after it closes is.
    loop->pause();
    keyboard.tap(kCtrlAltD);
    loop->resume();
    loop->tmrScreenTimer();
    EXPECT_TRUE(output.calls.empty());

    farPoll();
    keyboard.tap(kCtrlAltD);
    loop->tmrScreenTimer();
    EXPECT_EQ(output.calls.size(), 1u);
}

TEST_F(InstantHotkeyTest, DialogOpenedInsideATickKeepsTheTimerOffUntilItCloses)
{
    // The tick lets menu commands run; a paused dialog opened there outlives
    // the tick, whose end must not start the timer inside the dialog.
    int pauses = 0;
    QMetaObject::invokeMethod(loop.get(), [&] {
        loop->pause();
        ++pauses;
    }, Qt::QueuedConnection);
    keyboard.press(kCtrlAltD);
    loop->tmrScreenTimer();
    ASSERT_EQ(pauses, 1);
    EXPECT_EQ(output.calls.size(), 1u);
    EXPECT_FALSE(timer().isActive());
    EXPECT_FALSE(loop->working());

    keyboard.pressNow(kCtrlAltD);
    runEvents();
    EXPECT_EQ(output.calls.size(), 1u);
    EXPECT_FALSE(timer().isActive());

    releaseAll();
    loop->resume();
    EXPECT_FALSE(loop->paused());
    keyboard.pressNow(kCtrlAltD);
    EXPECT_TRUE(testing::WaitFor([&] { return output.calls.size() == 2; }, 5s)) << "presses work again";
}

// Nothing polls while nothing can happen: each thing that may give a tick
// work wakes the loop, whose timer stays off.
TEST_F(InstantHotkeyTest, EachEventWakesTheLoopWhileItsTimerStaysOff)
{
    // Another program's edit, as a person saves the file from an editor.
    auto editByHand = [this](const QByteArray &bytes) {
        const QString edited = settings.filePath() + QStringLiteral(".edited");
        QFile file(edited);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_EQ(::rename(QFile::encodeName(edited).constData(), QFile::encodeName(settings.filePath()).constData()), 0);
    };
    struct Case {
        const char *what;
        std::function<void()> happen;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"an image copied by another program",
         [this] {
             Bitmap image(50, 40, kBitmapFormat);
             image.fill(Qt::green);
             clipboard.copy(image);
         },
         [this] { return output.calls.size() == 1; }},
        {"a pending snapshot", [this] { loop->setPendingSnapshot(QStringLiteral("/elsewhere/web.jpg")); },
         [this] { return output.calls.size() == 2; }},
        {"a request from outside", [this] { loop->requestTrigger(RequestedTrigger{Capture::Desktop}); },
         [this] { return output.calls.size() == 3; }},
        {"a hot key assigned by hand in the file",
         [&] {
             editByHand("[Main]\nTempFolder=" + QFile::encodeName(snapshots) + "\n[HotKeys]\nDesktop="
                        + QByteArray::number(kCtrlAltD) + "\nActiveWindow=" + QByteArray::number(kCtrlAltA) + "\n");
         },
         [this] { return keyboard.watched.test(kA); }},
        {"a key of the new hot key", [this] { keyboard.pressNow(kCtrlAltA); },
         [this] { return output.calls.size() == 4 && log.back() == "animate off"; }},
    };
    loop->tmrScreenTimer();  // the fixture's far poll ends
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testing::WaitFor([this] { return !timer().isActive() && !loop->working(); }, 5s));
        c.happen();
        EXPECT_TRUE(testing::WaitFor(c.done, 10s));
        releaseAll();
        EXPECT_TRUE(testing::WaitFor([this] { return !timer().isActive(); }, 5s))
            << "the timer is off again once the tick is over";
    }
}

// The screen keeps its grab ready while a capture can be asked for: a key
// assigned, or requests from outside coming in.
TEST_F(InstantHotkeyTest, TheScreenStaysReadyWhileATriggerIsAssigned)
{
    EXPECT_EQ(screen.readiness, (std::vector<bool>{true}));
    settings.write(keys::HotKeysRange, 0);
    loop->tmrScreenTimer();
    EXPECT_EQ(screen.readiness, (std::vector<bool>{true})) << "one assigned still";
    settings.write(keys::HotKeysDesktop, 0);
    loop->tmrScreenTimer();
    EXPECT_EQ(screen.readiness, (std::vector<bool>{true, false}));
    loop->requestTrigger(RequestedTrigger{Capture::Desktop});
    EXPECT_EQ(screen.readiness, (std::vector<bool>{true, false, true}));
    settings.write(keys::HotKeysDesktop, kCtrlAltD);
    loop->tmrScreenTimer();
    settings.write(keys::HotKeysDesktop, 0);
    loop->tmrScreenTimer();
    EXPECT_EQ(screen.readiness, (std::vector<bool>{true, false, true})) << "requests may come again";
    loop.reset();
    EXPECT_EQ(screen.readiness.back(), false);
}

// The modifiers of an assigned combination go down first: the screen is
// asked then to get ready, and no tick runs for them.
TEST_F(InstantHotkeyTest, AModifierOfAnAssignedCombinationGetsTheScreenReady)
{
    EXPECT_TRUE(keyboard.readyKeys.test(vk::Control));
    EXPECT_TRUE(keyboard.readyKeys.test(vk::Menu));
    EXPECT_FALSE(keyboard.readyKeys.test(vk::Shift));
    const std::size_t before = screen.readiness.size();
    keyboard.held.insert(vk::Control);
    keyboard.ready();
    runEvents();
    ASSERT_EQ(screen.readiness.size(), before + 1);
    EXPECT_TRUE(screen.readiness.back());
    EXPECT_TRUE(output.calls.empty());
    EXPECT_EQ(std::count(log.begin(), log.end(), "animate on"), 0) << "no tick for a modifier";

    settings.write(keys::HotKeysDesktop, 0);
    settings.write(keys::HotKeysRange, 0x2000 | 0x52);  // Shift+R
    loop->tmrScreenTimer();
    EXPECT_TRUE(keyboard.readyKeys.test(vk::Shift));
    EXPECT_FALSE(keyboard.readyKeys.test(vk::Control));
    loop.reset();
    EXPECT_FALSE(keyboard.ready) << "the loop ends its watch";
}

// What cannot tell its changes is polled as before; so is a held key.
TEST_F(InstantHotkeyTest, ThePollRunsOnlyForWhatCannotTellItsChanges)
{
    loop->tmrScreenTimer();
    EXPECT_FALSE(timer().isActive());

    keyboard.press(kD);  // D alone: not the combination, but held
    loop->tmrScreenTimer();
    EXPECT_TRUE(timer().isActive()) << "a held key is polled for its combination";
    releaseAll();
    loop->tmrScreenTimer();
    EXPECT_FALSE(timer().isActive());

    keyboard.watching = false;
    loop->tmrScreenTimer();
    EXPECT_TRUE(timer().isActive());
    EXPECT_EQ(timer().interval(), TriggerLoop::kTickIntervalMs);
    settings.write(keys::HotKeysDesktop, 0);
    settings.write(keys::HotKeysRange, 0);
    loop->tmrScreenTimer();
    EXPECT_FALSE(timer().isActive()) << "no key to poll for";
}

TEST_F(InstantHotkeyTest, FloodOfPressesGivesAtMostOneSnapshotPerTickInterval)
{
    QElapsedTimer clock;
    clock.start();
    int presses = 0;
    while (clock.elapsed() < 3 * TriggerLoop::kTickIntervalMs) {
        keyboard.pressNow(kCtrlAltD);  // held all the while, as a held hotkey
        ++presses;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const qint64 elapsed = clock.elapsed();
    EXPECT_GT(presses, 100);
    EXPECT_GE(output.calls.size(), 1u);
    EXPECT_LE(qint64(output.calls.size()), elapsed / TriggerLoop::kTickIntervalMs + 1);

    // However many presses the keyboard reports meanwhile, one wake-up waits.
    releaseAll();
    farPoll();
    QThread::msleep(TriggerLoop::kTickIntervalMs);
    const std::size_t before = output.calls.size();
    for (int i = 0; i < 1000; ++i)
        keyboard.pressed();
    keyboard.press(kCtrlAltD);
    runEvents();
    EXPECT_EQ(output.calls.size(), before + 1);
}

// Triggers asked for by a second copy's command line follow the rules of a
// key press: at once when they may, else at the next tick, never lost.
using RequestedTriggerTest = InstantHotkeyTest;

TEST_F(RequestedTriggerTest, EachRequestRunsItsTriggerAtOnceEvenWithoutAnAssignedKey)
{
    settings.write(keys::HotKeysDesktop, 0);
    settings.write(keys::HotKeysRange, 0);
    settings.write(keys::MethodsClipBoard, false);
    settings.write(keys::RangeSelectorLeft, 600);
    settings.write(keys::RangeSelectorTop, 400);
    settings.write(keys::RangeSelectorRight, 100);
    settings.write(keys::RangeSelectorBottom, 120);
    struct Case {
        RequestedTrigger trigger;
        std::string grabLine;
        const char *balloonTitle;
        QSize size;
    };
    const Case cases[] = {
        {RequestedTrigger{Capture::Desktop}, "grab desktop", "TEXT_TI_DTSTART_TITLE", {640, 480}},
        // Partly off the 640 x 480 screen: the rest is black.
        {RequestedTrigger{Capture::Range}, "grab desktop", "TEXT_TI_RGSTART_TITLE", {100, 120}},
        {kClipboardRequest, "clipboard take", "TEXT_TI_CBSTART_TITLE", {50, 40}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.grabLine + " " + c.balloonTitle);
        if (c.trigger == kClipboardRequest) {
            clipboard.content = Bitmap(50, 40, kBitmapFormat);
            clipboard.content.fill(Qt::green);
        }
        QThread::msleep(TriggerLoop::kTickIntervalMs);
        farPoll();
        log.clear();
        loop->requestTrigger(c.trigger);
        EXPECT_EQ(output.calls.size(), std::size_t(n)) << "never inside the caller's call";
        runEvents();
        ASSERT_EQ(output.calls.size(), std::size_t(n + 1));
        EXPECT_NE(std::find(log.begin(), log.end(), c.grabLine), log.end());
        EXPECT_EQ(tray.balloons.back().title, TextConstant(c.balloonTitle));
        const QImage written(snapshots + QString::number(n) + QStringLiteral(".jpg"));
        EXPECT_EQ(written.size(), c.size);
        if (c.trigger == RequestedTrigger{Capture::Range}) {
            EXPECT_GT(qGray(written.pixel(10, 10)), 50) << "inside the screen: the fake's cyan";
            EXPECT_LT(qGray(written.pixel(90, 110)), 30) << "off the screen: black";
        }
        expectIdleAgain();
        ++n;
    }
    EXPECT_FALSE(clipboard.content.isNull()) << "the clipboard image stays the user's";

    log.clear();
    runEvents();
    loop->tmrScreenTimer();
    EXPECT_EQ(output.calls.size(), 3u) << "a request fires once";
}

TEST_F(RequestedTriggerTest, ClipboardRequestWithoutAnImageSaysSoAndStoresNothing)
{
    loop->requestTrigger(kClipboardRequest);
    runEvents();
    EXPECT_TRUE(output.calls.empty());
    EXPECT_EQ(snapshotFiles(), 0);
    ASSERT_FALSE(tray.balloons.empty());
    EXPECT_EQ(tray.balloons.back().title, TextConstant("TEXT_TI_EMPTYGRAB_TITLE"));
    EXPECT_EQ(tray.balloons.back().icon, BalloonIcon::Error);
}

TEST_F(RequestedTriggerTest, RequestsWaitForTheStartUpDelayAndAPausedDialogThenRunOnce)
{
    makeLoop();
    loop->start();
    loop->requestTrigger(RequestedTrigger{Capture::Desktop});
    runEvents();
    EXPECT_TRUE(output.calls.empty()) << "not during the start-up delay";
    EXPECT_EQ(timer().interval(), 5000);
    loop->tmrScreenTimer();  // the first tick takes it
    EXPECT_EQ(output.calls.size(), 1u);

    farPoll();
    loop->pause();
    loop->requestTrigger(RequestedTrigger{Capture::Desktop});
    runEvents();
    loop->tmrScreenTimer();
    EXPECT_EQ(output.calls.size(), 1u) << "no tick while a paused dialog is open";
    loop->resume();
    runEvents();
    EXPECT_EQ(output.calls.size(), 1u) << "it waits for the next poll";
    loop->tmrScreenTimer();
    EXPECT_EQ(output.calls.size(), 2u);
    loop->tmrScreenTimer();
    EXPECT_EQ(output.calls.size(), 2u);
}

TEST_F(RequestedTriggerTest, TickWithASnapshotAlreadyKeepsTheRequestForTheNextOne)
{
    // The pending snapshot fills this tick; desktop and range both asked
    // for: one snapshot per tick interval, in priority order, none lost.
    settings.write(keys::RangeSelectorRight, 30);
    settings.write(keys::RangeSelectorBottom, 20);
    loop->setPendingSnapshot(QStringLiteral("/elsewhere/web.jpg"));
    loop->requestTrigger(RequestedTrigger{Capture::Range});
    loop->requestTrigger(RequestedTrigger{Capture::Desktop});
    QElapsedTimer clock;
    clock.start();
    while (output.calls.size() < 3 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(output.calls.size(), 3u);
    EXPECT_EQ(output.calls[0].file, QStringLiteral("/elsewhere/web.jpg"));
    EXPECT_EQ(QImage(output.calls[1].file).size(), QSize(640, 480)) << "desktop comes before range";
    EXPECT_EQ(QImage(output.calls[2].file).size(), QSize(30, 20));
    EXPECT_GE(clock.elapsed(), TriggerLoop::kTickIntervalMs - 20);
}

// What one who asked hears of the capture that took the request.
TEST_F(RequestedTriggerTest, EveryCaptureOfTheTableCanBeAskedForAndTellsWhatItCameTo)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        RequestOutcome::Kind kind;
        const char *reasonKey; // the reason begins with it; null for Stored
    };
    const QString readOnly = dir.filePath(QStringLiteral("read-only")) + QLatin1Char('/');
    const Case cases[] = {
        {"desktop", [] {}, RequestOutcome::Kind::Stored, nullptr},
        {"range", [] {}, RequestOutcome::Kind::Stored, nullptr},
        {"activewindow", [] {}, RequestOutcome::Kind::Stored, nullptr},
        {"window", [&] { settings.write(keys::AppSelectorApplicationWindow, QStringLiteral("Gone")); },
         RequestOutcome::Kind::GrabFailed, "TEXT_TI_SWNOTFOUND_TEXT"},
        {"device", [&] { video.running = false; }, RequestOutcome::Kind::GrabFailed, "TEXT_TI_EMPTYGRAB_TEXT"},
        {"device", [&] { video.running = true; }, RequestOutcome::Kind::Stored, nullptr},
        {"clipboard", [&] { clipboard.content = Bitmap(); }, RequestOutcome::Kind::GrabFailed,
         "TEXT_TI_EMPTYGRAB_TEXT"},
        {"clipboard",
         [&] {
             clipboard.content = Bitmap(50, 40, kBitmapFormat);
             clipboard.content.fill(Qt::green);
         },
         RequestOutcome::Kind::Stored, nullptr},
        {"desktop", [&] { settings.write(keys::MainTempFolder, dir.filePath(QStringLiteral("missing/"))); },
         RequestOutcome::Kind::StoreFailed, "TEXT_TI_STOREERROR_TEXT"},
    };
    settings.write(keys::MethodsClipBoard, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        QThread::msleep(TriggerLoop::kTickIntervalMs);
        farPoll();
        std::vector<RequestOutcome> heard;
        const std::size_t before = output.calls.size();
        loop->requestTrigger(*requestNamed(QString::fromLatin1(c.name)),
                             [&heard](const RequestOutcome &outcome) { heard.push_back(outcome); });
        runEvents();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].kind, c.kind);
        if (c.kind == RequestOutcome::Kind::Stored) {
            ASSERT_EQ(output.calls.size(), before + 1);
            EXPECT_EQ(heard[0].file, output.calls.back().file) << "the file that goes to publishing";
            EXPECT_TRUE(heard[0].reason.isEmpty());
        } else {
            EXPECT_EQ(output.calls.size(), before);
            EXPECT_TRUE(heard[0].file.isEmpty());
            EXPECT_TRUE(heard[0].reason.startsWith(TextConstant(c.reasonKey))) << heard[0].reason.toStdString();
            // The balloon said the same.
            EXPECT_EQ(tray.balloons.back().text, heard[0].reason);
        }
        settings.write(keys::MainTempFolder, snapshots);
    }
}

TEST_F(RequestedTriggerTest, RequestsThatWaitTogetherAreServedByOneSnapshot)
{
    std::vector<QString> heard;
    auto reply = [&heard](const RequestOutcome &outcome) { heard.push_back(outcome.file); };
    // The pending snapshot fills the first tick: both wait for the next.
    loop->setPendingSnapshot(QStringLiteral("/elsewhere/web.jpg"));
    loop->requestTrigger(RequestedTrigger{Capture::Desktop}, reply);
    loop->requestTrigger(RequestedTrigger{Capture::Desktop}, reply);
    loop->tmrScreenTimer();
    EXPECT_TRUE(heard.empty()) << "not by a snapshot of something else";
    ASSERT_TRUE(testing::WaitFor([&] { return heard.size() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(heard[0], heard[1]);
    EXPECT_EQ(output.calls.size(), 2u);
    EXPECT_EQ(heard[0], output.calls[1].file);

    // A reply that throws stops neither the tick nor the others.
    heard.clear();
    QThread::msleep(TriggerLoop::kTickIntervalMs);
    loop->requestTrigger(RequestedTrigger{Capture::Desktop}, [](const RequestOutcome &) { throw std::runtime_error("x"); });
    loop->requestTrigger(RequestedTrigger{Capture::Desktop}, reply);
    runEvents();
    EXPECT_EQ(heard.size(), 1u);
    expectIdleAgain();
}

} // namespace
} // namespace pictorum

namespace pictorum {
namespace {

// Stands in for the overlay window: keeps what it was handed, and the test
// ends it as the user would.
class FakeOverlay : public IInteractiveOverlay {
public:
    explicit FakeOverlay(testing::Log &log) : log_(log) {}
    std::optional<FrozenDesktop> shown;
    Done done;
    int opened = 0;
    void open(FrozenDesktop desktop, Done d) override
    {
        log_.push_back("overlay open");
        ++opened;
        shown = std::move(desktop);
        done = std::move(d);
    }
    void dismiss() override
    {
        if (done)
            end(InteractiveEnd::Cancelled);
    }
    void end(InteractiveEnd how, QSize size = {})
    {
        Bitmap picture;
        if (size.isValid()) {
            picture = Bitmap(size, kBitmapFormat);
            picture.fill(Qt::magenta);
        }
        log_.push_back("overlay end");
        shown.reset();
        Done d = std::move(done);
        done = nullptr;
        d(how, picture);
    }

private:
    testing::Log &log_;
};

constexpr int kCtrlAltI = 0xC049;

class InteractiveTriggerTest : public InstantHotkeyTest {
protected:
    void SetUp() override
    {
        InstantHotkeyTest::SetUp();
        settings.write(keys::HotKeysInteractive, kCtrlAltI);
        settings.write(keys::MethodsClipBoard, false);
        loop->setInteractiveOverlay(&overlay);
        loop->tmrScreenTimer();  // the watch takes the new key
        farPoll();
        QThread::msleep(TriggerLoop::kTickIntervalMs);
        log.clear();
    }
    void TearDown() override
    {
        if (loop)
            loop->setInteractiveOverlay(nullptr);
    }
    // Runs events until the loop has published n snapshots, bounded.
    void waitForPublished(std::size_t n)
    {
        QElapsedTimer clock;
        clock.start();
        while (output.calls.size() < n && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    FakeOverlay overlay{log};
};

TEST_F(InteractiveTriggerTest, TheWholeDesktopGoesToTheOverlayAndWhatItAcceptsIsStoredAndPublished)
{
    screen.windows = {{5, QStringLiteral("front"), true, QRect(10, 20, 300, 200)},
                      {6, QStringLiteral("minimised"), false, QRect(0, 0, 50, 50)},
                      {7, QStringLiteral("back"), true, QRect(100, 100, 400, 300)}};
    // The active window's key held as well: its row comes after, in the same tick.
    settings.write(keys::HotKeysActiveWindow, kCtrlAltA);
    keyboard.press(kCtrlAltA);
    keyboard.pressNow(kCtrlAltI);
    runEvents();
    ASSERT_TRUE(overlay.shown);
    EXPECT_EQ(overlay.shown->picture.size(), QSize(640, 480));
    EXPECT_EQ(overlay.shown->frames, (std::vector<QRect>{QRect(10, 20, 300, 200), QRect(100, 100, 400, 300)}));
    EXPECT_TRUE(output.calls.empty()) << "nothing is stored before the user accepts";
    EXPECT_EQ(snapshotFiles(), 0);
    EXPECT_TRUE(loop->interactiveOpen());
    EXPECT_TRUE(loop->paused());
    EXPECT_FALSE(loop->working()) << "the tick that opened it is over";

    // While it is open no other trigger runs.
    EXPECT_EQ(std::count(log.begin(), log.end(), "grab window 77"), 0);
    releaseAll();
    keyboard.pressNow(kCtrlAltD);
    runEvents();
    loop->tmrScreenTimer();
    EXPECT_TRUE(output.calls.empty());

    releaseAll();
    overlay.end(InteractiveEnd::Accepted, QSize(400, 300));
    EXPECT_FALSE(loop->interactiveOpen());
    waitForPublished(1);
    ASSERT_EQ(output.calls.size(), 1u);
    EXPECT_EQ(QImage(output.calls[0].file).size(), QSize(400, 300));
    EXPECT_EQ(tray.balloons.back().title, TextConstant("TEXT_TI_IASTART_TITLE"));
    EXPECT_NE(std::find(log.begin(), log.end(), "balloon " + Text("TEXT_TI_IASTART_TITLE") + " files=1"), log.end())
        << "the balloon follows the store";
    expectIdleAgain();
    loop->tmrScreenTimer();
    EXPECT_EQ(output.calls.size(), 1u) << "the desktop press made while it was open is forgotten";
}

TEST_F(InteractiveTriggerTest, ASecondTriggerWhileItIsOpenDoesNothing)
{
    loop->requestTrigger(RequestedTrigger{Capture::Interactive});
    runEvents();
    ASSERT_EQ(overlay.opened, 1);
    keyboard.pressNow(kCtrlAltI);
    loop->requestTrigger(RequestedTrigger{Capture::Interactive});
    runEvents();
    loop->tmrScreenTimer();
    EXPECT_EQ(overlay.opened, 1);

    releaseAll();
    overlay.end(InteractiveEnd::Cancelled);
    runEvents();
    loop->tmrScreenTimer();
    EXPECT_EQ(overlay.opened, 1) << "neither the press nor the request made meanwhile opens it again";
    EXPECT_EQ(snapshotFiles(), 0) << "a cancel stores nothing";
    EXPECT_TRUE(output.calls.empty());
    expectIdleAgain();

    // The loop goes on as before.
    keyboard.pressNow(kCtrlAltD);
    runEvents();
    EXPECT_EQ(output.calls.size(), 1u);
}

// "--grab interactive --wait": the answer comes when the overlay ends, to
// the one who opened it and to one who asked while it was open.
TEST_F(InteractiveTriggerTest, ThoseWhoAskedHearHowTheOverlayEnded)
{
    struct Case {
        InteractiveEnd end;
        RequestOutcome::Kind kind;
        const char *reasonKey;
    };
    const Case cases[] = {
        {InteractiveEnd::Accepted, RequestOutcome::Kind::Stored, nullptr},
        {InteractiveEnd::Cancelled, RequestOutcome::Kind::GrabFailed, "TEXT_TI_IACANCELLED_TEXT"},
        {InteractiveEnd::Copied, RequestOutcome::Kind::GrabFailed, "TEXT_TI_IACOPIED_TEXT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.end));
        std::vector<RequestOutcome> heard;
        const auto reply = [&heard](const RequestOutcome &outcome) { heard.push_back(outcome); };
        const std::size_t published = output.calls.size();
        const int opened = overlay.opened;
        QThread::msleep(TriggerLoop::kTickIntervalMs);
        loop->requestTrigger(RequestedTrigger{Capture::Interactive}, reply);
        runEvents();
        ASSERT_EQ(overlay.opened, opened + 1);
        loop->requestTrigger(RequestedTrigger{Capture::Interactive}, reply);
        runEvents();
        EXPECT_TRUE(heard.empty()) << "nothing is known before it ends";

        overlay.end(c.end, QSize(200, 100));
        if (c.kind == RequestOutcome::Kind::Stored)
            waitForPublished(published + 1);
        runEvents();
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(overlay.opened, opened + 1) << "the second request opened nothing";
        for (const RequestOutcome &outcome : heard) {
            EXPECT_EQ(outcome.kind, c.kind);
            if (c.reasonKey) {
                EXPECT_EQ(outcome.reason, TextConstant(c.reasonKey));
                EXPECT_EQ(output.calls.size(), published);
            } else {
                ASSERT_EQ(output.calls.size(), published + 1);
                EXPECT_EQ(outcome.file, output.calls.back().file);
            }
        }
        expectIdleAgain();
    }
}

TEST_F(InteractiveTriggerTest, ACopiedPictureGoesToTheClipboardAndIsNeitherStoredNorTakenBack)
{
    settings.write(keys::MethodsClipBoard, true);
    keyboard.pressNow(kCtrlAltI);
    runEvents();
    ASSERT_TRUE(overlay.shown);
    releaseAll();
    overlay.end(InteractiveEnd::Copied, QSize(120, 80));
    for (int i = 0; i < 3; ++i) {
        runEvents();
        loop->tmrScreenTimer();
    }
    EXPECT_EQ(clipboard.content.size(), QSize(120, 80));
    EXPECT_TRUE(output.calls.empty());
    EXPECT_EQ(snapshotFiles(), 0);
    EXPECT_EQ(tray.balloons.back().text, TextConstant("TEXT_TI_IACOPIED_TEXT"));

    // Another program's image is taken as ever.
    clipboard.own = false;
    loop->tmrScreenTimer();
    EXPECT_EQ(output.calls.size(), 1u);
}

TEST_F(InteractiveTriggerTest, ShuttingDownEndsTheOverlayAndStoresNothing)
{
    keyboard.pressNow(kCtrlAltI);
    runEvents();
    ASSERT_TRUE(overlay.shown);
    loop->shutDown();
    EXPECT_FALSE(overlay.shown) << "the overlay never outlasts the program";
    EXPECT_FALSE(loop->interactiveOpen());
    EXPECT_FALSE(timer().isActive());
    runEvents();
    EXPECT_EQ(snapshotFiles(), 0);
}

TEST_F(InteractiveTriggerTest, WithoutAnOverlayOrAPictureNothingOpens)
{
    screen.emptyDesktop = true;
    keyboard.pressNow(kCtrlAltI);
    runEvents();
    EXPECT_EQ(overlay.opened, 0);
    EXPECT_FALSE(loop->paused());
    ASSERT_FALSE(tray.balloons.empty());
    EXPECT_EQ(tray.balloons.back().title, TextConstant("TEXT_TI_EMPTYGRAB_TITLE"));
    expectIdleAgain();

    screen.emptyDesktop = false;
    loop->setInteractiveOverlay(nullptr);
    releaseAll();
    QThread::msleep(TriggerLoop::kTickIntervalMs);
    keyboard.pressNow(kCtrlAltI);
    runEvents();
    EXPECT_EQ(overlay.opened, 0);
    EXPECT_FALSE(loop->paused());
    EXPECT_EQ(snapshotFiles(), 0);
}

} // namespace
} // namespace pictorum
