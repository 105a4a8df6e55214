// Clients that try to hold the server: a crowd of connections that never
// finish a request, and stream viewers that never read. Each case runs a
// few seconds with its clients on loopback.
#include "webserver/server_fixture.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <algorithm>
#include <random>
#include <thread>

namespace pictorum::testing {
namespace {

using namespace std::chrono_literals;

bool isJpeg(const std::string &body)
{
    return body.size() > 4 && static_cast<unsigned char>(body[0]) == 0xFF
        && static_cast<unsigned char>(body[1]) == 0xD8;
}

// Room for a thousand connections and the server's end of them.
void allowManyDescriptors()
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 8192);
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    ASSERT_GE(limit.rlim_cur, 2600u) << "too few file descriptors allowed";
}

in_addr_t loopback(const char *address)
{
    in_addr a{};
    ::inet_pton(AF_INET, address, &a);
    return a.s_addr;
}

// Connections from one address that never complete a request: the even
// ones hold still, the odd ones send one byte of a request head at a time.
// Each one the server closes is opened again, a few at a time.
class Crowd {
public:
    Crowd(int port, const char *from, int count) : port_(port), from_(loopback(from)), fds_(std::size_t(count), -1)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Crowd()
    {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    int opened() const { return opened_; }

private:
    int open()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = from_;
        ::bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ++opened_;
        return fd;
    }

    void run()
    {
        static const std::string head = "GET /desktop HTTP/1.1\r\nHost: crowd\r\nX-Pad: ";
        std::vector<std::size_t> sent(fds_.size(), 0);
        auto lastTrickle = std::chrono::steady_clock::now();
        std::vector<pollfd> polled(fds_.size());
        while (!stop_) {
            int reopened = 0;
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i] < 0 && reopened < 20) {
                    fds_[i] = open();
                    sent[i] = 0;
                    ++reopened;
                }
                polled[i] = {fds_[i], POLLIN, 0};
            }
            ::poll(polled.data(), nfds_t(polled.size()), 10);
            char sink[512];
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i] < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                if (::recv(fds_[i], sink, sizeof sink, 0) <= 0) {
                    ::close(fds_[i]);
                    fds_[i] = -1;
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - lastTrickle >= 100ms) {
                lastTrickle = now;
                for (std::size_t i = 1; i < fds_.size(); i += 2) {
                    if (fds_[i] < 0)
                        continue;
                    // Past the head's start the padding goes on for ever.
                    const char byte = sent[i] < head.size() ? head[sent[i]] : 'a';
                    if (::send(fds_[i], &byte, 1, MSG_NOSIGNAL) == 1)
                        ++sent[i];
                }
            }
        }
    }

    const int port_;
    const in_addr_t from_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0};
    std::thread thread_;
};

class CrowdTest : public WebServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CrowdTest, AThousandConnectionsFromOneAddressThatNeverFinishARequestLeaveAnotherServed)
{
    allowManyDescriptors();
    allPaths();
    std::string authorization;
    if (GetParam()) {
        store_.write(keys::WebServerPassword, QStringLiteral("s3cret"));
        authorization = "Authorization: Basic " + QByteArray("viewer:s3cret").toBase64().toStdString() + "\r\n";
    }
    startServer();
    Crowd crowd(port_, "127.0.0.2", 1000);
    ASSERT_TRUE(WaitFor([&] { return crowd.opened() >= 1000 && server_->openConnections() >= 32; }));
    int quick = 0;
    qint64 slowest = 0;
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer clock;
        clock.start();
        const HttpResponse r = Fetch(port_, "/desktop", authorization);
        const qint64 took = clock.elapsed();
        slowest = std::max(slowest, took);
        if (r.status == 200 && isJpeg(r.body) && took < 1000)
            ++quick;
    }
    RecordProperty("slowest_ms", int(slowest));
    RecordProperty("renewed", crowd.opened() - 1000);
    EXPECT_GE(quick, 99) << "slowest " << slowest << " ms";
}

INSTANTIATE_TEST_SUITE_P(Password, CrowdTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "WithPassword" : "WithoutPassword";
                         });

// A picture big enough that one frame fills a viewer's buffers.
Bitmap noise(int width, int height)
{
    Bitmap b(width, height, kBitmapFormat);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<std::uint32_t *>(b.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random() | 0xFF000000u;
    }
    return b;
}

