// Shared JPEG encoder on desktop-like images of 1920x1080 and 3840x2160
// (the 1080p picture twice in each direction), with as many strips as the
// cores it may run on (taskset). The same images are written as
// desktop-<size>.ppm beside this program, so libjpeg-turbo's own tjbench can
// be run on them for comparison (bench/capture_cost.sh does both):
//   tjbench desktop-1920x1080.ppm 90 -subsamp 420 -bgrx -accuratedct -componly -nowrite
#include "run_benchmarks.h"
#include "output/jpeg_encoder.h"

#include <QPainter>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using pictorum::Bitmap;

// Deterministic desktop: gradient wallpaper, a task bar, windows with title
// bars, flat panels, and lines of text-like glyph strokes.
Bitmap desktopImage()
{
    constexpr int W = 1920, H = 1080;
    Bitmap img(W, H, pictorum::kBitmapFormat);
    for (int y = 0; y < H; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < W; ++x)
            line[x] = qRgb(20 + x * 60 / W, 60 + y * 80 / H, 120 + (x + y) * 80 / (W + H));
    }
    QPainter p(&img);
    p.fillRect(0, H - 40, W, 40, QColor(40, 40, 48));
    std::uint32_t seed = 7;
    auto rnd = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % unsigned(n));
    };
    const QRect windows[] = {{100, 80, 900, 640}, {700, 200, 1000, 700}, {1300, 60, 560, 400}};
    for (const QRect &w : windows) {
        p.fillRect(w, QColor(250, 250, 250));
        p.fillRect(w.x(), w.y(), w.width(), 28, QColor(60, 110, 190));
        p.fillRect(w.x(), w.y() + 28, w.width(), 24, QColor(230, 230, 232));
        p.fillRect(w.x() + w.width() - 180, w.y() + 60, 170, w.height() - 70,
                   QColor(240, 242, 245));
        // Text lines: 1-2 px strokes in glyph-sized cells.
        for (int ty = w.y() + 64; ty < w.bottom() - 16; ty += 18) {
            int tx = w.x() + 10;
            const int end = w.right() - 200 - rnd(200);
            while (tx < end) {
                const int word = 3 + rnd(8);
                for (int c = 0; c < word && tx < end; ++c, tx += 7)
                    for (int s = 0; s < 3; ++s) {
                        const int sx = tx + rnd(6), sy = ty + rnd(10);
                        if (rnd(2))
                            p.fillRect(sx, sy, 1 + rnd(2), 3 + rnd(8), QColor(20, 20, 20));
                        else
                            p.fillRect(sx, sy, 2 + rnd(4), 1, QColor(20, 20, 20));
                    }
                tx += 7;
            }
        }
    }
    p.end();
    return img;
}

const Bitmap &desktop()
{
    static const Bitmap image = desktopImage();
    return image;
}

const Bitmap &desktop4k()
{
    static const Bitmap image = [] {
        Bitmap big(3840, 2160, pictorum::kBitmapFormat);
        QPainter p(&big);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                p.drawImage(x * 1920, y * 1080, desktop());
        return big;
    }();
    return image;
}

void writePpm(const Bitmap &img, const std::filesystem::path &path)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << img.width() << ' ' << img.height() << "\n255\n";
    const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        out.write(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
}

