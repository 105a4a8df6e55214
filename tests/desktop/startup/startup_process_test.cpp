// The real program's start: the update hand-over, the clean-up switch and
// the single-instance check, each run from a program folder of its own.
#include "app/startup.h"
#include "platform/platform.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>
#include <xcb/xcb.h>

namespace pictorum {
namespace {

using namespace std::chrono_literals;

const QString kBoxCaption = QStringLiteral("Критическая ошибка");

using testing::HasEnded;
using testing::WaitFor;

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool IsAlive(qint64 pid)
{
    // A zombie has ended, though its /proc entry stays until it is reaped.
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

// Visible top-level windows of pid, by X window id; name is a pattern or empty.
std::vector<quint32> VisibleWindowsOf(qint64 pid, const QString &name = QString())
{
    QStringList arguments{"search", "--all", "--onlyvisible", "--pid", QString::number(pid)};
    if (!name.isEmpty())
        arguments << "--name" << name;
    QProcess search;
    search.start(QStringLiteral("xdotool"), arguments);
    std::vector<quint32> windows;
    if (!search.waitForFinished(5000)) {
        search.kill();
        search.waitForFinished(1000);
        return windows;
    }
    for (const QByteArray &line : search.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            windows.push_back(line.trimmed().toUInt());
    return windows;
}

QString WindowName(quint32 window)
{
    QProcess query;
    query.start(QStringLiteral("xdotool"), {"getwindowname", QString::number(window)});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return QString();
    }
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

// Asks the window manager to close window, as its close button would.
void CloseWindow(quint32 window)
{
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    ASSERT_FALSE(xcb_connection_has_error(connection.get()));
    xcb_connection_t *c = connection.get();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const char atomName[] = "_NET_CLOSE_WINDOW";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof atomName - 1, atomName), nullptr),
        &std::free);
    ASSERT_NE(atom, nullptr);
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom->atom;
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2; // sent on the user's behalf
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    // A round trip before the hang-up: the server drops the requests of a
    // client that is gone before it has read them.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// A program folder of its own with a copy of the built program in it; every
// process whose executable lies in it is ended by its PID at the end.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        ASSERT_TRUE(dir_.isValid());
        folder_ = QFileInfo(dir_.path()).canonicalFilePath() + QLatin1Char('/');
        binary_ = ReadAll(QStringLiteral(PICTORUM_BINARY));
        ASSERT_FALSE(binary_.isEmpty());
    }

    void TearDown() override
    {
        for (qint64 pid : ProcessesInFolder())
            ::kill(pid_t(pid), SIGTERM);
        WaitFor([&] { return ProcessesInFolder().empty(); }, 5s);
        for (qint64 pid : ProcessesInFolder())
            ::kill(pid_t(pid), SIGKILL);
        for (auto &process : started_)
            process->waitForFinished(5000);
        WaitFor([&] { return ProcessesInFolder().empty(); }, 5s);
    }

    QString PathOf(const QString &name) const { return folder_ + name; }

    // Puts a copy of the built program into the folder under name.
    void InstallProgram(const QString &name)
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(PICTORUM_BINARY), PathOf(name)));
        ASSERT_TRUE(QFileInfo(PathOf(name)).isExecutable());
    }

    void WriteFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(PathOf(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QProcess &Start(const QString &name, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Autostart entries and the secret key stay inside this folder.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_ + QStringLiteral("config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_ + QStringLiteral("data"));
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(QDir::tempPath());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(PathOf(name), arguments);
        EXPECT_TRUE(process->waitForStarted(10000)) << name.toStdString();
        started_.push_back(std::move(process));
        return *started_.back();
    }

    // PIDs of the running processes whose executable lies in the folder.
    std::vector<qint64> ProcessesInFolder(const QString &name = QString()) const
    {
        std::vector<qint64> pids;
        // A skipped SetUp leaves no folder: never match every process.
        if (folder_.isEmpty())
            return pids;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &entry : entries) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            if (!numeric)
                continue;
            const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
            const bool inFolder = name.isEmpty() ? exe.startsWith(folder_) : exe == PathOf(name);
            if (inFolder && IsAlive(pid))
                pids.push_back(pid);
        }
        return pids;
    }

    // Waits for a copy started normally: a visible window that is not the
    // second-copy message box.
    ::testing::AssertionResult StartedNormally(qint64 pid)
    {
        const bool shown = WaitFor([&] {
            for (quint32 window : VisibleWindowsOf(pid))
                if (WindowName(window) != kBoxCaption)
                    return true;
            return false;
        });
        if (!shown)
            return ::testing::AssertionFailure() << "process " << pid << " shows no window";
        if (!IsAlive(pid))
            return ::testing::AssertionFailure() << "process " << pid << " has ended";
        if (!VisibleWindowsOf(pid, kBoxCaption).empty())
            return ::testing::AssertionFailure() << "process " << pid << " shows the second-copy box";
        return ::testing::AssertionSuccess();
    }

    // True when some program holds the single-instance lock of this display.
    static bool LockIsTaken()
    {
        auto probe = createInstanceLock();
        const bool free = probe->tryAcquire(QString::fromLatin1(kInstanceLockName));
        probe->release();
        return !free;
    }

    QTemporaryDir dir_;
    QString folder_;
    QByteArray binary_;
    std::vector<std::unique_ptr<QProcess>> started_;
};

