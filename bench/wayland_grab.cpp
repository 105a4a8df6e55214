// The desktop grab through the screenshot portal (a Wayland session: run it
// there as the session's user) beside the X11 grab (when DISPLAY names an X
// server), and the PNG decoding that the portal path adds, on a flat and on
// a busy 1920 x 1080 picture.
#include "run_benchmarks.h"
#include "platform/wayland/png_snapshot.h"
#include "platform/wayland/wayland_screen.h"
#include "platform/x11/x11_screen.h"
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace pictorum;

QImage Picture(bool busy)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(qRgb(0x33, 0x66, 0xcc));
    if (busy) {
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
    }
    return image;
}

void BM_DecodePng(benchmark::State &state, bool busy)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    Picture(busy).save(&buffer, "PNG");
    for (auto _ : state) {
        PngSnapshot shot = DecodePngSnapshot(png);
        benchmark::DoNotOptimize(shot.bitmap.constBits());
    }
    state.SetLabel(std::to_string(png.size() / 1024) + " KiB");
}
BENCHMARK_CAPTURE(BM_DecodePng, flat, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePng, busy, true)->Unit(benchmark::kMillisecond);

void BM_PortalDesktopGrab(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        state.SkipWithError("no Wayland session");
        return;
    }
    WaylandScreen screen;
    if (screen.grabPrimaryScreen().isNull()) {
        state.SkipWithError("the screenshot portal gives nothing");
        return;
    }
    for (auto _ : state) {
        Bitmap bitmap = screen.grabPrimaryScreen();
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    const Bitmap bitmap = screen.grabPrimaryScreen();
    state.SetLabel(std::to_string(bitmap.width()) + "x" + std::to_string(bitmap.height()));
}
BENCHMARK(BM_PortalDesktopGrab)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_X11DesktopGrab(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X server");
        return;
    }
    const auto screen = createX11Screen();
    screen->grabPrimaryScreen();
    for (auto _ : state) {
        Bitmap bitmap = screen->grabPrimaryScreen();
        benchmark::DoNotOptimize(bitmap.constBits());
    }
}
BENCHMARK(BM_X11DesktopGrab)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Images only: no display is needed by the program itself.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return pictorum::RunBenchmarks(argc, argv);
}
