// Image web server throughput on a real display at the display's size: a
// bare grab+encode loop on one thread, the grab and the encode alone on one
// and eight threads, and then, as ratios measured in this one run:
//   - /desktop with 8 keep-alive clients against 1, on a screen that changes
//     all the time (a terminal printing without pause);
//   - 8 clients on the still screen against that one client;
//   - the server's CPU with 64 stream viewers at 15 frames a second
//     against one viewer (each viewer a curl process of its own, so the
//     program's CPU is the server's alone), and what 63 more viewers cost
//     it against the floor: the same frames sent by one thread with
//     blocking writes and nothing else;
//   - a good /desktop and the program's CPU while 200 stream viewers never
//     read.
#include "run_benchmarks.h"
#include "../tests/webserver/http_client.h"
#include "capture/grabbing.h"
#include "core/file_io.h"
#include "platform/x11/x11_screen.h"
#include "webserver/web_server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace pictorum;
using Clock = std::chrono::steady_clock;

class QuietTray : public ITrayNotifier {
public:
    void showBalloon(const QString &, const QString &, BalloonIcon) override {}
    void setAnimated(bool) override {}
};

constexpr int kStreamFps = 15;

// One server for the whole program, on a free loopback port.
struct Bench {
    Bench()
        : screen(createX11Screen()), grabber(*screen),
          store(dir.filePath("bench.ini"), dir.path() + '/', nullptr)
    {
        store.write(keys::WebServerPathDesktop, true);
        ServerLimits limits;
        limits.streamFrameInterval = std::chrono::milliseconds(1000 / kStreamFps);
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
    int port() const { return server->boundPort(); }
};

Bench &bench()
{
    static Bench b;
    return b;
}

// A terminal printing without pause: the screen changes all the time.
class Printer {
public:
    Printer()
    {
        process_.start("xterm", {"-geometry", "100x40+40+40", "-e", "sh", "-c",
                                 "i=0; while :; do i=$((i+1)); echo \"line $i of a terminal that never stops\"; done"});
        process_.waitForStarted(10000);
        // Printing once the marks keep moving.
        for (int i = 0; i < 200 && stillFor(5); ++i)
            bench().grabber.screen().grabPrimaryScreen();
    }
    ~Printer()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    // Whether the screen's mark held over that many grabs.
    static bool stillFor(int grabs)
    {
        IScreen &screen = bench().grabber.screen();
        const auto mark = screen.changeMark();
        for (int i = 0; i < grabs; ++i)
            screen.grabPrimaryScreen();
        return screen.changeMark() == mark;
    }

private:
    QProcess process_;
};

std::unique_ptr<Printer> &printer()
{
    static std::unique_ptr<Printer> p;
    return p;
}

// CPU seconds of the process, or with RUSAGE_THREAD of this thread alone.
double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage u{};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct DesktopRate {
    double requests = 0;   // a second
    double perGrab = 0;    // requests served by one grab or one unchanged look
    double unchanged = 0;  // share of those looks that found the screen unchanged
};

// /desktop with clients kept-alive connections, each asking again as soon
// as its picture came.
DesktopRate desktopRate(int clients, std::chrono::milliseconds length)
{
    const std::uint64_t grabsBefore = bench().server->pictureGrabs();
    const std::uint64_t unchangedBefore = bench().server->unchangedPictures();
    std::atomic<bool> done{false};
    std::atomic<long> served{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            testing::HttpConnection c(bench().port());
            while (!done) {
                if (!c.send("GET /desktop HTTP/1.1\r\nHost: bench\r\n\r\n"))
                    return;
                const auto r = c.read();
                if (!r || r->status != 200 || r->body.empty())
                    return;
                ++served;
            }
        });
    }
    std::this_thread::sleep_for(length);
    done = true;
    for (std::thread &t : threads)
        t.join();
    DesktopRate rate;
    rate.requests = double(served) / std::chrono::duration<double>(Clock::now() - start).count();
    const double grabs = double(bench().server->pictureGrabs() - grabsBefore);
    const double unchanged = double(bench().server->unchangedPictures() - unchangedBefore);
    rate.perGrab = double(served) / std::max(1.0, grabs + unchanged);
    rate.unchanged = unchanged / std::max(1.0, grabs + unchanged);
    return rate;
}

struct StreamCost {
    double cpuPerSecond = 0;  // the program's CPU seconds per second
    double framesPerSecond = 0;  // per viewer, from the bytes received
    double encodesPerSecond = 0;
};

