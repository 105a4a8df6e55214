#include "webserver/http_server.h"

#include "webserver/request_path.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/ioctl.h>
#include <linux/sockios.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pictorum {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

class Session;
class StreamHub;

enum class Phase { Waiting, Serving, Streaming };

} // namespace

struct HttpServer::Shared {
    Shared(const ImageRouter &r, ErrorSink s, ServerLimits l) : router(r), sink(std::move(s)), limits(l) {}
    const ImageRouter &router;
    ErrorSink sink;
    ServerLimits limits;
    std::atomic<std::size_t> connections{0};
    std::atomic<std::uint64_t> framesSent{0};
    // Set while running; sessions exist only then.
    PictureBroker *broker = nullptr;
    std::array<StreamHub *, 3> hubs{};
    StreamHub &hub(StreamSource source) { return *hubs[std::size_t(source)]; }

    void report(const QString &message) const
    {
        if (sink)
            sink(message);
    }

    // Every open connection, by where it comes from and what it does.
    struct Entry {
        std::weak_ptr<Session> session;
        net::ip::address address;
        Phase phase = Phase::Waiting;
        Clock::time_point since;  // of the phase
        bool counted = true;      // false once chosen to go
    };
    mutable std::mutex mutex;
    std::unordered_map<const Session *, Entry> entries;
    std::map<net::ip::address, std::size_t> perAddress;
    std::size_t counted = 0;
    std::size_t streams = 0;

    // Under mutex: the entry stops counting; the caller closes it.
    std::shared_ptr<Session> letGo(Entry &entry)
    {
        entry.counted = false;
        --counted;
        if (--perAddress[entry.address] == 0)
            perAddress.erase(entry.address);
        if (entry.phase == Phase::Streaming)
            --streams;
        return entry.session.lock();
    }

    // Under mutex: the connection waiting longest for a request, from
    // address when given.
    Entry *oldestWaiting(const net::ip::address *address)
    {
        Entry *oldest = nullptr;
        for (auto &[key, entry] : entries) {
            if (!entry.counted || entry.phase != Phase::Waiting || (address && entry.address != *address))
                continue;
            if (!oldest || entry.since < oldest->since)
                oldest = &entry;
        }
        return oldest;
    }

    // Registers a newcomer, making room for it. False when there is none to
    // make: every place is taken by a connection being served.
    bool admit(const std::shared_ptr<Session> &session, const net::ip::address &address,
               std::shared_ptr<Session> &evicted)
    {
        std::lock_guard lock(mutex);
        Entry *victim = nullptr;
        const auto from = perAddress.find(address);
        if (from != perAddress.end() && from->second >= limits.maxConnectionsPerAddress) {
            victim = oldestWaiting(&address);
            if (!victim)
                return false;
        } else if (counted >= limits.maxConnections) {
            // The fullest address gives first: a crowd from one place never
            // pushes out the others.
            const auto fullest = std::max_element(perAddress.begin(), perAddress.end(),
                                                  [](const auto &a, const auto &b) { return a.second < b.second; });
            if (fullest != perAddress.end())
                victim = oldestWaiting(&fullest->first);
            if (!victim)
                victim = oldestWaiting(nullptr);
            if (!victim)
                return false;
        }
        if (victim)
            evicted = letGo(*victim);
        Entry entry;
        entry.session = session;
        entry.address = address;
        entry.since = Clock::now();
        entries[session.get()] = entry;
        ++counted;
        ++perAddress[address];
        return true;
    }

    void remove(const Session *session)
    {
        std::lock_guard lock(mutex);
        const auto it = entries.find(session);
        if (it == entries.end())
            return;
        if (it->second.counted)
            letGo(it->second);
        entries.erase(it);
    }

    void setPhase(const Session *session, Phase phase)
    {
        std::lock_guard lock(mutex);
        const auto it = entries.find(session);
        if (it == entries.end() || it->second.phase == phase)
            return;
        it->second.phase = phase;
        it->second.since = Clock::now();
    }

    // Makes the session a stream when there is room or a stalled stream
    // to drop for it (defined below the sessions).
    bool admitStream(const Session *session, std::shared_ptr<Session> &evicted);

    std::size_t openStreams() const
    {
        std::lock_guard lock(mutex);
        return streams;
    }
};

