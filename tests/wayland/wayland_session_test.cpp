// The program on a real Wayland session (scripts/test-desktop-wayland):
// sway headless, its tray bar, the screenshot portal. The program runs as
// the session's user, as a compositor binding would start it; tools that
// only talk to the compositor (wtype, swaymsg, wl-paste) run as they are.
// Skipped unless PICTORUM_WAYLAND_TESTS=1 and the session is up.
#include "output/jpeg_reader.h"
#include "desktop/x11/desktop_programs.h"
#include "support/peer_process.h"
#include "platform/wayland/wl_clipboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace pictorum::testing {
namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The session's variables as "NAME=value NAME=value".
QProcessEnvironment SessionEnvironment()
{
    QProcessEnvironment env;
    env.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
    env.insert("LANG", "C.UTF-8");
    for (const QString &pair : qEnvironmentVariable("PICTORUM_WAYLAND_ENV").split(' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0)
            env.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return env;
}

struct SessionUser {
    uid_t uid = 0;
    gid_t gid = 0;
    bool found = false;
};

SessionUser TheSessionUser()
{
    const QByteArray name = qgetenv("PICTORUM_WAYLAND_USER");
    const passwd *entry = name.isEmpty() ? nullptr : ::getpwnam(name.constData());
    return entry ? SessionUser{entry->pw_uid, entry->pw_gid, true} : SessionUser{};
}

void RunAs(QProcess &process, const SessionUser &user)
{
    process.setChildProcessModifier([user] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)
            ::_exit(126);
    });
}

struct ToolRun {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun RunTool(const QString &program, const QStringList &arguments, QProcessEnvironment env,
            const SessionUser *user = nullptr, int timeoutMs = 20000)
{
    QProcess tool;
    tool.setProcessEnvironment(env);
    if (user)
        RunAs(tool, *user);
    tool.start(program, arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(2000);
        return {};
    }
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput(),
            tool.readAllStandardError()};
}

bool Near(QRgb pixel, QRgb expected, int tolerance = 16)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance
           && std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance
           && std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

class WaylandSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("PICTORUM_WAYLAND_TESTS") != QLatin1String("1")
            || qEnvironmentVariableIsEmpty("PICTORUM_WAYLAND_ENV"))
            GTEST_SKIP() << "needs the Wayland test desktop (PICTORUM_WAYLAND_TESTS=1)";
        user_ = TheSessionUser();
        ASSERT_TRUE(user_.found) << "no session user";
        session_ = SessionEnvironment();
        ASSERT_TRUE(dir_.isValid());
        folder_ = QFileInfo(dir_.path()).canonicalFilePath() + '/';
        shots_ = folder_ + "shots/";
        QDir().mkpath(shots_);
        ASSERT_TRUE(QFile::copy(PICTORUM_BINARY, binary()));
        QFile::setPermissions(binary(), QFile::permissions(PICTORUM_BINARY));
        for (const QString &lng : QDir(PICTORUM_BUILD_TREE).entryList({"*.lng"}, QDir::Files))
            QFile::copy(QStringLiteral(PICTORUM_BUILD_TREE "/") + lng, folder_ + lng);
        background_ = QColor(qEnvironmentVariable("PICTORUM_WAYLAND_BACKGROUND", "#3366cc")).rgb();
    }

    void TearDown() override
    {
        stop();
        if (!bindingKey_.isEmpty())
            RunTool("swaymsg", {"unbindsym", bindingKey_}, session_);
    }

    QString binary() const { return folder_ + "pictorum"; }
    QString shot(int n) const { return shots_ + QString::number(n) + ".jpg"; }

    void writeIni(const QString &lines)
    {
        QFile f(folder_ + "pictorum.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[Main]\nTempFolder=%1\nClearClipboardOnLoad=0\n[Updates]\nAuto=0\n%2\n")
                    .arg(shots_, lines)
                    .toUtf8());
    }

    // Starts the program as the session's user; its standard error goes to
    // a file the test reads.
    void start(QProcessEnvironment env)
    {
        // The folder and everything in it belong to the session's user.
        ASSERT_EQ(RunTool("chown", {"-R", QString::number(user_.uid), folder_}, QProcessEnvironment::systemEnvironment()).code, 0);
        env.insert("HOME", folder_);
        env.insert("XDG_CONFIG_HOME", folder_ + "config");
        env.insert("XDG_DATA_HOME", folder_ + "data");
        for (const char *name : {"PICTORUM_SITE_URL", "PICTORUM_UPDATE_URL", "PICTORUM_IMAGESHACK_URL",
                                 "PICTORUM_KARTINEX_URL"})
            if (!env.contains(name))
                env.insert(name, QString());
        program_.setProgram(binary());
        program_.setProcessEnvironment(env);
        program_.setStandardOutputFile(QProcess::nullDevice());
        program_.setStandardErrorFile(folder_ + "stderr.log");
        RunAs(program_, user_);
        program_.start();
        ASSERT_TRUE(program_.waitForStarted(10000));
        // Up once it takes requests at the socket beside its lock (a killed
        // copy leaves its socket file behind, refusing connections).
        const QString socket = session_.value("XDG_RUNTIME_DIR") + "/PICTORUM_memory_lock..sock";
        ASSERT_TRUE(WaitFor([&] {
            QLocalSocket probe;
            probe.connectToServer(socket);
            return probe.waitForConnected(1000) || !running();
        }, 30s));
        ASSERT_TRUE(running()) << programErrors().toStdString();
    }
    void start() { start(session_); }

    QString programErrors() const { return QString::fromUtf8(ReadAll(folder_ + "stderr.log")); }
    bool running() const { return program_.state() == QProcess::Running; }

    void stop()
    {
        const qint64 pid = program_.processId();
        if (pid > 0 && program_.state() != QProcess::NotRunning) {
            ::kill(pid_t(pid), SIGTERM);
            if (!program_.waitForFinished(10000)) {
                ::kill(pid_t(pid), SIGKILL);
                program_.waitForFinished(5000);
            }
        }
    }

    // "pictorum --grab <what>" as the compositor would run it.
    ToolRun grab(const QString &what) { return RunTool(binary(), {"--grab", what}, session_, &user_); }

    bool waitForShot(int n, std::chrono::milliseconds timeout = 20s) const
    {
        return WaitFor([&] { return QFileInfo(shot(n)).size() > 0; }, timeout);
    }

    QImage decodeShot(int n) const
    {
        QByteArray bytes;
        WaitFor([&] {
            const QByteArray now = ReadAll(shot(n));
            const bool settled = !now.isEmpty() && now == bytes;
            bytes = now;
            return settled;
        }, 5s);
        return test::DecodeJpeg(bytes).image;
    }

    QStringList snapshotFiles() const { return QDir(shots_).entryList(QDir::Files, QDir::Name); }

    SessionUser user_;
    QProcessEnvironment session_;
    QTemporaryDir dir_;
    QString folder_;
    QString shots_;
    QRgb background_ = 0;
    QString bindingKey_;
    QProcess program_;
};

