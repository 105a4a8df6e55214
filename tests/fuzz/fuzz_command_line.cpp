// The command line (arguments split at NUL bytes): the main window's
// switches and the update switches never read past the arguments, and a
// found update switch always carries a non-blank name; a fault always says
// what is wrong; a "--grab" request, and the line it travels as, parse back
// to the same request.
#include "app/command_line.h"
#include "app/startup.h"
#include "fuzz_helpers.h"

using namespace pictorum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList arguments;
    for (const QByteArray &part : fuzz::bytesOf(data, size).split('\0'))
        arguments << QString::fromUtf8(part);
    const MainCommandLine main = ParseMainCommandLine(arguments);
    if (main.tempFolder)
        FUZZ_CHECK(arguments.contains(QStringLiteral("-p")));
    const UpdateSwitch update = ParseUpdateSwitch(arguments);
    if (update.kind != UpdateSwitch::None)
        FUZZ_CHECK(!update.name.isEmpty() && update.name == update.name.trimmed());
    const CommandLine line = ParseCommandLine(arguments);
    if (line.action == CommandLine::Action::Usage)
        FUZZ_CHECK(!line.error.isEmpty());
    if (line.action == CommandLine::Action::Grab) {
        FUZZ_CHECK(arguments.contains(QStringLiteral("--grab")));
        FUZZ_CHECK(ParseGrabCommand(GrabCommandLine(line.grab)) == line.grab);
    }
    // The running copy's side reads untrusted bytes as one line.
    const auto request = ParseGrabCommand(fuzz::bytesOf(data, size));
    if (request)
        FUZZ_CHECK(GrabCommandLine(*request) == fuzz::bytesOf(data, size));
    return 0;
}
