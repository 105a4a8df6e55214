#pragma once
// The update server's version document and the addresses of the check.
#include <QString>
#include <optional>

namespace pictorum {

// The path of the check request below the update server's base address.
inline constexpr char kVersionPath[] = "/downloads/pictorum/version.php";

struct UpdateOffer {
    QString version;     // field 1 as sent, blanks and all
    QString downloadUrl; // field 2 without surrounding blanks and line breaks
};

// A reply of exactly two fields separated by ";" (so "v;URL;" with its
// third, empty field is not one); anything else is no offer.
std::optional<UpdateOffer> ParseVersionReply(const QString &reply);

// The check address below base (trailing "/" dropped); empty when base is.
QString VersionCheckUrl(const QString &base);

// True for an absolute http or https address with a host: the only kinds
// a download may use.
bool IsDownloadableUrl(const QString &url);

// The update copy beside the running executable: its full path + ".upd.exe".
QString UpdateFilePath(const QString &executable);

} // namespace pictorum
