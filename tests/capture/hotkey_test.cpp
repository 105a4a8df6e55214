// The per-tick hotkey test against a scripted keyboard.
#include "capture/hotkey.h"

#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <vector>

namespace pictorum {
namespace {

constexpr int kD = 0x44;

class ScriptedKeyboard : public IKeyboardState {
public:
    std::set<int> held;
    std::set<int> latched;  // pressed and released since the last query
    std::vector<int> queried;

    bool queryAsyncKeyState(int key) override
    {
        queried.push_back(key);
        return held.count(key) > 0 || latched.erase(key) > 0;
    }
    bool isKeyDown(int key) override { return held.count(key) > 0; }
};

TEST(ShortcutDecode, SplitsKeyAndModifiersAndIgnoresBits8To12AndHighBits)
{
    EXPECT_EQ(Shortcut::decode(0xC041), (Shortcut{0x41, false, true, true}));
    EXPECT_EQ(Shortcut::decode(0x207B), (Shortcut{0x7B, true, false, false}));
    EXPECT_EQ(Shortcut::decode(0x6070), (Shortcut{0x70, true, true, false}));
    EXPECT_EQ(Shortcut::decode(0xC041 | 0x1F00), Shortcut::decode(0xC041));
    EXPECT_EQ(Shortcut::decode(0x3C041), Shortcut::decode(0xC041));
    EXPECT_FALSE(Shortcut::decode(0x1F00).assigned());
    EXPECT_FALSE(Shortcut::decode(0xE000).assigned());
    EXPECT_FALSE(Shortcut::decode(0x10000).assigned());
}

struct DueCase {
    const char *name;
    int stored;
    std::set<int> held;
    std::set<int> latched;
    bool tickHasSnapshot;
    bool due;
};

void PrintTo(const DueCase &c, std::ostream *os) { *os << c.name; }

class HotkeyDue : public ::testing::TestWithParam<DueCase> {};

TEST_P(HotkeyDue, FiresOnlyForTheExactCombination)
{
    const DueCase &c = GetParam();
    ScriptedKeyboard keyboard;
    keyboard.held = c.held;
    keyboard.latched = c.latched;
    EXPECT_EQ(IsHotkeyDue(keyboard, c.stored, c.tickHasSnapshot), c.due);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HotkeyDue,
    ::testing::Values(
        DueCase{"CtrlAltD_DAlone", 0xC044, {kD}, {}, false, false},
        DueCase{"CtrlAltD_CtrlOnly", 0xC044, {kD, kVkControl}, {}, false, false},
        DueCase{"CtrlAltD_Held", 0xC044, {kD, kVkControl, kVkMenu}, {}, false, true},
        DueCase{"CtrlAltD_TappedWhileModifiersHeld", 0xC044, {kVkControl, kVkMenu}, {kD}, false, true},
        DueCase{"CtrlAltD_ModifiersWithoutKey", 0xC044, {kVkControl, kVkMenu}, {}, false, false},
        DueCase{"Bits8To12Set_StillFires", 0xC044 | 0x1F00, {kD, kVkControl, kVkMenu}, {}, false, true},
        DueCase{"PlainD_Bits8To12Set", 0x0044 | 0x1F00, {kD}, {}, false, true},
        DueCase{"CtrlD_ExtraAltHeld", 0x4044, {kD, kVkControl, kVkMenu}, {}, false, false},
        DueCase{"PlainD_ExtraShiftHeld", 0x0044, {kD, kVkShift}, {}, false, false},
        DueCase{"ShiftF12", 0x207B, {0x7B, kVkShift}, {}, false, true},
        DueCase{"MainKeyIsShift", 0x0010, {kVkShift}, {}, false, true},
        DueCase{"TickAlreadyHasSnapshot", 0xC044, {kD, kVkControl, kVkMenu}, {}, true, false},
        DueCase{"Unassigned", 0, {kD}, {}, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HotkeyDueLatch, IsQueriedEvenWhenTheTickHasASnapshotSoNoPressLingers)
{
    ScriptedKeyboard keyboard;
    keyboard.latched = {kD};
    EXPECT_FALSE(IsHotkeyDue(keyboard, kD, true));
    EXPECT_EQ(keyboard.queried, std::vector<int>{kD});
    EXPECT_FALSE(IsHotkeyDue(keyboard, kD, false)) << "the latch was consumed by the earlier query";
}

TEST(HotkeyDueLatch, UnassignedValueQueriesNothing)
{
    ScriptedKeyboard keyboard;
    EXPECT_FALSE(IsHotkeyDue(keyboard, 0xC000, false));
    EXPECT_TRUE(keyboard.queried.empty());
}

} // namespace
} // namespace pictorum
