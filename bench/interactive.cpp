// The interactive capture on the test desktop, with the real program:
//  - KeyToOverlayShown: from the key press (its XInput 2 raw event, seen by
//    this process as by the program) until the dimmed overlay is on the
//    screen, and from starting "pictorum --grab interactive" until then,
//    each beside "flameshot gui" (its daemon running, on a private session
//    bus) started the same way on the same desktop, in alternating rounds;
//    the ratios say how many times flameshot's time each one takes;
//  - OverlayMemory: the program's resident memory before the overlay is
//    first opened, while it is open, and once it has closed and settled
//    (the grab's shared memory is given back after 10 s unused).
// "Shown" is the moment a probe square on a white window turns dark.
// Needs a display:
//   eval "$(scripts/test-desktop start)"; build/bench/bench_interactive
#include "run_benchmarks.h"
#include "platform/keyboard.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_screen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace pictorum {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCtrlAltI = 0xC049;
// A part of the white probe window, away from every program's windows.
const QRect kProbe(1500, 820, 24, 24);

bool Run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A child process ended by its PID when it goes.
class Child {
public:
    Child(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {})
    {
        if (!environment.isEmpty())
            process_.setProcessEnvironment(environment);
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.start();
        process_.waitForStarted(10000);
    }
    ~Child()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    QProcess &process() { return process_; }

private:
    QProcess process_;
};

QProcessEnvironment QuietServices(const QString &folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"PICTORUM_SITE_URL", "PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL",
                             "PICTORUM_UPDATE_URL"})
        env.insert(name, QString());
    env.insert("XDG_DATA_HOME", folder + "data");
    env.insert("XDG_CONFIG_HOME", folder + "config");
    return env;
}

// The program from the build, in a folder of its own, started hidden.
class Program {
public:
    Program()
    {
        folder_ = QDir(dir_.path()).canonicalPath() + '/';
        QDir().mkpath(folder_ + "shots");
        const QString built = QCoreApplication::applicationDirPath() + "/../pictorum";
        QFile::copy(built, folder_ + "pictorum");
        QFile::setPermissions(folder_ + "pictorum", QFile::permissions(built));
        QFile ini(folder_ + "pictorum.ini");
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QStringLiteral("[Main]\nTempFolder=%1shots/\nClearClipboardOnLoad=0\n[Updates]\nAuto=0\n"
                                     "[Methods]\nClipBoard=0\n[HotKeys]\nInteractive=%2\n")
                          .arg(folder_)
                          .arg(kCtrlAltI)
                          .toUtf8());
        child_.emplace(folder_ + "pictorum", QStringList{"-h"}, QuietServices(folder_));
    }
    bool running() const { return child_->running(); }
    qint64 pid() const { return child_->pid(); }
    QString executable() const { return folder_ + "pictorum"; }

private:
    QTemporaryDir dir_;
    QString folder_;
    std::optional<Child> child_;
};

// flameshot's daemon on a session bus of its own, its settings in a home of
// its own: no start-up message, no update check.
class Flameshot {
public:
    Flameshot()
    {
        home_ = QDir(dir_.path()).canonicalPath();
        QDir().mkpath(home_ + "/.config/flameshot");
        QFile ini(home_ + "/.config/flameshot/flameshot.ini");
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[General]\ncheckForUpdates=false\nshowStartupLaunchMessage=false\n"
                      "showDesktopNotification=false\nshowHelp=false\n");
        ini.close();
        bus_.emplace("dbus-daemon", QStringList{"--session", "--nofork", "--print-address=1"});
        if (!bus_->process().waitForReadyRead(10000))
            return;
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(bus_->process().readLine().trimmed()));
        env_.insert("HOME", home_);
        env_.insert("XDG_CONFIG_HOME", home_ + "/.config");
        daemon_.emplace("flameshot", QStringList{}, env_);
        // Ready once it answers on the bus: a "gui" before that starts a daemon of its own.
        for (int i = 0; i < 200 && !ready_; ++i) {
            QProcess check;
            check.setProcessEnvironment(env_);
            check.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                      "string:org.flameshot.Flameshot"});
            check.waitForFinished(5000);
            ready_ = check.readAllStandardOutput().contains("boolean true");
            if (!ready_)
                QThread::msleep(50);
        }
    }
    bool ready() const { return ready_ && daemon_ && daemon_->running(); }
    const QProcessEnvironment &environment() const { return env_; }

private:
    QTemporaryDir dir_;
    QString home_;
    QProcessEnvironment env_;
    std::optional<Child> bus_;
    std::optional<Child> daemon_;
    bool ready_ = false;
};

double MeanGrey(IScreen &screen)
{
    const Bitmap part = screen.grabPrimaryPart(kProbe).bitmap;
    if (part.isNull())
        return -1;
    double sum = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            sum += qGray(part.pixel(x, y));
    return sum / (part.width() * part.height());
}

// The moment the probe turned dark, polled as fast as the server answers.
std::optional<Clock::time_point> WaitForDark(IScreen &screen, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (MeanGrey(screen) < 180)
            return Clock::now();
    }
    return std::nullopt;
}

bool WaitForBright(IScreen &screen, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (MeanGrey(screen) > 240)
            return true;
        QThread::msleep(5);
    }
    return false;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

qint64 ResidentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The program with its first tick behind it: a press that opens the
// overlay, and Escape.
bool WarmUp(IScreen &screen)
{
    for (int attempt = 0; attempt < 30; ++attempt) {
        Run("xdotool", {"key", "ctrl+alt+i"});
        if (WaitForDark(screen, 500)) {
            Run("xdotool", {"key", "Escape"});
            return WaitForBright(screen, 5000);
        }
    }
    return false;
}

