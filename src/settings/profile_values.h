#pragma once
// How stored text becomes a typed value.
#include <QString>
#include <QStringView>
#include <optional>

namespace pictorum {

// The longest string a read returns, in characters.
inline constexpr qsizetype kMaxStringLength = 2047;

// Leading spaces, an optional sign, then decimal digits or hexadecimal
// digits after "$", "x" or "0x" (either case). nullopt unless the whole text
// is such a number within the signed 32-bit range.
std::optional<int> parseProfileInteger(QStringView text);

// Cuts `text` to kMaxStringLength characters (code points, so a character
// outside the BMP is never split).
QString cutToMaxLength(const QString &text);

} // namespace pictorum
