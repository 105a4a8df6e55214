#include "platform/keytable.h"

#include <X11/keysym.h>
#include <array>

namespace pictorum {
namespace {

struct KeyEntry {
    int virtualKey;
    int qtKey;
    bool keypad;
    std::uint32_t keysym;
    std::uint32_t secondKeysym; // 0 when the key has one
};

// A Qt key that reaches a virtual key only one way: shifted symbols of the
// US layout, keys Qt names apart (Backtab, SysReq, the numpad Enter).
struct QtAlias {
    int qtKey;
    int virtualKey;
    bool impliesShift;
};

std::vector<KeyEntry> buildTable()
{
    std::vector<KeyEntry> t;
    // Generic modifiers first: the reverse lookups take the first match.
    t.push_back({vk::Shift, Qt::Key_Shift, false, XK_Shift_L, XK_Shift_R});
    t.push_back({vk::Control, Qt::Key_Control, false, XK_Control_L, XK_Control_R});
    t.push_back({vk::Menu, Qt::Key_Alt, false, XK_Alt_L, XK_Alt_R});
    t.push_back({vk::LShift, Qt::Key_Shift, false, XK_Shift_L, 0});
    t.push_back({vk::RShift, Qt::Key_Shift, false, XK_Shift_R, 0});
    t.push_back({vk::LControl, Qt::Key_Control, false, XK_Control_L, 0});
    t.push_back({vk::RControl, Qt::Key_Control, false, XK_Control_R, 0});
    t.push_back({vk::LMenu, Qt::Key_Alt, false, XK_Alt_L, 0});
    t.push_back({vk::RMenu, Qt::Key_Alt, false, XK_Alt_R, 0});

    for (int i = 0; i < 26; ++i)
        t.push_back({0x41 + i, Qt::Key_A + i, false, std::uint32_t(XK_a + i), 0});
    for (int i = 0; i < 10; ++i)
        t.push_back({0x30 + i, Qt::Key_0 + i, false, std::uint32_t(XK_0 + i), 0});
    for (int i = 0; i < 24; ++i)
        t.push_back({0x70 + i, Qt::Key_F1 + i, false, std::uint32_t(XK_F1 + i), 0});
    for (int i = 0; i < 10; ++i)
        t.push_back({0x60 + i, Qt::Key_0 + i, true, std::uint32_t(XK_KP_0 + i), 0});

    const KeyEntry rest[] = {
        {0x6A, Qt::Key_Asterisk, true, XK_KP_Multiply, 0},
        {0x6B, Qt::Key_Plus, true, XK_KP_Add, 0},
        {0x6C, Qt::Key_Comma, true, XK_KP_Separator, 0},
        {0x6D, Qt::Key_Minus, true, XK_KP_Subtract, 0},
        {0x6E, Qt::Key_Period, true, XK_KP_Decimal, 0},
        {0x6F, Qt::Key_Slash, true, XK_KP_Divide, 0},
        {0x08, Qt::Key_Backspace, false, XK_BackSpace, 0},
        {0x09, Qt::Key_Tab, false, XK_Tab, 0},
        {0x0D, Qt::Key_Return, false, XK_Return, XK_KP_Enter},
        {0x13, Qt::Key_Pause, false, XK_Pause, 0},
        {0x1B, Qt::Key_Escape, false, XK_Escape, 0},
        {0x20, Qt::Key_Space, false, XK_space, 0},
        {0x21, Qt::Key_PageUp, false, XK_Prior, 0},
        {0x22, Qt::Key_PageDown, false, XK_Next, 0},
        {0x23, Qt::Key_End, false, XK_End, 0},
        {0x24, Qt::Key_Home, false, XK_Home, 0},
        {0x25, Qt::Key_Left, false, XK_Left, 0},
        {0x26, Qt::Key_Up, false, XK_Up, 0},
        {0x27, Qt::Key_Right, false, XK_Right, 0},
        {0x28, Qt::Key_Down, false, XK_Down, 0},
        {0x2C, Qt::Key_Print, false, XK_Print, 0},
        {0x2D, Qt::Key_Insert, false, XK_Insert, 0},
        {0x2E, Qt::Key_Delete, false, XK_Delete, 0},
        {0xBA, Qt::Key_Semicolon, false, XK_semicolon, 0},
        {0xBB, Qt::Key_Equal, false, XK_equal, 0},
        {0xBC, Qt::Key_Comma, false, XK_comma, 0},
        {0xBD, Qt::Key_Minus, false, XK_minus, 0},
        {0xBE, Qt::Key_Period, false, XK_period, 0},
        {0xBF, Qt::Key_Slash, false, XK_slash, 0},
        {0xC0, Qt::Key_QuoteLeft, false, XK_grave, 0},
        {0xDB, Qt::Key_BracketLeft, false, XK_bracketleft, 0},
        {0xDC, Qt::Key_Backslash, false, XK_backslash, 0},
        {0xDD, Qt::Key_BracketRight, false, XK_bracketright, 0},
        {0xDE, Qt::Key_Apostrophe, false, XK_apostrophe, 0},
    };
    t.insert(t.end(), std::begin(rest), std::end(rest));
    return t;
}

const std::vector<KeyEntry> &table()
{
    static const std::vector<KeyEntry> t = buildTable();
    return t;
}

constexpr QtAlias kAliases[] = {
    {Qt::Key_Exclam, 0x31, true},      {Qt::Key_At, 0x32, true},
    {Qt::Key_NumberSign, 0x33, true},  {Qt::Key_Dollar, 0x34, true},
    {Qt::Key_Percent, 0x35, true},     {Qt::Key_AsciiCircum, 0x36, true},
    {Qt::Key_Ampersand, 0x37, true},   {Qt::Key_Asterisk, 0x38, true},
    {Qt::Key_ParenLeft, 0x39, true},   {Qt::Key_ParenRight, 0x30, true},
    {Qt::Key_Colon, 0xBA, true},       {Qt::Key_Plus, 0xBB, true},
    {Qt::Key_Less, 0xBC, true},        {Qt::Key_Underscore, 0xBD, true},
    {Qt::Key_Greater, 0xBE, true},     {Qt::Key_Question, 0xBF, true},
    {Qt::Key_AsciiTilde, 0xC0, true},  {Qt::Key_BraceLeft, 0xDB, true},
    {Qt::Key_Bar, 0xDC, true},         {Qt::Key_BraceRight, 0xDD, true},
    {Qt::Key_QuoteDbl, 0xDE, true},    {Qt::Key_Backtab, 0x09, true},
    {Qt::Key_SysReq, 0x2C, false},     {Qt::Key_Enter, 0x0D, false},
};

// The Russian layout puts Cyrillic letters on the Latin keys; without Ctrl
// Qt reports the Cyrillic letter, so map it back to the key it sits on.
// Index: the Latin letter (A..Z), then ; ' , . ` [ ].
constexpr char16_t kCyrillicOnLatin[] = u"ФИСВУАПРШОЛДЬТЩЗЙКЫЕГМЦЧНЯЖЭБЮЁХЪ";
constexpr int kCyrillicExtraKeys[] = {0xBA, 0xDE, 0xBC, 0xBE, 0xC0, 0xDB, 0xDD};

const KeyEntry *entryOfVirtualKey(int virtualKey)
{
    for (const KeyEntry &e : table())
        if (e.virtualKey == virtualKey)
            return &e;
    return nullptr;
}

struct VirtualKeyMatch {
    int virtualKey = 0;
    bool impliesShift = false;
};

VirtualKeyMatch matchQtKey(QKeyCombination combination)
{
    const int key = combination.key();
    const bool keypad = combination.keyboardModifiers().testFlag(Qt::KeypadModifier);
    for (const KeyEntry &e : table())
        if (e.qtKey == key && e.keypad == keypad)
            return {e.virtualKey, false};
    for (const QtAlias &a : kAliases)
        if (a.qtKey == key)
            return {a.virtualKey, a.impliesShift};
    // A numpad key with Num Lock off reports the key it doubles for.
    if (keypad)
        for (const KeyEntry &e : table())
            if (e.qtKey == key && !e.keypad)
                return {e.virtualKey, false};
    for (int i = 0; kCyrillicOnLatin[i] != 0; ++i)
        if (key == int(kCyrillicOnLatin[i]))
            return {i < 26 ? 0x41 + i : kCyrillicExtraKeys[i - 26], false};
    return {};
}

} // namespace

KeysymPair keysymColumnOf(int virtualKey)
{
    const KeyEntry *e = entryOfVirtualKey(virtualKey);
    if (!e)
        return {};
    return {e->keysym, e->secondKeysym};
}

int virtualKeyOfQtKey(QKeyCombination key)
{
    return matchQtKey(key).virtualKey;
}

QKeyCombination qtKeyOfVirtualKey(int virtualKey)
{
    const KeyEntry *e = entryOfVirtualKey(virtualKey);
    if (!e)
        return QKeyCombination(Qt::Key_unknown);
    return QKeyCombination(e->keypad ? Qt::KeypadModifier : Qt::NoModifier, Qt::Key(e->qtKey));
}

QKeySequence keySequenceOfShortcut(int value)
{
    const ShortcutParts parts = splitShortcut(value);
    const KeyEntry *e = entryOfVirtualKey(parts.virtualKey);
    if (!e)
        return {};
    Qt::KeyboardModifiers modifiers = e->keypad ? Qt::KeypadModifier : Qt::NoModifier;
    if (parts.shift)
        modifiers |= Qt::ShiftModifier;
    if (parts.ctrl)
        modifiers |= Qt::ControlModifier;
    if (parts.alt)
        modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(e->qtKey)));
}

