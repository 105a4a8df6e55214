#pragma once
// Asynchronous key state for the hotkey poll. Keys are Windows virtual-key
// codes (the stored shortcut values use them); the implementation maps them
// through the one key table in platform/keytable.h.
namespace pictorum {

class IKeyboardState {
public:
    virtual ~IKeyboardState() = default;
    // True when the key is down now or was pressed since the previous
    // query of the same key (the query clears the "pressed since" latch).
    virtual bool queryAsyncKeyState(int virtualKey) = 0;
    // True when the key is held down at this moment (no latch involved).
    virtual bool isKeyDown(int virtualKey) = 0;
};

} // namespace pictorum
