#include "platform/x11/x11_keyboard.h"

#include "core/file_io.h"
#include "platform/keytable.h"
#include "platform/x11/x11_keysyms.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace pictorum {
namespace {

struct ConnectionDeleter {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t *s) const { xcb_key_symbols_free(s); }
};
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class EventFd {
public:
    EventFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (!fd_.isOpen())
            throw std::runtime_error("keyboard: eventfd failed");
    }
    int fd() const { return fd_.get(); }
    void signal() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(fd_.get(), &one, sizeof one);
    }
    void drain() const
    {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(fd_.get(), &count, sizeof count);
    }

private:
    FileDescriptor fd_;
};

using KeycodeSet = std::bitset<256>;
using VirtualKeySet = IKeyboardState::VirtualKeySet;

class X11KeyboardState final : public IKeyboardState {
public:
    X11KeyboardState()
    {
        int screenNumber = 0;
        conn_.reset(xcb_connect(nullptr, &screenNumber));
        if (xcb_connection_has_error(conn_.get()))
            throw std::runtime_error("keyboard: cannot connect to the X display");
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_.get()));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem)
            throw std::runtime_error("keyboard: no such X screen");
        root_ = it.data->root;

        symbols_.reset(xcb_key_symbols_alloc(conn_.get()));
        if (!symbols_)
            throw std::runtime_error("keyboard: cannot read the keyboard mapping");
        rebuildKeycodeMaps();
        selectRawKeyEvents();
        // Raw events say nothing about keys that are down already.
        const KeycodeSet held = heldKeycodes();
        drainQueuedEvents();
        heldByEvents_ = held;
        reader_ = std::thread([this] { readEvents(); });
    }

    ~X11KeyboardState() override
    {
        stopping_ = true;
        wake_.signal();
        reader_.join();
    }

    bool queryAsyncKeyState(int virtualKey) override { return keyState(virtualKey, true); }
    bool isKeyDown(int virtualKey) override { return keyState(virtualKey, false); }

    KeyPresses queryKeyPresses(int virtualKey) override
    {
        KeyPresses presses;
        if (virtualKey <= 0 || virtualKey > 255)
            return presses;
        presses.heldNow = keyState(virtualKey, false);
        std::lock_guard lock(mutex_);
        drainQueuedEvents();
        presses.combinations = pressCombinations_[virtualKey];
        pressCombinations_[virtualKey] = 0;
        latched_.reset(virtualKey);
        return presses;
    }

    std::vector<int> grabCombinations(const std::vector<int> &shortcuts) override
    {
        std::lock_guard lock(mutex_);
        for (const Grab &grab : grabs_)
            xcb_ungrab_key(conn_.get(), grab.keycode, root_, grab.modifiers);
        grabs_.clear();
        std::vector<int> grabbed;
        if (!shortcuts.empty()) {
            const ModifierMasks masks = modifierMasks();
            for (const int shortcut : shortcuts)
                if (grabCombination(shortcut, masks))
                    grabbed.push_back(shortcut);
        }
        // A round trip: when this returns the server has let go of the old
        // grabs, so another client (the grab probe) finds them free.
        Reply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr));
        return grabbed;
    }

    void setPressWatch(const VirtualKeySet &keys, std::function<void()> pressed) override
    {
        {
            std::lock_guard lock(mutex_);
            watchedKeys_ = pressed ? keys : VirtualKeySet();
        }
        std::lock_guard hookLock(hookMutex_);
        pressed_ = std::move(pressed);
    }

