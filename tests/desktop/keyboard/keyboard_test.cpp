// The X11 key state with real key events sent through XTEST.
#include "desktop_helpers.h"

#include "platform/grab_probe.h"
#include "platform/keytable.h"
#include "platform/x11/x11_keyboard.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <memory>
#include <vector>

namespace pictorum {
namespace {

using namespace testing_desktop;

constexpr int kF9 = 0x78, kF10 = 0x79, kF12 = 0x7B, kF20 = 0x83;

struct KeyCase {
    const char *xdotoolName;
    int virtualKey;
};

class X11Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        keyboard_ = createX11KeyboardState();
    }

    // Taps the key, then a marker key: once the marker is seen, the tap
    // has been taken in too, so the next query of the key must see it.
    void tapAndWait(const char *name)
    {
        keyboard_->queryAsyncKeyState(kF12);
        xdotool({"key", name, "F12"});
        ASSERT_TRUE(WaitFor([&] { return keyboard_->queryAsyncKeyState(kF12); }))
            << "the marker key never arrived";
    }

    std::unique_ptr<IKeyboardState> keyboard_;
};

TEST_F(X11Keyboard, TapBetweenTwoQueriesIsSeenByTheNextQueryOnly)
{
    // Keys that type no text: the display is shared with other tests'
    // windows, one of which may have the focus.
    const KeyCase cases[] = {
        {"F9", kF9}, {"F1", 0x70}, {"F11", 0x7A}, {"Print", 0x2C},
        {"Home", 0x24}, {"Pause", 0x13}, {"Right", 0x27},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.xdotoolName);
        keyboard_->queryAsyncKeyState(c.virtualKey);
        EXPECT_FALSE(keyboard_->queryAsyncKeyState(c.virtualKey));
        tapAndWait(c.xdotoolName);
        EXPECT_FALSE(keyboard_->isKeyDown(c.virtualKey)) << "released, so not held";
        EXPECT_FALSE(keyboard_->queryAsyncKeyState(kF10)) << "another key stays untouched";
        EXPECT_TRUE(keyboard_->queryAsyncKeyState(c.virtualKey));
        EXPECT_FALSE(keyboard_->queryAsyncKeyState(c.virtualKey));
    }
}

TEST_F(X11Keyboard, TapKeepsTheModifiersHeldAtThePress)
{
    // A whole Ctrl+Alt+F9 tap is over before the next poll: the press must
    // carry its modifiers, or a tapped hotkey would never fire.
    keyboard_->queryKeyPresses(kF9);
    tapAndWait("ctrl+alt+F9");
    tapAndWait("F9");
    const KeyPresses presses = keyboard_->queryKeyPresses(kF9);
    EXPECT_FALSE(presses.heldNow);
    EXPECT_EQ(presses.combinations, (1u << (kModCtrl | kModAlt)) | (1u << 0));
    EXPECT_EQ(keyboard_->queryKeyPresses(kF9).combinations, 0) << "the poll clears what it reported";
}

TEST_F(X11Keyboard, PressOfAWatchedKeyCallsTheWatchAtOnceAndLeavesTheLatch)
{
    std::atomic<int> calls{0};
    std::atomic<bool> onReaderThread{true};
    const auto testThread = std::this_thread::get_id();
    IKeyboardState::VirtualKeySet keys;
    keys.set(kF9);
    keyboard_->setPressWatch(keys, [&] {
        if (std::this_thread::get_id() == testThread)
            onReaderThread = false;
        ++calls;
    });
    keyboard_->queryAsyncKeyState(kF9);

    xdotool({"key", "F10"});  // not watched
    xdotool({"key", "ctrl+alt+F9"});
    ASSERT_TRUE(WaitFor([&] { return calls.load() >= 1; })) << "the watch was not called";
    EXPECT_EQ(calls.load(), 1) << "the unwatched key called it too";
    EXPECT_TRUE(onReaderThread.load());
    // The poll still finds the tap with its modifiers.
    EXPECT_EQ(keyboard_->queryKeyPresses(kF9).combinations, 1u << (kModCtrl | kModAlt));

    // A press that a query reads in first still reaches the watch.
    {
        HeldKey held("F9");
        keyboard_->isKeyDown(kF9);
        ASSERT_TRUE(WaitFor([&] { return calls.load() >= 2; }));
    }
    ASSERT_TRUE(WaitFor([&] { return !keyboard_->isKeyDown(kF9); }));

    // Ended: no call after the setter has returned.
    keyboard_->setPressWatch({}, {});
    const int before = calls.load();
    tapAndWait("F9");
    EXPECT_EQ(calls.load(), before);
}

