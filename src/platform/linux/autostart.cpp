// Autostart through an XDG autostart entry of the user's session.
#include "platform/platform.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace pictorum {

namespace {

QString EntryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QFileInfo(config).isRelative())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/PICTORUM.desktop");
}

// Exec quoting of desktop entries: the argument in double quotes with ",
// `, $ and \ escaped; then the value escaping of the file (\ doubled) and %
// doubled for the field-code parser.
QString ExecArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

class XdgAutostart : public IAutostart {
public:
    void enable(const QString &executable) override
    {
        const QString path = EntryPath();
        if (QFileInfo::exists(path))
            return;
        QDir().mkpath(QFileInfo(path).path());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        const QString entry = QStringLiteral("[Desktop Entry]\n"
                                             "Type=Application\n"
                                             "Name=Pictorum\n"
                                             "Exec=%1 -h\n"
                                             "Terminal=false\n")
                                  .arg(ExecArgument(executable));
        file.write(entry.toUtf8());
        file.commit();
    }

    void disable() override { QFile::remove(EntryPath()); }

    bool exists() const override { return QFileInfo::exists(EntryPath()); }
};

} // namespace

std::unique_ptr<IAutostart> createAutostart()
{
    return std::make_unique<XdgAutostart>();
}

} // namespace pictorum
