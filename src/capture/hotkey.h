#pragma once
// The per-tick test whether a stored shortcut value's combination is
// pressed. Values are split by the one key table (platform/keytable.h).
#include "platform/keyboard.h"
#include "platform/keytable.h"

namespace pictorum {

// True when the shortcut fires in this tick: its key is held with exactly
// its modifiers, or went down with exactly them since the last poll (a tap
// between two polls). The key's asynchronous state
// is queried whenever the shortcut is assigned, also when the tick already
// has a snapshot, so a press latched now does not fire in a later tick.
// The modifier set must match exactly: a held modifier that the value does
// not carry keeps it from firing, so Ctrl+D and Ctrl+Alt+D stay distinct.
bool IsHotkeyDue(IKeyboardState &keyboard, int storedValue, bool tickHasSnapshot);

} // namespace pictorum