TEST_F(X11Keyboard, LatchIsKeptPerVirtualKey)
{
    // Shift_L belongs to both Shift and LShift: querying one must not eat
    // the tap for the other.
    keyboard_->queryAsyncKeyState(vk::Shift);
    keyboard_->queryAsyncKeyState(vk::LShift);
    tapAndWait("Shift_L");
    EXPECT_TRUE(keyboard_->queryAsyncKeyState(vk::Shift));
    EXPECT_TRUE(keyboard_->queryAsyncKeyState(vk::LShift));
    EXPECT_FALSE(keyboard_->queryAsyncKeyState(vk::RShift));
}

TEST_F(X11Keyboard, HeldKeyIsSeenByEveryQueryWhileHeld)
{
    {
        HeldKey held("F9");
        ASSERT_TRUE(WaitFor([&] { return keyboard_->isKeyDown(kF9); }));
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(keyboard_->queryAsyncKeyState(kF9)) << "query " << i;
            QThread::msleep(40);
        }
    }
    ASSERT_TRUE(WaitFor([&] { return !keyboard_->isKeyDown(kF9); }));
    keyboard_->queryAsyncKeyState(kF9); // may still report the last press
    EXPECT_FALSE(keyboard_->queryAsyncKeyState(kF9));
}

TEST_F(X11Keyboard, HeldModifiersAreSeenWithTheirSide)
{
    struct ModifierCase {
        const char *xdotoolName;
        int generic, held, other;
    };
    // xdotool holds the left key too when asked for a right one, so the
    // other side is checked for left keys only (other = 0: not checked).
    const ModifierCase cases[] = {
        {"Control_L", vk::Control, vk::LControl, vk::RControl},
        {"Shift_L", vk::Shift, vk::LShift, vk::RShift},
        {"Alt_L", vk::Menu, vk::LMenu, vk::RMenu},
        {"Control_R", vk::Control, vk::RControl, 0},
        {"Shift_R", vk::Shift, vk::RShift, 0},
    };
    for (const ModifierCase &c : cases) {
        SCOPED_TRACE(c.xdotoolName);
        {
            HeldKey held(c.xdotoolName);
            ASSERT_TRUE(WaitFor([&] { return keyboard_->isKeyDown(c.generic); }));
            EXPECT_TRUE(keyboard_->isKeyDown(c.held));
            if (c.other) {
                EXPECT_FALSE(keyboard_->isKeyDown(c.other));
            }
            EXPECT_FALSE(keyboard_->isKeyDown(vk::Control == c.generic ? vk::Shift : vk::Control));
        }
        EXPECT_TRUE(WaitFor([&] { return !keyboard_->isKeyDown(c.generic); }));
    }
}

TEST_F(X11Keyboard, KeyHeldBeforeStartIsSeen)
{
    HeldKey held("F10");
    // Raw events say nothing about a key that was down already.
    ASSERT_TRUE(WaitFor([&] { return keyboard_->isKeyDown(kF10); }));
    auto fresh = createX11KeyboardState();
    EXPECT_TRUE(fresh->isKeyDown(kF10));
    EXPECT_TRUE(fresh->queryAsyncKeyState(kF10));
}

struct ConnectionDeleter {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

xcb_window_t rootOf(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

TEST_F(X11Keyboard, TapIsSeenWhileAnotherClientGrabsTheKeyboard)
{
    Connection grabber(xcb_connect(nullptr, nullptr));
    ASSERT_FALSE(xcb_connection_has_error(grabber.get()));
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> grab(
        xcb_grab_keyboard_reply(grabber.get(),
                                xcb_grab_keyboard(grabber.get(), 0, rootOf(grabber.get()),
                                                  XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC),
                                nullptr),
        &std::free);
    ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);

    keyboard_->queryAsyncKeyState(kF9);
    tapAndWait("F9");
    EXPECT_TRUE(keyboard_->queryAsyncKeyState(kF9));
    // The grab ends with the grabbing connection.
}

// Binds a keysym to a keycode that has none, and unbinds it at the end.
class SpareKeycode {
public:
    explicit SpareKeycode(std::uint32_t keysym) : conn_(xcb_connect(nullptr, nullptr))
    {
        const xcb_setup_t *setup = xcb_get_setup(conn_.get());
        const int count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
            xcb_get_keyboard_mapping_reply(
                conn_.get(), xcb_get_keyboard_mapping(conn_.get(), setup->min_keycode, count),
                nullptr),
            &std::free);
        if (!map)
            return;
        perCode_ = map->keysyms_per_keycode;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map.get());
        for (int i = count - 1; i >= 0 && !code_; --i) {
            bool empty = true;
            for (int j = 0; j < perCode_; ++j)
                empty = empty && syms[i * perCode_ + j] == XCB_NO_SYMBOL;
            if (empty)
                code_ = setup->min_keycode + i;
        }
        if (code_)
            bind(keysym);
    }
    ~SpareKeycode()
    {
        if (code_)
            bind(XCB_NO_SYMBOL);
    }
    bool valid() const { return code_ != 0; }

