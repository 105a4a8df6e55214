#pragma once
// The most recent frame of the running device, kept for GrabDeviceFrame.
// The main thread puts frames in; the trigger loop and the web server's
// connection threads take them out, one grab at a time.
#include "video/device_grab.h"
#include <mutex>

namespace pictorum {

class LatestDeviceFrame final : public IVideoDevice {
public:
    // A null frame means "no frame yet": grabs fail until the next one.
    void put(const Bitmap &frame);
    // No device runs: grabs fail and the kept frame is dropped.
    void clear();
    // A copy of the kept frame, or fails and leaves bitmap untouched.
    bool GrabDeviceFrame(Bitmap &bitmap) override;

private:
    std::mutex mutex_;
    Bitmap frame_;
};

} // namespace pictorum
