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
    // A copy of its own for each caller: no picture data is shared between
    // threads, so nothing hangs on how Qt counts its references.
    bitmap = frame_.copy();
    return true;
}

} // namespace pictorum
