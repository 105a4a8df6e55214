// The real program updating itself from a loopback update server: a signed
// newer build replaces it and restarts, once; an untrusted build, or one
// that is not newer than its offer says, is never run, and no download
// leaves a file behind.
#include "core/program_info.h"
#include "update/update_signature.h"
#include "support/peer_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace pictorum {
namespace {

using namespace std::chrono_literals;

using testing::HasEnded;
using testing::WaitFor;

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

bool IsAlive(qint64 pid)
{
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

QStringList CommandLineOf(qint64 pid)
{
    QStringList arguments;
    for (const QByteArray &part : ReadAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0'))
        arguments << QString::fromLocal8Bit(part);
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

bool AnyoneMayRun(const QString &path)
{
    return QFileInfo(path).permissions()
           & (QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther);
}

// bytes with the publisher's trailer made by secretKey (through a file in folder).
QByteArray SignedWith(const QString &folder, const QByteArray &secretKey, const QByteArray &bytes)
{
    const QString path = folder + QStringLiteral("/to-sign");
    WriteAll(path, bytes);
    SignUpdateFile(path, secretKey);
    return ReadAll(path);
}

// bytes of a build with its version mark changed to version.
QByteArray AsVersion(QByteArray build, const QString &version)
{
    return build.replace(VersionMark(ProgramVersion()), VersionMark(version));
}

// What the files open in process pid are, when they lie in folder.
QStringList OpenFilesIn(qint64 pid, const QString &folder)
{
    QStringList files;
    const QString fds = QStringLiteral("/proc/%1/fd/").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds + fd).constData(), target, sizeof target - 1);
        if (n > 0 && QString::fromLocal8Bit(target, int(n)).startsWith(folder))
            files << QString::fromLocal8Bit(target, int(n));
    }
    return files;
}

bool ShowsMainWindow(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {"search", "--all", "--onlyvisible", "--pid",
                                            QString::number(pid), "--name", "^Pictorum"});
    if (!search.waitForFinished(5000)) {
        search.kill();
        search.waitForFinished(1000);
        return false;
    }
    return !search.readAllStandardOutput().trimmed().isEmpty();
}

class ProgramUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        ASSERT_TRUE(dir_.isValid());
        const QString root = QDir(dir_.path()).canonicalPath() + QLatin1Char('/');
        folder_ = root + QStringLiteral("program/");
        served_ = root + QStringLiteral("served/");
        ASSERT_TRUE(QDir().mkpath(folder_ + QStringLiteral("shots")));
        ASSERT_TRUE(QDir().mkpath(served_));
        program_ = ReadAll(QStringLiteral(PICTORUM_BINARY));
        ASSERT_FALSE(program_.isEmpty());
        ASSERT_TRUE(QFile::copy(QStringLiteral(PICTORUM_BINARY), programFile()));
        ASSERT_TRUE(QFile::setPermissions(programFile(), QFile::permissions(QStringLiteral(PICTORUM_BINARY))));
        WriteAll(folder_ + QStringLiteral("pictorum.ini"),
                 QStringLiteral("[Main]\nTempFolder=%1shots/\nClearClipboardOnLoad=0\n[Updates]\nAuto=1\n")
                     .arg(folder_)
                     .toUtf8());
        replyFile_ = root + QStringLiteral("reply.txt");
        laterReplyFile_ = root + QStringLiteral("later-reply.txt");
        record_ = root + QStringLiteral("requests.jsonl");
        // The restarted program checks again: it is offered its own version.
        WriteAll(laterReplyFile_, "1.0.0.0;http://127.0.0.1:1/none");
        peer_ = std::make_unique<test::PeerProcess>(
            QStringLiteral("update_peer.py"),
            QStringList{"--reply-file", replyFile_, "--then-reply-file", laterReplyFile_, "--files",
                        served_, "--record", record_});
        ASSERT_GT(peer_->port(), 0);
    }

    void TearDown() override
    {
        for (qint64 pid : ProcessesInFolder())
            ::kill(pid_t(pid), SIGTERM);
        WaitFor([&] { return ProcessesInFolder().empty(); }, 5s);
        for (qint64 pid : ProcessesInFolder())
            ::kill(pid_t(pid), SIGKILL);
        if (process_)
            process_->waitForFinished(5000);
        WaitFor([&] { return ProcessesInFolder().empty(); }, 5s);
    }

    QString programFile() const { return folder_ + QStringLiteral("pictorum"); }
    QString updateFile() const { return folder_ + QStringLiteral("pictorum.upd.exe"); }
    QString marker() const { return folder_ + QStringLiteral("ran"); }

    // Offers version with the file served under kind/name.
    void Offer(const char *version, const QByteArray &file, const QString &kind = QStringLiteral("files"))
    {
        WriteAll(served_ + QStringLiteral("pictorum-new"), file);
        WriteAll(replyFile_, QByteArray(version) + ";" + peer_->url().toUtf8() + "/" + kind.toUtf8()
                                 + "/pictorum-new\n");
    }

    QByteArray SignedWith(const QByteArray &secretKey, const QByteArray &bytes)
    {
        return pictorum::SignedWith(dir_.path(), secretKey, bytes);
    }

    // A script that leaves a marker if anything ever runs it, marked as a
    // build of a newer version.
    QByteArray MarkerScript() const
    {
        return "#!/bin/sh\ntouch '" + marker().toUtf8() + "'\nexit\n" + QByteArray(100000, '#') + "\n"
               + VersionMark(QStringLiteral("9.9.9.9"));
    }

    void Start()
    {
        process_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"PICTORUM_SITE_URL", "PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL"})
            environment.insert(QString::fromLatin1(name), QString());
        environment.insert(QStringLiteral("PICTORUM_UPDATE_URL"), peer_->url());
        environment.insert(QStringLiteral("PICTORUM_UPDATE_PUBKEY"), QString::fromLatin1(keys_.publicKey.toHex()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_ + QStringLiteral("config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_ + QStringLiteral("data"));
        process_->setProcessEnvironment(environment);
        process_->setWorkingDirectory(QDir::tempPath());
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->setStandardOutputFile(QProcess::nullDevice());
        process_->start(programFile(), {});
        ASSERT_TRUE(process_->waitForStarted(10000));
    }

    std::vector<qint64> ProcessesInFolder(const QString &exactExe = QString()) const
    {
        std::vector<qint64> pids;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            if (!numeric)
                continue;
            QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
            exe.remove(QStringLiteral(" (deleted)"));
            const bool match = exactExe.isEmpty() ? exe.startsWith(folder_) : exe == exactExe;
            if (match && IsAlive(pid))
                pids.push_back(pid);
        }
        return pids;
    }

    int RequestsWith(const char *text) const
    {
        int n = 0;
        for (const QByteArray &line : ReadAll(record_).split('\n'))
            if (line.contains(text))
                ++n;
        return n;
    }

    // The program's open download: an unnamed file in its folder, or the
    // update file where the file system has no unnamed ones.
    QStringList DownloadFiles() const
    {
        QStringList files;
        for (const QString &file : OpenFilesIn(process_->processId(), folder_))
            if (file.startsWith(folder_ + QLatin1Char('#')) || file.startsWith(updateFile()))
                files << file;
        return files;
    }

    // The program has asked for the download and has let go of its file.
    bool DownloadSettled() const { return RequestsWith("\"GET\"") >= 1 && DownloadFiles().isEmpty(); }

    // The program folder holds nothing but what was there before the
    // check: no update file, no part of a download.
    void ExpectNoDownloadLeft()
    {
        QStringList left = QDir(folder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // A portable copy keeps its publishing history beside it.
        for (const char *known : {"config", "data", "pictorum", "pictorum.ini", "shots", "history.sqlite",
                                  "history.sqlite-wal", "history.sqlite-shm"})
            left.removeAll(QLatin1String(known));
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    }

    // The first program is still there, as it was, and nothing else ran.
    void ExpectProgramUntouched()
    {
        ASSERT_TRUE(process_);
        EXPECT_EQ(process_->state(), QProcess::Running);
        EXPECT_TRUE(WaitFor([&] { return ShowsMainWindow(process_->processId()); }, 60s));
        EXPECT_EQ(ReadAll(programFile()), program_);
        EXPECT_TRUE(ProcessesInFolder(updateFile()).empty());
        EXPECT_EQ(ProcessesInFolder().size(), 1u);
        EXPECT_FALSE(QFileInfo::exists(marker()));
        EXPECT_EQ(RequestsWith("version.php"), 1);
    }

    QTemporaryDir dir_;
    QString folder_, served_, replyFile_, laterReplyFile_, record_;
    QByteArray program_;
    UpdateKeyPair keys_ = GenerateUpdateKeyPair();
    std::unique_ptr<test::PeerProcess> peer_;
    std::unique_ptr<QProcess> process_;
};

TEST_F(ProgramUpdateTest, ASignedNewerBuildReplacesTheRunningProgramAndRestartsItOnce)
{
    // The newer build is this program marked as 9.9.9.9, signed: its bytes
    // and its trailer show which file ends up running.
    const QByteArray build = SignedWith(keys_.secretKey, AsVersion(program_, QStringLiteral("9.9.9.9")));
    Offer("9.9.9.9", build);
    Start();
    const qint64 firstPid = process_->processId();

    ASSERT_TRUE(WaitFor([&] { return ReadAll(programFile()) == build; }, 60s))
        << "the program file was not replaced by the signed build";
    EXPECT_TRUE(AnyoneMayRun(programFile()));
    qint64 restarted = 0;
    ASSERT_TRUE(WaitFor([&] {
        for (qint64 pid : ProcessesInFolder(programFile()))
            if (pid != firstPid && CommandLineOf(pid).contains(QStringLiteral("/updateclean")))
                restarted = pid;
        return restarted != 0 && ShowsMainWindow(restarted);
    }, 60s)) << "the replaced program was not restarted";
    EXPECT_EQ(CommandLineOf(restarted).mid(1), (QStringList{"/updateclean", "pictorum.upd.exe"}));
    EXPECT_TRUE(HasEnded(*process_, 30s)) << "the old copy did not end";
    EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(updateFile()); }, 60s))
        << "the restarted program did not remove the update copy";
    EXPECT_TRUE(ReadAll(folder_ + QStringLiteral("pictorum.ini")).contains("LastHandOver=9.9.9.9"));

    // The restarted copy runs as the new version, and it did not check at
    // its start: a snapshot after its start-up delay comes long after the
    // request would have.
    QProcess grab;
    grab.start(programFile(), {"--grab", "desktop", "--wait"});
    ASSERT_TRUE(grab.waitForFinished(60000));
    EXPECT_EQ(grab.exitCode(), 0) << grab.readAllStandardError().toStdString();
    EXPECT_EQ(RequestsWith("version.php"), 1);
    EXPECT_EQ(RequestsWith("\"GET\""), 1);
    QProcess version;
    version.start(programFile(), {"--version"});
    ASSERT_TRUE(version.waitForFinished(30000));
    EXPECT_EQ(version.readAllStandardOutput(), "Pictorum 9.9.9.9\n");
    EXPECT_TRUE(IsAlive(restarted));
}