struct Desktop {
    std::unique_ptr<IScreen> screen = createX11Screen();
    // The white window under the probe.
    Child probe{"xterm", {"-bg", "white", "-fg", "white", "-cr", "white", "-geometry", "50x14+1400+740", "-e",
                          "sleep", "600"}};
    bool ready() { return WaitForBright(*screen, 10000); }
};

void BM_KeyToOverlayShown(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs a display");
        return;
    }
    if (QStandardPaths::findExecutable("flameshot").isEmpty()) {
        state.SkipWithError("needs flameshot");
        return;
    }
    Desktop desktop;
    Program program;
    Flameshot flameshot;
    if (!desktop.ready() || !program.running() || !flameshot.ready() || !WarmUp(*desktop.screen)) {
        state.SkipWithError("the desktop, the program or flameshot did not come up");
        return;
    }
    auto keyboard = createX11KeyboardState();
    std::atomic<Clock::rep> pressedAt{0};
    IKeyboardState::VirtualKeySet watched;
    watched.set(0x49);
    keyboard->setPressWatch(watched, [&] { pressedAt = Clock::now().time_since_epoch().count(); });

    std::mt19937 random(20260101);
    std::uniform_int_distribution<int> pause(250, 450);
    std::vector<double> byKey, byCommand, byFlameshot;
    // One round: each way once, the clock from its start to the dark probe.
    const auto measure = [&](const std::function<std::optional<Clock::time_point>()> &start,
                             std::vector<double> &into, QProcess *ends = nullptr) {
        QThread::msleep(unsigned(pause(random)));
        const auto started = start();
        const auto shown = WaitForDark(*desktop.screen, 5000);
        if (!started || !shown)
            return false;
        into.push_back(std::chrono::duration<double, std::milli>(*shown - *started).count());
        Run("xdotool", {"key", "Escape"});
        if (ends)
            ends->waitForFinished(5000);
        return WaitForBright(*desktop.screen, 5000);
    };
    for (auto _ : state) {
        const auto t0 = Clock::now();
        QProcess xdotool, command, gui;
        const bool ok =
            measure([&]() -> std::optional<Clock::time_point> {
                pressedAt = 0;
                xdotool.start("xdotool", {"key", "ctrl+alt+i"});
                const auto end = Clock::now() + std::chrono::seconds(2);
                while (pressedAt == 0 && Clock::now() < end)
                    QThread::usleep(200);
                if (pressedAt == 0)
                    return std::nullopt;
                return Clock::time_point{Clock::duration(pressedAt.load())};
            }, byKey, &xdotool)
            && measure([&]() -> std::optional<Clock::time_point> {
                   const auto at = Clock::now();
                   command.start(program.executable(), {"--grab", "interactive"});
                   return at;
               }, byCommand, &command)
            && measure([&]() -> std::optional<Clock::time_point> {
                   gui.setProcessEnvironment(flameshot.environment());
                   const auto at = Clock::now();
                   gui.start("flameshot", {"gui"});
                   return at;
               }, byFlameshot, &gui);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!ok) {
            state.SkipWithError("an overlay did not show or did not end");
            break;
        }
    }
    keyboard->setPressWatch({}, {});
    if (byFlameshot.empty())
        return;
    const double key = Median(byKey), command = Median(byCommand), peer = Median(byFlameshot);
    state.counters["key_median_ms"] = key;
    state.counters["grab_command_median_ms"] = command;
    state.counters["flameshot_gui_median_ms"] = peer;
    state.counters["key_vs_flameshot"] = key / peer;
    state.counters["grab_command_vs_flameshot"] = command / peer;
}
BENCHMARK(BM_KeyToOverlayShown)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OverlayMemory(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs a display");
        return;
    }
    Desktop desktop;
    Program program;
    if (!desktop.ready() || !program.running()) {
        state.SkipWithError("the desktop or the program did not come up");
        return;
    }
    // Past the start-up delay, nothing opened yet.
    QThread::msleep(8000);
    const auto settled = [&] {
        // Until two readings a second apart agree within 256 kB, at most 20 s.
        qint64 last = ResidentKb(program.pid());
        for (int i = 0; i < 20; ++i) {
            QThread::msleep(1000);
            const qint64 now = ResidentKb(program.pid());
            if (std::abs(now - last) < 256)
                return now;
            last = now;
        }
        return last;
    };
    const double before = double(settled()) / 1024;
    double open = 0, after = 0;
    for (auto _ : state) {
        Run("xdotool", {"key", "ctrl+alt+i"});
        if (!WaitForDark(*desktop.screen, 10000)) {
            state.SkipWithError("the overlay did not show");
            return;
        }
        // A region dragged and marked, as a user does; it leaves the probe
        // dimmed, so the next opening shows too.
        Run("xdotool", {"mousemove", "200", "200", "mousedown", "1", "mousemove", "900", "600", "mousemove",
                        "1300", "700", "mouseup", "1", "key", "p", "mousemove", "300", "300", "mousedown", "1",
                        "mousemove", "1200", "650", "mouseup", "1"});
        QThread::msleep(500);
        open = std::max(open, double(ResidentKb(program.pid())) / 1024);
        Run("xdotool", {"key", "Escape"});
        WaitForBright(*desktop.screen, 5000);
        // The grab's shared memory goes back after 10 s unused.
        QThread::msleep(11000);
        after = double(settled()) / 1024;
    }
    state.counters["before_MB"] = before;
    state.counters["open_MB"] = open;
    state.counters["after_MB"] = after;
    state.counters["after_minus_before_MB"] = after - before;
}
BENCHMARK(BM_OverlayMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pictorum

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return pictorum::RunBenchmarks(argc, argv);
}
