// Image web server throughput on a real display at the display's size:
// a bare grab+encode loop on one thread, /desktop over HTTP with 8
// keep-alive clients at once, and one client's live stream.
#include "run_benchmarks.h"
#include "../tests/webserver/http_client.h"
#include "capture/grabbing.h"
#include "platform/x11/x11_screen.h"
#include "webserver/web_server.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <thread>

namespace {

using namespace pictorum;

class QuietTray : public ITrayNotifier {
public:
    void showBalloon(const QString &, const QString &, BalloonIcon) override {}
    void setAnimated(bool) override {}
};

// One server for the whole program, on a free loopback port.
struct Bench {
    Bench()
        : screen(createX11Screen()), grabber(*screen),
          store(dir.filePath("bench.ini"), dir.path() + '/', nullptr)
    {
        store.write(keys::WebServerPathDesktop, true);
        ServerLimits limits;
        limits.streamFrameInterval = std::chrono::milliseconds(0);
        server = std::make_unique<ImageWebServer>(WebServerDeps{store, grabber, windows, video, tray}, limits);
        server->setPort(0);
        server->setActive(true);
    }
    QTemporaryDir dir;
    std::unique_ptr<IScreen> screen;
    ScreenGrabber grabber;
    SettingsStore store;
    WindowList windows;
    NoVideoDevice video;
    QuietTray tray;
    std::unique_ptr<ImageWebServer> server;
};

Bench &bench()
{
    static Bench b;
    return b;
}

void BM_GrabEncodeOneThread(benchmark::State &state)
{
    JpegEncoder encoder;
    Bitmap bitmap;
    for (auto _ : state) {
        bench().grabber.GrabScreenOrActiveWindow(false, bitmap);
        benchmark::DoNotOptimize(encoder.encode(bitmap).size());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(bitmap.width()) + "x" + std::to_string(bitmap.height()));
}
BENCHMARK(BM_GrabEncodeOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The two halves on several threads at once: where a limit to scaling sits.
void BM_GrabOnly(benchmark::State &state)
{
    Bitmap bitmap;
    for (auto _ : state) {
        bench().grabber.GrabScreenOrActiveWindow(false, bitmap);
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GrabOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(8)->MinTime(3);

void BM_EncodeOnly(benchmark::State &state)
{
    static const Bitmap desktop = [] {
        Bitmap b;
        bench().grabber.GrabScreenOrActiveWindow(false, b);
        return b;
    }();
    JpegEncoder encoder;  // each thread its own, as the connection threads
    for (auto _ : state)
        benchmark::DoNotOptimize(encoder.encode(desktop).size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(8)->MinTime(3);

void BM_DesktopOverHttp(benchmark::State &state)
{
    testing::HttpConnection c(bench().server->boundPort());
    for (auto _ : state) {
        c.send("GET /desktop HTTP/1.1\r\nHost: bench\r\n\r\n");
        const auto r = c.read();
        if (!r || r->status != 200) {
            state.SkipWithError("no picture");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DesktopOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(8)->MinTime(5);

void BM_StreamOneClient(benchmark::State &state)
{
    testing::HttpConnection c(bench().server->boundPort());
    c.send("GET /stream/desktop HTTP/1.1\r\nHost: bench\r\n\r\n");
    c.read(true);
    for (auto _ : state) {
        const auto part = c.read();
        if (!part || part->body.empty()) {
            state.SkipWithError("no frame");
            break;
        }
        c.fill(std::chrono::milliseconds(0));
        if (c.buffer().rfind("\r\n", 0) == 0)
            c.buffer().erase(0, 2);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamOneClient)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("bench_webserver: DISPLAY is not set; start a test desktop first. Skipped.");
        return 0;
    }
    QCoreApplication app(argc, argv);
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    return RunBenchmarks(argc, argv);
}