// Waits for done, 30 s at most.
template <typename Done>
void settle(Done done)
{
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!done() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Viewers on other machines: each of the first 250 loopback addresses
// has a few places only.
std::vector<std::unique_ptr<QProcess>> startViewers(int viewers, const QString &url)
{
    std::vector<std::unique_ptr<QProcess>> curls;
    for (int i = 0; i < viewers; ++i) {
        auto curl = std::make_unique<QProcess>();
        curl->start("curl", {"-s", "-N", "-o", "/dev/null", "--interface",
                             QStringLiteral("127.0.%1.%2").arg(i / 200).arg(2 + i % 200), "--max-time", "120", url});
        curls.push_back(std::move(curl));
    }
    return curls;
}

void endViewers(std::vector<std::unique_ptr<QProcess>> &curls)
{
    for (auto &curl : curls) {
        curl->kill();
        curl->waitForFinished(20000);
    }
    curls.clear();
}

// viewers curl processes reading /stream/desktop, counted for length once
// all of them stream: starting the processes is this program's work, not
// the server's, and is left out.
StreamCost streamCost(int viewers, std::chrono::seconds length)
{
    settle([] { return bench().server->openStreams() == 0; });
    auto curls = startViewers(viewers, QStringLiteral("http://127.0.0.1:%1/stream/desktop").arg(bench().port()));
    settle([viewers] { return bench().server->openStreams() >= std::size_t(viewers); });
    const std::uint64_t grabsBefore = bench().server->pictureGrabs();
    const std::uint64_t framesBefore = bench().server->streamFramesSent();
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(length);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    StreamCost cost;
    cost.cpuPerSecond = (cpuSeconds() - cpuBefore) / seconds;
    cost.framesPerSecond = double(bench().server->streamFramesSent() - framesBefore) / viewers / seconds;
    cost.encodesPerSecond = double(bench().server->pictureGrabs() - grabsBefore) / seconds;
    endViewers(curls);
    return cost;
}

// The floor under a viewer's cost: frame written to viewers curl processes
// at the same rate by this thread alone, with blocking writes on plain
// sockets and nothing else: what the kernel's loopback delivery costs the
// sender. Its CPU seconds per second.
double bareStreamCost(int viewers, const QByteArray &frame, std::chrono::seconds length)
{
    FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), viewers) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return 0;
    auto curls = startViewers(viewers, QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(address.sin_port)));
    std::vector<FileDescriptor> sockets;
    static constexpr char kHead[] = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=f\r\n\r\n";
    while (int(sockets.size()) < viewers) {
        pollfd ready{listener.get(), POLLIN, 0};
        if (::poll(&ready, 1, 30000) != 1)
            break;
        FileDescriptor viewer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        char request[4096];
        if (::read(viewer.get(), request, sizeof request) <= 0 ||
            ::send(viewer.get(), kHead, sizeof kHead - 1, MSG_NOSIGNAL) != ssize_t(sizeof kHead - 1))
            break;
        sockets.push_back(std::move(viewer));
    }
    // One buffer: one write a frame, the fewest calls there can be.
    const QByteArray part = "--f\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(frame.size()) +
                            "\r\n\r\n" + frame + "\r\n";
    const auto sendAll = [&part](int fd) {
        for (qsizetype sent = 0; sent < part.size();) {
            const ssize_t n = ::send(fd, part.constData() + sent, std::size_t(part.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno != EINTR)
                return false;
            sent += std::max<ssize_t>(n, 0);
        }
        return true;
    };
    const double cpuBefore = cpuSeconds(RUSAGE_THREAD);
    const auto start = Clock::now();
    bool ok = int(sockets.size()) == viewers;
    for (auto tick = start; ok && tick < start + length; tick += std::chrono::milliseconds(1000 / kStreamFps)) {
        for (const FileDescriptor &viewer : sockets)
            ok = ok && sendAll(viewer.get());
        std::this_thread::sleep_until(tick + std::chrono::milliseconds(1000 / kStreamFps));
    }
    const double cost = (cpuSeconds(RUSAGE_THREAD) - cpuBefore) / std::chrono::duration<double>(Clock::now() - start).count();
    sockets.clear();
    endViewers(curls);
    return ok ? cost : 0;
}

struct StalledFigures {
    double medianMs = 0, slowestMs = 0, cpuCores = 0;
    std::size_t streams = 0;
};

