#include "capture/hotkey.h"

namespace pictorum {
namespace {

// The modifier (generic code) that a main key stands for, or 0. A main key
// that is itself a modifier must not count as an extra modifier.
int ModifierOf(int virtualKey)
{
    switch (virtualKey) {
    case vk::Shift: case vk::LShift: case vk::RShift: return vk::Shift;
    case vk::Control: case vk::LControl: case vk::RControl: return vk::Control;
    case vk::Menu: case vk::LMenu: case vk::RMenu: return vk::Menu;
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
    // Only the low 16 bits are a shortcut value; bits 8-12 carry nothing.
    const ShortcutParts s = splitShortcut(storedValue & 0xFFFF);
    if (s.virtualKey == 0)
        return false;
    if (!keyboard.queryAsyncKeyState(s.virtualKey))
        return false;
    if (tickHasSnapshot)
        return false;
    const int own = ModifierOf(s.virtualKey);
    return ModifierMatches(keyboard, vk::Shift, s.shift, own)
        && ModifierMatches(keyboard, vk::Control, s.ctrl, own)
        && ModifierMatches(keyboard, vk::Menu, s.alt, own);
}

} // namespace pictorum
