// From the key event to the complete JPEG on disk, with the real program on
// the display (1920 x 1080 on the test desktop): Ctrl+Alt+D is sent by
// xdotool at random moments; the clock starts when the XInput 2 raw press
// reaches this process (as it reaches the program) and stops when the
// program closes the written file (inotify). Needs a display:
//   eval "$(scripts/test-desktop start)"; build/bench/bench_hotkey_latency
// (PICTORUM_TEST_SCREEN=3840x2160x24 scripts/test-desktop start for 4K).
// BM_PressAfterIdle: a press after PICTORUM_IDLE_PRESS_SECONDS (30) of
// nothing, then a warm one 400 ms later, in turn; cold_to_warm is the
// ratio of their medians.
#include "run_benchmarks.h"
#include "platform/x11/x11_keyboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace pictorum {
namespace {

using Clock = std::chrono::steady_clock;

class Inotify {
public:
    explicit Inotify(const QString &folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (fd_ >= 0)
            inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CLOSE_WRITE);
    }
    ~Inotify()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Inotify(const Inotify &) = delete;
    Inotify &operator=(const Inotify &) = delete;
    bool valid() const { return fd_ >= 0; }

    // When a file named name (any, when empty) was closed after writing;
    // nullopt on time-out.
    std::optional<Clock::time_point> waitForClose(const QByteArray &name, int timeoutMs)
    {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        alignas(inotify_event) char buffer[4096];
        while (Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (poll(&p, 1, std::max(left, 1)) <= 0)
                continue;
            const Clock::time_point seen = Clock::now();
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len && (name.isEmpty() || name == event->name))
                    return seen;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return std::nullopt;
    }

private:
    int fd_;
};

bool Run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The program from the build, run from a folder of its own.
class RunningProgram {
public:
    RunningProgram()
    {
        folder_ = QDir(dir_.path()).canonicalPath() + '/';
        shots_ = folder_ + "shots/";
        QDir().mkpath(shots_);
        const QString built = QCoreApplication::applicationDirPath() + "/../pictorum";
        QFile::copy(built, folder_ + "pictorum");
        QFile::setPermissions(folder_ + "pictorum", QFile::permissions(built));
        QFile ini(folder_ + "pictorum.ini");
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QStringLiteral("[Main]\nTempFolder=%1\nClearClipboardOnLoad=0\n[Updates]\nAuto=0\n"
                                     "[Methods]\nClipBoard=0\n[HotKeys]\nDesktop=%2\n")
                          .arg(shots_)
                          .arg(0xC044)
                          .toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"PICTORUM_SITE_URL", "PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL",
                                 "PICTORUM_UPDATE_URL"})
            env.insert(name, QString());
        env.insert("XDG_DATA_HOME", folder_ + "data");
        env.insert("XDG_CONFIG_HOME", folder_ + "config");
        process_.setProcessEnvironment(env);
        process_.setProgram(folder_ + "pictorum");
        process_.setArguments({"-h"});
        process_.start();
        process_.waitForStarted(10000);
    }
    ~RunningProgram()
    {
        if (process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(process_.processId()), SIGTERM);
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }
    bool running() const { return process_.state() == QProcess::Running; }
    const QString &shots() const { return shots_; }

