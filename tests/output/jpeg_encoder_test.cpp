// The shared JPEG encoder: stream parameters, fidelity and sharing between
// threads, checked by decoding with libjpeg.
#include "jpeg_reader.h"
#include "output/jpeg_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace pictorum {
namespace {

using test::DecodedJpeg;
using test::DecodeJpeg;
using test::HasMarker;

// The example tables of the JPEG standard (Annex K), natural order.
constexpr int kLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// libjpeg's quality scaling: quality 90 -> 20 %, rounded, kept in 1..255.
int scaledForQuality90(int base)
{
    return std::clamp((base * 20 + 50) / 100, 1, 255);
}

// Flat primaries in 16x16 blocks (so 4:2:0 does not blur their colours),
// a grey step and a soft gradient: what a desktop shows.
Bitmap fixture(int width = 64, int height = 48, int seed = 0)
{
    const QRgb blocks[] = {qRgb(255, 0, 0),   qRgb(0, 255, 0),    qRgb(0, 0, 255),
                           qRgb(255, 255, 255), qRgb(0, 0, 0),    qRgb(128, 128, 128),
                           qRgb(250, 200, 40), qRgb(30, 90, 160)};
    Bitmap b(width, height, kBitmapFormat);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (y < 32) {
                b.setPixel(x, y, blocks[(x / 16 + (y / 16) * 4 + seed) % 8]);
            } else {
                const int v = (x * 255) / (width - 1);
                b.setPixel(x, y, qRgb(v, (v + seed * 40) & 255, 255 - v));
            }
        }
    return b;
}

struct Difference {
    double mean = 0;
    int max = 0;
};

// Compares away from colour edges at block borders, where 4:2:0 chroma
// legitimately bleeds (the decoder's upsampling reaches across them).
Difference compare(const Bitmap &source, const QImage &decoded)
{
    Difference d;
    long sum = 0, count = 0;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            if (y % 16 < 2 || y % 16 > 13 || (y < 32 && (x % 16 < 2 || x % 16 > 13)))
                continue;
            const QRgb s = source.pixel(x, y), o = decoded.pixel(x, y);
            for (int diff : {qRed(s) - qRed(o), qGreen(s) - qGreen(o), qBlue(s) - qBlue(o)}) {
                sum += std::abs(diff);
                d.max = std::max(d.max, std::abs(diff));
                ++count;
            }
        }
    d.mean = double(sum) / double(count);
    return d;
}

TEST(JpegEncoder, WritesABaselineQuality90ColourStream)
{
    JpegEncoder encoder;
    const QByteArray data = encoder.encode(fixture());
    ASSERT_TRUE(data.startsWith("\xFF\xD8"));
    ASSERT_TRUE(data.endsWith("\xFF\xD9"));
    EXPECT_TRUE(HasMarker(data, 0xC0)) << "no baseline frame header";
    EXPECT_FALSE(HasMarker(data, 0xC2)) << "progressive frame header";
    EXPECT_FALSE(HasMarker(data, 0xC1)) << "extended sequential frame header";

    const DecodedJpeg jpeg = DecodeJpeg(data);
    EXPECT_FALSE(jpeg.progressive);
    EXPECT_EQ(jpeg.components, 3);
    EXPECT_EQ(jpeg.colorSpace, JCS_YCbCr);
    // libjpeg's default 4:2:0.
    EXPECT_EQ(jpeg.hSampling, (std::array<int, 3>{2, 1, 1}));
    EXPECT_EQ(jpeg.vSampling, (std::array<int, 3>{2, 1, 1}));
    EXPECT_EQ(jpeg.quantTable, (std::array<int, 3>{0, 1, 1}));
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(jpeg.quant[0][i], scaledForQuality90(kLuminance[i])) << "luminance " << i;
        EXPECT_EQ(jpeg.quant[1][i], scaledForQuality90(kChrominance[i])) << "chrominance " << i;
    }
}

TEST(JpegEncoder, DecodesToTheSourcePixels)
{
    JpegEncoder encoder;
    // Odd sizes exercise the partial MCU at the right and bottom edges.
    for (QSize size : {QSize(64, 48), QSize(67, 45)}) {
        const Bitmap source = fixture(size.width(), size.height());
        const DecodedJpeg jpeg = DecodeJpeg(encoder.encode(source));
        ASSERT_EQ(jpeg.image.size(), size);
        const Difference d = compare(source, jpeg.image);
        EXPECT_LT(d.mean, 3.0) << size.width() << "x" << size.height();
        EXPECT_LE(d.max, 24) << size.width() << "x" << size.height();
    }
}

TEST(JpegEncoder, TakesOtherPixelFormatsAsWell)
{
    JpegEncoder encoder;
    const Bitmap source = fixture();
    const QByteArray reference = encoder.encode(source);
    for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB888,
                                  QImage::Format_ARGB32_Premultiplied})
        EXPECT_EQ(encoder.encode(source.convertToFormat(format)), reference) << int(format);
}

TEST(JpegEncoder, ZeroSizeBitmapGivesNoData)
{
    JpegEncoder encoder;
    EXPECT_TRUE(encoder.encode(Bitmap()).isEmpty());
    EXPECT_TRUE(encoder.encode(Bitmap(0, 5, kBitmapFormat)).isEmpty());
    EXPECT_TRUE(encoder.encode(Bitmap(5, 0, kBitmapFormat)).isEmpty());
}

