#pragma once
// The interface text constants in the current language. Callers look a
// text up at the moment they show it, so a language change reaches the next
// message by itself. Safe to call from any thread.
#include <QString>
#include <vector>

namespace pictorum {

// The text of key in the current language. Throws std::out_of_range for a
// key that is not in the table.
QString TextConstant(const char *key);

// The built-in (Russian) text of key. Throws std::out_of_range likewise.
QString BuiltInTextConstant(const char *key);

// Every key of the table, in table order.
std::vector<const char *> TextConstantKeys();

// Replaces the current text of key; false (and nothing changes) for a key
// that is not in the table. Used when a language is made current.
bool SetTextConstant(const char *key, const QString &text);

// Puts every built-in text back.
void RestoreBuiltInTextConstants();

} // namespace pictorum
