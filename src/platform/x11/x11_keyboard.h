#pragma once
// Key state of the X server for the hotkey poll: "held now" from the
// server's key map, "pressed since the last query" from XInput 2 raw key
// events latched on a reader thread, so a tap between two polls is not lost
// (raw events also arrive while another client grabs the keyboard).
#include "platform/keyboard.h"
#include <memory>

namespace pictorum {

// Opens its own connection to $DISPLAY; throws std::runtime_error when there
// is no display. Without XInput 2 only keys held at the query are seen.
std::unique_ptr<IKeyboardState> createX11KeyboardState();

} // namespace pictorum
