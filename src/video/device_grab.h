#pragma once
// The grab of the video device's current frame, as the trigger loop and the
// web server see it. The device machinery implements IVideoDevice; until a
// device runs, NoVideoDevice stands in and every grab fails.
#include "platform/types.h"

namespace pictorum {

class IVideoDevice {
public:
    virtual ~IVideoDevice() = default;
    // Fills bitmap with the most recent frame of the running device. False
    // when there is no running device; the bitmap is then left untouched.
    // May be called from several threads at once.
    virtual bool GrabDeviceFrame(Bitmap &bitmap) = 0;
};

class NoVideoDevice final : public IVideoDevice {
public:
    bool GrabDeviceFrame(Bitmap &bitmap) override;
};

} // namespace pictorum
