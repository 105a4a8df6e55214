// Device frames of every format a camera may send become colour bitmaps;
// sizes that Qt's converters cannot take come out empty instead of
// corrupting memory.
#include "video/frame_conversion.h"
#include "video/test_pattern_backend.h"

#include "video/video_fixture.h"

namespace pictorum::testing {
namespace {

using PF = QVideoFrameFormat::PixelFormat;

struct FormatCase {
    const char *what;
    PF format;
    QSize size;
};

TEST(FrameConversionTest, EveryCameraFormatBecomesTheSameColourPicture)
{
    const QColor colour(200, 60, 30);
    const FormatCase cases[] = {
        {"BGRX", PF::Format_BGRX8888, {64, 48}},
        {"BGRA", PF::Format_BGRA8888, {64, 48}},
        {"XRGB", PF::Format_XRGB8888, {64, 48}},
        {"RGBX", PF::Format_RGBX8888, {64, 48}},
        {"YUYV", PF::Format_YUYV, {64, 48}},
        {"UYVY", PF::Format_UYVY, {64, 48}},
        {"NV12", PF::Format_NV12, {64, 48}},
        {"YUV420P", PF::Format_YUV420P, {64, 48}},
        {"MJPEG", PF::Format_Jpeg, {64, 48}},
        {"BGRX of odd size", PF::Format_BGRX8888, {33, 17}},
        {"BGRX of one pixel", PF::Format_BGRX8888, {1, 1}},
        {"MJPEG of odd size", PF::Format_Jpeg, {33, 17}},
        {"YUYV of odd height", PF::Format_YUYV, {34, 17}},
        {"NV12 of odd size", PF::Format_NV12, {33, 17}},
        {"large NV12", PF::Format_NV12, {1920, 1080}},
    };
    for (const FormatCase &c : cases) {
        const QVideoFrame frame = testPatternFrame(c.format, c.size, colour);
        ASSERT_TRUE(frame.isValid()) << c.what;
        const Bitmap bitmap = bitmapFromFrame(frame);
        ASSERT_FALSE(bitmap.isNull()) << c.what;
        EXPECT_EQ(bitmap.format(), kBitmapFormat) << c.what;
        EXPECT_EQ(bitmap.size(), c.size) << c.what;
        const QColor centre = bitmap.pixelColor(c.size.width() / 2, c.size.height() / 2);
        EXPECT_TRUE(near(centre, colour)) << c.what << ": " << centre.name().toStdString();
    }
}

TEST(FrameConversionTest, FramesQtCannotConvertSafelyComeOutEmpty)
{
    // Packed 4:2:2 of odd width corrupts the heap inside Qt 6.4's own
    // conversion (an abort at the next free); the others have no converter
    // that was tried here.
    const FormatCase cases[] = {
        {"YUYV of odd width", PF::Format_YUYV, {33, 17}},
        {"UYVY of odd width", PF::Format_UYVY, {33, 17}},
        {"UYVY of width one", PF::Format_UYVY, {1, 4}},
        {"IMC1", PF::Format_IMC1, {64, 48}},
        {"P010", PF::Format_P010, {64, 48}},
    };
    for (const FormatCase &c : cases)
        EXPECT_TRUE(bitmapFromFrame(testPatternFrame(c.format, c.size, Qt::red)).isNull()) << c.what;
}

TEST(FrameConversionTest, InvalidAndBrokenFramesComeOutEmpty)
{
    EXPECT_TRUE(bitmapFromFrame(QVideoFrame()).isNull());
    // A JPEG frame that holds no JPEG file.
    QVideoFrame garbage(QVideoFrameFormat(QSize(64, 48), PF::Format_Jpeg));
    ASSERT_TRUE(garbage.map(QVideoFrame::WriteOnly));
    std::memset(garbage.bits(0), 0x5a, size_t(garbage.mappedBytes(0)));
    garbage.unmap();
    EXPECT_TRUE(bitmapFromFrame(garbage).isNull());
}

} // namespace
} // namespace pictorum::testing
