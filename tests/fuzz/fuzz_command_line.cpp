// The command line (arguments split at NUL bytes): the main window's
// switches and the update switches never read past the arguments, and a
// found update switch always carries a non-blank name.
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
    return 0;
}