private:
    void bind(std::uint32_t keysym)
    {
        std::vector<xcb_keysym_t> syms(perCode_, XCB_NO_SYMBOL);
        syms[0] = keysym;
        syms[1] = keysym;
        xcb_change_keyboard_mapping(conn_.get(), 1, code_, perCode_, syms.data());
        std::free(xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr));
    }

    Connection conn_;
    xcb_keycode_t code_ = 0;
    int perCode_ = 0;
};

TEST_F(X11Keyboard, KeyboardMappingChangeIsFollowed)
{
    // F20 has no key on the test server until it is bound here.
    SpareKeycode spare(0xffd1); // XK_F20
    ASSERT_TRUE(spare.valid());
    keyboard_->queryAsyncKeyState(kF20);
    tapAndWait("F20");
    EXPECT_TRUE(keyboard_->queryAsyncKeyState(kF20));
}

// The keycodes of a keysym on this connection's keyboard map.
std::vector<xcb_keycode_t> keycodesOf(xcb_connection_t *c, xcb_keysym_t keysym)
{
    std::vector<xcb_keycode_t> codes;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    if (!symbols)
        return codes;
    xcb_keycode_t *found = xcb_key_symbols_get_keycode(symbols, keysym);
    for (const xcb_keycode_t *code = found; code && *code != XCB_NO_SYMBOL; ++code)
        codes.push_back(*code);
    std::free(found);
    xcb_key_symbols_free(symbols);
    return codes;
}

// Grabs of whole combinations: what another client holds stays its, the
// rest is this program's (the probe, another client, sees them taken) until
// they are released.
TEST_F(X11Keyboard, CombinationsAreGrabbedUnlessAnotherClientHoldsThem)
{
    constexpr int kCtrlAltF9 = 0xC000 | kF9, kCtrlAltF10 = 0xC000 | kF10;
    auto probe = createGrabProbe();
    ASSERT_FALSE(probe->heldByAnotherClient(kCtrlAltF9));
    ASSERT_FALSE(probe->heldByAnotherClient(kCtrlAltF10));

    // Another program holds Ctrl+Alt+F10 (without lock keys only).
    Connection other(xcb_connect(nullptr, nullptr));
    ASSERT_FALSE(xcb_connection_has_error(other.get()));
    const auto f10 = keycodesOf(other.get(), 0xffc7 /* F10 */);
    ASSERT_FALSE(f10.empty());
    for (const xcb_keycode_t code : f10)
        xcb_grab_key(other.get(), 1, rootOf(other.get()), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, code,
                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::free(xcb_get_input_focus_reply(other.get(), xcb_get_input_focus(other.get()), nullptr));

    EXPECT_EQ(keyboard_->grabCombinations({kCtrlAltF9, kCtrlAltF10}), std::vector<int>{kCtrlAltF9});
    EXPECT_TRUE(probe->heldByAnotherClient(kCtrlAltF9)) << "grabbed for this program";
    // None of the Caps Lock variants of the refused one is kept either.
    for (const xcb_keycode_t code : f10) {
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(other.get(), xcb_grab_key_checked(other.get(), 1, rootOf(other.get()),
                                                                XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK,
                                                                code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
            &std::free);
        EXPECT_EQ(error, nullptr) << "Ctrl+Alt+Caps Lock+F10 is still grabbed";
    }
    other.reset();

    // A grabbed combination is still seen by the latch.
    keyboard_->queryAsyncKeyState(kF9);
    tapAndWait("ctrl+alt+F9");
    EXPECT_TRUE(keyboard_->queryAsyncKeyState(kF9));

    EXPECT_TRUE(keyboard_->grabCombinations({}).empty());
    EXPECT_FALSE(probe->heldByAnotherClient(kCtrlAltF9)) << "released";
}

} // namespace
} // namespace pictorum