namespace {

constexpr char kBoundary[] = "pictorumframe";
constexpr std::size_t kFirstRead = 4096;

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

bool peerWentAway(const error_code &ec)
{
    return ec == net::error::connection_reset || ec == net::error::broken_pipe
        || ec == net::error::connection_aborted;
}

// Makes viewer one of the stream's (defined with the hubs below).
void joinStream(HttpServer::Shared &shared, StreamSource source, const std::shared_ptr<Session> &viewer);

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::shared_ptr<HttpServer::Shared> shared)
        : stream_(std::move(socket)), shared_(std::move(shared))
    {
        ++shared_->connections;
    }
    ~Session()
    {
        shared_->remove(this);
        --shared_->connections;
    }

    void run()
    {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readRequest(false); });
    }

    // Closes the connection from any thread: its place was given away.
    void evict()
    {
        net::post(stream_.get_executor(), [self = shared_from_this()] { self->closeNow(); });
    }

private:
    const ServerLimits &limits() const { return shared_->limits; }

    void closeNow()
    {
        closing_ = true;
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    // afterAnswer: the connection has been answered before and may wait
    // idle for its next request; a new one must send its head at once.
    void readRequest(bool afterAnswer)
    {
        if (closing_)
            return;
        parser_.emplace();
        parser_->header_limit(limits().headerLimit);
        parser_->body_limit(limits().bodyLimit);
        shared_->setPhase(this, Phase::Waiting);
        if (afterAnswer && buffer_.size() == 0) {
            stream_.expires_after(limits().idleTimeout);
            stream_.async_read_some(buffer_.prepare(kFirstRead),
                                    [self = shared_from_this()](error_code ec, std::size_t n) {
                                        if (ec)
                                            return self->readFailed(ec);
                                        self->buffer_.commit(n);
                                        self->readHead();
                                    });
            return;
        }
        readHead();
    }

    void readHead()
    {
        stream_.expires_after(limits().headTimeout);
        http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec)
                return self->readFailed(ec);
            if (self->parser_->is_done())
                return self->handle();
            self->stream_.expires_after(self->limits().requestTimeout);
            http::async_read(self->stream_, self->buffer_, *self->parser_,
                             [self](error_code ec, std::size_t) {
                                 if (ec)
                                     return self->readFailed(ec);
                                 self->handle();
                             });
        });
    }

    void readFailed(const error_code &ec)
    {
        if (closing_ || ec == net::error::operation_aborted || peerWentAway(ec))
            return;
        const bool started = (parser_ && parser_->got_some()) || buffer_.size() > 0;
        // Closing between requests, or before sending anything (a browser's
        // preconnect), is how a client ends normally.
        if (ec == http::error::end_of_stream || ec == net::error::eof) {
            if (started)
                shared_->report(QStringLiteral("Connection closed in the middle of a request."));
            return;
        }
        if (ec == http::error::partial_message)
            return shared_->report(QStringLiteral("Connection closed in the middle of a request."));
        if (ec == beast::error::timeout) {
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
        shared_->setPhase(this, Phase::Serving);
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
            reply = shared_->router.HTTPServerCommandGet(path);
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
        if (reply.picture) {
            // The broker's thread hands the picture back to this connection's.
            shared_->broker->request(*reply.picture, [self = shared_from_this(), version, head, close](PicturePtr p) {
                net::post(self->stream_.get_executor(), [self, p = std::move(p), version, head, close] {
                    self->sendPicture(p, version, head, close);
                });
            });
            return;
        }
        auto body = std::make_shared<const QByteArray>(std::move(reply.body));
        sendBody(std::move(body), reply.contentType, version, head, close);
    }

    void sendPicture(const PicturePtr &picture, unsigned version, bool head, bool close)
    {
        if (closing_)
            return;
        if (picture->error)
            return sendText(http::status::internal_server_error, picture->error->toStdString(), version, close);
        sendBody(std::shared_ptr<const QByteArray>(picture, &picture->jpeg), "image/jpeg", version, head, close);
    }

    // The bytes go out as they are, kept alive until written.
    void sendBody(std::shared_ptr<const QByteArray> body, const QByteArray &contentType, unsigned version, bool head,
                  bool close)
    {
        if (head) {
            http::response<http::empty_body> res{http::status::ok, version};
            setCommon(res);
            res.set(http::field::content_type, contentType.toStdString());
            res.content_length(std::uint64_t(body->size()));
            res.keep_alive(!close);
            return send(std::move(res), close);
        }
        http::response<http::span_body<const char>> res{http::status::ok, version};
        setCommon(res);
        res.set(http::field::content_type, contentType.toStdString());
        res.body() = http::span_body<const char>::value_type(body->constData(), std::size_t(body->size()));
        res.keep_alive(!close);
        res.prepare_payload();
        held_ = std::move(body);
        send(std::move(res), close);
    }

    template <class Response>
    void send(Response &&r, bool close)
    {
        if (closing_)
            return;
        auto res = std::make_shared<std::decay_t<Response>>(std::forward<Response>(r));
        reply_ = res;
        stream_.expires_after(limits().writeTimeout);
        http::async_write(stream_, *res, [self = shared_from_this(), close](error_code ec, std::size_t) {
            self->reply_.reset();
            self->held_.reset();
            if (ec)
                return self->writeFailed(ec);
            if (close)
                return self->shutdown();
            self->readRequest(true);
        });
    }

    void writeFailed(const error_code &ec)
    {
        if (closing_ || ec == net::error::operation_aborted || peerWentAway(ec))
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
        std::shared_ptr<Session> evicted;
        if (!shared_->admitStream(this, evicted))
            return sendText(http::status::service_unavailable, "Too many streams", version, true);
        if (evicted)
            evicted->evict();
        error_code ignored;
        stream_.socket().set_option(net::socket_base::send_buffer_size(limits().streamSendBuffer), ignored);
        auto header = std::make_shared<http::response<http::empty_body>>(std::move(res));
        reply_ = header;
        writing_ = true;
        stream_.expires_after(limits().writeTimeout);
        http::async_write(stream_, *header, [self = shared_from_this(), source](error_code ec, std::size_t) {
            self->reply_.reset();
            self->writing_ = false;
            if (ec)
                return self->writeFailed(ec);
            joinStream(*self->shared_, source, self);
            self->watchForClose();
        });
    }

    // Everything written so far has left the send buffer.
    bool sentOut()
    {
        int unsent = 0;
        if (::ioctl(stream_.socket().native_handle(), SIOCOUTQ, &unsent) != 0)
            return true;
        return unsent == 0;
    }

    // A viewer sends nothing more; its end (or an error) ends the stream. The
    // pending read also keeps the session alive between frames. Read from
    // the socket itself: the stream's write limits do not apply to it.
    void watchForClose()
    {
        stream_.socket().async_read_some(net::buffer(sink_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) {
                if (!self->closing_)
                    self->closeNow();
                return;
            }
            self->watchForClose();
        });
    }

