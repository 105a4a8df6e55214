#include "video/device_grab.h"

namespace pictorum {

bool NoVideoDevice::GrabDeviceFrame(Bitmap &)
{
    return false;
}

} // namespace pictorum
