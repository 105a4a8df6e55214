#include "capture/hotkey.h"

namespace pictorum {
namespace {

// The modifier bit that a main key stands for, or 0. A main key that is
// itself a modifier must not count as an extra modifier.
std::uint8_t OwnModifierBit(int virtualKey)
{
    switch (virtualKey) {
    case vk::Shift: case vk::LShift: case vk::RShift: return kModShift;
    case vk::Control: case vk::LControl: case vk::RControl: return kModCtrl;
    case vk::Menu: case vk::LMenu: case vk::RMenu: return kModAlt;
    default: return 0;
    }
}

} // namespace

bool IsHotkeyDue(IKeyboardState &keyboard, int storedValue, bool tickHasSnapshot)
{
    // Only the low 16 bits are a shortcut value; bits 8-12 carry nothing.
    const ShortcutParts s = splitShortcut(storedValue & 0xFFFF);
    if (s.virtualKey == 0)
        return false;
    const KeyPresses presses = keyboard.queryKeyPresses(s.virtualKey);
    if ((!presses.heldNow && presses.combinations == 0) || tickHasSnapshot)
        return false;
    const std::uint8_t own = OwnModifierBit(s.virtualKey);
    const std::uint8_t wanted = std::uint8_t(((s.shift ? kModShift : 0) | (s.ctrl ? kModCtrl : 0)
                                              | (s.alt ? kModAlt : 0)) & ~own);
    const auto matches = [&](unsigned combination) { return (combination & ~own & 7u) == wanted; };
    if (presses.heldNow && matches(keyboard.modifiersHeldNow()))
        return true;
    for (unsigned combination = 0; combination < 8; ++combination)
        if ((presses.combinations & (1u << combination)) && matches(combination))
            return true;
    return false;
}

} // namespace pictorum