// from: the loopback address it comes from.
std::unique_ptr<HttpConnection> stalledViewer(int port, const char *from = "127.0.0.1")
{
    auto c = std::make_unique<HttpConnection>(port, loopback(from));
    c->send("GET /stream/desktop HTTP/1.1\r\nHost: viewer\r\n\r\n");
    return c;
}

// Two hundred viewers that never read, from twenty addresses: the streams
// are capped, no frame is encoded for a viewer whose last one has not left,
// and a good client is answered meanwhile.
TEST_F(WebServerTest, TwoHundredStreamViewersThatNeverReadCostNoEncodesAndHoldNobodyUp)
{
    allowManyDescriptors();
    allPaths();
    screen_.picture = noise(1280, 720);
    startServer();
    const std::size_t cap = ServerLimits{}.maxStreams;
    std::vector<std::unique_ptr<HttpConnection>> viewers;
    std::vector<std::string> addresses;
    for (int i = 0; i < 20; ++i)
        addresses.push_back("127.0.1." + std::to_string(i + 1));
    for (int i = 0; i < 200; ++i)
        viewers.push_back(stalledViewer(port_, addresses[std::size_t(i) % addresses.size()].c_str()));
    // The ones over the cap are answered and let go.
    ASSERT_TRUE(WaitFor([&] { return server_->openConnections() == cap; }));
    EXPECT_EQ(server_->openStreams(), cap);

    const std::uint64_t grabsBefore = server_->pictureGrabs();
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    QElapsedTimer clock;
    clock.start();
    qint64 slowest = 0;
    constexpr int kRequests = 20;
    for (int i = 0; i < kRequests; ++i) {
        QElapsedTimer one;
        one.start();
        const HttpResponse r = Fetch(port_, "/desktop");
        slowest = std::max(slowest, one.elapsed());
        EXPECT_EQ(r.status, 200) << i;
    }
    const qint64 elapsed = clock.elapsed();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const auto cpu = [](const rusage &u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
    };
    RecordProperty("slowest_desktop_ms", int(slowest));
    RecordProperty("cpu_per_wall", QString::number((cpu(after) - cpu(before)) / double(std::max<qint64>(elapsed, 1)), 'f', 2).toStdString());
    // The requests' own grabs, and a frame or two for the viewers at most.
    EXPECT_LE(server_->pictureGrabs() - grabsBefore, std::uint64_t(kRequests + 4));
    EXPECT_LT(slowest, 5000);
    EXPECT_EQ(server_->openStreams(), cap);
}

// When the streams are full, a viewer stalled long enough gives its place
// to a newcomer: the one stalled longest first.
TEST_F(WebServerTest, TheViewerStalledLongestGivesWayToANewOne)
{
    allPaths();
    screen_.picture = noise(1280, 720);
    ServerLimits limits;
    limits.maxStreams = 2;
    limits.streamStall = 300ms;
    startServer(limits);
    auto first = stalledViewer(port_);
    ASSERT_TRUE(WaitFor([&] { return server_->openStreams() == 1; }));
    auto second = stalledViewer(port_);
    ASSERT_TRUE(WaitFor([&] { return server_->openStreams() == 2; }));

    // Turned away while nobody has stalled for long; then let in.
    std::unique_ptr<HttpConnection> newcomer;
    std::optional<HttpResponse> head;
    ASSERT_TRUE(WaitFor([&] {
        newcomer = stalledViewer(port_);
        head = newcomer->read(true);
        return head && head->status == 200;
    }, 20s));
    const auto frame = newcomer->read();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(isJpeg(frame->body));
    EXPECT_TRUE(first->closedWithin(10s));
    EXPECT_FALSE(second->closedWithin(0ms));
    EXPECT_EQ(server_->openStreams(), 2u);
}

// A viewer that stops reading and never comes back is let go at the write
// limit, though no frame is made for it meanwhile.
TEST_F(WebServerTest, AViewerThatStopsReadingIsLetGoAtTheWriteLimit)
{
    allPaths();
    screen_.picture = noise(1280, 720);
    ServerLimits limits;
    limits.writeTimeout = 1s;
    startServer(limits);
    auto viewer = stalledViewer(port_);
    ASSERT_TRUE(WaitFor([&] { return server_->openStreams() == 1; }));
    // Watched from the server's side: reading would unstall it.
    EXPECT_TRUE(WaitFor([&] { return server_->openStreams() == 0; }, 20s));
    EXPECT_TRUE(viewer->closedWithin(20s));
}

} // namespace
} // namespace pictorum::testing
