// The device frame path: converting one camera frame to the program's bitmap
// (done once per frame on the main thread, so it has to fit in a frame
// interval: 33 ms at 30 frames per second), and GrabDeviceFrame, alone and
// from 8 threads at once.
#include "run_benchmarks.h"
#include "video/frame_conversion.h"
#include "video/latest_frame.h"
#include "video/test_pattern_backend.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

using PF = QVideoFrameFormat::PixelFormat;

void convert(benchmark::State &state, PF format, QSize size)
{
    const QVideoFrame frame = pictorum::testPatternFrame(format, size, QColor(200, 60, 30));
    if (pictorum::bitmapFromFrame(frame).isNull()) {
        state.SkipWithError("the frame does not convert");
        return;
    }
    for (auto _ : state) {
        // A fresh frame each time: a frame keeps the picture it converted to.
        state.PauseTiming();
        const QVideoFrame fresh = pictorum::testPatternFrame(format, size, QColor(200, 60, 30));
        state.ResumeTiming();
        pictorum::Bitmap bitmap = pictorum::bitmapFromFrame(fresh);
        benchmark::DoNotOptimize(bitmap);
    }
}
BENCHMARK_CAPTURE(convert, yuyv_640x480, PF::Format_YUYV, QSize(640, 480))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, yuyv_1280x720, PF::Format_YUYV, QSize(1280, 720))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, nv12_1920x1080, PF::Format_NV12, QSize(1920, 1080))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, mjpeg_1280x720, PF::Format_Jpeg, QSize(1280, 720))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, bgrx_1920x1080, PF::Format_BGRX8888, QSize(1920, 1080))->Unit(benchmark::kMillisecond);

pictorum::LatestDeviceFrame &sharedFrame()
{
    static pictorum::LatestDeviceFrame frames;
    static const bool filled = [] {
        pictorum::Bitmap frame(1280, 720, pictorum::kBitmapFormat);
        frame.fill(Qt::red);
        frames.put(frame);
        return true;
    }();
    (void)filled;
    return frames;
}

void grab(benchmark::State &state)
{
    pictorum::LatestDeviceFrame &frames = sharedFrame();
    for (auto _ : state) {
        pictorum::Bitmap bitmap;
        benchmark::DoNotOptimize(frames.GrabDeviceFrame(bitmap));
    }
}
BENCHMARK(grab)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Qt's frame converter needs the GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return pictorum::RunBenchmarks(argc, argv);
}
