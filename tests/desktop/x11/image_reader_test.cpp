// The image reader on the test display: shared-memory grabs are the segment
// itself, never overwritten while a bitmap shows it, and given back when idle.
#include "desktop_programs.h"
#include "platform/x11/xcb_handles.h"
#include "platform/x11/xcb_image_reader.h"
#include <QProcessEnvironment>
#include <chrono>
#include <thread>

namespace pictorum::testing {
namespace {

using namespace std::chrono_literals;

class ImageReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (DISPLAY)";
        connection_.reset(xcb_connect(nullptr, nullptr));
        ASSERT_FALSE(xcb_connection_has_error(connection_.get()));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root;
    }
    x11::ConnectionPtr connection_;
    xcb_window_t root_ = 0;
};

TEST_F(ImageReaderTest, SharedMemoryGrabEqualsThePlainGrab)
{
    x11::ImageReader reader(connection_.get(), true);
    ASSERT_TRUE(reader.usesShm());
    for (const QRect &rect : {QRect(0, 0, 1920, 1080), QRect(7, 3, 333, 111), QRect(1900, 1070, 20, 10)}) {
        const Bitmap shared = reader.read(root_, rect);
        const Bitmap plain = reader.readPlain(root_, rect);
        ASSERT_EQ(shared.size(), rect.size());
        EXPECT_EQ(shared.format(), kBitmapFormat);
        EXPECT_EQ(shared, plain);
        EXPECT_EQ(qAlpha(shared.pixel(0, 0)), 255);
    }
}

TEST_F(ImageReaderTest, ABitmapStillShownKeepsItsPixelsThroughLaterGrabs)
{
    x11::ImageReader reader(connection_.get(), true);
    const QRect rect(0, 0, 64, 64);
    Bitmap first = reader.read(root_, rect);
    ASSERT_FALSE(first.isNull());
    // Paint into it, as the cursor overlay does: the next grab must neither
    // see the paint nor overwrite it.
    first.fill(qRgb(1, 2, 3));
    const Bitmap second = reader.read(root_, rect);
    EXPECT_EQ(second, reader.readPlain(root_, rect));
    EXPECT_EQ(first.pixel(10, 10), qRgb(1, 2, 3));
    EXPECT_NE(first.constBits(), second.constBits());
}

TEST_F(ImageReaderTest, SegmentIsReusedWhileGrabsComeAndGivenBackWhenIdle)
{
    x11::ImageReader reader(connection_.get(), true, 300ms);
    const uchar *where = nullptr;
    for (int i = 0; i < 3; ++i) {
        const Bitmap grab = reader.read(root_, QRect(0, 0, 1920, 1080));
        ASSERT_FALSE(grab.isNull());
        if (where)
            EXPECT_EQ(grab.constBits(), where);  // the same segment again
        where = grab.constBits();
    }
    EXPECT_GE(reader.keptSegmentBytes(), std::size_t(1920) * 1080 * 4);
    EXPECT_TRUE(WaitFor([&] { return reader.keptSegmentBytes() == 0; }, 10s));
    // And comes back for the next grab.
    EXPECT_EQ(reader.read(root_, QRect(0, 0, 100, 100)), reader.readPlain(root_, QRect(0, 0, 100, 100)));
}

// Kept ready, the segment is there before the first grab and stays while
// another reader's, idle as long, is given back; let go, it goes too.
TEST_F(ImageReaderTest, ASegmentKeptReadyOutlivesTheIdleRelease)
{
    const QRect screen(0, 0, 1920, 1080);
    x11::ImageReader kept(connection_.get(), true, 200ms);
    x11::ImageReader idle(connection_.get(), true, 200ms);
    kept.keepReadyFor(root_, screen);
    ASSERT_GE(kept.keptSegmentBytes(), std::size_t(1920) * 1080 * 4) << "made at once";
    const uchar *where = kept.read(root_, screen).constBits();
    ASSERT_FALSE(idle.read(root_, screen).isNull());
    EXPECT_TRUE(WaitFor([&] { return idle.keptSegmentBytes() == 0; }, 10s));
    EXPECT_GE(kept.keptSegmentBytes(), std::size_t(1920) * 1080 * 4);
    kept.keepReadyFor(root_, screen);  // ready already: nothing new
    EXPECT_EQ(kept.read(root_, screen).constBits(), where);
    kept.keepReadyFor(root_, std::nullopt);
    EXPECT_TRUE(WaitFor([&] { return kept.keptSegmentBytes() == 0; }, 10s));
}

TEST_F(ImageReaderTest, BitmapOutlivingTheReaderStaysReadable)
{
    Bitmap kept;
    {
        x11::ImageReader reader(connection_.get(), true);
        kept = reader.read(root_, QRect(0, 0, 200, 100));
    }
    ASSERT_EQ(kept.size(), QSize(200, 100));
    EXPECT_EQ(qAlpha(kept.pixel(199, 99)), 255);
}

TEST_F(ImageReaderTest, WithoutSharedMemoryThePlainPathServes)
{
    x11::ImageReader reader(connection_.get(), false);
    EXPECT_FALSE(reader.usesShm());
    EXPECT_EQ(reader.read(root_, QRect(5, 5, 50, 50)).size(), QSize(50, 50));
    EXPECT_EQ(reader.keptSegmentBytes(), 0u);
}

} // namespace
} // namespace pictorum::testing
