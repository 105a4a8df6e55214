#pragma once
// The HTTP side of the image web server, on Boost.Beast: listens on every
// local IPv4 address (or only 127.0.0.1), serves each connection on a fixed
// pool of threads, keep-alive, GET/POST/HEAD through the router, pictures
// through one broker shared by every connection, live streams of frames.
//
// Nobody can hold it: a connection must send a complete request head soon
// after it opens, each address has a few places, and a newcomer takes the
// place of the oldest connection that waits for a request instead of being
// turned away. Stream viewers that stop reading cost no encode and little
// memory. Connection errors go to an error sink on the connection's
// thread; a client that closes between requests or before its first byte
// is no error.
#include "webserver/image_router.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace pictorum {

struct ServerLimits {
    // Connection threads; 0: half the cores, two to four.
    unsigned threads = 0;
    // Connections open at once, and from one client address. At either
    // limit a newcomer takes the place of the oldest connection waiting for
    // a request (from the fullest address); it is closed only when none
    // waits.
    std::size_t maxConnections = 512;
    std::size_t maxConnectionsPerAddress = 32;
    // Live streams at once. When full, the stream stalled longest goes for a
    // newcomer; with none stalled, the newcomer is answered 503. Viewers
    // share frames and a stalled one holds one small send buffer, so the
    // cap is about memory, not encodes.
    std::size_t maxStreams = 64;
    // How long a request head may take: from the connection's opening, or
    // from the first byte of a later request.
    std::chrono::milliseconds headTimeout{10000};
    // How long an answered connection may wait for its next request.
    std::chrono::milliseconds idleTimeout{120000};
    // How long a request's body may take once its head came.
    std::chrono::milliseconds requestTimeout{15000};
    // How long one reply or one stream frame may take to be written.
    std::chrono::milliseconds writeTimeout{30000};
    // Shortest time between the starts of two frames of one stream.
    std::chrono::milliseconds streamFrameInterval{40};
    // A stream whose last frame has not left its send buffer for this long
    // is stalled.
    std::chrono::milliseconds streamStall{1000};
    // The send buffer of a stream connection: a viewer that does not read
    // holds little of the kernel's memory.
    int streamSendBuffer = 256 * 1024;
    std::uint32_t headerLimit = 16 * 1024;
    std::uint64_t bodyLimit = 1024 * 1024;
    // The picture broker's threads; 0: its default.
    unsigned grabThreads = 0;
};

class HttpServer {
public:
    using ErrorSink = std::function<void(const QString &message)>;

    // router and sink must outlive the server.
    HttpServer(const ImageRouter &router, ErrorSink sink, ServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Listens on 0.0.0.0:port, or 127.0.0.1:port when localOnly (port 0: a
    // free one), and starts the threads. Throws std::system_error when the
    // port cannot be had. Call only while stopped.
    void start(std::uint16_t port, bool localOnly = false);
    // Closes the listener and every connection, joins every thread. A
    // stopped server stays stopped.
    void stop() noexcept;
    bool active() const;
    // The port listened on; 0 while stopped.
    std::uint16_t boundPort() const;
    bool localOnly() const;
    std::size_t openConnections() const;
    std::size_t openStreams() const;
    // Pictures grabbed since the start, and those served unchanged.
    std::uint64_t pictureGrabs() const;
    std::uint64_t unchangedPictures() const;
    std::size_t waitingForPictures() const;
    // Stream frames handed to viewers since the server was made.
    std::uint64_t streamFramesSent() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    struct Running;
    std::unique_ptr<Running> running_;
};

} // namespace pictorum
