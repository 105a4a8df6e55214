#pragma once
// Decoding of a stored shortcut value and the per-tick test whether its
// combination is pressed.
#include "platform/keyboard.h"

namespace pictorum {

// Virtual-key codes of the three modifiers (any side).
inline constexpr int kVkShift = 0x10;
inline constexpr int kVkControl = 0x11;
inline constexpr int kVkMenu = 0x12;

// A shortcut value: virtual key in the low byte, 0x2000 Shift, 0x4000 Ctrl,
// 0x8000 Alt. Bits 8-12 carry nothing and are ignored; a stored integer
// counts by its low 16 bits only.
struct Shortcut {
    static constexpr int kShiftFlag = 0x2000;
    static constexpr int kCtrlFlag = 0x4000;
    static constexpr int kAltFlag = 0x8000;

    int virtualKey = 0;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;

    static Shortcut decode(int stored);
    bool assigned() const { return virtualKey != 0; }
    bool operator==(const Shortcut &) const = default;
};

// True when the shortcut fires in this tick. The key's asynchronous state
// is queried whenever the shortcut is assigned, also when the tick already
// has a snapshot, so a press latched now does not fire in a later tick.
// The modifier set must match exactly: a held modifier that the value does
// not carry keeps it from firing, so Ctrl+D and Ctrl+Alt+D stay distinct.
bool IsHotkeyDue(IKeyboardState &keyboard, int storedValue, bool tickHasSnapshot);

} // namespace pictorum
