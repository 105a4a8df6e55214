#pragma once
// Where the program's files are. A program whose executable lies in the
// install prefix's bin/ is installed: its settings are the user's
// ($XDG_CONFIG_HOME/pictorum/pictorum.ini), its language files come from
// <prefix>/share/pictorum/ and $XDG_DATA_HOME/pictorum/, and the package
// manager updates it. Anywhere else it is portable: everything beside the
// executable.
#include <QString>
#include <QStringList>

namespace pictorum {

struct InstallLayout {
    bool installed = false;
    // The executable's folder, ending in "/".
    QString programFolder;
    QString settingsFile;
    // Searched for *.lng in this order.
    QStringList languageFolders;
    // Where the web engine module is looked for first.
    QString moduleFolder;
    // The default of Main/TempFolder, ending in "/": the program folder of a
    // portable copy; $XDG_PICTURES_DIR/Pictorum/ of an installed one, which
    // is made when the first snapshot goes there.
    QString snapshotFolder;
};

// prefix: the configured install prefix. The executable counts as installed
// when its folder is <prefix>/bin, also below a staging folder (DESTDIR):
// the prefix's files are then found relative to the executable.
InstallLayout InstallLayoutOf(const QString &executable, const QString &prefix);
// The same with the prefix the build was configured for.
InstallLayout InstallLayoutOf(const QString &executable);

// The user's pictures folder, ending in "/": $XDG_PICTURES_DIR when it is
// absolute, else its line in $XDG_CONFIG_HOME/user-dirs.dirs (as
// xdg-user-dirs writes it), else ~/Pictures/.
QString UserPicturesFolder();

} // namespace pictorum