// ---------------------------------------------------------------------------
// "/updatestart": the update copy replaces the program and restarts it.

struct HandOverCase {
    const char *label;
    bool oldFileThere;
};

void PrintTo(const HandOverCase &c, std::ostream *os)
{
    *os << c.label;
}

class UpdateStartTest : public ProgramFolderTest,
                        public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(UpdateStartTest, ReplacesTheProgramRestartsItAndTheRestartDeletesTheUpdateCopy)
{
    InstallProgram(QStringLiteral("pictorum.upd"));
    if (GetParam().oldFileThere)
        WriteFile(QStringLiteral("pictorum"), QByteArray("old program ") + QByteArray(100000, 'x'));

    QProcess &handOver = Start(QStringLiteral("pictorum.upd"), {"/updatestart", " pictorum "});
    // Nothing holds the old file or the lock, so there is nothing to wait for.
    ASSERT_TRUE(handOver.waitForFinished(15000)) << "the hand-over did not end";
    EXPECT_EQ(handOver.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(handOver.exitCode(), 0);

    const QString program = PathOf(QStringLiteral("pictorum"));
    EXPECT_TRUE(ReadAll(program) == binary_) << "the program file is not the update copy's bytes";
    EXPECT_TRUE(QFileInfo(program).isExecutable());

    std::vector<qint64> restarted;
    ASSERT_TRUE(WaitFor([&] {
        restarted = ProcessesInFolder(QStringLiteral("pictorum"));
        return !restarted.empty();
    })) << "the replaced program was not started";
    ASSERT_EQ(restarted.size(), 1u);
    const qint64 pid = restarted.front();
    EXPECT_EQ(CommandLineOf(pid), QStringList({program, "/updateclean", "pictorum.upd"}));
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget() + QLatin1Char('/'),
              folder_);

    EXPECT_TRUE(WaitFor([&] { return !QFile::exists(PathOf(QStringLiteral("pictorum.upd"))); }))
        << "the restarted program left the update copy";
    EXPECT_TRUE(StartedNormally(pid));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateStartTest,
                         ::testing::Values(HandOverCase{"OldFileThere", true},
                                           HandOverCase{"NoSuchFile", false}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(ProgramFolderTest, HandOverWaitsUntilTheOldCopyHasEnded)
{
    InstallProgram(QStringLiteral("pictorum"));
    InstallProgram(QStringLiteral("pictorum.upd"));
    QProcess &oldCopy = Start(QStringLiteral("pictorum"), {});
    ASSERT_TRUE(StartedNormally(oldCopy.processId()));

    QProcess &handOver = Start(QStringLiteral("pictorum.upd"), {"/updatestart", "pictorum"});
    // The old file goes at once; the restart must wait for the old copy.
    ASSERT_TRUE(WaitFor([&] { return ReadAll(PathOf(QStringLiteral("pictorum"))) == binary_; }));
    EXPECT_FALSE(HasEnded(handOver, 1500ms));
    EXPECT_TRUE(IsAlive(oldCopy.processId()));
    // The old copy now runs a deleted file; nothing runs the new one yet.
    EXPECT_TRUE(ProcessesInFolder(QStringLiteral("pictorum")).empty());

    if (const qint64 old = oldCopy.processId(); old > 0)
        ::kill(pid_t(old), SIGTERM);
    ASSERT_TRUE(oldCopy.waitForFinished(10000));
    ASSERT_TRUE(handOver.waitForFinished(15000));
    EXPECT_EQ(handOver.exitCode(), 0);

    std::vector<qint64> restarted;
    ASSERT_TRUE(WaitFor([&] {
        restarted = ProcessesInFolder(QStringLiteral("pictorum"));
        return !restarted.empty();
    }));
    EXPECT_TRUE(StartedNormally(restarted.front()));
}

// ---------------------------------------------------------------------------
// Anything but an exact switch with a name is a normal start.

struct NormalStartCase {
    const char *label;
    QStringList arguments;
    const char *fileBefore;   // created before the start, or null
    bool fileStays;           // whether fileBefore is still there afterwards
    const char *neverCreated; // a file the start must not write
};

void PrintTo(const NormalStartCase &c, std::ostream *os)
{
    *os << c.label;
}

class NormalStartTest : public ProgramFolderTest,
                        public ::testing::WithParamInterface<NormalStartCase> {};

TEST_P(NormalStartTest, TakesTheLockAndShowsTheMainWindow)
{
    const NormalStartCase &c = GetParam();
    InstallProgram(QStringLiteral("pictorum"));
    if (c.fileBefore)
        WriteFile(QString::fromUtf8(c.fileBefore), "left over");

    QProcess &process = Start(QStringLiteral("pictorum"), c.arguments);
    ASSERT_TRUE(StartedNormally(process.processId()));
    EXPECT_TRUE(LockIsTaken());
    EXPECT_EQ(ProcessesInFolder(), std::vector<qint64>{process.processId()});
    if (c.fileBefore)
        EXPECT_EQ(QFile::exists(PathOf(QString::fromUtf8(c.fileBefore))), c.fileStays);
    if (c.neverCreated)
        EXPECT_FALSE(QFile::exists(PathOf(QString::fromUtf8(c.neverCreated))));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalStartTest,
    ::testing::Values(
        NormalStartCase{"NoArguments", {}, nullptr, false, nullptr},
        NormalStartCase{"UpdateStartWithoutName", {"/updatestart"}, nullptr, false, nullptr},
        NormalStartCase{"UpdateStartBlankName", {"/updatestart", "  "}, nullptr, false, nullptr},
        NormalStartCase{"UpdateStartOtherCase", {"/UPDATESTART", "pictorum.new"}, nullptr, false,
                        "pictorum.new"},
        NormalStartCase{"UpdateCleanMissingFile", {"/updateclean", "missing.upd"}, nullptr, false,
                        nullptr},
        NormalStartCase{"UpdateCleanDeletesTheCopy", {"/updateclean", " left.upd "}, "left.upd",
                        false, nullptr},
        NormalStartCase{"UpdateCleanOtherCase", {"/UpdateClean", "left.upd"}, "left.upd", true,
                        nullptr}),
    [](const auto &info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// A second copy on the same display.

TEST_F(ProgramFolderTest, SecondCopyShowsOnlyTheMessageBoxAndEndsWhenItIsClosed)
{
    InstallProgram(QStringLiteral("pictorum"));
    QProcess &first = Start(QStringLiteral("pictorum"), {});
    ASSERT_TRUE(StartedNormally(first.processId()));

    QProcess &second = Start(QStringLiteral("pictorum"), {});
    std::vector<quint32> boxes;
    ASSERT_TRUE(WaitFor([&] {
        boxes = VisibleWindowsOf(second.processId(), kBoxCaption);
        return !boxes.empty();
    })) << "no message box";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(WindowName(boxes.front()), kBoxCaption);
    // The window manager unmaps a window for a moment when it frames it.
    std::vector<quint32> shown;
    EXPECT_TRUE(WaitFor([&] {
        shown = VisibleWindowsOf(second.processId());
        return !shown.empty();
    }));
    EXPECT_EQ(shown, boxes) << "the second copy shows more";
    EXPECT_FALSE(HasEnded(second, 500ms)) << "the box did not wait for the user";

    CloseWindow(boxes.front());
    ASSERT_TRUE(second.waitForFinished(15000)) << "closing the box did not end the second copy";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), int(ExitAlreadyRunning));

    EXPECT_TRUE(IsAlive(first.processId()));
    EXPECT_TRUE(StartedNormally(first.processId()));
    EXPECT_TRUE(LockIsTaken());
}

// ---------------------------------------------------------------------------
// A desktop without a tray host.

// A test desktop of its own without a tray (scripts/test-desktop), ended by
// its PIDs; DISPLAY names it while this lives.
class DesktopWithoutTray {
public:
    DesktopWithoutTray() : display_(qgetenv("DISPLAY"))
    {
        QProcess start;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PICTORUM_DESKTOP_NO_TRAY"), QStringLiteral("1"));
        start.setProcessEnvironment(environment);
        start.start(QStringLiteral(PICTORUM_SOURCE_DIR "/scripts/test-desktop"), {QStringLiteral("start")});
        if (!start.waitForFinished(60000))
            return;
        for (const QByteArray &line : start.readAllStandardOutput().split('\n')) {
            if (line.startsWith("export DISPLAY="))
                ownDisplay_ = line.mid(15).trimmed();
            else if (line.startsWith("export PICTORUM_DESKTOP_PIDS="))
                pids_ = line.mid(29).trimmed().replace('\'', "");
        }
        if (!ownDisplay_.isEmpty())
            qputenv("DISPLAY", ownDisplay_);
    }
    ~DesktopWithoutTray()
    {
        qputenv("DISPLAY", display_);
        if (pids_.isEmpty())
            return;
        QProcess stop;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PICTORUM_DESKTOP_PIDS"), QString::fromLatin1(pids_));
        stop.setProcessEnvironment(environment);
        stop.start(QStringLiteral(PICTORUM_SOURCE_DIR "/scripts/test-desktop"), {QStringLiteral("stop")});
        stop.waitForFinished(30000);
    }
    bool started() const { return !ownDisplay_.isEmpty() && !pids_.isEmpty(); }

private:
    QByteArray display_;
    QByteArray ownDisplay_;
    QByteArray pids_;
};

QString WindowState(quint32 window)
{
    QProcess query;
    query.start(QStringLiteral("xprop"), {"-id", QString::number(window), "WM_STATE"});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return QString();
    }
    return QString::fromUtf8(query.readAllStandardOutput());
}

TEST_F(ProgramFolderTest, WithoutATrayTheWindowStaysShownAndMinimisesNormally)
{
    InstallProgram(QStringLiteral("pictorum"));
    DesktopWithoutTray desktop;
    ASSERT_TRUE(desktop.started());

    auto owned = std::make_unique<QProcess>();
    QProcess &process = *owned;
    started_.push_back(std::move(owned));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), PathOf(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), PathOf(QStringLiteral("data")));
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(PathOf(QStringLiteral("pictorum")), {QStringLiteral("-h")});
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(StartedNormally(process.processId()));

    // The first tick is where "-h" would hide the window.
    QByteArray said;
    ASSERT_TRUE(WaitFor([&] {
        process.waitForReadyRead(100);
        said += process.readAllStandardError();
        return said.contains("-h ignored");
    }, 30s)) << said.toStdString();
    EXPECT_TRUE(said.contains("no system tray")) << said.toStdString();
    const std::vector<quint32> windows = VisibleWindowsOf(process.processId(), QStringLiteral("^Pictorum"));
    ASSERT_EQ(windows.size(), 1u) << "the main window stays shown";

    QProcess::execute(QStringLiteral("xdotool"), {"windowminimize", QString::number(windows[0])});
    EXPECT_TRUE(WaitFor([&] { return WindowState(windows[0]).contains("Iconic"); }))
        << WindowState(windows[0]).toStdString();
    // Minimised, not hidden away: the window manager can bring it back.
    QProcess::execute(QStringLiteral("xdotool"), {"windowactivate", QString::number(windows[0])});
    EXPECT_TRUE(WaitFor([&] { return WindowState(windows[0]).contains("Normal"); }))
        << WindowState(windows[0]).toStdString();
    EXPECT_EQ(VisibleWindowsOf(process.processId(), QStringLiteral("^Pictorum")), windows);
    EXPECT_TRUE(IsAlive(process.processId()));
}

} // namespace
} // namespace pictorum
