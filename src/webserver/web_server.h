#pragma once
// The image web server as the program holds it: the router, the error
// balloons and the HTTP server, with the port and the on/off state the
// page "Вэб-сервер" drives.
#include "platform/tray.h"
#include "webserver/balloon_throttle.h"
#include "webserver/http_server.h"
#include "webserver/image_router.h"

#include <cstdint>

namespace pictorum {

struct WebServerDeps {
    SettingsStore &settings;
    ScreenGrabber &grabber;
    WindowList &windows;
    IVideoDevice &video;
    // Error balloons go there, on the thread that builds the server.
    ITrayNotifier &tray;
};

class ImageWebServer {
public:
    explicit ImageWebServer(WebServerDeps deps, ServerLimits limits = {});
    ~ImageWebServer();

    // The port of the next start; a running server keeps its port.
    void setPort(int port) { port_ = port; }
    int port() const { return port_; }
    // Only 127.0.0.1 from the next start on; else every address.
    void setLocalOnly(bool on) { localOnly_ = on; }
    bool localOnly() const { return localOnly_; }
    // True when it runs as set: on port() and with localOnly().
    bool runningAsSet() const
    {
        return http_.active() && (port_ == 0 || http_.boundPort() == port_) && http_.localOnly() == localOnly_;
    }
    bool active() const { return http_.active(); }
    // Starts on port() or stops. Setting the state it has does nothing.
    // Throws std::system_error when the port cannot be had.
    void setActive(bool on);
    // Closes every connection and joins every thread.
    void stop() noexcept { http_.stop(); }
    std::uint16_t boundPort() const { return http_.boundPort(); }
    std::size_t openConnections() const { return http_.openConnections(); }
    std::size_t openStreams() const { return http_.openStreams(); }
    std::uint64_t pictureGrabs() const { return http_.pictureGrabs(); }
    std::uint64_t unchangedPictures() const { return http_.unchangedPictures(); }
    std::size_t waitingForPictures() const { return http_.waitingForPictures(); }
    std::uint64_t streamFramesSent() const { return http_.streamFramesSent(); }

    const ImageRouter &router() const { return router_; }

private:
    ImageRouter router_;
    ServerErrorBalloons balloons_;
    HttpServer http_;
    int port_ = 8080;
    bool localOnly_ = false;
};

} // namespace pictorum
