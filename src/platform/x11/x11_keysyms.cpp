#include "platform/x11/x11_keysyms.h"
#include "platform/keytable.h"

namespace pictorum {

std::vector<std::uint32_t> keysymsOfVirtualKey(int virtualKey)
{
    const KeysymPair column = keysymColumnOf(virtualKey);
    if (column.first == 0)
        return {};
    if (column.second)
        return {column.first, column.second};
    return {column.first};
}

} // namespace pictorum
