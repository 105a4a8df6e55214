#include "app/startup.h"
#include "core/file_utils.h"
#include "core/program_info.h"
#include "platform/instance_lock.h"
#include "platform/shell.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

namespace pictorum {

namespace {

using Clock = std::chrono::steady_clock;

// Repeats attempt until it succeeds or the deadline passes.
template <typename Attempt>
bool RetryUntil(Clock::time_point deadline, std::chrono::milliseconds pause, Attempt attempt)
{
    for (;;) {
        if (attempt())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
    }
}

} // namespace

QString RunningExecutablePath(const QString &argument0)
{
    // The real file, however the program was started (a symlink, PATH, a
    // relative path): the settings file and the languages sit beside it.
    const QString running = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!running.isEmpty())
        return running;
    return QFileInfo(argument0).absoluteFilePath();
}

UpdateSwitch ParseUpdateSwitch(const QStringList &arguments)
{
    UpdateSwitch result;
    if (arguments.size() < 3)
        return result;
    const QString name = arguments.at(2).trimmed();
    if (name.isEmpty())
        return result;
    if (arguments.at(1) == QLatin1String("/updatestart"))
        result.kind = UpdateSwitch::Start;
    else if (arguments.at(1) == QLatin1String("/updateclean"))
        result.kind = UpdateSwitch::Clean;
    else
        return result;
    result.name = name;
    return result;
}

void FinishUpdate(const HandOver &handOver)
{
    const Clock::time_point deadline = Clock::now() + handOver.limit;
    const QString folder = ProgramFolderOf(handOver.runningExecutable);
    const QString oldFile = folder + handOver.name;

    // The old copy may still be closing: wait until its file is gone.
    const bool deleted = RetryUntil(deadline, handOver.pause, [&] {
        if (!QFileInfo::exists(oldFile) && !QFileInfo(oldFile).isSymLink())
            return true;
        QFile::remove(oldFile);
        return false;
    });
    if (!deleted)
        throw HandOverError(QStringLiteral("Cannot replace %1: the file cannot be deleted")
                                .arg(oldFile).toStdString());

    const QString written = CopyFileTo(handOver.runningExecutable, oldFile);
    // A fresh file has no execute bits; the program must stay startable.
    if (!QFile::setPermissions(written, QFile::permissions(handOver.runningExecutable)))
        throw HandOverError(QStringLiteral("Cannot make %1 executable").arg(written).toStdString());

    // Unlike a locked file, a running program's file can be deleted at once
    // here, so also wait until the old copy has ended before starting the new one.
    const bool oldCopyEnded = RetryUntil(deadline, handOver.pause, [&] {
        const bool free = handOver.lock.tryAcquire(handOver.lockName);
        handOver.lock.release();
        return free;
    });
    if (!oldCopyEnded)
        throw HandOverError(QStringLiteral("Cannot restart %1: the running copy did not end")
                                .arg(written).toStdString());

    OpenWithShell(handOver.shell, written,
                  {QStringLiteral("/updateclean"), QFileInfo(handOver.runningExecutable).fileName()},
                  QFileInfo(handOver.runningExecutable).absolutePath());
}

void CleanUpAfterUpdate(const QString &programFolder, const QString &name)
{
    QFile::remove(programFolder + name.trimmed());
}

QString SecondCopyCaption()
{
    return QStringLiteral("Критическая ошибка");
}

QString SecondCopyText()
{
    return QStringLiteral(
        "Программа \"Pictorum\" уже запущена!\n"
        "\n"
        "Вторая копия программы не может быть запущена. Если во время работы приложения "
        "возникли проблемы,\n"
        "воспользуйтесь комбинацией клавиш \"CTRL+ALT+DEL\" для устранения программы из "
        "памяти компьютера.");
}

} // namespace pictorum
