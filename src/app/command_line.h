#pragma once
// The command line. ParseCommandLine reads the whole of it before anything
// else is touched (no display, no lock, no window): "--help", "--version",
// a wrong switch and "--grab" are answered from it. The main window's own
// walk over "-p <folder>" and "-h" keeps the rules of its design; all
// switches are exact and case-sensitive.
#include "capture/capture_triggers.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace pictorum {

struct MainCommandLine {
    // The folder of the last "-p" (see SnapshotFolderValue); empty when
    // "-p" was the last argument.
    std::optional<QString> tempFolder;
    bool startHidden = false;
};

// The folder value of "-p": a value naming an existing folder gets the
// trailing separator it lacks (snapshot names are glued to it); anything
// else stays as given.
QString SnapshotFolderValue(const QString &value);

// arguments: argument 0 is the executable. After "-p" the next argument is
// the folder, and that same argument is then tested for "-h" as well, so
// "-p -h" stores "-h" as the folder and also starts hidden.
MainCommandLine ParseMainCommandLine(const QStringList &arguments);

// A request for the running copy: "--grab NAME [--wait]".
struct GrabCommand {
    RequestedTrigger trigger;
    // Wait until the snapshot is stored and published.
    bool wait = false;
    bool operator==(const GrabCommand &) const = default;
};

struct CommandLine {
    enum class Action {
        Start,   // the program itself (with "-h", "-p", "/updateclean")
        Help,    // "--help": the usage on stdout
        Version, // "--version"
        Grab,    // "--grab": a request for the running copy
        Usage,   // a wrong command line: error and usage line on stderr
    };
    Action action = Action::Start;
    GrabCommand grab;
    QString error; // Usage: what is wrong, one line
};

// arguments: argument 0 is the executable. Read from the left: the first
// "--help" or "--version", or the first fault, decides. Any argument that
// begins with "-" and is no switch (nor the value of "-p" or "--grab") is
// a fault; other words are skipped, as they always were, and so are
// "/updatestart" and "/updateclean" with their names.
CommandLine ParseCommandLine(const QStringList &arguments);

// "--help"'s text, and the one line of usage that follows an error.
QString HelpText();
QString UsageLine();

// The line a request travels as ("grab NAME" and " wait" when waiting),
// and its way back; nullopt for anything but such a line.
QByteArray GrabCommandLine(const GrabCommand &command);
std::optional<GrabCommand> ParseGrabCommand(const QByteArray &line);

} // namespace pictorum
