#include "webserver/http_server.h"

#include "webserver/request_path.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <system_error>
#include <optional>
#include <thread>
#include <vector>

namespace pictorum {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

struct HttpServer::Shared {
    Shared(const ImageRouter &r, ErrorSink s, ServerLimits l) : router(r), sink(std::move(s)), limits(l) {}
    const ImageRouter &router;
    ErrorSink sink;
    ServerLimits limits;
    std::atomic<std::size_t> connections{0};

    void report(const QString &message) const
    {
        if (sink)
            sink(message);
    }
};

namespace {

constexpr char kBoundary[] = "pictorumframe";
const QString kClosedGracefully = QStringLiteral("Connection Closed Gracefully.");

// Each connection thread encodes with an encoder of its own: no thread waits
// for another's encode.
JpegEncoder &threadEncoder()
{
    // Connection threads already run side by side: one strip each.
    thread_local JpegEncoder encoder(1);
    return encoder;
}

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

bool peerWentAway(const error_code &ec)
{
    return ec == net::error::connection_reset || ec == net::error::broken_pipe
        || ec == net::error::connection_aborted;
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::shared_ptr<HttpServer::Shared> shared)
        : stream_(std::move(socket)), shared_(std::move(shared)), timer_(stream_.get_executor())
    {
        ++shared_->connections;
    }
    ~Session() { --shared_->connections; }

    void run() { readRequest(); }

private:
    const ServerLimits &limits() const { return shared_->limits; }

    void readRequest()
    {
        parser_.emplace();
        parser_->header_limit(limits().headerLimit);
        parser_->body_limit(limits().bodyLimit);
        stream_.expires_after(limits().idleTimeout);
        http::async_read_some(stream_, buffer_, *parser_,
                              [self = shared_from_this()](error_code ec, std::size_t) { self->onFirstBytes(ec); });
    }

    void onFirstBytes(error_code ec)
    {
        if (ec)
            return readFailed(ec);
        if (parser_->is_done())
            return handle();
        // The rest of a started request has a bound of its own, so a client
        // that trickles bytes cannot hold the connection for ever.
        stream_.expires_after(limits().requestTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](error_code ec, std::size_t) {
                             if (ec)
                                 return self->readFailed(ec);
                             self->handle();
                         });
    }

