// The hand-over killed at moments spread over its whole run: the program
// folder always holds a complete program that runs, the old one or the new
// one, never neither. PICTORUM_HANDOVER_KILLS sets the number of kills.
#include "core/file_io.h"
#include "core/program_info.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>

namespace pictorum {
namespace {

using namespace std::chrono_literals;
using testing::WaitFor;

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

ino_t InodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

class HandOverKillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        folder_ = QDir(dir_.path()).canonicalPath() + QStringLiteral("/program/");
        runtime_ = QDir(dir_.path()).canonicalPath() + QStringLiteral("/runtime");
        ASSERT_TRUE(QDir().mkpath(folder_));
        ASSERT_TRUE(QDir().mkdir(runtime_));
        ASSERT_TRUE(QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The program as a package ships it, without its debugging
        // sections (where strip is missing, as it is).
        const QString stripped = dir_.filePath(QStringLiteral("stripped"));
        QProcess strip;
        strip.start(QStringLiteral("strip"), {"-o", stripped, QStringLiteral(PICTORUM_BINARY)});
        const bool isStripped = strip.waitForFinished(60000) && strip.exitStatus() == QProcess::NormalExit
                                && strip.exitCode() == 0;
        old_ = ReadAll(isStripped ? stripped : QStringLiteral(PICTORUM_BINARY));
        ASSERT_FALSE(old_.isEmpty());
        // The new build: this one marked as another version.
        new_ = QByteArray(old_).replace(VersionMark(ProgramVersion()), VersionMark(QStringLiteral("9.9.9.9")));
        ASSERT_NE(new_, old_);
        oldSum_ = Sha256(old_);
        newSum_ = Sha256(new_);
        WriteProgram(folder_ + QStringLiteral("pictorum.upd.exe"), new_);

        // The old copy "runs": it holds the lock (without a display the
        // lock file has no display in its name), so the hand-over replaces
        // the file and then waits, starting nothing.
        lock_ = FileDescriptor(::open(QFile::encodeName(runtime_ + QStringLiteral("/PICTORUM_memory_lock.")).constData(),
                                      O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(lock_.isOpen());
        ASSERT_EQ(::flock(lock_.get(), LOCK_EX | LOCK_NB), 0);

        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.remove(QStringLiteral("DISPLAY"));
        environment_.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    }

    void WriteProgram(const QString &path, const QByteArray &bytes)
    {
        QFile::remove(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::permissions(QStringLiteral(PICTORUM_BINARY))));
    }

    QString programFile() const { return folder_ + QStringLiteral("pictorum"); }

    // Starts the hand-over as the update check does.
    void StartHandOver(QProcess &process)
    {
        process.setProcessEnvironment(environment_);
        process.setWorkingDirectory(folder_);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(folder_ + QStringLiteral("pictorum.upd.exe"), {"/updatestart", "pictorum"});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    void Kill(QProcess &process)
    {
        if (process.state() != QProcess::NotRunning)
            ::kill(pid_t(process.processId()), SIGKILL);
        ASSERT_TRUE(testing::HasEnded(process, 30s));
    }

    // The version the program file in the folder says it is, run as it is.
    QString RunVersion()
    {
        QProcess run;
        run.setProcessEnvironment(environment_);
        run.start(programFile(), {"--version"});
        if (!run.waitForFinished(30000)) {
            run.kill();
            run.waitForFinished(5000);
            return {};
        }
        if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
            return {};
        return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir dir_;
    QString folder_, runtime_;
    QByteArray old_, new_, oldSum_, newSum_;
    FileDescriptor lock_;
    QProcessEnvironment environment_;
};

TEST_F(HandOverKillTest, KilledAtAnyMomentTheFolderHoldsAWholeProgramThatRuns)
{
    const int kills = qEnvironmentVariableIsSet("PICTORUM_HANDOVER_KILLS")
                          ? qEnvironmentVariableIntValue("PICTORUM_HANDOVER_KILLS")
                          : 20;
    // How long a hand-over takes until the file is replaced.
    WriteProgram(programFile(), old_);
    const ino_t before = InodeOf(programFile());
    QElapsedTimer clock;
    QProcess measured;
    clock.start();
    StartHandOver(measured);
    ASSERT_TRUE(WaitFor([&] { return InodeOf(programFile()) != before; }, 60s));
    const qint64 span = clock.elapsed();
    Kill(measured);
    ASSERT_EQ(Sha256(ReadAll(programFile())), newSum_);

    std::mt19937 random(std::random_device{}());
    int oldLeft = 0, newLeft = 0;
    for (int i = 0; i < kills; ++i) {
        // Spread over the span and a quarter beyond, one stratum per kill.
        const double at = (i + std::uniform_real_distribution<double>(0, 1)(random)) / kills * 1.25 * double(span);
        SCOPED_TRACE(QStringLiteral("kill %1 at %2 ms of %3").arg(i).arg(at, 0, 'f', 1).arg(span).toStdString());
        WriteProgram(programFile(), old_);
        QProcess handOver;
        StartHandOver(handOver);
        QThread::usleep(static_cast<unsigned long>(at * 1000));
        Kill(handOver);

        const QFileInfo program(programFile());
        ASSERT_TRUE(program.isFile()) << "no program left";
        ASSERT_TRUE(program.isExecutable());
        const QByteArray sum = Sha256(ReadAll(programFile()));
        ASSERT_TRUE(sum == oldSum_ || sum == newSum_) << "a torn program file";
        const bool isNew = sum == newSum_;
        EXPECT_EQ(RunVersion(), isNew ? QStringLiteral("Pictorum 9.9.9.9") : QStringLiteral("Pictorum ") + ProgramVersion());
        (isNew ? newLeft : oldLeft) += 1;
    }
    // The next hand-over clears what killed ones left beside the program.
    WriteProgram(programFile(), old_);
    const ino_t oldInode = InodeOf(programFile());
    QProcess last;
    StartHandOver(last);
    ASSERT_TRUE(WaitFor([&] { return InodeOf(programFile()) != oldInode; }, 60s));
    Kill(last);
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files | QDir::Hidden), (QStringList{"pictorum", "pictorum.upd.exe"}));
    std::printf("%d kills within %lld ms: %d left the old program, %d the new one, 0 none\n", kills,
                static_cast<long long>(span), oldLeft, newLeft);
}

} // namespace
} // namespace pictorum