bool isBareTypingKey(int value)
{
    const ShortcutParts parts = splitShortcut(value);
    if (parts.virtualKey == 0 || parts.shift || parts.ctrl || parts.alt)
        return false;
    const int key = parts.virtualKey;
    const bool editing = key == 0x08 || key == 0x09 || key == 0x0D || key == 0x1B || key == 0x20 ||
                         (key >= 0x21 && key <= 0x28) || key == 0x2D || key == 0x2E;
    const bool printable = (key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A) ||
                           (key >= 0x60 && key <= 0x6F) || (key >= 0xBA && key <= 0xC0) ||
                           (key >= 0xDB && key <= 0xDF) || key == 0xE2;
    return editing || printable;
}

int shortcutOfKeySequence(const QKeySequence &sequence)
{
    if (sequence.isEmpty())
        return 0;
    const QKeyCombination combination = sequence[0];
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers.testFlag(Qt::MetaModifier))
        return 0;
    const VirtualKeyMatch match = matchQtKey(combination);
    if (match.virtualKey == 0)
        return 0;
    int value = match.virtualKey;
    if (match.impliesShift || modifiers.testFlag(Qt::ShiftModifier))
        value |= kShortcutShift;
    if (modifiers.testFlag(Qt::ControlModifier))
        value |= kShortcutCtrl;
    if (modifiers.testFlag(Qt::AltModifier))
        value |= kShortcutAlt;
    return value;
}

} // namespace pictorum
