#pragma once
// The program's version, the version rule of the update check and the
// program folder.
#include <QString>

namespace pictorum {

// Four dotted decimal numbers, as set in the build ("1.0.0.0").
QString ProgramVersion();
// True when v names a newer version than ownVersion, compared number by
// number from the left; missing numbers count as 0 (1.2 equals 1.2.0.0).
// Either text unreadable (empty, not digits and dots, a blank after it) ->
// false.
bool IsNewerVersion(const QString &v, const QString &ownVersion = ProgramVersion());
// The folder of an executable path, ending in "/".
QString ProgramFolderOf(const QString &executablePath);

} // namespace pictorum
