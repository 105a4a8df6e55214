#pragma once
// The program's version, the version rule of the update check and the
// program folder.
#include <QByteArray>
#include <QString>

namespace pictorum {

// Four dotted decimal numbers, as set in the build ("1.0.0.0"), read from
// the build's version mark.
QString ProgramVersion();

// The version mark: the prefix, the version text and NULs up to a fixed
// size, kept in the executable as it is so that the signing tool can read
// a build's version from the file itself.
inline constexpr char kVersionMarkPrefix[] = "PICTORUM-BUILD-VERSION=";
inline constexpr int kVersionMarkBytes = 48;
// The mark for version as it lies in a build (for tools and tests that make
// builds of another version).
QByteArray VersionMark(const QString &version);
// True when v names a newer version than ownVersion, compared number by
// number from the left; missing numbers count as 0 (1.2 equals 1.2.0.0).
// Either text unreadable (empty, not digits and dots, a blank after it) ->
// false.
bool IsNewerVersion(const QString &v, const QString &ownVersion = ProgramVersion());
// The folder of an executable path, ending in "/".
QString ProgramFolderOf(const QString &executablePath);

} // namespace pictorum
