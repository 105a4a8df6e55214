#include "core/install_layout.h"
#include "build_config.h"
#include "core/program_info.h"

#include <QDir>

namespace pictorum {

namespace {

QString withSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// $XDG_<name>_HOME, or ~/<fallback> when it is unset or not absolute.
QString xdgHome(const char *variable, const char *fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return withSlash(value);
    return withSlash(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback));
}

} // namespace

InstallLayout InstallLayoutOf(const QString &executable, const QString &prefix)
{
    InstallLayout layout;
    layout.programFolder = ProgramFolderOf(executable);
    const QString binFolder = withSlash(QDir::cleanPath(prefix) + QStringLiteral("/bin"));
    const QString folder = withSlash(QDir::cleanPath(layout.programFolder));
    layout.installed = !prefix.isEmpty() && folder.endsWith(binFolder);
    if (!layout.installed) {
        layout.settingsFile = executable + QStringLiteral(".ini");
        layout.languageFolders = {layout.programFolder};
        layout.moduleFolder = layout.programFolder;
        layout.historyFile = layout.programFolder + QStringLiteral("history.sqlite");
        layout.knownHostsFile = layout.programFolder + QStringLiteral("known_hosts");
        layout.uploadersFolder = layout.programFolder + QStringLiteral("uploaders/");
        return layout;
    }
    // The prefix's own folder as seen from the executable (a staged install
    // runs from below its DESTDIR).
    const QString root = withSlash(QDir::cleanPath(folder + QStringLiteral("..")));
    layout.settingsFile = xdgHome("XDG_CONFIG_HOME", ".config") + QStringLiteral("pictorum/pictorum.ini");
    layout.languageFolders = {root + QStringLiteral("share/pictorum/"),
                              xdgHome("XDG_DATA_HOME", ".local/share") + QStringLiteral("pictorum/")};
    layout.moduleFolder = root + QStringLiteral("lib/pictorum/");
    layout.historyFile = xdgHome("XDG_DATA_HOME", ".local/share") + QStringLiteral("pictorum/history.sqlite");
    layout.knownHostsFile = xdgHome("XDG_DATA_HOME", ".local/share") + QStringLiteral("pictorum/known_hosts");
    layout.uploadersFolder = xdgHome("XDG_CONFIG_HOME", ".config") + QStringLiteral("pictorum/uploaders/");
    return layout;
}

InstallLayout InstallLayoutOf(const QString &executable)
{
    return InstallLayoutOf(executable, QStringLiteral(PICTORUM_INSTALL_PREFIX));
}

} // namespace pictorum
