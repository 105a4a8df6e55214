#include "core/service_addresses.h"
#include "build_config.h"

#include <QtGlobal>

namespace pictorum {

namespace {

struct ServiceEntry {
    Service service;
    const char *variable;
    const char *buildValue;
};

constexpr ServiceEntry kServices[] = {
    {Service::ImageShack, "PICTORUM_IMAGESHACK_URL", PICTORUM_DEFAULT_IMAGESHACK_URL},
    {Service::Kartinex, "PICTORUM_KARTINEX_URL", PICTORUM_DEFAULT_KARTINEX_URL},
    {Service::Site, "PICTORUM_SITE_URL", PICTORUM_DEFAULT_SITE_URL},
    {Service::Update, "PICTORUM_UPDATE_URL", PICTORUM_DEFAULT_UPDATE_URL},
    {Service::UpdatePubKey, "PICTORUM_UPDATE_PUBKEY", PICTORUM_DEFAULT_UPDATE_PUBKEY},
};

const ServiceEntry &entryOf(Service service)
{
    for (const ServiceEntry &e : kServices)
        if (e.service == service)
            return e;
    return kServices[0];
}

} // namespace

const char *ServiceVariable(Service service)
{
    return entryOf(service).variable;
}

QString ServiceAddress(Service service)
{
    const ServiceEntry &e = entryOf(service);
    if (qEnvironmentVariableIsSet(e.variable))
        return qEnvironmentVariable(e.variable).trimmed();
    return QString::fromUtf8(e.buildValue).trimmed();
}

QString ServiceBaseAddress(Service service)
{
    QString url = ServiceAddress(service);
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

} // namespace pictorum