TEST_F(WaylandSessionTest, DesktopBindingFiredWithWtypeGivesTheNextJpegPublishedWithLinksOnTheClipboard)
{
    QTemporaryDir peerDir;
    const QString ftpRoot = peerDir.filePath("ftp");
    const QString record = peerDir.filePath("http");
    ASSERT_TRUE(QDir().mkpath(ftpRoot + "/shots") && QDir().mkpath(record));
    test::PeerProcess ftp{"ftp_peer.py", {"--root", ftpRoot, "--user", "shot", "--password", "s3cret"}};
    test::PeerProcess web{"http_peer.py", {"--record", record, "--port", "0"}};
    ASSERT_GT(ftp.port(), 0);
    ASSERT_GT(web.port(), 0);
    writeIni(QStringLiteral("[FTPClient]\nHost=127.0.0.1:%1\nLogin=shot\nPassword=s3cret\nPath=/shots\n"
                            "FilePattern=shot-%n\nHTTPPath=http://files.test/\nPassive=1\n")
                 .arg(ftp.port()));
    QProcessEnvironment env = session_;
    env.insert("PICTORUM_IMAGESHACK_URL", web.url());
    env.insert("PICTORUM_KARTINEX_URL", web.url());
    start(env);

    // The tray item is registered with the bar's watcher.
    const QString pid = QString::number(program_.processId());
    EXPECT_TRUE(WaitFor([&] {
        const ToolRun items = RunTool("dbus-send", {"--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                                                "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                                                "string:org.kde.StatusNotifierWatcher",
                                                "string:RegisteredStatusNotifierItems"},
                                  session_, &user_, 5000);
        for (const QByteArray &line : items.out.split('\n')) {
            const qsizetype quote = line.indexOf('"');
            if (quote < 0)
                continue;
            const QString service = QString::fromUtf8(line.mid(quote + 1)).section('/', 0, 0);
            const ToolRun owner = RunTool("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                                                    "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                                    "string:" + service},
                                      session_, &user_, 5000);
            if (owner.out.trimmed().endsWith("uint32 " + pid.toUtf8()))
                return true;
        }
        return false;
    }, 30s)) << "no tray item of the program";

    bindingKey_ = "Ctrl+Alt+d";
    ASSERT_EQ(RunTool("swaymsg", {"bindsym", bindingKey_, "exec", binary() + " --grab desktop"}, session_).code, 0);
    // The first tick comes five seconds after the start: the request waits for it.
    ASSERT_EQ(RunTool("wtype", {"-M", "ctrl", "-M", "alt", "-k", "d", "-m", "alt", "-m", "ctrl"}, session_).code, 0);
    ASSERT_TRUE(waitForShot(0)) << programErrors().toStdString();
    const QImage image = decodeShot(0);
    ASSERT_EQ(image.size(), QSize(1920, 1080));
    // The corners below the bar show the output's background.
    for (const QPoint at : {QPoint(30, 1050), QPoint(1890, 1050)})
        EXPECT_TRUE(Near(image.pixel(at), background_)) << at.x() << "," << at.y() << " "
                                                         << QColor(image.pixel(at)).name().toStdString();

    const QString expected = QStringList{"http://files.test/shot-0", "http://img.test/a/one.jpg",
                                         "http://img.test/a/two-20shot.jpg", "http://img.test/a/three.jpg",
                                         "http://kartinex.test/i/1.jpg"}
                                 .join('\n');
    QString clipboard;
    EXPECT_TRUE(WaitFor([&] {
        clipboard = QString::fromUtf8(RunTool("wl-paste", {"--no-newline"}, session_, nullptr, 5000).out);
        return clipboard == expected;
    }, 30s)) << clipboard.toStdString();
    EXPECT_EQ(ReadAll(ftpRoot + "/shots/shot-0"), ReadAll(shot(0)));

    // The next press, the next number; the portal's file never stays behind.
    ASSERT_EQ(RunTool("wtype", {"-M", "ctrl", "-M", "alt", "-k", "d", "-m", "alt", "-m", "ctrl"}, session_).code, 0);
    EXPECT_TRUE(waitForShot(1));
    EXPECT_FALSE(QFileInfo::exists("/tmp/out.png"));
    EXPECT_TRUE(running());
}