// The stream as the capture path writes it (its pieces, no join);
// PICTORUM_JPEG_STRIP_ROWS sets the MCU rows of a strip (default: chosen).
void BM_EncodeDesktop(benchmark::State &state, const Bitmap &(*image)())
{
    pictorum::JpegEncoder encoder(0, qEnvironmentVariableIntValue("PICTORUM_JPEG_STRIP_ROWS"));
    const Bitmap &img = image();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const pictorum::JpegStream data = encoder.encodeStream(img);
        bytes = data.size();
        benchmark::DoNotOptimize(data.pieces().data());
    }
    const double pixels = double(img.width()) * img.height();
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["jpeg_bytes"] = double(bytes);
    state.counters["threads"] = encoder.threads();
}
// TurboJPEG compressing the same picture on several threads at once, one
// whole picture each, with nothing shared: the most any split of one picture
// over those cores could reach on this machine (cores that share a host
// core, or memory bandwidth, pull it below their count).
class TurboJpegTogether {
public:
    TurboJpegTogether(const Bitmap &image, int threads)
        : image_(image), start_(threads), done_(threads)
    {
        for (int i = 1; i < threads; ++i)
            helpers_.emplace_back([this] {
                Compressor compressor;
                for (;;) {
                    start_.arrive_and_wait();
                    if (stop_)
                        return;
                    compressor.compress(image_);
                    done_.arrive_and_wait();
                }
            });
    }
    ~TurboJpegTogether()
    {
        stop_ = true;
        start_.arrive_and_wait();
    }
    // One picture on each thread; returns when all are done.
    void run()
    {
        start_.arrive_and_wait();
        own_.compress(image_);
        done_.arrive_and_wait();
    }

private:
    struct Compressor {
        tjhandle tj = tjInitCompress();
        unsigned char *buffer = nullptr;
        unsigned long size = 0;
        ~Compressor()
        {
            tjFree(buffer);
            tjDestroy(tj);
        }
        void compress(const Bitmap &img)
        {
            tjCompress2(tj, img.constBits(), img.width(), int(img.bytesPerLine()), img.height(), TJPF_BGRX, &buffer,
                        &size, TJSAMP_420, 90, TJFLAG_ACCURATEDCT);
        }
    };
    const Bitmap &image_;
    std::barrier<> start_, done_;
    std::atomic<bool> stop_{false};
    Compressor own_;
    std::vector<std::jthread> helpers_;  // last: joined first
};

// Ours on every core it may run on (taskset) against TurboJPEG, the library
// that tjbench times, compressing the same picture on one thread with the
// same settings (4:2:0, quality 90, accurate DCT), and against the ceiling
// (TurboJpegTogether on as many threads), all in turn in each iteration so
// that a busy machine slows them alike. ratio: how many times faster ours
// is than one TurboJPEG thread; ceiling: the same for the ceiling;
// of_ceiling: ours as a share of it.
void BM_AgainstTurboJpeg(benchmark::State &state, const Bitmap &(*image)())
{
    using Clock = std::chrono::steady_clock;
    pictorum::JpegEncoder encoder(0, qEnvironmentVariableIntValue("PICTORUM_JPEG_STRIP_ROWS"));
    const Bitmap &img = image();
    TurboJpegTogether together(img, encoder.threads());
    tjhandle tj = tjInitCompress();
    unsigned char *tjBuffer = nullptr;
    unsigned long tjSize = 0;
    double ours = 0, theirs = 0, ceiling = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (tjCompress2(tj, img.constBits(), img.width(), int(img.bytesPerLine()), img.height(), TJPF_BGRX,
                        &tjBuffer, &tjSize, TJSAMP_420, 90, TJFLAG_ACCURATEDCT) != 0) {
            state.SkipWithError(tjGetErrorStr2(tj));
            break;
        }
        const auto t1 = Clock::now();
        const pictorum::JpegStream data = encoder.encodeStream(img);
        const auto t2 = Clock::now();
        together.run();
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(data.pieces().data());
        theirs += std::chrono::duration<double>(t1 - t0).count();
        ours += std::chrono::duration<double>(t2 - t1).count();
        ceiling += std::chrono::duration<double>(t3 - t2).count() / encoder.threads();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    tjFree(tjBuffer);
    tjDestroy(tj);
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["turbojpeg_1_thread_ms"] = theirs / n * 1e3;
    state.counters["ratio"] = theirs / ours;
    state.counters["ceiling"] = theirs / ceiling;
    state.counters["of_ceiling"] = ceiling / ours;
    state.counters["threads"] = encoder.threads();
}
BENCHMARK_CAPTURE(BM_AgainstTurboJpeg, 1080p, desktop)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseManualTime();
BENCHMARK_CAPTURE(BM_AgainstTurboJpeg, 4k, desktop4k)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseManualTime();

BENCHMARK_CAPTURE(BM_EncodeDesktop, 1080p, desktop)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodeDesktop, 4k, desktop4k)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path();
    writePpm(desktop(), folder / "desktop-1920x1080.ppm");
    writePpm(desktop4k(), folder / "desktop-3840x2160.ppm");
    std::fprintf(stderr, "reference images: %s/desktop-*.ppm\n", folder.c_str());
    return pictorum::RunBenchmarks(argc, argv);
}
