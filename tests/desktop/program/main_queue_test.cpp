// The main window over a publishing queue, built in the test process on the
// real desktop with a fake keyboard: the gauge counts what waits, and a
// paused dialog stays paused while the uploads behind it end.
#include "program_fixture.h"

#include "support/fakes.h"
#include "support/program_folder.h"
#include "ui/main/untMain.h"

#include <QDialog>
#include <QHostAddress>
#include <QTcpServer>

namespace pictorum::testing {
namespace {

constexpr int kCtrlAltD = 0xC044;

class MainQueueTest : public ProgramFolderFixture {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        ProgramFolderFixture::SetUp();
        shots_ = folder_ + "shots/";
        QDir().mkpath(shots_);
        ASSERT_TRUE(silent_->listen(QHostAddress::LocalHost, 0));
        writeIni(QStringLiteral("[Main]\nTempFolder=%1\nClearClipboardOnLoad=0\n[Methods]\nClipBoard=0\n"
                                "[HotKeys]\nDesktop=%2\n[FTPClient]\nHost=127.0.0.1:%3\nPath=/shots\n"
                                "Login=shot\n")
                     .arg(shots_)
                     .arg(kCtrlAltD)
                     .arg(silent_->serverPort())
                     .toUtf8());
        for (const char *name : {"PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL", "PICTORUM_SITE_URL"})
            qputenv(name, QByteArray());
        auto keyboard = std::make_unique<FakeKeyboard>();
        keyboard_ = keyboard.get();
        makeDesktopPlatform().keyboard = std::move(keyboard);
        makeServices();
        main_ = std::make_unique<TfrmMain>(*services_, QStringList{executable_});
    }
    void TearDown() override
    {
        main_.reset();
        ProgramFolderFixture::TearDown();
        for (const char *name : {"PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL", "PICTORUM_SITE_URL"})
            qunsetenv(name);
    }
    int files() const { return int(QDir(shots_).entryList(QDir::Files).size()); }
    // Three snapshots, the first held up by the silent FTP server.
    void takeThree()
    {
        keyboard_->press(kCtrlAltD);
        for (int i = 0; i < 3; ++i)
            services_->loop.tmrScreenTimer();
        keyboard_->held.clear();
        ASSERT_EQ(files(), 3);
    }

    QString shots_;
    std::unique_ptr<QTcpServer> silent_ = std::make_unique<QTcpServer>();
    FakeKeyboard *keyboard_ = nullptr;
    std::unique_ptr<TfrmMain> main_;
};

TEST_F(MainQueueTest, GaugeCountsTheSnapshotsWaitingBehindTheRunningUpload)
{
    EXPECT_TRUE(main_->gaugeText().isEmpty());
    takeThree();
    ASSERT_TRUE(WaitFor([&] { return services_->publisher.running(); }));
    EXPECT_EQ(main_->gaugeText(), TextConstant("TEXT_PB_WAITING").arg(2));

    silent_.reset();  // the held connection drops; the rest are refused
    ASSERT_TRUE(WaitFor([&] { return !services_->publisher.running(); }));
    EXPECT_TRUE(main_->gaugeText().isEmpty());
    EXPECT_EQ(services_->publisher.waiting(), 0);
}

TEST_F(MainQueueTest, PausedDialogStaysPausedWhileTheUploadsBehindItEnd)
{
    takeThree();
    services_->loop.tmrScreen().start(200);
    ASSERT_TRUE(WaitFor([&] { return services_->publisher.running(); }));

    QDialog dialog;
    bool timerSeenOn = false;
    bool queueEmptied = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &dialog, [&] {
        timerSeenOn = timerSeenOn || services_->loop.tmrScreen().isActive();
        // The user types the hotkey into the dialog.
        keyboard_->pressNow(kCtrlAltD);
        keyboard_->held.clear();
        if (!queueEmptied && !services_->publisher.running() && services_->publisher.waiting() == 0) {
            queueEmptied = true;
            QTimer::singleShot(600, &dialog, &QDialog::accept);
        }
    });
    QTimer::singleShot(100, &dialog, [&] { silent_.reset(); });  // the uploads end in the dialog
    QTimer::singleShot(30000, &dialog, &QDialog::reject);
    watch.start(20);
    main_->ExecPaused(dialog);
    watch.stop();

    EXPECT_TRUE(queueEmptied);
    EXPECT_FALSE(timerSeenOn) << "a tick could run inside the dialog";
    EXPECT_EQ(files(), 3) << "a hotkey fired while the dialog was open";
    keyboard_->pressNow(kCtrlAltD);
    EXPECT_TRUE(WaitFor([&] { return files() == 4; })) << "the loop was not restored";
    keyboard_->held.clear();
}

TEST(TrayBalloonQueue, ErrorsOutlastTheInformationBalloonsOfAFloodAndNothingIsShownTwice)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop";
    TrayIcon tray({});
    QStringList shown;
    QObject::connect(&tray, &TrayIcon::balloonShown,
                     [&](const QString &title, const QString &, BalloonIcon) { shown << title; });
    const auto info = [&](const QString &t) { tray.showBalloon(t, t, BalloonIcon::Information); };
    const auto error = [&](const QString &t) { tray.showBalloon(t, t, BalloonIcon::Error); };

    info("start");
    error("ftp");
    info("start");  // on display: not again
    error("ftp");   // waiting: not again
    for (int i = 0; i < 20; ++i)
        info(QStringLiteral("done %1").arg(i));
    error("store");
    EXPECT_EQ(shown, QStringList{"start"});
    ASSERT_EQ(int(tray.waitingBalloons().size()), TrayIcon::kMaxWaiting);
    EXPECT_EQ(tray.waitingBalloons().front().title, "ftp") << "an error gave way to information";
    EXPECT_EQ(tray.waitingBalloons().back().title, "store");

    ASSERT_TRUE(WaitFor([&] { return shown.size() >= 2; }, 10s));
    EXPECT_EQ(shown.last(), "ftp");
    EXPECT_EQ(tray.displayedBalloon()->icon, BalloonIcon::Error);
}

} // namespace
} // namespace pictorum::testing