private:
    QTemporaryDir dir_;
    QString folder_;
    QString shots_;
    QProcess process_;
};

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// The program started and answering Ctrl+Alt+D, with a clock on the key
// events as they reach the program.
class PressRig {
public:
    // Empty when it is ready, else why not.
    QString start()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return QStringLiteral("needs a display");
        if (!program_.running() || !closes_.valid())
            return QStringLiteral("the program did not start");
        keyboard_ = createX11KeyboardState();
        IKeyboardState::VirtualKeySet watched;
        watched.set(0x44);
        keyboard_->setPressWatch(watched, [this] { pressedAt_ = Clock::now().time_since_epoch().count(); });
        // The first tick comes 5 s after the start, and the program's own key
        // watch begins some time after its process: press until a file comes.
        bool made = false;
        for (int attempt = 0; attempt < 20 && !made; ++attempt) {
            Run("xdotool", {"key", "ctrl+alt+d"});
            if (closes_.waitForClose("0.jpg", 1000)) {
                QThread::msleep(1500);
                made = true;
            }
        }
        if (!made)
            return QStringLiteral("no press made a file");
        clear();
        closes_.waitForClose("none", 50);  // drop what the warm-up left
        return {};
    }
    ~PressRig()
    {
        if (keyboard_)
            keyboard_->setPressWatch({}, {});
    }

    // Milliseconds from the key event to the file closed; nullopt: no file.
    std::optional<double> press()
    {
        pressedAt_ = 0;
        // Watched while xdotool still runs: it lingers after its last key,
        // and the close must be seen the moment it happens.
        QProcess xdotool;
        xdotool.start("xdotool", {"key", "ctrl+alt+d"});
        // Only the program writes there; the name follows its counter.
        const auto closed = closes_.waitForClose({}, 5000);
        xdotool.waitForFinished(5000);
        clear();
        if (!closed || pressedAt_ == 0)
            return std::nullopt;
        const Clock::time_point pressed{Clock::duration(pressedAt_.load())};
        return std::max(0.0, std::chrono::duration<double>(*closed - pressed).count() * 1000.0);
    }

private:
    void clear()
    {
        for (const QString &file : QDir(program_.shots()).entryList(QDir::Files))
            QFile::remove(program_.shots() + file);
    }

    RunningProgram program_;
    Inotify closes_{program_.shots()};
    std::unique_ptr<IKeyboardState> keyboard_;
    std::atomic<Clock::rep> pressedAt_{0};
};

void BM_KeyEventToJpegOnDisk(benchmark::State &state)
{
    PressRig rig;
    if (const QString why = rig.start(); !why.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    std::mt19937 random(20260101);
    std::uniform_int_distribution<int> pause(250, 650);  // past the one-per-interval limit
    std::vector<double> latencies;
    for (auto _ : state) {
        QThread::msleep(unsigned(pause(random)));
        const std::optional<double> ms = rig.press();
        if (!ms) {
            state.SkipWithError("a press made no file");
            break;
        }
        state.SetIterationTime(*ms / 1000.0);
        latencies.push_back(*ms);
    }
    if (!latencies.empty()) {
        state.counters["median_ms"] = Percentile(latencies, 0.5);
        state.counters["p95_ms"] = Percentile(latencies, 0.95);
        state.counters["max_ms"] = Percentile(latencies, 1.0);
    }
}
BENCHMARK(BM_KeyEventToJpegOnDisk)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PressAfterIdle(benchmark::State &state)
{
    PressRig rig;
    if (const QString why = rig.start(); !why.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const int idleSeconds = qEnvironmentVariableIsSet("PICTORUM_IDLE_PRESS_SECONDS")
                                ? qEnvironmentVariableIntValue("PICTORUM_IDLE_PRESS_SECONDS")
                                : 30;
    std::vector<double> cold, warm;
    for (auto _ : state) {
        QThread::sleep(unsigned(idleSeconds));
        const std::optional<double> first = rig.press();
        QThread::msleep(400);
        const std::optional<double> second = rig.press();
        if (!first || !second) {
            state.SkipWithError("a press made no file");
            break;
        }
        state.SetIterationTime(*first / 1000.0);
        cold.push_back(*first);
        warm.push_back(*second);
    }
    if (!cold.empty()) {
        state.counters["cold_median_ms"] = Percentile(cold, 0.5);
        state.counters["warm_median_ms"] = Percentile(warm, 0.5);
        state.counters["cold_to_warm"] = Percentile(cold, 0.5) / Percentile(warm, 0.5);
        state.counters["idle_s"] = idleSeconds;
    }
}
BENCHMARK(BM_PressAfterIdle)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pictorum

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return pictorum::RunBenchmarks(argc, argv);
}
