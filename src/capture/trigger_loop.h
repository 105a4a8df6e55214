#pragma once
// The capture trigger loop: on every tick of the main window's timer it
// polls the pending snapshot, the clipboard and the five hotkeys in priority
// order, stores at most one snapshot and hands it to the output stage.
#include "platform/types.h"
#include <QMetaObject>
#include <QString>
#include <functional>
#include <memory>

class QTimer;

namespace pictorum {

class SettingsStore;
class IKeyboardState;
class IClipboard;
class ITrayNotifier;
class ScreenGrabber;
class WindowList;
class IVideoDevice;
class JpegEncoder;
class SnapshotNamer;
class IOutputStage;
enum class BalloonIcon;

struct TriggerLoopDeps {
    SettingsStore &settings;
    IKeyboardState &keyboard;
    IClipboard &clipboard;
    ITrayNotifier &tray;
    ScreenGrabber &grabber;
    WindowList &windows;
    IVideoDevice &video;
    JpegEncoder &encoder;
    SnapshotNamer &namer;
    IOutputStage &output;
    // Hides the main window to the tray (the start-hidden flag).
    std::function<void()> hideToTray;
};

class TriggerLoop {
public:
    static constexpr int kTickIntervalMs = 200;

    // The loop drives tmrScreen: it connects the timeout to tmrScreenTimer
    // and makes the timer single-shot, so a tick never finds its own timer
    // running and no second tick can start while one works.
    TriggerLoop(TriggerLoopDeps deps, QTimer &tmrScreen);
    ~TriggerLoop();
    TriggerLoop(const TriggerLoop &) = delete;
    TriggerLoop &operator=(const TriggerLoop &) = delete;

    // Enables the timer with its current interval (5000 ms before the first tick).
    void start();
    // One tick. A call while a tick or its output stage is still running
    // does nothing.
    void tmrScreenTimer();

    void setPendingSnapshot(const QString &file) { pendingSnapshot_ = file; }
    void clearPendingSnapshot() { pendingSnapshot_.clear(); }
    const QString &pendingSnapshot() const { return pendingSnapshot_; }
    void setStartHidden() { startHidden_ = true; }
    // What hides the main window to the tray (the start-hidden flag).
    void setHideToTray(std::function<void()> hide) { deps_.hideToTray = std::move(hide); }
    void setShuttingDown() { shuttingDown_ = true; }

    // From the start of a tick until its output stage has reported done.
    bool working() const { return working_; }

private:
    struct Alive {};

    // Steps 5 to 12; the tick's file name, empty when nothing fired.
    QString runTriggers();
    bool due(int storedValue, const QString &tickFile);
    QString store(const Bitmap &bitmap);
    void balloon(const char *titleKey, const QString &text, BalloonIcon icon);
    void balloon(const char *titleKey, const char *textKey);
    void publish(const QString &file);
    void outputDone(unsigned ticket);
    void finishTick();

    TriggerLoopDeps deps_;
    QTimer &timer_;
    QMetaObject::Connection timeoutConnection_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();

    QString pendingSnapshot_;
    bool startHidden_ = false;
    bool shuttingDown_ = false;
    bool working_ = false;
    bool awaitingOutput_ = false;
    unsigned ticket_ = 0;
};

} // namespace pictorum
