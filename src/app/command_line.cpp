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

} // namespace pictorum
