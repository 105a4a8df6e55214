#pragma once
// Virtual keys as X keysyms, through the one key table.
#include <cstdint>
#include <vector>

namespace pictorum {

// X keysyms of a virtual key; a generic modifier (Shift, Control, Menu)
// gives both the left and the right keysym. Empty for an unknown key.
std::vector<std::uint32_t> keysymsOfVirtualKey(int virtualKey);

} // namespace pictorum
