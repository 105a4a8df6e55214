#include "platform/keyboard.h"

#include "platform/keytable.h"

namespace pictorum {

std::uint8_t IKeyboardState::modifiersHeldNow()
{
    std::uint8_t held = 0;
    if (isKeyDown(vk::Shift))
        held |= kModShift;
    if (isKeyDown(vk::Control))
        held |= kModCtrl;
    if (isKeyDown(vk::Menu))
        held |= kModAlt;
    return held;
}

KeyPresses IKeyboardState::queryKeyPresses(int virtualKey)
{
    KeyPresses presses;
    presses.heldNow = isKeyDown(virtualKey);
    if (queryAsyncKeyState(virtualKey) && !presses.heldNow)
        presses.combinations = std::uint8_t(1u << modifiersHeldNow());
    return presses;
}

} // namespace pictorum
