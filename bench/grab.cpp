// Grab speed on a real display: the primary screen (shared memory and
// plain GetImage), a composited window grab of an xterm, the cursor overlay
// and the window list.
#include "run_benchmarks.h"
#include "capture/grabbing.h"
#include "platform/x11/x11_screen.h"
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace pictorum;

void BM_GrabPrimaryScreen(benchmark::State &state, bool useShm)
{
    const auto screen = createX11Screen({.useShm = useShm, .useComposite = true});
    screen->grabPrimaryScreen();  // sets the shared segment up
    for (auto _ : state) {
        Bitmap bitmap = screen->grabPrimaryScreen();
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    const Bitmap bitmap = screen->grabPrimaryScreen();
    state.SetLabel(std::to_string(bitmap.width()) + "x" + std::to_string(bitmap.height()));
}
BENCHMARK_CAPTURE(BM_GrabPrimaryScreen, shm, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GrabPrimaryScreen, get_image, false)->Unit(benchmark::kMillisecond);

void BM_FirstPrimaryGrab(benchmark::State &state)
{
    // Connection, redirection and segment set-up included.
    for (auto _ : state) {
        const auto screen = createX11Screen();
        Bitmap bitmap = screen->grabPrimaryScreen();
        benchmark::DoNotOptimize(bitmap.constBits());
    }
}
BENCHMARK(BM_FirstPrimaryGrab)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GrabXtermWithFrame(benchmark::State &state)
{
    const auto screen = createX11Screen();
    const QString title = QStringLiteral("pictorum-bench-%1").arg(QCoreApplication::applicationPid());
    QProcess xterm;
    xterm.start("xterm", {"-T", title, "-geometry", "80x24+100+100", "-e", "sleep", "300"});
    WindowId id = 0;
    for (int i = 0; i < 500 && id == 0; ++i) {
        for (const TopLevelWindow &w : screen->topLevelWindows())
            if (w.title == title && w.visible)
                id = w.id;
        if (id == 0)
            QThread::msleep(20);
    }
    if (id == 0) {
        state.SkipWithError("the xterm did not appear");
    } else {
        for (auto _ : state) {
            Bitmap bitmap = screen->grabWindowWithFrame(id);
            benchmark::DoNotOptimize(bitmap.constBits());
        }
        const Bitmap bitmap = screen->grabWindowWithFrame(id);
        state.SetLabel(std::to_string(bitmap.width()) + "x" + std::to_string(bitmap.height()));
    }
    xterm.kill();
    xterm.waitForFinished(5000);
}
BENCHMARK(BM_GrabXtermWithFrame)->Unit(benchmark::kMillisecond);

void BM_DrawCursor(benchmark::State &state)
{
    const auto screen = createX11Screen();
    QProcess::execute("xdotool", {"mousemove", "960", "540"});
    ScreenGrabber grabber(*screen);
    Bitmap bitmap = screen->grabPrimaryScreen();
    for (auto _ : state)
        grabber.DrawCursor(bitmap);
}
BENCHMARK(BM_DrawCursor)->Unit(benchmark::kMicrosecond);

void BM_TopLevelWindows(benchmark::State &state)
{
    const auto screen = createX11Screen();
    for (auto _ : state)
        benchmark::DoNotOptimize(screen->topLevelWindows());
    state.SetLabel(std::to_string(screen->topLevelWindows().size()) + " windows");
}
BENCHMARK(BM_TopLevelWindows)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::puts("bench_grab: DISPLAY is not set; start a test desktop first. Skipped.");
        return 0;
    }
    return pictorum::RunBenchmarks(argc, argv);
}
