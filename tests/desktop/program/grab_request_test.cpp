// "pictorum --grab ..." run beside the running copy: the request reaches it
// through the socket beside the single-instance lock and becomes the next
// snapshot; with --wait the second copy prints the file and its links and
// exits with the outcome; without a running copy, or with a wrong switch,
// it fails loudly. The socket outlives descriptor shortages and floods of
// silent clients.
#include "program_fixture.h"

#include "app/command_line.h"
#include "app/trigger_channel.h"
#include "capture/capture_triggers.h"
#include "core/program_info.h"
#include "platform/platform.h"
#include "support/peer_process.h"

#include <QLocalSocket>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace pictorum::testing {
namespace {

struct Finished {
    int code = -1;
    QStringList out; // the lines on standard output
    QByteArray err;
};

// The second copy, with environment as given.
Finished RunSecondCopy(ProgramRun &program, const QStringList &arguments,
                       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                       std::chrono::milliseconds limit = 60s)
{
    QProcess copy;
    copy.setProgram(program.folder() + "pictorum");
    copy.setArguments(arguments);
    copy.setProcessEnvironment(environment);
    copy.start();
    if (!copy.waitForFinished(int(limit.count()))) {
        copy.kill();
        copy.waitForFinished(5000);
        return {};
    }
    return {copy.exitStatus() == QProcess::NormalExit ? copy.exitCode() : -1,
            QString::fromUtf8(copy.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
            copy.readAllStandardError()};
}

QString ChannelPath() { return instanceChannelPath(QStringLiteral("PICTORUM_memory_lock")); }

int OpenDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot).size());
}

// Connections that say nothing, as many as the socket takes (the rest of
// count find its queue full). Closed when it goes.
class SilentClients {
public:
    SilentClients(const QString &path, int count)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                break;
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
                fds_.push_back(fd);
            else
                ::close(fd);
        }
    }
    ~SilentClients() { release(); }
    SilentClients(const SilentClients &) = delete;
    SilentClients &operator=(const SilentClients &) = delete;
    int count() const { return int(fds_.size()); }
    void release()
    {
        for (int fd : fds_)
            ::close(fd);
        fds_.clear();
    }

private:
    std::vector<int> fds_;
};

using GrabRequestTest = ProgramTest;

TEST_F(GrabRequestTest, GrabDesktopAndRangeReachTheRunningCopyWithoutAnyHotkey)
{
    program_.writeIni(QStringLiteral("[RangeSelector]\nLeft=1900\nTop=100\nRight=60\nBottom=50\n"));
    program_.start();

    const Finished desktop = RunSecondCopy(program_, {"--grab", "desktop"});
    EXPECT_EQ(desktop.code, 0) << desktop.err.toStdString();
    ASSERT_TRUE(program_.waitForShot(0));
    EXPECT_EQ(program_.decodeShot(0).image.size(), QSize(1920, 1080));

    const Finished range = RunSecondCopy(program_, {"--grab", "range"});
    EXPECT_EQ(range.code, 0) << range.err.toStdString();
    ASSERT_TRUE(program_.waitForShot(1));
    const QImage crop = program_.decodeShot(1).image;
    ASSERT_EQ(crop.size(), QSize(60, 50));
    EXPECT_LT(qGray(crop.pixel(55, 25)), 20) << "right of the screen: black";

    // The socket lies in the user's own folder, which nobody else may enter.
    struct stat folder {};
    ASSERT_EQ(::stat(QFileInfo(ChannelPath()).absolutePath().toLocal8Bit().constData(), &folder), 0);
    EXPECT_EQ(folder.st_uid, ::getuid());
    EXPECT_EQ(folder.st_mode & 077, 0u);
    EXPECT_TRUE(program_.running());
}

