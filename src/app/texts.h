#pragma once
// The 42 interface text constants in the current language.
#include <QString>

namespace pictorum {

// The text of key in the current language. Throws std::out_of_range for a
// key that is not in the table.
QString TextConstant(const char *key);

} // namespace pictorum
