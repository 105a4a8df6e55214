#include "video/untVideoDevices.h"

#include "app/services.h"

namespace pictorum {

TVideoDevicesGroup::TVideoDevicesGroup(Services &services, QWidget *parent)
    : QGroupBox(QStringLiteral(" Видеоустройства: "), parent), services_(services)
{
    setObjectName(QStringLiteral("VideoDevicesGroup"));
}

void TVideoDevicesGroup::load()
{
}

void TVideoDevicesGroup::tearDown()
{
}

} // namespace pictorum
