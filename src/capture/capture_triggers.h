#pragma once
// The five captures that a hot key starts, in the order of priority: what
// the trigger loop polls, grabs and announces for each, and how the
// settings dialog shows its hot-key field. A new capture is a row here.
#include "platform/types.h"
#include "settings/settings_keys.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

namespace pictorum {

class SettingsStore;
class ScreenGrabber;
class WindowList;
class IVideoDevice;

enum class Capture { Device, Desktop, Range, ActiveWindow, SelectedWindow };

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
    const char *titleKey;
    const char *textKey;
    // The hot-key field of the settings dialog: its object name, its
    // built-in caption and its place from the top.
    const char *field;
    const char *caption;
    int fieldLine;
};

// The five rows, in the order of priority.
std::span<const CaptureTrigger> captureTriggers();

// The names a request may use: the rows' in the order of priority, then
// the clipboard's.
QStringList requestNames();
std::optional<RequestedTrigger> requestNamed(QStringView name);
QString requestName(RequestedTrigger request);

} // namespace pictorum