public:
    // Since when the last frame handed over has not left; nullopt when it has.
    std::optional<Clock::time_point> stalledSince() const
    {
        const Clock::rep since = stalledSince_.load();
        return since ? std::optional<Clock::time_point>(Clock::time_point(Clock::duration(since))) : std::nullopt;
    }

    // Whether a frame is being written: a viewer that takes none costs no
    // encode (the hub asks for a picture only while some viewer is free).
    bool writingFrame() const { return writing_.load(); }

    // The hub's frame (null: none this time), on any thread. Taken only when the one before has
    // left the send buffer: a viewer that does not read costs nothing more,
    // and a slow one gets the newest picture, never a queue.
    void offerFrame(PicturePtr picture)
    {
        net::post(stream_.get_executor(), [self = shared_from_this(), picture = std::move(picture)] {
            self->takeFrame(picture);
        });
    }

    // The stream's switch went off.
    void endStream()
    {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (!self->closing_ && !self->writing_)
                self->shutdown();
            self->ended_ = true;
        });
    }

private:
    void takeFrame(const PicturePtr &picture)
    {
        if (closing_ || ended_)
            return;
        const Clock::time_point now = Clock::now();
        if (writing_ || !sentOut()) {
            if (!notOutSince_)
                notOutSince_ = now;
            if (now - *notOutSince_ >= limits().writeTimeout) {
                shared_->report(QStringLiteral("Write timed out."));
                closeNow();
            }
            return;
        }
        notOutSince_.reset();
        stalledSince_ = 0;
        if (!picture || picture->error || picture->jpeg.isEmpty())
            return;  // nothing to show at the moment
        frame_ = picture;
        part_.clear();
        part_ += "--";
        part_ += kBoundary;
        part_ += "\r\nContent-Type: image/jpeg\r\nContent-Length: ";
        part_ += std::to_string(picture->jpeg.size());
        part_ += "\r\n\r\n";
        static constexpr char kEnd[] = "\r\n";
        const std::array<net::const_buffer, 3> buffers{
            net::buffer(part_), net::buffer(frame_->jpeg.constData(), std::size_t(frame_->jpeg.size())),
            net::buffer(kEnd, 2)};
        // Stalled from now until a tick finds this frame gone.
        stalledSince_ = now.time_since_epoch().count();
        writing_ = true;
        ++shared_->framesSent;
        // On the socket itself: no timer per frame; a frame that takes too
        // long is caught by the ticks (the limit above).
        // Everything left in each call: the default hands the kernel 64 KiB
        // at a time, and each piece wakes the viewer once more.
        const std::size_t total = net::buffer_size(buffers);
        const auto rest = [total](error_code ec, std::size_t sent) -> std::size_t { return ec ? 0 : total - sent; };
        net::async_write(stream_.socket(), buffers, rest, [self = shared_from_this()](error_code ec, std::size_t) {
            self->frame_.reset();
            self->writing_ = false;
            if (ec)
                return self->writeFailed(ec);
            if (self->ended_)
                self->shutdown();
        });
    }

    beast::tcp_stream stream_;
    std::shared_ptr<HttpServer::Shared> shared_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<void> reply_;
    std::shared_ptr<const QByteArray> held_;
    bool closing_ = false;
    std::atomic<bool> writing_{false};
    std::atomic<Clock::rep> stalledSince_{0};
    std::array<char, 512> sink_;
    bool ended_ = false;
    std::optional<Clock::time_point> notOutSince_;
    PicturePtr frame_;
    std::string part_;
};

} // namespace

