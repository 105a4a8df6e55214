#pragma once
// HTTP Basic credentials as the web server checks them.
#include <QString>
#include <optional>
#include <string_view>

namespace pictorum {

// The password of an "Authorization: Basic <base64 user:password>" value;
// nullopt when the value is not of that form.
std::optional<QString> BasicAuthPassword(std::string_view authorization);
// Compares in time that does not depend on where the texts differ.
bool SamePassword(const QString &a, const QString &b);

} // namespace pictorum
