#pragma once
// The image web server on 127.0.0.1 with a free port, a settings file of
// its own, a fake desktop that tolerates many threads, the shared fakes of
// the video device and the tray.
#include "support/fakes.h"
#include "webserver/http_client.h"
#include "webserver/web_server.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <mutex>

namespace pictorum::testing {

// Grabs from any number of threads at once; remembers the windows asked for.
class ConcurrentScreen : public IScreen {
public:
    std::atomic<bool> failGrabs{false};
    std::atomic<int> desktopGrabs{0};
    // Runs at the start of each desktop grab, on the grabbing thread.
    std::function<void()> onDesktopGrab;
    // While tellsChanges, changeMark() gives mark (a test moves it).
    std::atomic<bool> tellsChanges{false};
    std::atomic<std::uint64_t> mark{0};
    // The desktop's picture; ConcurrentScreen::desktop() when null.
    Bitmap picture;

    void setWindows(std::vector<TopLevelWindow> list)
    {
        std::lock_guard lock(mutex_);
        windows_ = std::move(list);
    }

    WindowId desktopWindow() const override { return 1; }
    WindowId activeWindow() const override { return kActiveId; }
    Bitmap grabPrimaryScreen() override
    {
        if (onDesktopGrab)
            onDesktopGrab();
        ++desktopGrabs;
        if (failGrabs)
            throw std::runtime_error("screen gone");
        return picture.isNull() ? desktop() : picture;
    }
    Bitmap grabWindowWithFrame(WindowId window) override
    {
        {
            std::lock_guard lock(mutex_);
            asked_.push_back(window);
        }
        if (window == 0 || window == 999999)
            return {};  // no such window
        Bitmap b(120, 90, kBitmapFormat);
        b.fill(window == kActiveId ? Qt::blue : Qt::yellow);
        return b;
    }
    std::optional<CursorImage> cursor() override { return std::nullopt; }
    std::vector<TopLevelWindow> topLevelWindows() override
    {
        std::lock_guard lock(mutex_);
        return windows_;
    }
    std::optional<std::uint64_t> changeMark() override
    {
        if (!tellsChanges)
            return std::nullopt;
        return mark.load();
    }

    static Bitmap desktop()
    {
        Bitmap b(640, 480, kBitmapFormat);
        b.fill(Qt::darkCyan);
        return b;
    }
    std::vector<WindowId> asked() const
    {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<WindowId> asked_;
    std::vector<TopLevelWindow> windows_;
};

class WebServerTest : public ::testing::Test {
protected:
    WebServerTest()
        : store_(dir_.filePath("pictorum.ini"), dir_.path() + '/', nullptr),
          grabber_(screen_), video_(log_), tray_(log_, [] { return 0; })
    {
    }

    void startServer(ServerLimits limits = {})
    {
        server_ = std::make_unique<ImageWebServer>(WebServerDeps{store_, grabber_, windows_, video_, tray_}, limits);
        server_->setPort(0);
        server_->setActive(true);
        port_ = server_->boundPort();
        ASSERT_NE(port_, 0);
    }
    void TearDown() override
    {
        if (server_)
            server_->stop();
    }
    void allPaths(bool on = true)
    {
        store_.write(keys::WebServerPathDesktop, on);
        store_.write(keys::WebServerPathActiveWindow, on);
        store_.write(keys::WebServerPathAnyWindow, on);
        store_.write(keys::WebServerPathDevice, on);
    }
    std::vector<QString> balloonTexts() const
    {
        std::vector<QString> texts;
        for (const auto &b : tray_.balloons)
            texts.push_back(b.text);
        return texts;
    }

    QTemporaryDir dir_;
    SettingsStore store_;
    ConcurrentScreen screen_;
    ScreenGrabber grabber_;
    WindowList windows_;
    Log log_;
    FakeVideo video_;
    FakeTray tray_;
    std::unique_ptr<ImageWebServer> server_;
    int port_ = 0;
};

} // namespace pictorum::testing
