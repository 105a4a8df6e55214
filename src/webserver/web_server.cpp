#include "webserver/web_server.h"

#include <system_error>

namespace pictorum {

ImageWebServer::ImageWebServer(WebServerDeps deps, ServerLimits limits)
    : router_(RouterDeps{deps.settings, deps.grabber, deps.windows, deps.video}),
      balloons_(deps.tray),
      http_(router_, [this](const QString &message) { balloons_.HTTPServerException(message); }, limits)
{
}

ImageWebServer::~ImageWebServer()
{
    http_.stop();
}

void ImageWebServer::setActive(bool on)
{
    if (on == http_.active())
        return;
    if (!on)
        return http_.stop();
    if (port_ < 0 || port_ > 65535)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "port out of range");
    http_.start(static_cast<std::uint16_t>(port_), localOnly_);
}

} // namespace pictorum
