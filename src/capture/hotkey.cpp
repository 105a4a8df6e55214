#include "capture/hotkey.h"

namespace pictorum {

Shortcut Shortcut::decode(int stored)
{
    const int value = stored & 0xFFFF;
    Shortcut s;
    s.virtualKey = value & 0xFF;
    s.shift = (value & kShiftFlag) != 0;
    s.ctrl = (value & kCtrlFlag) != 0;
    s.alt = (value & kAltFlag) != 0;
    return s;
}

namespace {

// The modifier (generic code) that a main key stands for, or 0. A main key
// that is itself a modifier must not count as an extra modifier.
int ModifierOf(int virtualKey)
{
    switch (virtualKey) {
    case 0x10: case 0xA0: case 0xA1: return kVkShift;
    case 0x11: case 0xA2: case 0xA3: return kVkControl;
    case 0x12: case 0xA4: case 0xA5: return kVkMenu;
    default: return 0;
    }
}

bool ModifierMatches(IKeyboardState &keyboard, int modifierKey, bool carried, int mainKeyModifier)
{
    if (modifierKey == mainKeyModifier)
        return true;
    return keyboard.isKeyDown(modifierKey) == carried;
}

} // namespace

bool IsHotkeyDue(IKeyboardState &keyboard, int storedValue, bool tickHasSnapshot)
{
    const Shortcut s = Shortcut::decode(storedValue);
    if (!s.assigned())
        return false;
    if (!keyboard.queryAsyncKeyState(s.virtualKey))
        return false;
    if (tickHasSnapshot)
        return false;
    const int own = ModifierOf(s.virtualKey);
    return ModifierMatches(keyboard, kVkShift, s.shift, own)
        && ModifierMatches(keyboard, kVkControl, s.ctrl, own)
        && ModifierMatches(keyboard, kVkMenu, s.alt, own);
}

} // namespace pictorum
