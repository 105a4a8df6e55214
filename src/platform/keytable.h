#pragma once
// The one key table: Windows virtual-key codes (what shortcut values store)
// against X keysyms (what the keyboard reports) and Qt keys (what the
// hot-key field shows). Unknown keys map to 0 or an empty sequence.
#include <QKeyCombination>
#include <QKeySequence>
#include <cstdint>
#include <vector>

namespace pictorum {

namespace vk {
constexpr int Shift = 0x10;
constexpr int Control = 0x11;
constexpr int Menu = 0x12;     // Alt
constexpr int LShift = 0xA0;
constexpr int RShift = 0xA1;
constexpr int LControl = 0xA2;
constexpr int RControl = 0xA3;
constexpr int LMenu = 0xA4;
constexpr int RMenu = 0xA5;
} // namespace vk

// A shortcut value: virtual-key code in the low byte, modifier flags above;
// bits 8-12 carry nothing and are ignored; 0 means no combination.
constexpr int kShortcutShift = 0x2000;
constexpr int kShortcutCtrl = 0x4000;
constexpr int kShortcutAlt = 0x8000;

struct ShortcutParts {
    int virtualKey = 0;  // 0: none assigned
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

constexpr ShortcutParts splitShortcut(int value)
{
    return {value & 0xFF, (value & kShortcutShift) != 0, (value & kShortcutCtrl) != 0,
            (value & kShortcutAlt) != 0};
}

// The keysym column of the table (X11 numbers; read them through
// platform/x11/x11_keysyms.h). Zero for an unknown key or a missing second.
struct KeysymPair {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};
KeysymPair keysymColumnOf(int virtualKey);

// The virtual key of a Qt key; Qt::KeypadModifier selects the numpad keys,
// other modifiers are ignored. Shifted symbols of the US layout ("!" "{")
// give the key they sit on. 0 when there is none.
int virtualKeyOfQtKey(QKeyCombination key);

// The Qt key of a virtual key, with Qt::KeypadModifier for numpad keys;
// Qt::Key_unknown when there is none.
QKeyCombination qtKeyOfVirtualKey(int virtualKey);

// True for a key alone, without Shift, Ctrl or Alt, that types or edits
// text or moves in it: letters, digits, punctuation, the numpad's digits and
// operators, Space, Return, Tab, Escape, Backspace, Insert, Delete, the
// arrows, Home, End, Page Up and Page Down. As a global hotkey such a key
// would be taken from every program. F-keys, Print, Pause and the other
// keys that type nothing are not of them.
bool isBareTypingKey(int value);

// Shortcut value <-> the single combination of a hot-key field. A value
// whose key is unknown gives an empty sequence; a sequence that a value
// cannot express (unknown key, Meta) gives 0. Only the first combination
// of a sequence counts.
QKeySequence keySequenceOfShortcut(int value);
int shortcutOfKeySequence(const QKeySequence &sequence);

} // namespace pictorum