bool HttpServer::Shared::admitStream(const Session *session, std::shared_ptr<Session> &evicted)
{
    std::lock_guard lock(mutex);
    const auto self = entries.find(session);
    if (self == entries.end() || !self->second.counted)
        return false;
    if (streams >= limits.maxStreams) {
        const Clock::time_point now = Clock::now();
        Entry *stalledLongest = nullptr;
        Clock::time_point longest;
        for (auto &[key, entry] : entries) {
            if (!entry.counted || entry.phase != Phase::Streaming)
                continue;
            const auto viewer = entry.session.lock();
            const std::optional<Clock::time_point> since = viewer ? viewer->stalledSince() : std::nullopt;
            if (!since || now - *since < limits.streamStall)
                continue;
            if (!stalledLongest || *since < longest) {
                stalledLongest = &entry;
                longest = *since;
            }
        }
        if (!stalledLongest)
            return false;
        evicted = letGo(*stalledLongest);
    }
    self->second.phase = Phase::Streaming;
    self->second.since = Clock::now();
    ++streams;
    return true;
}

namespace {

// The viewers of one stream: one clock for all of them and one picture per
// frame, asked for only while some viewer is free to take it.
class StreamHub {
public:
    StreamHub(net::io_context &ioc, HttpServer::Shared &shared, StreamSource source)
        : shared_(shared), source_(source), timer_(net::make_strand(ioc))
    {
    }

    void join(const std::shared_ptr<Session> &viewer)
    {
        bool start = false;
        {
            std::lock_guard lock(mutex_);
            viewers_.push_back(viewer);
            start = !ticking_;
            ticking_ = true;
        }
        if (start)
            net::post(timer_.get_executor(), [this] { tick(); });
    }

private:
    void tick()
    {
        std::vector<std::shared_ptr<Session>> viewers;
        {
            std::lock_guard lock(mutex_);
            std::erase_if(viewers_, [&](const std::weak_ptr<Session> &weak) {
                auto viewer = weak.lock();
                if (!viewer)
                    return true;  // gone
                viewers.push_back(std::move(viewer));
                return false;
            });
            if (viewers.empty()) {
                ticking_ = false;
                return;
            }
        }
        const std::chrono::milliseconds interval = shared_.limits.streamFrameInterval;
        if (!shared_.router.StreamOn(source_)) {
            for (const auto &viewer : viewers)
                viewer->endStream();
            std::lock_guard lock(mutex_);
            viewers_.clear();
            ticking_ = false;
            return;
        }
        const bool someoneFree = std::any_of(viewers.begin(), viewers.end(),
                                             [](const auto &viewer) { return !viewer->writingFrame(); });
        if (someoneFree) {
            // Half an interval: a grab begun for this frame (or joined), not
            // the one this hub sent at its tick before, sent again as new
            // (unless the grabs fall that far behind).
            shared_.broker->requestRecent(ImageRouter::StreamPicture(source_), interval / 2,
                                          [viewers = std::move(viewers)](PicturePtr picture) {
                                              for (const auto &viewer : viewers)
                                                  viewer->offerFrame(picture);
                                          });
        } else {
            // No picture, but the stalled ones still run into their write
            // limit: a viewer gone without a word does not stay for good.
            for (const auto &viewer : viewers)
                viewer->offerFrame(nullptr);
        }
        timer_.expires_after(interval);
        timer_.async_wait([this](error_code ec) {
            if (!ec)
                tick();
        });
    }

