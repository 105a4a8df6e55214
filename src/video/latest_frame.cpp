#include "video/latest_frame.h"

namespace pictorum {

void LatestDeviceFrame::put(const Bitmap &frame)
{
    Bitmap previous;
    std::lock_guard lock(mutex_);
    // The old frame is released after the lock, outside the grabs' way.
    previous.swap(frame_);
    frame_ = frame;
}

void LatestDeviceFrame::clear()
{
    put(Bitmap());
}

bool LatestDeviceFrame::GrabDeviceFrame(Bitmap &bitmap)
{
    std::lock_guard lock(mutex_);
    if (frame_.isNull())
        return false;
    // A shared copy: the frame is replaced, never drawn into, so the caller
    // may keep or change its copy (it detaches) without a race.
    bitmap = frame_;
    return true;
}

} // namespace pictorum
