#pragma once
// The video device the rest of the program grabs from: forwards each grab to
// the device switched on at the moment, so a device switched on later is
// seen by the trigger loop and the web server without rebuilding them.
#include "video/device_grab.h"
#include <memory>
#include <mutex>

namespace pictorum {

class SwitchableVideoDevice final : public IVideoDevice {
public:
    // The device that grabs from now on; null switches back to none. The
    // device is kept alive by the grabs that use it.
    void setDevice(std::shared_ptr<IVideoDevice> device);
    std::shared_ptr<IVideoDevice> device() const;
    // False while no device is set.
    bool GrabDeviceFrame(Bitmap &bitmap) override;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<IVideoDevice> device_;
};

} // namespace pictorum
