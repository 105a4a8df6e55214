#pragma once
// Fakes of the desktop and of the output stage, shared by the tests of the
// trigger loop, the publisher and the web server. Each records what it is
// asked into a Log, so a test can check the order of events.
#include "capture/hotkey.h"
#include "output/output_stage.h"
#include "platform/clipboard.h"
#include "platform/keyboard.h"
#include "platform/keytable.h"
#include "platform/screen.h"
#include "platform/tray.h"
#include "video/device_grab.h"

#include <QFileInfo>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pictorum::testing {

using Log = std::vector<std::string>;

// The foreground window of FakeScreen.
constexpr WindowId kActiveId = 77;

class FakeScreen : public IScreen {
public:
    explicit FakeScreen(Log &log) : log_(log) {}
    bool failGrabs = false;
    // The desktop gives no image (a screenshot portal that refused).
    bool emptyDesktop = false;
    std::vector<TopLevelWindow> windows;

    WindowId desktopWindow() const override { return 1; }
    // The foreground window; 0: none. Windows in vanished give nothing.
    WindowId active = kActiveId;
    std::set<WindowId> vanished;
    WindowId activeWindow() const override { return active; }
    Bitmap grabPrimaryScreen() override
    {
        log_.push_back("grab desktop");
        if (failGrabs)
            throw std::runtime_error("screen gone");
        if (emptyDesktop)
            return {};
        Bitmap b(640, 480, kBitmapFormat);
        b.fill(Qt::darkCyan);
        return b;
    }
    Bitmap grabWindowWithFrame(WindowId window) override
    {
        log_.push_back("grab window " + std::to_string(window));
        if (vanished.count(window))
            return {};
        Bitmap b(120, 90, kBitmapFormat);
        b.fill(Qt::yellow);
        return b;
    }
    std::optional<CursorImage> cursor() override { return std::nullopt; }
    std::vector<TopLevelWindow> topLevelWindows() override { return windows; }

private:
    Log &log_;
};

class FakeKeyboard : public IKeyboardState {
public:
    std::set<int> held;
    // What the loop watches, and its hook (called here on the test's thread).
    VirtualKeySet watched;
    std::function<void()> pressed;
    int watchChanges = 0;

    bool queryAsyncKeyState(int key) override { return held.count(key) > 0; }
    bool isKeyDown(int key) override { return held.count(key) > 0; }
    void setPressWatch(const VirtualKeySet &keys, std::function<void()> hook) override
    {
        watched = hook ? keys : VirtualKeySet();
        pressed = std::move(hook);
        ++watchChanges;
    }
    // The combinations grabbed now, each call's list, and those another
    // client holds (never grabbed).
    std::vector<int> grabbed;
    std::vector<std::vector<int>> grabCalls;
    std::set<int> heldElsewhere;
    std::vector<int> grabCombinations(const std::vector<int> &shortcuts) override
    {
        grabCalls.push_back(shortcuts);
        grabbed.clear();
        for (int shortcut : shortcuts)
            if (!heldElsewhere.count(shortcut))
                grabbed.push_back(shortcut);
        return grabbed;
    }
    void press(int shortcut)
    {
        const ShortcutParts s = splitShortcut(shortcut);
        held.insert(s.virtualKey);
        if (s.ctrl) held.insert(vk::Control);
        if (s.alt) held.insert(vk::Menu);
        if (s.shift) held.insert(vk::Shift);
    }
    // A tap that is over before the next poll: latched with its modifiers
    // until the key is queried, as the X11 keyboard does.
    void tap(int shortcut)
    {
        const ShortcutParts s = splitShortcut(shortcut);
        const int held = (s.shift ? kModShift : 0) | (s.ctrl ? kModCtrl : 0) | (s.alt ? kModAlt : 0);
        taps[s.virtualKey] |= std::uint8_t(1u << held);
    }
    KeyPresses queryKeyPresses(int key) override
    {
        KeyPresses presses = IKeyboardState::queryKeyPresses(key);
        if (const auto it = taps.find(key); it != taps.end()) {
            presses.combinations |= it->second;
            taps.erase(it);
        }
        return presses;
    }
    std::map<int, std::uint8_t> taps;
    // Holds the combination and tells the watch, as a real key press does.
    void pressNow(int shortcut)
    {
        press(shortcut);
        const int key = splitShortcut(shortcut).virtualKey;
        if (pressed && key > 0 && key < 256 && watched.test(std::size_t(key)))
            pressed();
    }
};

class FakeClipboard : public IClipboard {
public:
    explicit FakeClipboard(Log &log) : log_(log) {}
    Bitmap content;
    bool hasImage() override { return !content.isNull(); }
    Bitmap image() override
    {
        log_.push_back("clipboard take");
        return content;
    }
    void clear() override
    {
        log_.push_back("clipboard clear");
        content = Bitmap();
    }
    void setText(const QString &) override {}
    QString text() override { return {}; }
    // A new picture (or one painted over) is a new content.
    ClipboardStamp stamp() override { return {0, std::uint64_t(content.cacheKey())}; }

private:
    Log &log_;
};

// Records every balloon with the number of snapshot files at that moment,
// which shows whether it came before or after the store.
class FakeTray : public ITrayNotifier {
public:
    FakeTray(Log &log, std::function<int()> files) : log_(log), files_(std::move(files)) {}
    struct Balloon {
        QString title, text;
        BalloonIcon icon;
        bool low = false;  // shown in the tray's lowest place
    };
    std::vector<Balloon> balloons;
    bool animated = false;

    void showBalloon(const QString &title, const QString &text, BalloonIcon icon) override
    {
        balloons.push_back({title, text, icon});
        log_.push_back("balloon " + title.toStdString() + " files=" + std::to_string(files_()));
    }
    void showLowBalloon(const QString &title, const QString &text, BalloonIcon icon) override
    {
        balloons.push_back({title, text, icon, true});
        log_.push_back("low balloon " + title.toStdString());
    }
    void setAnimated(bool on) override
    {
        animated = on;
        log_.push_back(on ? "animate on" : "animate off");
    }

private:
    Log &log_;
    std::function<int()> files_;
};

class FakeVideo : public IVideoDevice {
public:
    explicit FakeVideo(Log &log) : log_(log) {}
    bool running = false;
    bool GrabDeviceFrame(Bitmap &bitmap) override
    {
        log_.push_back("grab device");
        if (!running)
            return false;
        bitmap = Bitmap(320, 240, kBitmapFormat);
        bitmap.fill(Qt::red);
        return true;
    }

private:
    Log &log_;
};

// Keeps each done callback, so the test decides when the stage is over.
class FakeOutput : public IOutputStage {
public:
    explicit FakeOutput(Log &log) : log_(log) {}
    bool throwOnPublish = false;
    struct Call {
        QString file;
        int counter;
        std::function<void()> done;
    };
    std::vector<Call> calls;

    void publish(const QString &file, int counter, std::function<void()> done) override
    {
        log_.push_back("publish " + QFileInfo(file).fileName().toStdString());
        calls.push_back({file, counter, std::move(done)});
        if (throwOnPublish)
            throw std::runtime_error("upload failed");
    }
    void finishAll()
    {
        for (auto &c : calls)
            if (c.done)
                std::exchange(c.done, nullptr)();
    }

private:
    Log &log_;
};

} // namespace pictorum::testing