    HttpServer::Shared &shared_;
    const StreamSource source_;
    net::steady_timer timer_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<Session>> viewers_;
    bool ticking_ = false;
};

void joinStream(HttpServer::Shared &shared, StreamSource source, const std::shared_ptr<Session> &viewer)
{
    shared.hub(source).join(viewer);
}

} // namespace

struct HttpServer::Running {
    explicit Running(const ImageRouter &router, const ServerLimits &limits)
        : broker([&router](const PictureKey &key, JpegEncoder &encoder) { return router.MakePicture(key, encoder); },
                 [&router] { return router.ChangeMark(); }, BrokerOptions{limits.grabThreads})
    {
    }

    PictureBroker broker;
    net::io_context ioc;
    net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
    tcp::acceptor acceptor{ioc};
    net::steady_timer retry{ioc};
    std::array<std::unique_ptr<StreamHub>, 3> hubs;
    std::vector<std::thread> threads;
    std::uint16_t port = 0;
    bool localOnly = false;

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
            error_code e;
            const tcp::endpoint remote = socket.remote_endpoint(e);
            if (!e) {
                auto session = std::make_shared<Session>(std::move(socket), shared);
                std::shared_ptr<Session> evicted;
                if (shared->admit(session, remote.address(), evicted)) {
                    if (evicted)
                        evicted->evict();
                    session->run();
                }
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

void HttpServer::start(std::uint16_t port, bool localOnly)
{
    if (running_)
        return;
    auto running = std::make_unique<Running>(shared_->router, shared_->limits);
    const net::ip::address_v4 address = localOnly ? net::ip::address_v4::loopback() : net::ip::address_v4::any();
    const tcp::endpoint endpoint(address, port);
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
    running->localOnly = localOnly;
    shared_->broker = &running->broker;
    for (const StreamSource source : {StreamSource::Desktop, StreamSource::ActiveWindow, StreamSource::Device}) {
        auto &hub = running->hubs[std::size_t(source)];
        hub = std::make_unique<StreamHub>(running->ioc, *shared_, source);
        shared_->hubs[std::size_t(source)] = hub.get();
    }
    running->accept(shared_);

    // The threads only move bytes (the broker grabs and encodes): a few
    // serve thousands, and more only wake each other.
    unsigned count = shared_->limits.threads;
    if (count == 0)
        count = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u);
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
    // Requests waiting for a picture are dropped with their connections.
    running_->broker.stop();
    error_code ignored;
    running_->acceptor.close(ignored);
    // Destroying the context destroys every pending handler and with them
    // the sessions: each connection's socket is closed here.
    running_.reset();
    shared_->broker = nullptr;
    shared_->hubs = {};
}

bool HttpServer::active() const
{
    return running_ != nullptr;
}

std::uint16_t HttpServer::boundPort() const
{
    return running_ ? running_->port : 0;
}

bool HttpServer::localOnly() const
{
    return running_ && running_->localOnly;
}

std::size_t HttpServer::openConnections() const
{
    return shared_->connections.load();
}

std::size_t HttpServer::openStreams() const
{
    return shared_->openStreams();
}

std::uint64_t HttpServer::pictureGrabs() const
{
    return running_ ? running_->broker.grabs() : 0;
}

std::uint64_t HttpServer::unchangedPictures() const
{
    return running_ ? running_->broker.unchanged() : 0;
}

std::uint64_t HttpServer::streamFramesSent() const
{
    return shared_->framesSent.load();
}

std::size_t HttpServer::waitingForPictures() const
{
    return running_ ? running_->broker.waiting() : 0;
}

} // namespace pictorum