    void readFailed(const error_code &ec)
    {
        const bool started = parser_ && parser_->got_some();
        if (ec == net::error::operation_aborted || peerWentAway(ec))
            return;
        if (ec == http::error::end_of_stream) {
            shared_->report(kClosedGracefully);
            return;
        }
        if (ec == beast::error::timeout) {
            // An idle kept-alive connection is simply closed.
            if (started)
                shared_->report(QStringLiteral("Read timed out."));
            return;
        }
        if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
            shared_->report(QString::fromStdString(ec.message()));
            http::status status = http::status::bad_request;
            if (ec == http::error::header_limit)
                status = http::status::request_header_fields_too_large;
            else if (ec == http::error::body_limit)
                status = http::status::payload_too_large;
            sendText(status, ec.message(), 11, true);
            return;
        }
        shared_->report(QString::fromStdString(ec.message()));
    }

    template <class Body>
    void setCommon(http::response<Body> &res) const
    {
        res.set(http::field::server, ImageRouter::Banner().toStdString());
    }

    void sendText(http::status status, const std::string &text, unsigned version, bool close,
                  const char *authenticate = nullptr)
    {
        http::response<http::string_body> res{status, version};
        setCommon(res);
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        if (authenticate)
            res.set(http::field::www_authenticate, authenticate);
        res.body() = text;
        res.keep_alive(!close);
        res.prepare_payload();
        send(std::move(res), close);
    }

    void handle()
    {
        http::request<http::string_body> &req = parser_->get();
        const unsigned version = req.version();
        const bool head = req.method() == http::verb::head;
        if (req.method() != http::verb::get && req.method() != http::verb::post && !head)
            return sendText(http::status::not_implemented, "Not Implemented", version, true);
        const bool close = !req.keep_alive();
        if (!shared_->router.Authorized(view(req[http::field::authorization])))
            return sendText(http::status::unauthorized, "Unauthorized", version, close,
                            "Basic realm=\"Pictorum\", charset=\"UTF-8\"");

        const std::string path = DocumentPath(view(req.target()));
        ServerReply reply;
        try {
            reply = shared_->router.HTTPServerCommandGet(path, threadEncoder());
        } catch (const std::exception &e) {
            return sendText(http::status::internal_server_error, e.what(), version, close);
        }

        if (reply.status == 404) {
            // Status, headers, no length, no body; then the connection ends.
            http::response<http::empty_body> res{http::status::not_found, version};
            setCommon(res);
            res.set(http::field::content_type, reply.contentType.toStdString());
            res.keep_alive(false);
            return send(std::move(res), true);
        }
        if (reply.stream)
            return startStream(*reply.stream, version, head);
        if (head) {
            http::response<http::empty_body> res{http::status::ok, version};
            setCommon(res);
            res.set(http::field::content_type, reply.contentType.toStdString());
            res.content_length(std::uint64_t(reply.body.size()));
            res.keep_alive(!close);
            return send(std::move(res), close);
        }
        http::response<http::string_body> res{http::status::ok, version};
        setCommon(res);
        res.set(http::field::content_type, reply.contentType.toStdString());
        res.body().assign(reply.body.constData(), std::size_t(reply.body.size()));
        res.keep_alive(!close);
        res.prepare_payload();
        send(std::move(res), close);
    }

    template <class Response>
    void send(Response &&r, bool close)
    {
        auto res = std::make_shared<std::decay_t<Response>>(std::forward<Response>(r));
        reply_ = res;
        stream_.expires_after(limits().writeTimeout);
        http::async_write(stream_, *res, [self = shared_from_this(), close](error_code ec, std::size_t) {
            self->reply_.reset();
            if (ec)
                return self->writeFailed(ec);
            if (close)
                return self->shutdown();
            self->readRequest();
        });
    }

    void writeFailed(const error_code &ec)
    {
        if (ec == net::error::operation_aborted || peerWentAway(ec))
            return;
        shared_->report(ec == beast::error::timeout ? QStringLiteral("Write timed out.")
                                                    : QString::fromStdString(ec.message()));
    }

    void shutdown()
    {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    void startStream(StreamSource source, unsigned version, bool head)
    {
        http::response<http::empty_body> res{http::status::ok, version};
        setCommon(res);
        res.set(http::field::content_type, std::string("multipart/x-mixed-replace; boundary=") + kBoundary);
        res.set(http::field::cache_control, "no-cache, no-store");
        res.set(http::field::pragma, "no-cache");
        res.keep_alive(false);
        if (head)
            return send(std::move(res), true);
        source_ = source;
        auto header = std::make_shared<http::response<http::empty_body>>(std::move(res));
        reply_ = header;
        stream_.expires_after(limits().writeTimeout);
        http::async_write(stream_, *header, [self = shared_from_this()](error_code ec, std::size_t) {
            self->reply_.reset();
            if (ec)
                return self->writeFailed(ec);
            self->nextFrame();
        });
    }

    // One frame at a time, each grabbed when the one before has been
    // written: a slow client gets the newest picture, never a queue.
    void nextFrame()
    {
        frameStarted_ = std::chrono::steady_clock::now();
        std::optional<QByteArray> frame;
        try {
            frame = shared_->router.StreamFrame(source_, threadEncoder());
        } catch (const std::exception &) {
            frame = QByteArray();  // try again with the next frame
        }
        if (!frame)
            return shutdown();  // the path was switched off
        if (frame->isEmpty())
            return waitForNextFrame(std::chrono::milliseconds(200));
        part_.clear();
        part_ += "--";
        part_ += kBoundary;
        part_ += "\r\nContent-Type: image/jpeg\r\nContent-Length: ";
        part_ += std::to_string(frame->size());
        part_ += "\r\n\r\n";
        part_.append(frame->constData(), std::size_t(frame->size()));
        part_ += "\r\n";
        stream_.expires_after(limits().writeTimeout);
        net::async_write(stream_, net::buffer(part_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec)
                return self->writeFailed(ec);
            self->waitForNextFrame(self->limits().streamFrameInterval);
        });
    }

    void waitForNextFrame(std::chrono::milliseconds interval)
    {
        timer_.expires_at(frameStarted_ + interval);
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec)
                self->nextFrame();
        });
    }

    beast::tcp_stream stream_;
    std::shared_ptr<HttpServer::Shared> shared_;
    net::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<void> reply_;
    StreamSource source_ = StreamSource::Desktop;
    std::chrono::steady_clock::time_point frameStarted_;
    std::string part_;
};

} // namespace

