#include "app/startup.h"
#include "core/file_io.h"
#include "core/file_utils.h"
#include "core/program_info.h"
#include "platform/instance_lock.h"
#include "platform/shell.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

namespace {

// What is left of a killed hand-over's new file: ".<name>.new-XXXXXX".
QString TemporaryPrefix(const QString &name)
{
    return QLatin1Char('.') + name + QStringLiteral(".new-");
}

// The permission bits the program file keeps: its own, else those of the
// running copy; the owner may always read and run it.
mode_t ProgramModeFor(const QByteArray &target, const QByteArray &source)
{
    struct stat info {};
    if (::lstat(target.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        if (::stat(source.constData(), &info) != 0)
            info.st_mode = S_IRWXU;
    return (info.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID)) | S_IRUSR | S_IXUSR;
}

// Writes a copy of source beside target under a temporary name, with the
// program's mode, makes it durable and renames it over target: whenever
// the process is killed, target is the old program or the new one.
void ReplaceProgramFile(const QString &source, const QString &target)
{
    const QFileInfo targetInfo(target);
    if (targetInfo.isDir() && !targetInfo.isSymLink())
        throw HandOverError(QStringLiteral("Cannot replace %1: it is a folder").arg(target).toStdString());
    const QString folder = targetInfo.absolutePath();
    const QString prefix = TemporaryPrefix(targetInfo.fileName());
    // Only one hand-over runs: what a killed one left is garbage.
    for (const QString &stale : QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(folder + QLatin1Char('/') + stale);

    const QByteArray sourceName = QFile::encodeName(source);
    const FileDescriptor in(::open(sourceName.constData(), O_RDONLY | O_CLOEXEC));
    if (!in.isOpen())
        throw FileCopyError("Cannot open file " + source.toStdString());
    const QByteArray targetName = QFile::encodeName(target);
    QByteArray temporary = QFile::encodeName(folder + QLatin1Char('/') + prefix) + "XXXXXX";
    FileDescriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.isOpen())
        throw FileCopyError("Cannot create file " + QFile::decodeName(temporary).toStdString());
    auto fail = [&](const std::string &message) {
        ::unlink(temporary.constData());
        throw FileCopyError(message);
    };
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail("Cannot read file " + source.toStdString());
        if (got == 0)
            break;
        if (writeAll(out.get(), buffer.data(), size_t(got)) != 0)
            fail("Cannot write file " + QFile::decodeName(temporary).toStdString());
    }
    if (::fchmod(out.get(), ProgramModeFor(targetName, sourceName)) != 0 || ::fsync(out.get()) != 0
        || out.close() != 0)
        fail("Cannot write file " + QFile::decodeName(temporary).toStdString());
    if (::rename(temporary.constData(), targetName.constData()) != 0)
        fail("Cannot replace file " + target.toStdString() + ": " + std::strerror(errno));
    // The rename itself is durable once the folder is.
    const FileDescriptor directory(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.isOpen())
        ::fsync(directory.get());
}

} // namespace

void FinishUpdate(const HandOver &handOver)
{
    const Clock::time_point deadline = Clock::now() + handOver.limit;
    const QString folder = ProgramFolderOf(handOver.runningExecutable);
    const QString programFile = folder + handOver.name;

    // A running program's file can be renamed over at once: the old copy
    // keeps its own until it ends, and the folder is never without one.
    ReplaceProgramFile(handOver.runningExecutable, programFile);

    // Start the new copy only once the old one has let go of the lock.
    const bool oldCopyEnded = RetryUntil(deadline, handOver.pause, [&] {
        const bool free = handOver.lock.tryAcquire(handOver.lockName);
        handOver.lock.release();
        return free;
    });
    if (!oldCopyEnded)
        throw HandOverError(QStringLiteral("Cannot restart %1: the running copy did not end")
                                .arg(programFile).toStdString());

    OpenWithShell(handOver.shell, programFile,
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
