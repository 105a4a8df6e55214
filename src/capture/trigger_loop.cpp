#include "capture/trigger_loop.h"

#include "core/texts.h"
#include "capture/grabbing.h"
#include "capture/hotkey.h"
#include "capture/output_stage.h"
#include "output/snapshot_files.h"
#include "platform/clipboard.h"
#include "platform/keyboard.h"
#include "platform/tray.h"
#include "selection/window_list.h"
#include "settings/settings_store.h"
#include "video/device_grab.h"

#include <QCoreApplication>
#include <QRect>
#include <QTimer>

namespace pictorum {

TriggerLoop::TriggerLoop(TriggerLoopDeps deps, QTimer &tmrScreen)
    : deps_(std::move(deps)), timer_(tmrScreen)
{
    timer_.setSingleShot(true);
    timeoutConnection_ = QObject::connect(&timer_, &QTimer::timeout, &timer_,
                                          [this] { tmrScreenTimer(); });
}

TriggerLoop::~TriggerLoop()
{
    QObject::disconnect(timeoutConnection_);
}

void TriggerLoop::start()
{
    timer_.start();
}

void TriggerLoop::tmrScreenTimer()
{
    if (working_)
        return;
    working_ = true;

    // Menu commands and repaints get their turn. The timer is single-shot
    // and already stopped here, and working_ turns away any nested call.
    QCoreApplication::processEvents();

    timer_.stop();
    timer_.setInterval(kTickIntervalMs);

    if (shuttingDown_) {
        working_ = false;
        return;
    }

    // A failure anywhere (store, clipboard, device, upload start) skips the
    // rest of the tick silently; the tick still ends normally.
    try {
        deps_.tray.setAnimated(true);
        const QString file = runTriggers();
        if (!file.isEmpty()) {
            publish(file);
            return;
        }
    } catch (...) {
    }
    finishTick();
}

QString TriggerLoop::runTriggers()
{
    auto &settings = deps_.settings;

    if (startHidden_) {
        startHidden_ = false;
        if (deps_.hideToTray)
            deps_.hideToTray();
    }

    QString file = pendingSnapshot_;
    pendingSnapshot_.clear();

    if (settings.read(keys::MethodsClipBoard) && file.isEmpty() && deps_.clipboard.hasImage()) {
        balloon("TEXT_TI_CBSTART_TITLE", "TEXT_TI_CBSTART_TEXT");
        const Bitmap image = deps_.clipboard.image();
        // Emptied before the store, so a failing store cannot make the
        // next tick take the same image again.
        deps_.clipboard.clear();
        file = store(image);
    }

    if (due(settings.read(keys::VideoDevicesHotKey), file)) {
        balloon("TEXT_TI_VDSTART_TITLE", "TEXT_TI_VDSTART_TEXT");
        Bitmap frame;
        deps_.video.GrabDeviceFrame(frame);  // a failed grab stores an empty file
        file = store(frame);
    }

    // The screen triggers announce themselves after the store, so the
    // balloon never shows up in the snapshot.
    if (due(settings.read(keys::HotKeysDesktop), file)) {
        Bitmap desktop;
        deps_.grabber.GrabScreenOrActiveWindow(false, desktop);
        if (settings.read(keys::MethodsCaptureCursor))
            deps_.grabber.DrawCursor(desktop);
        file = store(desktop);
        balloon("TEXT_TI_DTSTART_TITLE", "TEXT_TI_DTSTART_TEXT");
    }

    if (due(settings.read(keys::HotKeysRange), file)) {
        const QRect range(settings.read(keys::RangeSelectorLeft), settings.read(keys::RangeSelectorTop),
                          settings.read(keys::RangeSelectorRight), settings.read(keys::RangeSelectorBottom));
        const Bitmap area = deps_.grabber.GrabRange(range, settings.read(keys::MethodsCaptureCursor));
        file = store(area);
        balloon("TEXT_TI_RGSTART_TITLE", "TEXT_TI_RGSTART_TEXT");
    }

    if (due(settings.read(keys::HotKeysActiveWindow), file)) {
        Bitmap window;
        deps_.grabber.GrabScreenOrActiveWindow(true, window);
        file = store(window);
        balloon("TEXT_TI_AWSTART_TITLE", "TEXT_TI_AWSTART_TEXT");
    }

    if (due(settings.read(keys::HotKeysSelectedWindow), file)) {
        const QString name = settings.read(keys::AppSelectorApplicationWindow);
        const QString suffix = QStringLiteral(" (") + name + QStringLiteral(")");
        const WindowId window = deps_.windows.FindLiveWindowByTitle(deps_.grabber.screen(), name);
        if (window == 0) {
            balloon("TEXT_TI_SWNOTFOUND_TITLE", TextConstant("TEXT_TI_SWNOTFOUND_TEXT") + suffix,
                    BalloonIcon::Error);
        } else {
            Bitmap bitmap;
            deps_.grabber.GrabWindow(window, bitmap);
            file = store(bitmap);
            balloon("TEXT_TI_SWSTART_TITLE", TextConstant("TEXT_TI_SWSTART_TEXT") + suffix,
                    BalloonIcon::Information);
        }
    }

    return file;
}

bool TriggerLoop::due(int storedValue, const QString &tickFile)
{
    return IsHotkeyDue(deps_.keyboard, storedValue, !tickFile.isEmpty());
}

QString TriggerLoop::store(const Bitmap &bitmap)
{
    // Throws SnapshotWriteError when no file can be made; that ends the tick.
    return StoreSnapshot(deps_.encoder, deps_.namer, bitmap);
}

void TriggerLoop::balloon(const char *titleKey, const QString &text, BalloonIcon icon)
{
    deps_.tray.showBalloon(TextConstant(titleKey), text, icon);
}

void TriggerLoop::balloon(const char *titleKey, const char *textKey)
{
    balloon(titleKey, TextConstant(textKey), BalloonIcon::Information);
}

void TriggerLoop::publish(const QString &file)
{
    awaitingOutput_ = true;
    const unsigned ticket = ++ticket_;
    std::weak_ptr<Alive> alive = alive_;
    // done may come at once or later on the UI thread; only the first call
    // of this tick's stage ends the tick.
    deps_.output.publish(file, deps_.namer.counter(), [this, alive, ticket] {
        if (!alive.expired())
            outputDone(ticket);
    });
}

void TriggerLoop::outputDone(unsigned ticket)
{
    if (awaitingOutput_ && ticket == ticket_)
        finishTick();
}

void TriggerLoop::finishTick()
{
    awaitingOutput_ = false;
    try {
        deps_.tray.setAnimated(false);
    } catch (...) {
    }
    timer_.start();
    working_ = false;
}

} // namespace pictorum
