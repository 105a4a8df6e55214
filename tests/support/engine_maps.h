#pragma once
// Whether a process holds the web engine, and whether it is still there.
#include <QFile>
#include <QString>
#include <csignal>
#include <sys/types.h>

namespace pictorum::testing {

// Whether the web engine's library is mapped into the process.
inline bool WebEngineMapped(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// False once the process has ended and been reaped.
inline bool ProcessExists(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace pictorum::testing
