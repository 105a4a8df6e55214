// The Qt Multimedia back-end. No camera is attached on the test machines:
// with none, nothing may be built. GStreamer's test picture, which a camera
// without a device shows, stands in for a camera to run the whole path:
// QCamera, capture session, video sink, conversion and grab.
#include "video/qt_video_backend.h"

#include "video/video_fixture.h"

#include <QMediaDevices>

namespace pictorum::testing {
namespace {

// One "device": the camera without a device, which GStreamer feeds from its
// test source, on one stage like the real back-end's.
class GStreamerTestPictureBackend final : public IVideoBackend {
public:
    QStringList enumerate() override { return {QStringLiteral("GStreamer test picture")}; }
    void release() override { stage_.reset(); }
    std::unique_ptr<IVideoSource> open(int index, VideoSourceEvents events) override
    {
        if (index != 0)
            return nullptr;
        if (!stage_)
            stage_ = std::make_shared<QtCaptureStage>();
        return std::make_unique<QtVideoSource>(stage_, QCameraDevice(), std::move(events));
    }

private:
    std::shared_ptr<QtCaptureStage> stage_;
};

class QtBackendTest : public VideoControllerTest {
protected:
    void SetUp() override
    {
        VideoControllerTest::SetUp();
        if (!QMediaDevices::videoInputs().isEmpty())
            GTEST_SKIP() << "a camera is attached; these tests need none";
    }
};

TEST_F(QtBackendTest, WithoutCameraTheListIsEmptyAndNothingIsBuilt)
{
    QtVideoBackend backend;
    EXPECT_TRUE(backend.enumerate().isEmpty());
    EXPECT_EQ(backend.open(0, {}), nullptr);
    EXPECT_EQ(backend.open(-1, {}), nullptr);
}

TEST_F(QtBackendTest, TheDeviceSwitchedOnWithoutCameraStartsAndStopsCleanly)
{
    controller_ = std::make_unique<VideoDeviceController>(settings_, video_, std::make_unique<QtVideoBackend>());
    VideoDeviceController &c = *controller_;
    EXPECT_TRUE(c.enumerate().isEmpty());
    c.selectDevice(0);
    c.setStartDesktop(true);
    c.setEnabled(true);
    EXPECT_TRUE(c.active());
    EXPECT_FALSE(c.streaming());
    EXPECT_EQ(c.streamsBuilt(), 0);
    pumpFor(300ms);
    EXPECT_FALSE(grabSucceeds());
    c.setEnabled(false);
    c.tearDown();
    EXPECT_FALSE(grabSucceeds());
}

TEST_F(QtBackendTest, GStreamersTestPictureRunsThroughCameraSessionSinkAndGrab)
{
    controller_ = std::make_unique<VideoDeviceController>(settings_, video_,
                                                          std::make_unique<GStreamerTestPictureBackend>());
    VideoDeviceController &c = *controller_;
    c.enumerate();
    c.selectDevice(0);
    c.setEnabled(true);
    ASSERT_TRUE(c.streaming());
    ASSERT_TRUE(WaitFor([&] { return grabSucceeds(); }, 20s)) << "no frame from GStreamer's test source";

    // Colour bars: several clearly different colours across one row.
    const Bitmap frame = grab();
    EXPECT_EQ(frame.format(), kBitmapFormat);
    std::vector<QColor> bars;
    for (int i = 0; i < 7; ++i) {
        const QColor colour = frame.pixelColor(frame.width() * (2 * i + 1) / 14, frame.height() / 4);
        bool known = false;
        for (const QColor &bar : bars)
            known = known || near(bar, colour, 40);
        if (!known)
            bars.push_back(colour);
    }
    EXPECT_GE(bars.size(), 5u);

    // Switching to itself rebuilds the session; switching off ends it.
    c.selectDevice(0);
    ASSERT_TRUE(WaitFor([&] { return grabSucceeds(); }, 20s));
    c.setEnabled(false);
    EXPECT_FALSE(grabSucceeds());
    pumpFor(200ms);
    EXPECT_FALSE(grabSucceeds());
}

TEST_F(QtBackendTest, RebuildingTheCameraSessionQuicklyManyTimesEndsWithOneRunningStream)
{
    controller_ = std::make_unique<VideoDeviceController>(settings_, video_,
                                                          std::make_unique<GStreamerTestPictureBackend>());
    VideoDeviceController &c = *controller_;
    c.enumerate();
    c.selectDevice(0);
    c.setEnabled(true);
    // Rebuilds and on/off toggles back to back, while the pipeline is still
    // starting, and now and then while frames flow.
    for (int i = 0; i < 60; ++i) {
        c.selectDevice(0);
        if (i % 3 == 0) {
            c.setEnabled(false);
            c.setEnabled(true);
        }
        if (i % 10 == 9)
            ASSERT_TRUE(WaitFor([&] { return grabSucceeds(); }, 20s)) << "no frame after rebuild " << i;
        else
            QCoreApplication::processEvents();
    }
    EXPECT_TRUE(c.streaming());
    EXPECT_TRUE(WaitFor([&] { return grabSucceeds(); }, 20s));
    c.tearDown();
    EXPECT_FALSE(grabSucceeds());
    // The device comes back after the tear-down.
    c.enumerate();
    c.selectDevice(0);
    c.setEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return grabSucceeds(); }, 20s));
}

} // namespace
} // namespace pictorum::testing
