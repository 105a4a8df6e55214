// Grabs from many threads while the main thread delivers frames, switches
// devices and turns the device off and on: every grab either fails or gives
// one whole frame of one device. Run under ThreadSanitizer with
// PICTORUM_GRAB_SECONDS=10 for the long form.
#include "video/video_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace pictorum::testing {
namespace {

int grabSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("PICTORUM_GRAB_SECONDS");
    return seconds > 0 ? seconds : 2;
}

// One colour over the whole frame: a frame is never mixed from two.
bool wholeFrameOfOneDevice(const Bitmap &frame)
{
    const QColor first = frame.pixelColor(0, 0);
    if (!(near(first, Qt::red) || near(first, Qt::green) || near(first, Qt::blue)))
        return false;
    return frame.pixelColor(frame.width() - 1, frame.height() - 1) == first
           && frame.pixelColor(frame.width() / 2, frame.height() / 2) == first;
}

TEST_F(VideoControllerTest, EightThreadsGrabWhileTheDeviceChangesUnderThem)
{
    std::vector<TestPatternDevice> devices = threeDevices();
    for (TestPatternDevice &device : devices)
        device.size = QSize(320, 240);
    VideoDeviceController &c = make(devices, 2);
    c.enumerate();
    c.selectDevice(0);
    c.setEnabled(true);
    ASSERT_TRUE(waitForGrabOf(Qt::red));

    std::atomic<bool> stop{false};
    std::atomic<long> good{0}, failed{0}, torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            while (!stop.load()) {
                Bitmap frame;
                if (video_.GrabDeviceFrame(frame)) {
                    ++(wholeFrameOfOneDevice(frame) ? good : torn);
                    // The caller owns its copy and may draw into it.
                    frame.setPixel(0, 0, 0);
                } else {
                    ++failed;
                }
            }
        });

    QElapsedTimer timer;
    timer.start();
    int step = 0;
    while (timer.elapsed() < grabSeconds() * 1000) {
        pumpFor(25ms);
        ++step;
        if (step % 10 == 0)
            c.setEnabled(step % 20 != 0);
        else
            c.selectDevice(step % 3);
    }
    stop = true;
    for (std::thread &thread : threads)
        thread.join();

    std::printf("[ grabs    ] %ld whole, %ld failed, %ld torn in %d s\n", good.load(), failed.load(),
                torn.load(), grabSeconds());
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(good.load(), 0);
    EXPECT_GT(failed.load(), 0);
}

} // namespace
} // namespace pictorum::testing
