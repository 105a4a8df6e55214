#include "capture/capture_triggers.h"

#include "capture/grabbing.h"
#include "core/texts.h"
#include "selection/window_list.h"
#include "settings/settings_store.h"
#include "video/device_grab.h"

#include <stdexcept>

namespace pictorum {

namespace {

TriggerGrab grabDevice(const GrabSources &sources)
{
    Bitmap frame;
    sources.video.GrabDeviceFrame(frame);  // no frame: the empty bitmap is refused by the store
    return {frame, {}, {}};
}

TriggerGrab grabDesktop(const GrabSources &sources)
{
    Bitmap desktop;
    sources.grabber.GrabScreenOrActiveWindow(false, desktop);
    if (sources.settings.read(keys::MethodsCaptureCursor))
        sources.grabber.DrawCursor(desktop);
    return {desktop, {}, {}};
}

TriggerGrab grabRange(const GrabSources &sources)
{
    const SettingsStore &settings = sources.settings;
    const StoredRange range{settings.read(keys::RangeSelectorLeft), settings.read(keys::RangeSelectorTop),
                            settings.read(keys::RangeSelectorRight), settings.read(keys::RangeSelectorBottom)};
    try {
        return {sources.grabber.GrabRange(range, settings.read(keys::MethodsCaptureCursor)), {}, {}};
    } catch (const RangeTooLargeError &) {
        // A stored rectangle no screen has: refused before anything is allocated.
        throw GrabRefused{"TEXT_TI_RGSTART_TITLE", TextConstant("TEXT_TI_RANGETOOLARGE_TEXT")};
    }
}

// The whole desktop, every screen, and where its windows lie.
TriggerGrab grabInteractive(const GrabSources &sources)
{
    IScreen &screen = sources.grabber.screen();
    TriggerGrab grab{screen.grabAllScreens(), {}, {}};
    if (screen.capabilities() & kScreenWindows)
        for (const TopLevelWindow &window : screen.topLevelWindows())
            if (window.visible && !window.frame.isEmpty())
                grab.frames.push_back(window.frame);
    return grab;
}

TriggerGrab grabActiveWindow(const GrabSources &sources)
{
    Bitmap window;
    sources.grabber.GrabScreenOrActiveWindow(true, window);
    return {window, {}, {}};
}

TriggerGrab grabSelectedWindow(const GrabSources &sources)
{
    const QString name = sources.settings.read(keys::AppSelectorApplicationWindow);
    if (name.isEmpty())
        throw GrabRefused{"TEXT_TI_SWNOTFOUND_TITLE", TextConstant("TEXT_TI_SWNOTCHOSEN_TEXT")};
    const QString detail = QStringLiteral(" (") + name + QStringLiteral(")");
    const WindowId window = sources.windows.FindLiveWindowByTitle(sources.grabber.screen(), name);
    if (window == 0)
        throw GrabRefused{"TEXT_TI_SWNOTFOUND_TITLE", TextConstant("TEXT_TI_SWNOTFOUND_TEXT") + detail};
    Bitmap bitmap;
    sources.grabber.GrabWindow(window, bitmap);
    return {bitmap, detail, {}};
}

const CaptureTrigger kTriggers[] = {
    {Capture::Device, keys::VideoDevicesHotKey, "device", grabDevice, true, false, "TEXT_TI_VDSTART_TITLE",
     "TEXT_TI_VDSTART_TEXT", "HotKeyDevice", "Захват с видеоустройства:", 0},
    {Capture::Desktop, keys::HotKeysDesktop, "desktop", grabDesktop, false, false,
     "TEXT_TI_DTSTART_TITLE", "TEXT_TI_DTSTART_TEXT", "HotKeyDesktop", "Захват рабочего стола:", 1},
    {Capture::Range, keys::HotKeysRange, "range", grabRange, false, false, "TEXT_TI_RGSTART_TITLE",
     "TEXT_TI_RGSTART_TEXT", "HotKeyRange", "Захват выбранной области:", 3},
    {Capture::Interactive, keys::HotKeysInteractive, "interactive", grabInteractive, false, true,
     "TEXT_TI_IASTART_TITLE", "TEXT_TI_IASTART_TEXT", "HotKeyInteractive", "Интерактивный захват:", 5},
    {Capture::ActiveWindow, keys::HotKeysActiveWindow, "activewindow", grabActiveWindow, false, false,
     "TEXT_TI_AWSTART_TITLE", "TEXT_TI_AWSTART_TEXT", "HotKeyActiveWindow", "Захват активного окна:", 2},
    {Capture::SelectedWindow, keys::HotKeysSelectedWindow, "window", grabSelectedWindow, false, false,
     "TEXT_TI_SWSTART_TITLE", "TEXT_TI_SWSTART_TEXT", "HotKeySelected", "Захват выбранного окна:", 4},
};

} // namespace

std::span<const CaptureTrigger> captureTriggers()
{
    return kTriggers;
}

const CaptureTrigger &captureTrigger(Capture capture)
{
    for (const CaptureTrigger &trigger : kTriggers)
        if (trigger.capture == capture)
            return trigger;
    throw std::out_of_range("no such capture");
}

QStringList requestNames()
{
    QStringList names;
    for (const CaptureTrigger &trigger : kTriggers)
        names << QLatin1String(trigger.request);
    names << QLatin1String(kClipboardRequestName);
    return names;
}

std::optional<RequestedTrigger> requestNamed(QStringView name)
{
    for (const CaptureTrigger &trigger : kTriggers)
        if (name == QLatin1String(trigger.request))
            return RequestedTrigger{trigger.capture};
    if (name == QLatin1String(kClipboardRequestName))
        return kClipboardRequest;
    return std::nullopt;
}

QString requestName(RequestedTrigger request)
{
    for (const CaptureTrigger &trigger : kTriggers)
        if (request.capture == trigger.capture)
            return QLatin1String(trigger.request);
    return QLatin1String(kClipboardRequestName);
}

} // namespace pictorum
