#pragma once
// The captures that a hot key starts, in the order of priority: what
// the trigger loop polls, grabs and announces for each, and how the
// settings dialog shows its hot-key field. A new capture is a row here.
#include "platform/types.h"
#include "settings/settings_keys.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <vector>

namespace pictorum {

class SettingsStore;
class ScreenGrabber;
class WindowList;
class IVideoDevice;

enum class Capture { Device, Desktop, Range, Interactive, ActiveWindow, SelectedWindow };

// A trigger asked for from outside by name (a second copy's "--grab NAME"),
// for desktops without global key access: a capture of the table, or the
// clipboard image, which has no row of its own.
struct RequestedTrigger {
    std::optional<Capture> capture; // none: the clipboard
    bool operator==(const RequestedTrigger &) const = default;
};
inline constexpr RequestedTrigger kClipboardRequest{};
inline constexpr char kClipboardRequestName[] = "clipboard";

// What the grabs read and grab from.
struct GrabSources {
    const SettingsStore &settings;
    ScreenGrabber &grabber;
    WindowList &windows;
    IVideoDevice &video;
};

// A grab that yields nothing to store; the tray says why, under titleKey.
struct GrabRefused {
    const char *titleKey;
    QString text;
};

struct TriggerGrab {
    Bitmap bitmap;
    // Added to the balloon's text (the chosen window's name).
    QString detail;
    // For the interactive choice: the windows' frames on the bitmap, front first.
    std::vector<QRect> frames;
};

struct CaptureTrigger {
    Capture capture;
    // The stored shortcut value.
    keys::IntKey key;
    // The name under which a second copy asks for it ("--grab NAME").
    const char *request;
    // Throws GrabRefused.
    TriggerGrab (*grab)(const GrabSources &sources);
    // The balloon comes before the grab (it cannot show in a frame of the
    // device), or else after the store, so that no screen grab shows it.
    bool announceFirst;
    // The grab is not stored: the user marks it up first
    // (capture/interactive_overlay.h), and what comes back is stored.
    bool handOver;
    const char *titleKey;
    const char *textKey;
    // The hot-key field of the settings dialog: its object name, its
    // built-in caption and its place from the top.
    const char *field;
    const char *caption;
    int fieldLine;
};

// The rows, in the order of priority.
std::span<const CaptureTrigger> captureTriggers();
// The row of one capture.
const CaptureTrigger &captureTrigger(Capture capture);

// The names a request may use: the rows' in the order of priority, then
// the clipboard's.
QStringList requestNames();
std::optional<RequestedTrigger> requestNamed(QStringView name);
QString requestName(RequestedTrigger request);

} // namespace pictorum
