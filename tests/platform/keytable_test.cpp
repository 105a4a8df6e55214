// The key table: shortcut values against hot-key field sequences, and the
// virtual keys against Qt keys and X keysyms.
#include "platform/keytable.h"
#include "platform/x11/x11_keysyms.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace pictorum {
namespace {

struct ShortcutCase {
    int value;
    QKeyCombination combination;
};

const ShortcutCase kShortcuts[] = {
    {0xC041, Qt::ControlModifier | Qt::AltModifier | Qt::Key_A},
    {0x207B, Qt::ShiftModifier | Qt::Key_F12},
    {0x6070, Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_F1},
    {0xC044, Qt::ControlModifier | Qt::AltModifier | Qt::Key_D},
    {0x0087, QKeyCombination(Qt::Key_F24)},
    {0x002C, QKeyCombination(Qt::Key_Print)},
    {0x8030, Qt::AltModifier | Qt::Key_0},
    {0x4060, Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_0},
    {0x406F, Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Slash},
    {0x40BF, Qt::ControlModifier | Qt::Key_Slash},
    {0xC0DC, Qt::ControlModifier | Qt::AltModifier | Qt::Key_Backslash},
    {0x4025, Qt::ControlModifier | Qt::Key_Left},
    {0x2022, Qt::ShiftModifier | Qt::Key_PageDown},
    {0x0013, QKeyCombination(Qt::Key_Pause)},
    {0x402E, Qt::ControlModifier | Qt::Key_Delete},
};

TEST(KeyTable, ShortcutValuesAndSequencesConvertBothWays)
{
    for (const ShortcutCase &c : kShortcuts) {
        SCOPED_TRACE(testing::Message() << "value 0x" << std::hex << c.value);
        EXPECT_EQ(keySequenceOfShortcut(c.value), QKeySequence(c.combination));
        EXPECT_EQ(shortcutOfKeySequence(QKeySequence(c.combination)), c.value);
    }
}

TEST(KeyTable, KeysThatTypeAreBareTypingKeysOnlyWithoutAModifier)
{
    struct Case {
        QKeyCombination combination;
        bool typing;
    };
    const Case cases[] = {
        {QKeyCombination(Qt::Key_Escape), true},
        {QKeyCombination(Qt::Key_Return), true},
        {QKeyCombination(Qt::Key_Enter), true},
        {QKeyCombination(Qt::Key_Tab), true},
        {QKeyCombination(Qt::Key_Space), true},
        {QKeyCombination(Qt::Key_Left), true},
        {QKeyCombination(Qt::Key_PageDown), true},
        {QKeyCombination(Qt::Key_Home), true},
        {QKeyCombination(Qt::Key_Insert), true},
        {QKeyCombination(Qt::Key_A), true},
        {QKeyCombination(Qt::Key_7), true},
        {QKeyCombination(Qt::Key_Slash), true},
        {QKeyCombination(Qt::Key_BracketLeft), true},
        {Qt::KeypadModifier | Qt::Key_5, true},
        {Qt::KeypadModifier | Qt::Key_Plus, true},
        {QKeyCombination(Qt::Key_F1), false},
        {QKeyCombination(Qt::Key_F24), false},
        {QKeyCombination(Qt::Key_Print), false},
        {QKeyCombination(Qt::Key_Pause), false},
        {Qt::ShiftModifier | Qt::Key_A, false},
        {Qt::ControlModifier | Qt::Key_Escape, false},
        {Qt::AltModifier | Qt::Key_Space, false},
        {Qt::ControlModifier | Qt::AltModifier | Qt::Key_D, false},
        {Qt::ShiftModifier | Qt::Key_Tab, false},
    };
    for (const Case &c : cases) {
        const int value = shortcutOfKeySequence(QKeySequence(c.combination));
        ASSERT_NE(value, 0) << QKeySequence(c.combination).toString().toStdString();
        EXPECT_EQ(isBareTypingKey(value), c.typing) << QKeySequence(c.combination).toString().toStdString();
    }
    EXPECT_FALSE(isBareTypingKey(0));
}

TEST(KeyTable, BitsEightToTwelveAreIgnoredOnLoad)
{
    EXPECT_EQ(keySequenceOfShortcut(0xC041 | 0x1F00), keySequenceOfShortcut(0xC041));
    EXPECT_EQ(keySequenceOfShortcut(0x207B | 0x0100), keySequenceOfShortcut(0x207B));
    EXPECT_EQ(shortcutOfKeySequence(keySequenceOfShortcut(0x6070 | 0x1000)), 0x6070);
    const ShortcutParts parts = splitShortcut(0xC041 | 0x1F00);
    EXPECT_EQ(parts.virtualKey, 0x41);
    EXPECT_TRUE(parts.ctrl);
    EXPECT_TRUE(parts.alt);
    EXPECT_FALSE(parts.shift);
}

TEST(KeyTable, NoneAndUnknownKeysGiveNothing)
{
    EXPECT_TRUE(keySequenceOfShortcut(0).isEmpty());
    EXPECT_TRUE(keySequenceOfShortcut(0xC000).isEmpty());       // modifiers, no key
    EXPECT_TRUE(keySequenceOfShortcut(0x4007).isEmpty());       // 0x07 is no key
    EXPECT_EQ(shortcutOfKeySequence(QKeySequence()), 0);
    EXPECT_EQ(shortcutOfKeySequence(QKeySequence(Qt::ControlModifier | Qt::Key_Launch0)), 0);
    // Meta cannot be stored: refuse rather than store a different combination.
    EXPECT_EQ(shortcutOfKeySequence(QKeySequence(Qt::MetaModifier | Qt::Key_A)), 0);
    EXPECT_EQ(virtualKeyOfQtKey(Qt::Key_unknown), 0);
    EXPECT_EQ(qtKeyOfVirtualKey(0x07).key(), Qt::Key_unknown);
    EXPECT_TRUE(keysymsOfVirtualKey(0x07).empty());
    EXPECT_TRUE(keysymsOfVirtualKey(0).empty());
}

TEST(KeyTable, OnlyTheFirstCombinationOfASequenceCounts)
{
    const QKeySequence two(Qt::ControlModifier | Qt::Key_A, Qt::ControlModifier | Qt::Key_B);
    EXPECT_EQ(shortcutOfKeySequence(two), 0x4041);
}

TEST(KeyTable, OtherNamesOfAKeyGiveThatKey)
{
    const ShortcutCase cases[] = {
        // Shifted symbols of the US layout carry Shift.
        {0x6031, Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Exclam},
        {0x2031, QKeyCombination(Qt::Key_Exclam)},
        {0x60DB, Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_BraceLeft},
        {0x6009, Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Backtab},
        {0x802C, Qt::AltModifier | Qt::Key_SysReq},
        {0x400D, Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Enter},
        // Numpad with Num Lock off.
        {0x402D, Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Insert},
        // Cyrillic letters on the Russian layout.
        {0x8041, Qt::AltModifier | Qt::Key(0x0424)},   // Ф
        {0x805A, Qt::AltModifier | Qt::Key(0x042F)},   // Я
        {0x80BA, Qt::AltModifier | Qt::Key(0x0416)},   // Ж
        {0x80DD, Qt::AltModifier | Qt::Key(0x042A)},   // Ъ
    };
    for (const ShortcutCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "value 0x" << std::hex << c.value);
        EXPECT_EQ(shortcutOfKeySequence(QKeySequence(c.combination)), c.value);
    }
}

