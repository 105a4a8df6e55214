#include "core/install_layout.h"
#include "build_config.h"
#include "core/program_info.h"

#include <QDir>
#include <QFile>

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

// The value of a line NAME="..." of user-dirs.dirs: "$HOME/..." or an
// absolute path, backslash escaping the next character; empty otherwise.
QString userDirsValue(const QByteArray &line, const QByteArray &name)
{
    const QByteArray trimmed = line.trimmed();
    if (!trimmed.startsWith(name + "=\""))
        return {};
    QString value;
    bool closed = false;
    const QString text = QString::fromUtf8(trimmed.mid(name.size() + 2));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            value += text.at(++i);
        } else if (c == QLatin1Char('"')) {
            closed = true;
            break;
        } else {
            value += c;
        }
    }
    if (!closed)
        return {};
    if (value == QLatin1String("$HOME") || value.startsWith(QLatin1String("$HOME/")))
        value = QDir::homePath() + value.mid(5);
    return QDir::isAbsolutePath(value) ? value : QString();
}

} // namespace

QString UserPicturesFolder()
{
    const QString variable = qEnvironmentVariable("XDG_PICTURES_DIR");
    if (!variable.isEmpty() && QDir::isAbsolutePath(variable))
        return withSlash(QDir::cleanPath(variable));
    QFile dirs(xdgHome("XDG_CONFIG_HOME", ".config") + QStringLiteral("user-dirs.dirs"));
    if (dirs.open(QIODevice::ReadOnly)) {
        QString found;
        // The last line wins, as when the shell reads the file.
        while (!dirs.atEnd())
            if (const QString value = userDirsValue(dirs.readLine(), "XDG_PICTURES_DIR"); !value.isEmpty())
                found = value;
        if (!found.isEmpty())
            return withSlash(QDir::cleanPath(found));
    }
    return withSlash(QDir::homePath() + QStringLiteral("/Pictures"));
}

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
        layout.snapshotFolder = layout.programFolder;
        return layout;
    }
    // The prefix's own folder as seen from the executable (a staged install
    // runs from below its DESTDIR).
    const QString root = withSlash(QDir::cleanPath(folder + QStringLiteral("..")));
    layout.settingsFile = xdgHome("XDG_CONFIG_HOME", ".config") + QStringLiteral("pictorum/pictorum.ini");
    layout.languageFolders = {root + QStringLiteral("share/pictorum/"),
                              xdgHome("XDG_DATA_HOME", ".local/share") + QStringLiteral("pictorum/")};
    layout.moduleFolder = root + QStringLiteral("lib/pictorum/");
    layout.snapshotFolder = UserPicturesFolder() + QStringLiteral("Pictorum/");
    return layout;
}

InstallLayout InstallLayoutOf(const QString &executable)
{
    return InstallLayoutOf(executable, QStringLiteral(PICTORUM_INSTALL_PREFIX));
}

} // namespace pictorum