TEST_F(GrabRequestTest, WrongLinesAreRefusedAndTheProgramGoesOn)
{
    program_.writeIni(QString());
    program_.start();
    for (const QByteArray &line : {QByteArray("grab nothing\n"), QByteArray("grab desktop extra\n"),
                                  QByteArray(4096, 'x'), QByteArray("GRAB DESKTOP\n")}) {
        QLocalSocket socket;
        socket.connectToServer(ChannelPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(line);
        socket.flush();
        QByteArray reply;
        WaitFor([&] {
            socket.waitForReadyRead(100);
            reply += socket.readAll();
            return reply.endsWith('\n') || socket.state() != QLocalSocket::ConnectedState;
        }, 10s);
        EXPECT_TRUE(reply.startsWith("error")) << line.left(30).toStdString() << " -> " << reply.toStdString();
    }
    // A client that says nothing is dropped, and the next request still works.
    QLocalSocket silent;
    silent.connectToServer(ChannelPath());
    ASSERT_TRUE(silent.waitForConnected(5000));
    const Finished desktop = RunSecondCopy(program_, {"--grab", "desktop"});
    EXPECT_EQ(desktop.code, 0) << desktop.err.toStdString();
    EXPECT_TRUE(program_.waitForShot(0));
    EXPECT_TRUE(WaitFor([&] {
        silent.waitForReadyRead(100);
        return silent.state() != QLocalSocket::ConnectedState;
    }, 15s));
    EXPECT_EQ(program_.snapshotFiles(), QStringList{"0.jpg"});
    EXPECT_TRUE(program_.running());
}

TEST_F(GrabRequestTest, WithoutARunningCopyOrWithAWrongSwitchTheCommandFailsWithAReason)
{
    program_.writeIni(QString());
    struct Case {
        QStringList arguments;
        int code;
        const char *said;
    };
    const Case cases[] = {
        {{"--grab", "desktop"}, 3, "not running"},
        {{"--grab", "desktop", "--wait"}, 3, "not running"},
        {{"--grab", "nothing"}, 2, "desktop, range"},
        {{"--grab"}, 2, "desktop, range"},
        {{"--grab", "desktop", "--bogus"}, 2, "\"--bogus\""},
    };
    for (const Case &c : cases) {
        const Finished run = RunSecondCopy(program_, c.arguments);
        EXPECT_EQ(run.code, c.code) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.said)) << run.err.toStdString();
    }
    EXPECT_TRUE(program_.snapshotFiles().isEmpty());
    // The refused command took no lock with it: the program still starts.
    program_.start();
    EXPECT_TRUE(program_.running());
}

// The running copy on a private session folder, and second copies that
// have no display at all, as a compositor's binding or a script may run them.
class GrabWaitTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(runtime_.isValid());
        program_.setEnvironment("XDG_RUNTIME_DIR", runtime_.path());
        noDisplay_.insert("XDG_RUNTIME_DIR", runtime_.path());
        noDisplay_.remove("DISPLAY");
        noDisplay_.remove("WAYLAND_DISPLAY");
    }
    Finished Grab(const QStringList &arguments) { return RunSecondCopy(program_, arguments, noDisplay_); }
    QString socketPath() const
    {
        const QStringList sockets = QDir(runtime_.path()).entryList({"*.sock"}, QDir::System);
        return sockets.size() == 1 ? runtime_.filePath(sockets.first()) : QString();
    }

    QTemporaryDir runtime_;
    QProcessEnvironment noDisplay_ = QProcessEnvironment::systemEnvironment();
};

TEST_F(GrabWaitTest, WaitPrintsTheFileAndItsLinksAndTheUploadsOutcome)
{
    QTemporaryDir ftpRoot;
    ASSERT_TRUE(QDir().mkpath(ftpRoot.filePath("shots")));
    test::PeerProcess ftp("ftp_peer.py", {"--root", ftpRoot.path(), "--user", "shot", "--password", "s3cret"});
    ASSERT_GT(ftp.port(), 0);
    program_.writeIni(QStringLiteral("[FTPClient]\nHost=127.0.0.1:%1\nLogin=shot\nPassword=s3cret\nPath=/shots\n"
                                     "FilePattern=shot-%n\nHTTPPath=http://files.test/\nPassive=1\n")
                          .arg(ftp.port()));
    program_.start();

    const Finished published = Grab({"--grab", "desktop", "--wait"});
    EXPECT_EQ(published.code, 0) << published.err.toStdString();
    EXPECT_EQ(published.out, (QStringList{program_.shot(0), "http://files.test/shot-0"}));
    EXPECT_EQ(ReadBytes(ftpRoot.filePath("shots/shot-0")), ReadBytes(program_.shot(0)))
        << "the upload was over before the command ended";

    ftp.stop();
    const Finished failed = Grab({"--grab", "desktop", "--wait"});
    EXPECT_EQ(failed.code, 6) << failed.err.toStdString();
    EXPECT_EQ(failed.out, QStringList{program_.shot(1)}) << "stored, without a link";
    EXPECT_TRUE(failed.err.contains("upload failed: FTP")) << failed.err.toStdString();

    program_.stop();
    const Finished gone = Grab({"--grab", "desktop", "--wait"});
    EXPECT_EQ(gone.code, 3);
    EXPECT_TRUE(gone.out.isEmpty());
    EXPECT_TRUE(gone.err.contains("Pictorum is not running")) << gone.err.toStdString();
}

