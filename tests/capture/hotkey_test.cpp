// The per-tick hotkey test against a scripted keyboard: decoding of the
// stored value, the modifier match and the latch.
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
        DueCase{"CtrlAltD_CtrlOnly", 0xC044, {kD, vk::Control}, {}, false, false},
        DueCase{"CtrlAltD_Held", 0xC044, {kD, vk::Control, vk::Menu}, {}, false, true},
        DueCase{"CtrlAltD_TappedWhileModifiersHeld", 0xC044, {vk::Control, vk::Menu}, {kD}, false, true},
        DueCase{"CtrlAltD_ModifiersWithoutKey", 0xC044, {vk::Control, vk::Menu}, {}, false, false},
        DueCase{"Bits8To12Set_StillFires", 0xC044 | 0x1F00, {kD, vk::Control, vk::Menu}, {}, false, true},
        DueCase{"PlainD_Bits8To12Set", 0x0044 | 0x1F00, {kD}, {}, false, true},
        DueCase{"BitsAbove15Ignored", 0x3C044, {kD, vk::Control, vk::Menu}, {}, false, true},
        DueCase{"OnlyBitsAbove15", 0x10000, {0}, {}, false, false},
        DueCase{"OnlyBits8To12", 0x1F00, {0}, {}, false, false},
        DueCase{"CtrlD_ExtraAltHeld", 0x4044, {kD, vk::Control, vk::Menu}, {}, false, false},
        DueCase{"PlainD_ExtraShiftHeld", 0x0044, {kD, vk::Shift}, {}, false, false},
        DueCase{"ShiftF12", 0x207B, {0x7B, vk::Shift}, {}, false, true},
        DueCase{"MainKeyIsShift", 0x0010, {vk::Shift}, {}, false, true},
        DueCase{"TickAlreadyHasSnapshot", 0xC044, {kD, vk::Control, vk::Menu}, {}, true, false},
        DueCase{"Unassigned", 0, {kD}, {}, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A keyboard that saw each press as it happened, with its modifiers.
class PressRecordingKeyboard : public ScriptedKeyboard {
public:
    std::uint8_t combinations = 0;
    KeyPresses queryKeyPresses(int key) override
    {
        KeyPresses presses{held.count(key) > 0, combinations};
        combinations = 0;
        return presses;
    }
};

struct TapCase {
    const char *name;
    int stored;
    std::uint8_t combinations;
    std::set<int> heldNow;
    bool due;
};

class HotkeyTap : public ::testing::TestWithParam<TapCase> {};

TEST_P(HotkeyTap, FiresWhenAPressSinceTheLastPollHadExactlyItsModifiers)
{
    const TapCase &c = GetParam();
    PressRecordingKeyboard keyboard;
    keyboard.combinations = c.combinations;
    keyboard.held = c.heldNow;
    EXPECT_EQ(IsHotkeyDue(keyboard, c.stored, false), c.due);
    EXPECT_FALSE(IsHotkeyDue(keyboard, c.stored, false)) << "one tap fires once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HotkeyTap,
    ::testing::Values(
        TapCase{"CtrlAltD_Tapped", 0xC044, 1u << (kModCtrl | kModAlt), {}, true},
        TapCase{"CtrlAltD_DTappedAlone", 0xC044, 1u << 0, {}, false},
        TapCase{"CtrlAltD_CtrlDTapped", 0xC044, 1u << kModCtrl, {}, false},
        TapCase{"CtrlAltD_DAloneThenCombination", 0xC044, (1u << 0) | (1u << (kModCtrl | kModAlt)), {}, true},
        TapCase{"CtrlAltD_TappedWhileNowOtherModifierHeld", 0xC044, 1u << (kModCtrl | kModAlt), {vk::Shift}, true},
        TapCase{"PlainD_TappedWithShift", 0x0044, 1u << kModShift, {}, false},
        TapCase{"MainKeyIsShift_TappedWithShift", 0x0010, 1u << kModShift, {}, true}),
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