TEST_F(WaylandSessionTest, RangeRequestIsTheStoredRectangleWithBlackOffTheScreen)
{
    writeIni("[RangeSelector]\nLeft=1880\nTop=1000\nRight=80\nBottom=100\n");
    start();
    const ToolRun range = grab("range");
    ASSERT_EQ(range.code, 0) << range.err.toStdString();
    ASSERT_TRUE(waitForShot(0)) << programErrors().toStdString();
    const QImage crop = decodeShot(0);
    ASSERT_EQ(crop.size(), QSize(80, 100));
    EXPECT_TRUE(Near(crop.pixel(10, 40), background_)) << QColor(crop.pixel(10, 40)).name().toStdString();
    EXPECT_TRUE(Near(crop.pixel(70, 40), qRgb(0, 0, 0))) << "right of the output";
    EXPECT_TRUE(Near(crop.pixel(10, 95), qRgb(0, 0, 0))) << "below the output";
}

TEST_F(WaylandSessionTest, InteractiveCaptureFreezesThePortalsPictureFullScreenAndEscapeOrEnterEndIt)
{
    writeIni("[Methods]\nClipBoard=0\n");
    start();
    // What the output shows now, below the bar and away from the main
    // window, as grim reads it.
    const QString seen = folder_ + "seen.png";
    const QPoint probe(300, 900);
    const auto middle = [&] {
        RunTool("grim", {seen}, session_, nullptr, 10000);
        const QImage screen(seen);
        return screen.isNull() ? qRgb(255, 0, 255) : screen.pixel(probe);
    };
    const auto dimmed = [&] {
        const QRgb p = middle();
        return qBlue(p) < qBlue(background_) * 3 / 4 && qBlue(p) > 20;
    };
    ASSERT_TRUE(Near(middle(), background_));

    ASSERT_EQ(grab("interactive").code, 0);
    ASSERT_TRUE(WaitFor(dimmed, 30s)) << "no overlay over the output " << programErrors().toStdString();
    // wtype's keyboard comes and goes with it: the program binds it before
    // the first key ("-s 300").
    ASSERT_EQ(RunTool("wtype", {"-s", "300", "-k", "Escape"}, session_).code, 0);
    ASSERT_TRUE(WaitFor([&] { return Near(middle(), background_); }, 10s)) << "Escape ends it";

    // Without a pointer: Ctrl+A takes the whole frozen picture, Enter stores it.
    ASSERT_EQ(grab("interactive").code, 0);
    ASSERT_TRUE(WaitFor(dimmed, 30s));
    ASSERT_EQ(RunTool("wtype", {"-s", "300", "-M", "ctrl", "-k", "a", "-m", "ctrl", "-k", "Return"}, session_).code, 0);
    ASSERT_TRUE(waitForShot(0)) << programErrors().toStdString();
    EXPECT_EQ(snapshotFiles().size(), 1) << "Escape stored nothing: this is the first number";
    const QImage stored = decodeShot(0);
    EXPECT_EQ(stored.size(), QSize(1920, 1080));
    EXPECT_TRUE(Near(stored.pixel(probe), background_)) << "the frozen desktop, not the dimmed overlay";
    EXPECT_TRUE(WaitFor([&] { return Near(middle(), background_); }, 10s));
    EXPECT_TRUE(running());
}

