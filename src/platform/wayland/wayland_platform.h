#pragma once
// The Wayland session's platform: portal screenshots, a keyboard that
// reports nothing (no global key access: compositor bindings run
// "pictorum --grab ..."), the clipboard through wl-copy/wl-paste or Qt.
#include "platform/platform.h"

namespace pictorum {

// PICTORUM_PLATFORM=wayland, or WAYLAND_DISPLAY set and no X server to
// talk to (PICTORUM_PLATFORM naming another platform rules it out).
bool waylandPlatformChosen();
// Needs a QGuiApplication (Qt's clipboard is the fall-back).
Platform createWaylandPlatform();

} // namespace pictorum
