// The tray's queue of balloons with the web server's in their lowest place.
#include "app/tray_icon.h"
#include "core/texts.h"
#include "support/fakes.h"
#include "support/wait.h"
#include "webserver/http_client.h"
#include "webserver/web_server.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace pictorum::testing {
namespace {


class TrayQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            GTEST_SKIP() << "the tray needs the test desktop";
        tray_ = std::make_unique<TrayIcon>(QList<QIcon>{});
        QObject::connect(tray_.get(), &TrayIcon::balloonShown,
                         [this](const QString &title, const QString &, BalloonIcon) { shown_ << title; });
    }
    std::optional<QString> displayedTitle() const
    {
        const auto up = tray_->displayedBalloon();
        return up ? std::optional<QString>(up->title) : std::nullopt;
    }

    std::unique_ptr<TrayIcon> tray_;
    QStringList shown_;
};

TEST_F(TrayQueueTest, LowBalloonsGiveWayAtOnceWaitLastAndOnlyOneOfThemWaits)
{
    tray_->showLowBalloon("web 1", "t", BalloonIcon::Error);
    EXPECT_EQ(displayedTitle(), "web 1");
    // Up for less than its readable time, and still replaced at once.
    tray_->showBalloon("snapshot 1", "t", BalloonIcon::Information);
    EXPECT_EQ(displayedTitle(), "snapshot 1");

    tray_->showLowBalloon("web 2", "t", BalloonIcon::Error);
    tray_->showLowBalloon("web 3", "t", BalloonIcon::Error);
    EXPECT_EQ(displayedTitle(), "snapshot 1");
    EXPECT_TRUE(tray_->waitingBalloons().empty());
    ASSERT_TRUE(tray_->waitingLowBalloon());
    EXPECT_EQ(tray_->waitingLowBalloon()->title, "web 3");

    // A later ordinary balloon goes ahead of the low one waiting.
    tray_->showBalloon("snapshot 2", "t", BalloonIcon::Information);
    ASSERT_EQ(tray_->waitingBalloons().size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return shown_.size() == 4; }, 20s)) << shown_.join(',').toStdString();
    EXPECT_EQ(shown_, (QStringList{"web 1", "snapshot 1", "snapshot 2", "web 3"}));
    EXPECT_FALSE(tray_->waitingLowBalloon());
}

// Clients sending garbage in a loop raise web server errors without pause:
// a snapshot's balloon still shows the moment it is asked for, and stays up
// its readable time.
TEST_F(TrayQueueTest, AFloodOfWebServerErrorsNeverDelaysASnapshotBalloon)
{
    QTemporaryDir dir;
    SettingsStore store(dir.filePath("pictorum.ini"), dir.path() + '/', nullptr);
    store.write(keys::WebServerPathDesktop, true);
    Log log;
    FakeScreen screen(log);
    ScreenGrabber grabber(screen);
    WindowList windows;
    NoVideoDevice video;
    ImageWebServer server(WebServerDeps{store, grabber, windows, video, *tray_});
    server.setPort(0);
    server.setActive(true);
    const int port = server.boundPort();

    std::atomic<bool> done{false};
    std::vector<std::thread> flood;
    for (int i = 0; i < 4; ++i) {
        flood.emplace_back([&] {
            while (!done) {
                HttpConnection c(port);
                c.send("HELLO\r\n\r\n");
                c.read(false, std::chrono::seconds(5));
            }
        });
    }
    const QString web = TextConstant("TEXT_TI_WEBSERVER");
    // One of them up, the next waiting.
    ASSERT_TRUE(WaitFor([&] { return shown_.count(web) >= 1 && tray_->waitingLowBalloon().has_value(); }));
    tray_->showBalloon("cannot be stored", "folder gone", BalloonIcon::Error);
    EXPECT_EQ(displayedTitle(), "cannot be stored");
    // More errors come and wait behind it, one at most.
    const int before = shown_.size();
    ASSERT_TRUE(WaitFor([&] { return tray_->lastBalloon().title == web; }));
    EXPECT_EQ(displayedTitle(), "cannot be stored");
    EXPECT_TRUE(tray_->waitingBalloons().empty());
    EXPECT_TRUE(tray_->waitingLowBalloon().has_value());
    EXPECT_EQ(shown_.size(), before);
    done = true;
    for (std::thread &t : flood)
        t.join();
    server.stop();
}

} // namespace
} // namespace pictorum::testing