TEST_F(GrabWaitTest, EveryNameOfTheTableAnswersWithWhatItsCaptureCameTo)
{
    // The main window is the active one and the chosen one; there is no
    // camera, and text on the clipboard.
    program_.writeIni(QStringLiteral("[AppSelector]\nApplicationWindow=Pictorum (%1beta)\n").arg(ProgramVersion()));
    program_.start();
    RunTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(program_.pid()), "--name",
                        "^Pictorum \\(", "windowactivate", "--sync"});
    QTemporaryDir text;
    const QString textFile = text.filePath("text");
    QFile(textFile).open(QIODevice::WriteOnly);
    QProcess owner; // serves the clipboard until it is ended, by its PID
    owner.start("xclip", {"-quiet", "-selection", "clipboard", "-i", textFile});
    ASSERT_TRUE(owner.waitForStarted(5000));
    struct Case {
        const char *name;
        int code;
    };
    const Case cases[] = {{"desktop", 0}, {"range", 0}, {"activewindow", 0}, {"window", 0},
                          {"device", 4},  {"clipboard", 4}};
    int stored = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(requestNames().contains(QLatin1String(c.name)));
        const Finished run = Grab({"--grab", c.name, "--wait"});
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        if (c.code == 0) {
            EXPECT_EQ(run.out, QStringList{program_.shot(stored)});
            EXPECT_GT(QFileInfo(program_.shot(stored)).size(), 0);
            ++stored;
        } else {
            EXPECT_TRUE(run.out.isEmpty());
            EXPECT_TRUE(run.err.contains("the grab gave no picture: ")) << run.err.toStdString();
        }
    }
    owner.kill();
    owner.waitForFinished(5000);

    // A file in the snapshot folder's place.
    const QString notAFolder = program_.folder() + "file";
    QFile(notAFolder).open(QIODevice::WriteOnly);
    QFile ini(program_.iniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(QStringLiteral("[Main]\nTempFolder=%1/\nClearClipboardOnLoad=0\n[Updates]\nAuto=0\n").arg(notAFolder).toUtf8());
    ini.close();
    const Finished refused = Grab({"--grab", "desktop", "--wait"});
    EXPECT_EQ(refused.code, 5) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("the snapshot was not stored: ")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(notAFolder.toUtf8())) << "the folder, as the balloon names it";
}

TEST_F(GrabWaitTest, ADescriptorShortageNeverClosesTheRequestSocket)
{
    program_.writeIni(QString());
    program_.start();
    const QString socket = socketPath();
    ASSERT_FALSE(socket.isEmpty());
    const pid_t pid = pid_t(program_.pid());
    // A few descriptors to spare, as a program that many clients hold.
    const int limit = OpenDescriptors(pid) + 4;
    const rlimit lowered{rlim_t(limit), rlim_t(limit)};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr), 0);

    SilentClients holders(socket, 60);
    ASSERT_GT(holders.count(), 10);
    ASSERT_TRUE(WaitFor([&] { return OpenDescriptors(pid) >= limit; }, 30s)) << "the limit was never reached";
    // Accepting fails for want of a descriptor; the socket stays. No
    // snapshot is asked for meanwhile: with no descriptor left, Qt ends the
    // process when it starts a thread of its own (its painting pool, for a
    // balloon), which no program can catch.
    EXPECT_TRUE(QFileInfo::exists(socket));

    holders.release();
    // The program lets go of the clients as it sees them close.
    ASSERT_TRUE(WaitFor([&] { return OpenDescriptors(pid) <= limit - 4; }, 30s)) << "the clients were never let go";
    const Finished after = Grab({"--grab", "desktop", "--wait"});
    EXPECT_EQ(after.code, 0) << after.err.toStdString();
    EXPECT_EQ(after.out.size(), 1);
    EXPECT_TRUE(program_.running());
}

TEST_F(GrabWaitTest, ManySilentClientsAreHeldAtMostThirtyTwoAtATime)
{
    program_.writeIni(QString());
    program_.start();
    const QString socket = socketPath();
    ASSERT_FALSE(socket.isEmpty());
    const int before = OpenDescriptors(program_.pid());
    SilentClients holders(socket, 300);
    ASSERT_GT(holders.count(), 40);
    const Finished run = Grab({"--grab", "desktop", "--wait"});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringList{program_.shot(0)});
    // The first snapshot opens a few descriptors of its own (the history,
    // the publishing queue): far fewer than the 300 clients that tried.
    EXPECT_LE(OpenDescriptors(program_.pid()), before + TriggerChannel::kMaxClients + 8);
}

} // namespace
} // namespace pictorum::testing
