#include "video/switchable_video_device.h"

namespace pictorum {

void SwitchableVideoDevice::setDevice(std::shared_ptr<IVideoDevice> device)
{
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}

std::shared_ptr<IVideoDevice> SwitchableVideoDevice::device() const
{
    std::lock_guard lock(mutex_);
    return device_;
}

bool SwitchableVideoDevice::GrabDeviceFrame(Bitmap &bitmap)
{
    // The lock covers only the hand-over: a slow grab never blocks a switch.
    const std::shared_ptr<IVideoDevice> current = device();
    return current && current->GrabDeviceFrame(bitmap);
}

} // namespace pictorum
