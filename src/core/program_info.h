#pragma once
// The program's version, the version rule of the update check and the
// program folder.
#include <QString>

namespace pictorum {

// Four dotted decimal numbers, as set in the build ("1.0.0.0").
QString ProgramVersion();
// True when v names a newer version than ownVersion: dots removed, both read
// as whole decimal integers, ownVersion's number smaller. Unreadable -> false.
bool IsNewerVersion(const QString &v, const QString &ownVersion = ProgramVersion());
// The folder of an executable path, ending in "/".
QString ProgramFolderOf(const QString &executablePath);

} // namespace pictorum