struct HttpServer::Running {
    net::io_context ioc;
    net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
    tcp::acceptor acceptor{ioc};
    net::steady_timer retry{ioc};
    std::vector<std::thread> threads;
    std::uint16_t port = 0;

    void accept(std::shared_ptr<Shared> shared)
    {
        acceptor.async_accept(net::make_strand(ioc), [this, shared](error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !acceptor.is_open())
                return;
            if (ec) {
                // Out of descriptors and the like: report, breathe, go on.
                shared->report(QString::fromStdString(ec.message()));
                retry.expires_after(std::chrono::milliseconds(100));
                retry.async_wait([this, shared](error_code e) {
                    if (!e)
                        accept(shared);
                });
                return;
            }
            if (shared->connections.load() >= shared->limits.maxConnections) {
                error_code ignored;
                socket.close(ignored);
            } else {
                std::make_shared<Session>(std::move(socket), shared)->run();
            }
            accept(shared);
        });
    }
};

HttpServer::HttpServer(const ImageRouter &router, ErrorSink sink, ServerLimits limits)
    : shared_(std::make_shared<Shared>(router, std::move(sink), limits))
{
}

HttpServer::~HttpServer()
{
    stop();
}

void HttpServer::start(std::uint16_t port)
{
    if (running_)
        return;
    auto running = std::make_unique<Running>();
    const tcp::endpoint endpoint(net::ip::address_v4::any(), port);
    error_code ec;
    running->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        running->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        running->acceptor.bind(endpoint, ec);
    if (!ec)
        running->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::system_error(ec.value(), std::generic_category(), "listen on port " + std::to_string(port));
    running->port = running->acceptor.local_endpoint().port();
    running->accept(shared_);

    unsigned count = shared_->limits.threads;
    if (count == 0)
        count = std::max(4u, std::thread::hardware_concurrency());
    Running *r = running.get();
    const std::shared_ptr<Shared> shared = shared_;
    for (unsigned i = 0; i < count; ++i) {
        r->threads.emplace_back([r, shared] {
            for (;;) {
                try {
                    r->ioc.run();
                    return;
                } catch (const std::exception &e) {
                    shared->report(QString::fromStdString(e.what()));
                }
            }
        });
    }
    running_ = std::move(running);
}

void HttpServer::stop() noexcept
{
    if (!running_)
        return;
    running_->ioc.stop();
    for (std::thread &t : running_->threads)
        t.join();
    error_code ignored;
    running_->acceptor.close(ignored);
    // Destroying the context destroys every pending handler and with them
    // the sessions: each connection's socket is closed here.
    running_.reset();
}

bool HttpServer::active() const
{
    return running_ != nullptr;
}

std::uint16_t HttpServer::boundPort() const
{
    return running_ ? running_->port : 0;
}

std::size_t HttpServer::openConnections() const
{
    return shared_->connections.load();
}

} // namespace pictorum