bool isSidedModifier(int virtualKey)
{
    return virtualKey >= vk::LShift && virtualKey <= vk::RMenu;
}

TEST(KeyTable, EveryKnownVirtualKeyRoundTripsThroughQtAndHasKeysyms)
{
    int known = 0;
    for (int key = 1; key < 256; ++key) {
        const QKeyCombination qt = qtKeyOfVirtualKey(key);
        const bool hasKeysyms = !keysymsOfVirtualKey(key).empty();
        SCOPED_TRACE(testing::Message() << "virtual key 0x" << std::hex << key);
        EXPECT_EQ(qt.key() != Qt::Key_unknown, hasKeysyms);
        if (qt.key() == Qt::Key_unknown)
            continue;
        ++known;
        const int back = virtualKeyOfQtKey(qt);
        if (isSidedModifier(key))
            EXPECT_EQ(back, key < vk::LControl ? vk::Shift : key < vk::LMenu ? vk::Control : vk::Menu);
        else
            EXPECT_EQ(back, key);
    }
    // Letters, digits, F1-F24, numpad, the named keys, the OEM keys and
    // the nine modifiers.
    EXPECT_EQ(known, 26 + 10 + 24 + 16 + 17 + 11 + 9);
}

TEST(KeyTable, KeysymsOfModifiersCoverBothSides)
{
    using Syms = std::vector<std::uint32_t>;
    EXPECT_EQ(keysymsOfVirtualKey(vk::Shift), (Syms{XK_Shift_L, XK_Shift_R}));
    EXPECT_EQ(keysymsOfVirtualKey(vk::Control), (Syms{XK_Control_L, XK_Control_R}));
    EXPECT_EQ(keysymsOfVirtualKey(vk::Menu), (Syms{XK_Alt_L, XK_Alt_R}));
    EXPECT_EQ(keysymsOfVirtualKey(vk::RControl), (Syms{XK_Control_R}));
    EXPECT_EQ(keysymsOfVirtualKey(vk::LMenu), (Syms{XK_Alt_L}));
    EXPECT_EQ(keysymsOfVirtualKey(0x41), (Syms{XK_a}));
    EXPECT_EQ(keysymsOfVirtualKey(0x2C), (Syms{XK_Print}));
    EXPECT_EQ(keysymsOfVirtualKey(0x87), (Syms{XK_F24}));
    EXPECT_EQ(keysymsOfVirtualKey(0x69), (Syms{XK_KP_9}));
    EXPECT_EQ(keysymsOfVirtualKey(0xC0), (Syms{XK_grave}));
}

} // namespace
} // namespace pictorum