TEST_F(WaylandSessionTest, WithoutAPortalTheProgramSaysSoStoresNothingAndKeepsRunning)
{
    // A session bus of this test's own, with no portal on it. It runs as the
    // session's user, who may not read the checkout: its configuration lies
    // in the test's folder.
    QProcess bus;
    QProcessEnvironment env = session_;
    const QString config = folder_ + "bus-without-services.conf";
    ASSERT_TRUE(QFile::copy(PICTORUM_TESTS_DIR "/wayland/bus-without-services.conf", config));
    ASSERT_TRUE(QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_EQ(RunTool("chown", {"-R", QString::number(user_.uid), folder_}, QProcessEnvironment::systemEnvironment()).code, 0);
    bus.setProcessEnvironment(env);
    RunAs(bus, user_);
    bus.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1",
                              "--address=unix:path=" + folder_ + "bus"});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(folder_ + "bus"); }, 10s));
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_ + "bus");

    writeIni(QString());
    start(env);
    // Requests that come before the tick takes them are one request.
    for (int i = 1; i <= 2; ++i) {
        const ToolRun desktop = grab("desktop");
        EXPECT_EQ(desktop.code, 0) << desktop.err.toStdString();
        EXPECT_TRUE(WaitFor([&] { return programErrors().count("no screenshot portal on this desktop") >= i; },
                              30s))
            << programErrors().toStdString();
    }
    EXPECT_TRUE(snapshotFiles().isEmpty()) << programErrors().toStdString();
    EXPECT_TRUE(running());
    // A range is cut from the desktop: no desktop, no (black) snapshot.
    EXPECT_EQ(grab("range").code, 0);
    EXPECT_TRUE(WaitFor([&] { return programErrors().count("no screenshot portal on this desktop") >= 3; }, 30s));
    // Ticks run one after another: once a later request has been answered,
    // whatever the range's tick would have stored is there.
    EXPECT_EQ(grab("desktop").code, 0);
    EXPECT_TRUE(WaitFor([&] { return programErrors().count("no screenshot portal on this desktop") >= 4; }, 30s));
    EXPECT_TRUE(snapshotFiles().isEmpty());
    EXPECT_TRUE(running());

    stop();
    if (bus.state() == QProcess::Running && bus.processId() > 0) {
        ::kill(pid_t(bus.processId()), SIGTERM);
        bus.waitForFinished(5000);
    }
}

// The session's clipboard tells one content from the next: the stamp the
// program notes stays while nothing is copied and changes with each copy.
TEST_F(WaylandSessionTest, ClipboardStampChangesWithEveryCopyAndOnlyThen)
{
    struct SessionVariables {
        QByteArray display = qgetenv("WAYLAND_DISPLAY"), runtime = qgetenv("XDG_RUNTIME_DIR");
        explicit SessionVariables(const QProcessEnvironment &session)
        {
            qputenv("WAYLAND_DISPLAY", session.value("WAYLAND_DISPLAY").toUtf8());
            qputenv("XDG_RUNTIME_DIR", session.value("XDG_RUNTIME_DIR").toUtf8());
        }
        ~SessionVariables()
        {
            qputenv("WAYLAND_DISPLAY", display);
            qputenv("XDG_RUNTIME_DIR", runtime);
        }
    } variables(session_);
    // Copies that serve their text until the next copy replaces them; the
    // last one is ended here.
    std::vector<std::unique_ptr<QProcess>> copies;
    const auto copy = [&](const QString &text) {
        copies.push_back(std::make_unique<QProcess>());
        copies.back()->setProcessEnvironment(session_);
        copies.back()->start("wl-copy", {"--foreground", text});
        return copies.back()->waitForStarted(5000);
    };
    const auto pasted = [&] { return RunTool("wl-paste", {"--no-newline"}, session_).out; };

    ASSERT_TRUE(copy("before the start"));
    ASSERT_TRUE(WaitFor([&] { return pasted() == "before the start"; }, 10s));
    auto clipboard = createWlClipboard();
    const ClipboardStamp first = clipboard->stamp();
    clipboard->text();
    EXPECT_EQ(clipboard->stamp(), first) << "reading changes nothing";

    ASSERT_TRUE(copy("copied later"));
    // The compositor may tell the change more than once while the new
    // owner settles: judge the stamp once the new text is served.
    ASSERT_TRUE(WaitFor([&] { return clipboard->stamp() != first && pasted() == "copied later"; }, 10s));
    const ClipboardStamp second = clipboard->stamp();
    EXPECT_EQ(pasted(), "copied later");
    EXPECT_EQ(clipboard->stamp(), second);

    clipboard.reset();
    for (auto &process : copies)
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
}

} // namespace
} // namespace pictorum::testing