private:
    bool keyState(int virtualKey, bool useLatch)
    {
        if (virtualKey <= 0 || virtualKey > 255)
            return false;
        std::unique_lock lock(mutex_);
        drainQueuedEvents();
        bool down = false;
        // The events tell which keys may be down; only then ask the server,
        // so an idle poll costs no round trip.
        if (!trackingHeldKeys_ || (heldByEvents_ & keycodesOfVirtualKey_[virtualKey]).any()) {
            lock.unlock();
            const KeycodeSet held = heldKeycodes();
            lock.lock();
            // Events read in with the reply happened before it: take them
            // first, then the server's key map is the truth.
            drainQueuedEvents();
            heldByEvents_ = held;
            down = (held & keycodesOfVirtualKey_[virtualKey]).any();
        }
        if (useLatch) {
            down = down || latched_.test(virtualKey);
            latched_.reset(virtualKey);
        }
        return down;
    }

    struct Grab {
        xcb_keycode_t keycode;
        std::uint16_t modifiers;
    };
    struct ModifierMasks {
        std::uint16_t alt = XCB_MOD_MASK_1;
        std::uint16_t numLock = 0;
    };

    // The modifier bits Alt and Num Lock sit on in the server's modifier
    // map (Mod1 and Mod2 on most keyboards, but not all).
    ModifierMasks modifierMasks()
    {
        ModifierMasks masks;
        Reply<xcb_get_modifier_mapping_reply_t> map(
            xcb_get_modifier_mapping_reply(conn_.get(), xcb_get_modifier_mapping(conn_.get()), nullptr));
        if (!map)
            return masks;
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map.get());
        const int perModifier = map->keycodes_per_modifier;
        const auto maskOf = [&](std::initializer_list<std::uint32_t> keysyms) -> std::uint16_t {
            for (const std::uint32_t keysym : keysyms) {
                Reply<xcb_keycode_t> wanted(xcb_key_symbols_get_keycode(symbols_.get(), keysym));
                for (const xcb_keycode_t *w = wanted.get(); w && *w != XCB_NO_SYMBOL; ++w)
                    for (int modifier = 0; modifier < 8; ++modifier)
                        for (int i = 0; i < perModifier; ++i)
                            if (codes[modifier * perModifier + i] == *w)
                                return std::uint16_t(1u << modifier);
            }
            return 0;
        };
        if (const std::uint16_t alt = maskOf({0xffe9 /* Alt_L */, 0xffea /* Alt_R */}))
            masks.alt = alt;
        masks.numLock = maskOf({0xff7f /* Num_Lock */});
        return masks;
    }

    // Mutex held. Grabs every keycode of the key with the combination's
    // modifiers and each lock variant; when any of them is taken by another
    // client, none is kept.
    bool grabCombination(int shortcut, const ModifierMasks &masks)
    {
        const ShortcutParts parts = splitShortcut(shortcut);
        if (parts.virtualKey <= 0 || parts.virtualKey > 255)
            return false;
        std::uint16_t modifiers = 0;
        if (parts.shift)
            modifiers |= XCB_MOD_MASK_SHIFT;
        if (parts.ctrl)
            modifiers |= XCB_MOD_MASK_CONTROL;
        if (parts.alt)
            modifiers |= masks.alt;
        std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
        if (masks.numLock)
            variants.insert(variants.end(), {masks.numLock, std::uint16_t(masks.numLock | XCB_MOD_MASK_LOCK)});
        std::vector<std::pair<Grab, xcb_void_cookie_t>> asked;
        const KeycodeSet &codes = keycodesOfVirtualKey_[parts.virtualKey];
        for (int code = 0; code < 256; ++code) {
            if (!codes.test(code))
                continue;
            for (const std::uint16_t lock : variants) {
                const Grab grab{xcb_keycode_t(code), std::uint16_t(modifiers | lock)};
                asked.emplace_back(grab, xcb_grab_key_checked(conn_.get(), 1, root_, grab.modifiers, grab.keycode,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        }
        bool refused = asked.empty();
        std::vector<Grab> made;
        for (const auto &[grab, cookie] : asked) {
            Reply<xcb_generic_error_t> error(xcb_request_check(conn_.get(), cookie));
            if (error)
                refused = true;
            else
                made.push_back(grab);
        }
        if (refused) {
            for (const Grab &grab : made)
                xcb_ungrab_key(conn_.get(), grab.keycode, root_, grab.modifiers);
            return false;
        }
        grabs_.insert(grabs_.end(), made.begin(), made.end());
        return true;
    }

    KeycodeSet heldKeycodes()
    {
        KeycodeSet held;
        Reply<xcb_query_keymap_reply_t> reply(
            xcb_query_keymap_reply(conn_.get(), xcb_query_keymap(conn_.get()), nullptr));
        if (!reply)
            return held;
        for (int code = 0; code < 256; ++code)
            if (reply->keys[code / 8] & (1u << (code % 8)))
                held.set(code);
        return held;
    }

    void selectRawKeyEvents()
    {
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn_.get(), &xcb_input_id);
        if (!ext || !ext->present)
            return;
        Reply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
            conn_.get(), xcb_input_xi_query_version(conn_.get(), 2, 2), nullptr));
        if (!version || version->major_version < 2)
            return;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
               XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
        Reply<xcb_generic_error_t> error(xcb_request_check(
            conn_.get(), xcb_input_xi_select_events_checked(conn_.get(), root_, 1, &mask.head)));
        if (error)
            return;
        xinputOpcode_ = ext->major_opcode;
        // Before 2.1 raw events stop while another client grabs the keyboard.
        trackingHeldKeys_ = version->major_version > 2 || version->minor_version >= 1;
    }

    // Reader thread: sleeps until the connection or the wake signal (stop,
    // or a watched press that a query took in) is readable.
    void readEvents()
    {
        pollfd fds[2] = {{xcb_get_file_descriptor(conn_.get()), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        while (!stopping_) {
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (stopping_)
                return;
            if (fds[1].revents & POLLIN)
                wake_.drain();
            bool pressed = false;
            {
                std::lock_guard lock(mutex_);
                if (xcb_connection_has_error(conn_.get()))
                    return;
                while (xcb_generic_event_t *event = xcb_poll_for_event(conn_.get()))
                    handleEvent(Reply<xcb_generic_event_t>(event));
                pressed = std::exchange(watchedPressSeen_, false);
            }
            if (pressed) {
                std::lock_guard hookLock(hookMutex_);
                if (pressed_)
                    pressed_();
            }
        }
    }

    // Mutex held. Events that a query reads in with its reply are handled
    // on the query's thread; the reader thread then calls the hook.
    void drainQueuedEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(conn_.get()))
            handleEvent(Reply<xcb_generic_event_t>(event));
        if (watchedPressSeen_ && std::this_thread::get_id() != reader_.get_id())
            wake_.signal();
    }

    // Mutex held.
    void handleEvent(Reply<xcb_generic_event_t> event)
    {
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_GE_GENERIC && xinputOpcode_) {
            auto *ge = reinterpret_cast<xcb_ge_generic_event_t *>(event.get());
            if (ge->extension != xinputOpcode_)
                return;
            auto *key = reinterpret_cast<xcb_input_raw_key_press_event_t *>(event.get());
            if (key->detail >= 256)
                return;
            if (ge->event_type == XCB_INPUT_RAW_KEY_PRESS) {
                // The modifiers are taken before this key itself counts as held.
                const std::uint8_t bit = std::uint8_t(1u << modifiersByEvents());
                const VirtualKeySet &keys = virtualKeysOfKeycode_[key->detail];
                for (int virtualKey = 1; virtualKey < 256; ++virtualKey)
                    if (keys.test(virtualKey))
                        pressCombinations_[virtualKey] |= bit;
                heldByEvents_.set(key->detail);
                latched_ |= keys;
                if ((keys & watchedKeys_).any())
                    watchedPressSeen_ = true;
            } else if (ge->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
                heldByEvents_.reset(key->detail);
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            auto *mapping = reinterpret_cast<xcb_mapping_notify_event_t *>(event.get());
            if (xcb_refresh_keyboard_mapping(symbols_.get(), mapping))
                rebuildKeycodeMaps();
        }
    }

    // Mutex held.
    std::uint8_t modifiersByEvents() const
    {
        std::uint8_t held = 0;
        if ((heldByEvents_ & keycodesOfVirtualKey_[vk::Shift]).any())
            held |= kModShift;
        if ((heldByEvents_ & keycodesOfVirtualKey_[vk::Control]).any())
            held |= kModCtrl;
        if ((heldByEvents_ & keycodesOfVirtualKey_[vk::Menu]).any())
            held |= kModAlt;
        return held;
    }

    // Mutex held (or not yet shared).
    void rebuildKeycodeMaps()
    {
        for (auto &set : keycodesOfVirtualKey_)
            set.reset();
        for (auto &set : virtualKeysOfKeycode_)
            set.reset();
        for (int virtualKey = 1; virtualKey < 256; ++virtualKey) {
            for (std::uint32_t keysym : keysymsOfVirtualKey(virtualKey)) {
                Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols_.get(), keysym));
                for (const xcb_keycode_t *code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
                    keycodesOfVirtualKey_[virtualKey].set(*code);
                    virtualKeysOfKeycode_[*code].set(virtualKey);
                }
            }
        }
    }

    // conn_ first: it must outlive everything that uses it.
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> conn_;
    xcb_window_t root_ = 0;
    std::uint8_t xinputOpcode_ = 0; // 0: no raw events
    bool trackingHeldKeys_ = false;  // raw events reliable enough to skip idle round trips

    std::mutex mutex_;
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols_;
    std::array<KeycodeSet, 256> keycodesOfVirtualKey_;
    std::array<VirtualKeySet, 256> virtualKeysOfKeycode_;
    VirtualKeySet latched_;
    std::array<std::uint8_t, 256> pressCombinations_{};  // see KeyPresses
    KeycodeSet heldByEvents_; // down as far as the events tell
    VirtualKeySet watchedKeys_;
    bool watchedPressSeen_ = false;
    std::vector<Grab> grabs_;

    // Held while the hook runs, so a setter that has returned knows that
    // the old hook is over.
    std::mutex hookMutex_;
    std::function<void()> pressed_;

    EventFd wake_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

} // namespace

std::unique_ptr<IKeyboardState> createX11KeyboardState()
{
    return std::make_unique<X11KeyboardState>();
}

} // namespace pictorum
