#pragma once
// Key state of the X server for the hotkey poll. XInput 2 raw key events,
// read on a background thread, latch "pressed since the last query", so a
// tap between two polls is not lost (they also arrive while another client
// grabs the keyboard), and tell which keys may be down; "held now" is then
// confirmed from the server's key map. A press of a watched key calls the
// press watch from the reader thread at once.
#include "platform/keyboard.h"
#include <memory>

namespace pictorum {

// Opens its own connection to $DISPLAY; throws std::runtime_error when there
// is no display. Without XInput 2 only keys held at the query are seen.
std::unique_ptr<IKeyboardState> createX11KeyboardState();

} // namespace pictorum