// 200 stream viewers that never read, and a good client asking /desktop.
StalledFigures stalledViewers()
{
    std::vector<std::unique_ptr<testing::HttpConnection>> stalled;
    for (int i = 0; i < 200; ++i) {
        in_addr from{};
        ::inet_pton(AF_INET, QStringLiteral("127.0.1.%1").arg(1 + i % 20).toLatin1().constData(), &from);
        stalled.push_back(std::make_unique<testing::HttpConnection>(bench().port(), from.s_addr));
        stalled.back()->send("GET /stream/desktop HTTP/1.1\r\nHost: stalled\r\n\r\n");
    }
    // Let the viewers be taken in and fill their buffers.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
        const auto asked = Clock::now();
        const auto r = testing::Get(bench().port(), "/desktop");
        if (!r || r->status != 200)
            break;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    }
    // The same length idle: what the viewers cost alone.
    std::this_thread::sleep_for(Clock::now() - start);
    StalledFigures f;
    f.cpuCores = (cpuSeconds() - cpuBefore) / std::chrono::duration<double>(Clock::now() - start).count();
    f.streams = bench().server->openStreams();
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        f.medianMs = times[times.size() / 2];
        f.slowestMs = times.back();
    }
    return f;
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
    JpegEncoder encoder(1);  // one strip each: the threads side by side
    for (auto _ : state)
        benchmark::DoNotOptimize(encoder.encode(desktop).size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(8)->MinTime(3);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void ratios()
{
    // Rounds of each pair side by side: on a shared machine the load drifts,
    // and a ratio is taken within its round.
    constexpr int kRounds = 3;
    constexpr auto kLength = std::chrono::seconds(4);
    constexpr auto kStreamLength = std::chrono::seconds(6);
    printer() = std::make_unique<Printer>();
    std::vector<DesktopRate> ones, eights;
    std::vector<StreamCost> oneViewers, manyViewers;
    std::vector<double> desktopRatios, streamRatios, bareOnes, bareManys;
    for (int round = 0; round < kRounds; ++round) {
        ones.push_back(desktopRate(1, kLength));
        eights.push_back(desktopRate(8, kLength));
        desktopRatios.push_back(eights.back().requests / ones.back().requests);
        oneViewers.push_back(streamCost(1, kStreamLength));
        manyViewers.push_back(streamCost(64, kStreamLength));
        streamRatios.push_back(manyViewers.back().cpuPerSecond / oneViewers.back().cpuPerSecond);
        const QByteArray frame = QByteArray::fromStdString(testing::Fetch(bench().port(), "/desktop").body);
        bareOnes.push_back(bareStreamCost(1, frame, kStreamLength));
        bareManys.push_back(bareStreamCost(64, frame, kStreamLength));
    }
    const StalledFigures stalled = stalledViewers();
    printer().reset();
    for (int i = 0; i < 500 && !Printer::stillFor(20); ++i) {
    }
    const DesktopRate eightStill = desktopRate(8, kLength);
    std::vector<double> oneRates;
    for (const DesktopRate &r : ones)
        oneRates.push_back(r.requests);
    const double oneRate = median(oneRates);

    const auto line = [](const char *what, const DesktopRate &r) {
        std::printf("  %-28s %8.1f/s  %4.1f a grab, %3.0f%% unchanged", what, r.requests, r.perGrab, 100 * r.unchanged);
    };
    std::printf("\n/desktop, keep-alive clients, %d rounds\n", kRounds);
    for (int round = 0; round < kRounds; ++round) {
        line("1 client, changing screen:", ones[std::size_t(round)]);
        std::printf("\n");
        line("8 clients, changing screen:", eights[std::size_t(round)]);
        std::printf("   ratio %5.2f\n", desktopRatios[std::size_t(round)]);
    }
    std::printf("  median ratio 8 to 1 clients, changing screen: %5.2f (goal >= 6)\n", median(desktopRatios));
    line("8 clients, still screen:", eightStill);
    std::printf("   ratio %5.2f to the median 1 client changing (goal >= 20)\n", eightStill.requests / oneRate);
    std::printf("\n/stream/desktop at %d frames a second, changing screen (program CPU, cores), %d rounds\n",
                kStreamFps, kRounds);
    for (int round = 0; round < kRounds; ++round) {
        const StreamCost &one = oneViewers[std::size_t(round)];
        const StreamCost &many = manyViewers[std::size_t(round)];
        std::printf("  1 viewer:    %.3f cores, %.1f frames/s each, %.1f encodes/s\n", one.cpuPerSecond,
                    one.framesPerSecond, one.encodesPerSecond);
        std::printf("  64 viewers:  %.3f cores, %.1f frames/s each, %.1f encodes/s   ratio %5.2f\n", many.cpuPerSecond,
                    many.framesPerSecond, many.encodesPerSecond, streamRatios[std::size_t(round)]);
    }
    std::printf("  median ratio 64 to 1 viewers: %5.2f (goal <= 1.5)\n", median(streamRatios));
    std::printf("  the floor, the same frames written by one thread with blocking sends, nothing else:\n");
    std::vector<double> perViewer;
    for (int round = 0; round < kRounds; ++round) {
        const double ours = manyViewers[std::size_t(round)].cpuPerSecond - oneViewers[std::size_t(round)].cpuPerSecond;
        const double floor = bareManys[std::size_t(round)] - bareOnes[std::size_t(round)];
        perViewer.push_back(ours / floor);
        std::printf("  1 viewer %.3f, 64 viewers %.3f cores; 63 more viewers cost the server %.3f, the floor %.3f: %.2f x\n",
                    bareOnes[std::size_t(round)], bareManys[std::size_t(round)], ours, floor, perViewer.back());
    }
    std::printf("  median cost of 63 more viewers to the server against the floor: %5.2f\n", median(perViewer));
    std::printf("\n200 stream viewers that never read (%zu taken in), changing screen\n", stalled.streams);
    std::printf("  good /desktop: median %.1f ms, slowest of 50 %.1f ms (goal <= 50); program CPU %.3f cores (goal < 1)\n",
                stalled.medianMs, stalled.slowestMs, stalled.cpuCores);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("bench_webserver: DISPLAY is not set; start a test desktop first. Skipped.");
        return 0;
    }
    QCoreApplication app(argc, argv);
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    RunBenchmarks(argc, argv);
    ratios();
    return 0;
}