// What the offered file is made from.
struct Makings {
    QString folder;       // where signing may write
    QByteArray script;    // leaves a marker when run; marked as 9.9.9.9
    QByteArray program;   // this very program
    UpdateKeyPair publisher;
};

struct UntrustedCase {
    const char *label;
    std::function<QByteArray(const Makings &)> file;
};

void PrintTo(const UntrustedCase &c, std::ostream *os)
{
    *os << c.label;
}

class UntrustedProgramUpdateTest : public ProgramUpdateTest,
                                   public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(UntrustedProgramUpdateTest, IsDeletedAndNeverRun)
{
    Offer("9.9.9.9", GetParam().file({dir_.path(), MarkerScript(), program_, keys_}));
    Start();
    ASSERT_TRUE(WaitFor([&] { return DownloadSettled(); }, 60s)) << "the download was not over";
    ExpectProgramUntouched();
    ExpectNoDownloadLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Table, UntrustedProgramUpdateTest,
    ::testing::Values(
        UntrustedCase{"unsigned", [](const Makings &m) { return m.script; }},
        UntrustedCase{"changed after signing",
                      [](const Makings &m) {
                          return SignedWith(m.folder, m.publisher.secretKey, m.script).replace("touch '", "touch  '");
                      }},
        UntrustedCase{"signed by another key",
                      [](const Makings &m) { return SignedWith(m.folder, GenerateUpdateKeyPair().secretKey, m.script); }},
        // Signed by the publisher, offered under a higher number than they are.
        UntrustedCase{"this very build",
                      [](const Makings &m) { return SignedWith(m.folder, m.publisher.secretKey, m.program); }},
        UntrustedCase{"an older build", [](const Makings &m) {
                          return SignedWith(m.folder, m.publisher.secretKey, AsVersion(m.program, QStringLiteral("0.9.0.0")));
                      }}));

TEST_F(ProgramUpdateTest, ADownloadCutMidwayLeavesNoFile)
{
    Offer("9.9.9.9", SignedWith(keys_.secretKey, MarkerScript()), QStringLiteral("cut"));
    Start();
    ASSERT_TRUE(WaitFor([&] { return DownloadSettled(); }, 60s)) << "the download was not over";
    ExpectProgramUntouched();
    ExpectNoDownloadLeft();
}

TEST_F(ProgramUpdateTest, AProgramKilledWhileItDownloadsLeavesNoFile)
{
    // About 3 s of download, 16 KiB every 40 ms.
    Offer("9.9.9.9", SignedWith(keys_.secretKey, MarkerScript() + QByteArray(1200000, '#')), QStringLiteral("slow"));
    Start();
    ASSERT_TRUE(WaitFor([&] { return RequestsWith("\"GET\"") >= 1 && !DownloadFiles().isEmpty(); }, 60s))
        << "no download under way";
    ::kill(pid_t(process_->processId()), SIGKILL);
    ASSERT_TRUE(HasEnded(*process_, 30s));
    ExpectNoDownloadLeft();
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

} // namespace
} // namespace pictorum
