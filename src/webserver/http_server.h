#pragma once
// The HTTP side of the image web server, on Boost.Beast: listens on every
// local IPv4 address, serves each connection on a fixed pool of threads,
// keep-alive, GET/POST/HEAD through the router, live streams of frames.
// Connection errors go to an error sink on the connection's thread.
#include "webserver/image_router.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace pictorum {

struct ServerLimits {
    // Connection threads; 0: one per core, at least four.
    unsigned threads = 0;
    // Connections open at once; one more is accepted and closed at once.
    std::size_t maxConnections = 256;
    // How long a connection may wait for the first byte of its next request.
    std::chrono::milliseconds idleTimeout{120000};
    // How long the rest of a request may take once its first byte came.
    std::chrono::milliseconds requestTimeout{15000};
    // How long one reply or one stream frame may take to be written.
    std::chrono::milliseconds writeTimeout{30000};
    // Shortest time between the starts of two frames of one stream.
    std::chrono::milliseconds streamFrameInterval{40};
    std::uint32_t headerLimit = 16 * 1024;
    std::uint64_t bodyLimit = 1024 * 1024;
};

class HttpServer {
public:
    using ErrorSink = std::function<void(const QString &message)>;

    // router and sink must outlive the server.
    HttpServer(const ImageRouter &router, ErrorSink sink, ServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Listens on 0.0.0.0:port (0: a free port) and starts the threads.
    // Throws std::system_error when the port cannot be had. Call only while
    // stopped.
    void start(std::uint16_t port);
    // Closes the listener and every connection, joins every thread. A
    // stopped server stays stopped.
    void stop() noexcept;
    bool active() const;
    // The port listened on; 0 while stopped.
    std::uint16_t boundPort() const;
    std::size_t openConnections() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    struct Running;
    std::unique_ptr<Running> running_;
};

} // namespace pictorum
