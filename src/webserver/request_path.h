#pragma once
// What the router sees of a request target: the document path, and the
// window handle that may follow "/anywindow".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pictorum {

// The target's path: everything from the first "?" removed, then each "%"
// followed by two hexadecimal digits decoded to its byte. Other "%" stay.
std::string DocumentPath(std::string_view target);
// ASCII letters in lower case; other bytes unchanged.
std::string LowerAscii(std::string_view text);
// Spaces and control characters stripped from both ends, then an optional
// sign and decimal digits, or hexadecimal digits after "$", "x" or "0x".
// nullopt for anything else, an empty rest or a value outside 32 bits signed.
std::optional<std::int32_t> ParseWindowHandle(std::string_view text);

} // namespace pictorum
