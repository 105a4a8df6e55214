// The cost of one snapshot on the display's screen, whatever its size:
//  - BareShmGrab: the server's copy into shared memory, nothing else (raw xcb);
//  - BareEncode: the encoder alone on a grab of the screen;
//  - GrabEncodeWrite: what a desktop snapshot does (grab, encode, new file);
//  - RangeGrab: a 400 x 300 range snapshot's grab;
//  - CoveredWindowGrab: a covered xterm grabbed whole, redirected for the
//    grab (it repaints what was covered), or kept redirected from outside.
// "--paint-root" first puts a desktop-like picture on the root window.
// bench/capture_cost.py runs it on 1080p, 4K and 8K screens beside scrot.
#include "run_benchmarks.h"
#include "capture/grabbing.h"
#include "output/snapshot_files.h"
#include "platform/x11/x11_screen.h"
#include "platform/x11/xcb_handles.h"
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using namespace pictorum;

void BM_BareShmGrab(benchmark::State &state)
{
    x11::ConnectionPtr c(xcb_connect(nullptr, nullptr));
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    const std::size_t bytes = std::size_t(screen->width_in_pixels) * screen->height_in_pixels * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void *address = shmat(id, nullptr, 0);
    const std::uint32_t seg = xcb_generate_id(c.get());
    x11::succeeded(c.get(), xcb_shm_attach_checked(c.get(), seg, id, 0));
    shmctl(id, IPC_RMID, nullptr);
    for (auto _ : state) {
        auto image = x11::reply(c.get(), xcb_shm_get_image_reply,
                                xcb_shm_get_image(c.get(), screen->root, 0, 0, screen->width_in_pixels,
                                                  screen->height_in_pixels, ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0));
        benchmark::DoNotOptimize(image.get());
    }
    xcb_shm_detach(c.get(), seg);
    xcb_flush(c.get());
    shmdt(address);
    state.SetLabel(std::to_string(screen->width_in_pixels) + "x" +
                   std::to_string(screen->height_in_pixels));
}
BENCHMARK(BM_BareShmGrab)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BareEncode(benchmark::State &state)
{
    const auto screen = createX11Screen();
    const Bitmap bitmap = screen->grabPrimaryScreen().copy();
    JpegEncoder encoder;
    for (auto _ : state)
        benchmark::DoNotOptimize(encoder.encode(bitmap).constData());
    state.SetLabel(std::to_string(encoder.threads()) + " threads");
}
BENCHMARK(BM_BareEncode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_GrabEncodeWrite(benchmark::State &state)
{
    const auto screen = createX11Screen();
    ScreenGrabber grabber(*screen);
    JpegEncoder encoder;
    QTemporaryDir dir;
    SnapshotNamer namer([&] { return dir.path() + QLatin1Char('/'); });
    int n = 0;
    for (auto _ : state) {
        Bitmap bitmap;
        grabber.GrabScreenOrActiveWindow(false, bitmap);
        const QString file = StoreSnapshot(encoder, namer, bitmap);
        state.PauseTiming();
        if (++n % 20 == 0)
            for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
                QFile::remove(dir.filePath(name));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GrabEncodeWrite)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_RangeGrab(benchmark::State &state)
{
    const auto screen = createX11Screen();
    ScreenGrabber grabber(*screen);
    for (auto _ : state)
        benchmark::DoNotOptimize(grabber.GrabRange(QRect(10, 10, 400, 300), false).constBits());
}
BENCHMARK(BM_RangeGrab)->Unit(benchmark::kMillisecond);

WindowId waitForTitle(IScreen &screen, const QString &title)
{
    for (int i = 0; i < 500; ++i) {
        for (const TopLevelWindow &w : screen.topLevelWindows())
            if (w.title == title && w.visible)
                return w.id;
        QThread::msleep(20);
    }
    return 0;
}

// alreadyRedirected: every window kept redirected from outside, as a
// compositing manager does (and as the program itself did all along before).
void BM_CoveredWindowGrab(benchmark::State &state, bool alreadyRedirected)
{
    x11::ConnectionPtr redirector(xcb_connect(nullptr, nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(redirector.get())).data->root;
    if (alreadyRedirected) {
        xcb_composite_redirect_subwindows(redirector.get(), root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        xcb_flush(redirector.get());
    }
    const auto screen = createX11Screen();
    const qint64 pid = QCoreApplication::applicationPid();
    const QString low = QStringLiteral("pictorum-bench-low-%1").arg(pid);
    const QString high = QStringLiteral("pictorum-bench-high-%1").arg(pid);
    QProcess lower, upper;
    lower.start("xterm", {"-T", low, "-geometry", "80x24+100+100", "-e", "sleep", "300"});
    const WindowId id = waitForTitle(*screen, low);
    upper.start("xterm", {"-T", high, "-geometry", "100x30+50+50", "-e", "sleep", "300"});
    waitForTitle(*screen, high);
    if (id == 0) {
        state.SkipWithError("the xterm did not appear");
    } else {
        for (auto _ : state)
            benchmark::DoNotOptimize(screen->grabWindowWithFrame(id).constBits());
    }
    for (QProcess *p : {&lower, &upper}) {
        p->kill();
        p->waitForFinished(5000);
    }
}
BENCHMARK_CAPTURE(BM_CoveredWindowGrab, redirected_for_the_grab, false)
    ->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK_CAPTURE(BM_CoveredWindowGrab, kept_redirected, true)
    ->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// A desktop-like picture on the root window (gradient, panels, thin
// strokes), so that the encoder sees what a screen shows, not a flat colour.
void paintRoot()
{
    x11::ConnectionPtr c(xcb_connect(nullptr, nullptr));
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    const int w = screen->width_in_pixels, h = screen->height_in_pixels;
    Bitmap picture(w, h, kBitmapFormat);
    std::uint32_t seed = 7;
    auto rnd = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % unsigned(n));
    };
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(20 + x * 60 / w, 60 + y * 80 / h, 120 + (x + y) * 80 / (w + h));
    }
    for (int tile = 0; tile < (w / 640) * (h / 400); ++tile) {
        const int x0 = (tile % (w / 640)) * 640 + 20, y0 = (tile / (w / 640)) * 400 + 20;
        for (int y = y0; y < y0 + 360; ++y)
            for (int x = x0; x < x0 + 600; ++x)
                picture.setPixel(x, y, y < y0 + 24 ? qRgb(60, 110, 190) : qRgb(250, 250, 250));
        for (int y = y0 + 40; y < y0 + 350; y += 16)
            for (int x = x0 + 8; x < x0 + 500; x += 3 + rnd(5))
                for (int k = 0; k < 3 + rnd(8); ++k)
                    picture.setPixel(x, y + k, qRgb(20, 20, 20));
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(c.get());
    xcb_create_pixmap(c.get(), screen->root_depth, pixmap, screen->root, w, h);
    const xcb_gcontext_t gc = xcb_generate_id(c.get());
    xcb_create_gc(c.get(), gc, pixmap, 0, nullptr);
    const int rowsPerRequest = std::max(1, (128 * 1024) / (w * 4));
    for (int y = 0; y < h; y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, h - y);
        xcb_put_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, w, rows, 0, y, 0,
                      screen->root_depth, std::uint32_t(w * rows * 4), picture.constScanLine(y));
    }
    const std::uint32_t value = pixmap;
    xcb_change_window_attributes(c.get(), screen->root, XCB_CW_BACK_PIXMAP, &value);
    xcb_clear_area(c.get(), 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(c.get(), gc);
    xcb_free_pixmap(c.get(), pixmap);  // the root keeps it as its background
    free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
}

} // namespace

int main(int argc, char **argv)
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::puts("bench_capture: DISPLAY is not set; start a test desktop first. Skipped.");
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--paint-root") {
        paintRoot();
        argv[1] = argv[0];
        return pictorum::RunBenchmarks(--argc, ++argv);
    }
    return pictorum::RunBenchmarks(argc, argv);
}