TEST(JpegEncoder, GrowsItsBufferForLargeImages)
{
    // Noise compresses badly: the output outgrows the first buffer.
    Bitmap noise(1024, 768, kBitmapFormat);
    std::uint32_t state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    JpegEncoder encoder;
    const QByteArray data = encoder.encode(noise);
    EXPECT_GT(data.size(), 512 * 1024);
    const DecodedJpeg jpeg = DecodeJpeg(data);
    EXPECT_EQ(jpeg.image.size(), noise.size());
}

TEST(JpegEncoder, SharedBetweenThreadsEachGetsItsOwnImage)
{
    constexpr int kThreads = 8, kRounds = 15;
    JpegEncoder encoder;
    std::vector<Bitmap> sources;
    std::vector<QByteArray> expected;
    for (int t = 0; t < kThreads; ++t) {
        sources.push_back(fixture(96 + t * 8, 48 + t * 4, t));
        expected.push_back(encoder.encode(sources.back()));
    }
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                if (encoder.encode(sources[t]) != expected[t])
                    ++mismatches[t];
        });
    for (auto &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
        EXPECT_EQ(DecodeJpeg(expected[t]).image.size(), sources[t].size());
    }
}

// Noise over a desktop-like picture: every block differs, so a strip in the
// wrong place or a lost DC prediction shows in the pixels.
Bitmap stripFixture(int width, int height)
{
    Bitmap b(width, height, kBitmapFormat);
    std::uint32_t state = 12345u + std::uint32_t(width * 31 + height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int n = int(state >> 27);
            b.setPixel(x, y, qRgb((x * 7 + n) & 255, (y * 5 + n) & 255, ((x ^ y) + n) & 255));
        }
    return b;
}

struct Markers {
    int restarts = 0;
    bool inSequence = true;
    int frames = 0;  // SOF markers of any kind
    int frameHeight = 0;
    int scans = 0;
};

Markers markersOf(const QByteArray &data)
{
    Markers m;
    const auto *b = reinterpret_cast<const uchar *>(data.constData());
    qsizetype at = 2;
    // Header segments up to and including the scan header.
    while (at + 4 <= data.size() && b[at] == 0xFF && b[at + 1] != 0xDA) {
        if (b[at + 1] >= 0xC0 && b[at + 1] <= 0xCF && b[at + 1] != 0xC4 && b[at + 1] != 0xCC) {
            ++m.frames;
            m.frameHeight = (b[at + 5] << 8) | b[at + 6];
        }
        at += 2 + ((b[at + 2] << 8) | b[at + 3]);
    }
    at += 2 + ((b[at + 2] << 8) | b[at + 3]);
    ++m.scans;
    for (; at + 1 < data.size(); ++at) {
        if (b[at] != 0xFF)
            continue;
        const uchar code = b[++at];
        if (code >= 0xD0 && code <= 0xD7) {
            m.inSequence = m.inSequence && code - 0xD0 == m.restarts % 8;
            ++m.restarts;
        } else if (code == 0xDA) {
            ++m.scans;
        }
    }
    return m;
}

TEST(JpegEncoder, StripsOnSeveralThreadsDecodeToThePixelsOfOneThread)
{
    JpegEncoder single(1);
    JpegEncoder parallel(4);
    // Heights around the MCU and strip boundaries, odd widths, 1080p.
    const QSize sizes[] = {{33, 1},     {65, 15},    {64, 127},   {64, 128},   {97, 129},
                           {81, 500},   {50, 512},   {31, 513},   {17, 1000},  {1920, 1080},
                           {1, 2000}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        const Bitmap source = stripFixture(size.width(), size.height());
        const QByteArray one = single.encode(source);
        const QByteArray joined = parallel.encode(source);
        const DecodedJpeg a = DecodeJpeg(one);
        const DecodedJpeg b = DecodeJpeg(joined);
        ASSERT_EQ(b.image.size(), size);
        EXPECT_TRUE(a.image == b.image);
        EXPECT_FALSE(b.progressive);
        EXPECT_EQ(b.hSampling, a.hSampling);
        EXPECT_EQ(b.vSampling, a.vSampling);
        EXPECT_EQ(b.quant, a.quant);
        const Markers m = markersOf(joined);
        EXPECT_EQ(m.frames, 1);
        EXPECT_EQ(m.frameHeight, size.height());
        EXPECT_EQ(m.scans, 1);
        EXPECT_TRUE(m.inSequence);
        const int mcuRows = (size.height() + 15) / 16;
        if (mcuRows >= 16)  // split: a marker between every two MCU rows
            EXPECT_EQ(m.restarts, mcuRows - 1);
        else
            EXPECT_EQ(joined, one);
    }
}

// The pieces of a stream are the encoder's strip buffers; a stream still
// held keeps its own while later images are compressed.
TEST(JpegEncoder, AStreamKeepsItsPiecesWhileLaterImagesAreCompressed)
{
    JpegEncoder parallel(4);
    const Bitmap first = stripFixture(640, 480);
    const Bitmap second = fixture(640, 480, 3);
    const QByteArray expected = JpegEncoder(4).encode(first);
    const JpegStream held = parallel.encodeStream(first);
    ASSERT_GT(held.pieces().size(), 2u) << "compressed in strips";
    for (int i = 0; i < 3; ++i)
        parallel.encodeStream(second);
    EXPECT_EQ(held.size(), expected.size());
    EXPECT_EQ(held.toByteArray(), expected);
    EXPECT_TRUE(DecodeJpeg(parallel.encode(second)).image == DecodeJpeg(JpegEncoder(1).encode(second)).image);
}

TEST(JpegEncoder, OneThreadWritesNoRestartMarkers)
{
    EXPECT_EQ(markersOf(JpegEncoder(1).encode(stripFixture(200, 600))).restarts, 0);
}

} // namespace
} // namespace pictorum
