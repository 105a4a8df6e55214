#pragma once
// Asynchronous key state for the hotkey poll. Keys are Windows virtual-key
// codes (the stored shortcut values use them); the implementation maps them
// through the one key table in platform/keytable.h.
#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

namespace pictorum {

// Shift, Ctrl and Alt held together, as a number 0-7.
enum ModifierBits : std::uint8_t { kModShift = 1, kModCtrl = 2, kModAlt = 4 };

// What one hotkey poll learns of a key.
struct KeyPresses {
    bool heldNow = false;
    // Bit n set: the key went down, since the previous poll, while exactly
    // the modifier combination n (ModifierBits) was held. A quick tap of
    // Ctrl+Alt+D is over before the next poll; this keeps its modifiers.
    std::uint8_t combinations = 0;
};

class IKeyboardState {
public:
    virtual ~IKeyboardState() = default;
    // True when the key is down now or was pressed since the previous
    // query of the same key (the query clears the "pressed since" latch).
    virtual bool queryAsyncKeyState(int virtualKey) = 0;
    // True when the key is held down at this moment (no latch involved).
    virtual bool isKeyDown(int virtualKey) = 0;
    // The modifier combination held at this moment.
    std::uint8_t modifiersHeldNow();
    // Polls the key and clears its latch. Implementations that see key
    // presses as they happen report the modifiers of each press; this
    // default knows only the modifiers held at the poll.
    virtual KeyPresses queryKeyPresses(int virtualKey);

    using VirtualKeySet = std::bitset<256>;
    // Which keys wake the trigger loop, and what is called when one of them
    // goes down: on a thread of the implementation, outside every lock, so
    // the hook must be cheap and thread-safe. An empty hook ends the watch;
    // once the setter has returned, the old hook is no longer running or
    // called. The latch and the queries are not touched: the watch only
    // says "now". Implementations that cannot see presses as they happen
    // ignore it, and the poll alone finds the press.
    virtual void setPressWatch(const VirtualKeySet &keys, std::function<void()> pressed)
    {
        (void)keys;
        (void)pressed;
    }
    // Makes the combinations (shortcut values) this program's alone: a
    // grabbed combination no longer reaches the focused program, whatever
    // lock keys (Num Lock, Caps Lock) are on. A combination another client
    // holds is left to it; the latch and the watch see the keys either way.
    // Replaces the grabs made before; an empty list releases them all.
    // Returns the values grabbed; implementations that cannot grab grab none.
    virtual std::vector<int> grabCombinations(const std::vector<int> &shortcuts)
    {
        (void)shortcuts;
        return {};
    }
};

} // namespace pictorum
