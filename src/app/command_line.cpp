#include "app/command_line.h"
#include <QFileInfo>

namespace pictorum {

QString SnapshotFolderValue(const QString &value)
{
    if (!value.isEmpty() && !value.endsWith(u'/') && QFileInfo(value).isDir())
        return value + u'/';
    return value;
}

MainCommandLine ParseMainCommandLine(const QStringList &arguments)
{
    MainCommandLine result;
    const qsizetype count = arguments.size() - 1;  // without argument 0
    // Past the end an argument reads as empty, like a missing parameter.
    auto argument = [&](qsizetype p) { return p <= count ? arguments.at(p) : QString(); };
    qsizetype p = 0;
    while (p < count) {
        ++p;
        if (argument(p) == QLatin1String("-p")) {
            ++p;
            result.tempFolder = SnapshotFolderValue(argument(p));
        }
        if (argument(p) == QLatin1String("-h"))
            result.startHidden = true;
    }
    return result;
}

namespace {

CommandLine Fault(const QString &error)
{
    CommandLine result;
    result.action = CommandLine::Action::Usage;
    result.error = error;
    return result;
}

QString NamesText()
{
    return requestNames().join(QStringLiteral(", "));
}

} // namespace

CommandLine ParseCommandLine(const QStringList &arguments)
{
    CommandLine result;
    bool grab = false, wait = false, mainSwitch = false;
    qsizetype p = 1;
    const QString first = arguments.value(1);
    if ((first == QLatin1String("/updatestart") || first == QLatin1String("/updateclean"))
        && !arguments.value(2).trimmed().isEmpty())
        p = 3;
    for (; p < arguments.size(); ++p) {
        const QString &argument = arguments.at(p);
        if (argument == QLatin1String("--help")) {
            result.action = CommandLine::Action::Help;
            return result;
        }
        if (argument == QLatin1String("--version")) {
            result.action = CommandLine::Action::Version;
            return result;
        }
        if (argument == QLatin1String("-h")) {
            mainSwitch = true;
        } else if (argument == QLatin1String("-p")) {
            mainSwitch = true;
            ++p; // its folder, whatever it looks like; none at the end
        } else if (argument == QLatin1String("--grab")) {
            if (grab)
                return Fault(QStringLiteral("--grab may be given once"));
            if (p + 1 >= arguments.size())
                return Fault(QStringLiteral("--grab needs one of: %1").arg(NamesText()));
            const QString name = arguments.at(++p);
            const std::optional<RequestedTrigger> trigger = requestNamed(name);
            if (!trigger)
                return Fault(QStringLiteral("--grab needs one of: %1 (not \"%2\")").arg(NamesText(), name));
            grab = true;
            result.grab.trigger = *trigger;
        } else if (argument == QLatin1String("--wait")) {
            wait = true;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            return Fault(QStringLiteral("unknown switch \"%1\"").arg(argument));
        }
    }
    if (wait && !grab)
        return Fault(QStringLiteral("--wait goes with --grab"));
    if (grab && mainSwitch)
        return Fault(QStringLiteral("--grab goes without -h and -p"));
    if (grab) {
        result.action = CommandLine::Action::Grab;
        result.grab.wait = wait;
    }
    return result;
}

QString UsageLine()
{
    return QStringLiteral("usage: pictorum [-h] [-p FOLDER] | --grab NAME [--wait] | --help | --version");
}

QString HelpText()
{
    return QStringLiteral(
               "Usage: pictorum [-h] [-p FOLDER]\n"
               "       pictorum --grab NAME [--wait]\n"
               "       pictorum --help | --version\n"
               "\n"
               "Pictorum lives in the tray: its key combinations grab the desktop, a window, a\n"
               "range, the clipboard image or a video frame; each snapshot is stored as the next\n"
               "numbered JPEG of the snapshot folder and published.\n"
               "\n"
               "  -h            start hidden in the tray\n"
               "  -p FOLDER     store FOLDER as the snapshot folder, then start\n"
               "  --grab NAME   have the running copy take a snapshot, as its key would;\n"
               "                NAME is one of: %1\n"
               "  --wait        with --grab: wait until the snapshot is stored and published,\n"
               "                print its file and its links, one a line\n"
               "  --help        print this text\n"
               "  --version     print the version\n"
               "\n"
               "Exit status: 0 done, 1 the update hand-over failed, 2 a wrong command line,\n"
               "3 no running copy took the request, 4 the grab gave no picture, 5 the snapshot\n"
               "could not be stored, 6 an upload failed, 7 another copy runs. See pictorum(1).\n")
        .arg(NamesText());
}

QByteArray GrabCommandLine(const GrabCommand &command)
{
    return "grab " + requestName(command.trigger).toLatin1() + (command.wait ? " wait\n" : "\n");
}

std::optional<GrabCommand> ParseGrabCommand(const QByteArray &line)
{
    if (!line.startsWith("grab ") || !line.endsWith('\n'))
        return std::nullopt;
    QByteArrayView rest = QByteArrayView(line).sliced(5, line.size() - 6);
    GrabCommand command;
    if (rest.endsWith(" wait")) {
        command.wait = true;
        rest.chop(5);
    }
    // Only names of the table: a name is plain lowercase letters.
    for (char c : rest)
        if (c < 'a' || c > 'z')
            return std::nullopt;
    const std::optional<RequestedTrigger> trigger = requestNamed(QString::fromLatin1(rest));
    if (!trigger)
        return std::nullopt;
    command.trigger = *trigger;
    return command;
}

} // namespace pictorum
