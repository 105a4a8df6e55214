#include "webserver/server_fixture.h"

#include "core/program_info.h"
#include "core/texts.h"

#include <QTcpServer>
#include <algorithm>
#include <cctype>
#include <system_error>
#include <thread>

namespace pictorum::testing {
namespace {

using namespace std::chrono_literals;

bool isJpeg(const std::string &body)
{
    return body.size() > 4 && static_cast<unsigned char>(body[0]) == 0xFF
        && static_cast<unsigned char>(body[1]) == 0xD8;
}

std::string banner() { return "Pictorum Webserver (" + ProgramVersion().toStdString() + ")"; }

struct RouteCase {
    const char *target;
    bool pathsOn;
    int status;
    const char *contentType;
    bool picture;  // a JPEG body; else empty (or the page)
};

class RouteTest : public WebServerTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTest, AnswersAsTheRouterSays)
{
    const RouteCase &c = GetParam();
    allPaths(c.pathsOn);
    // 999999 closes between the list and its grab; 555 is hidden (one of
    // our own windows); 556 has no title; 1 is the root window.
    screen_.setWindows({{123, "Editor", true}, {999999, "Gone", true}, {555, "Hidden", false}, {556, "", true}});
    startServer();
    const auto r = Fetch(port_, c.target);
    ASSERT_GT(r.status, 0) << c.target;
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.header("content-type"), c.contentType) << c.target;
    EXPECT_EQ(r.header("server"), banner()) << c.target;
    EXPECT_EQ(isJpeg(r.body), c.picture) << c.target;
    if (c.status == 404) {
        EXPECT_FALSE(r.hasHeader("content-length")) << c.target;
        EXPECT_TRUE(r.body.empty()) << c.target;
        EXPECT_EQ(r.header("connection"), "close") << c.target;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, RouteTest, ::testing::Values(
    RouteCase{"/desktop", true, 200, "image/jpeg", true},
    RouteCase{"/DESKTOP", true, 200, "image/jpeg", true},
    RouteCase{"/Desktop", true, 200, "image/jpeg", true},
    RouteCase{"/desktop?t=123", true, 200, "image/jpeg", true},
    RouteCase{"/%64esktop", true, 200, "image/jpeg", true},
    RouteCase{"/desktop/", true, 404, "image/jpeg", false},
    RouteCase{"/desktop.jpg", true, 404, "image/jpeg", false},
    RouteCase{"/desktop", false, 404, "image/jpeg", false},
    RouteCase{"/activewindow", true, 200, "image/jpeg", true},
    RouteCase{"/activewindow", false, 404, "image/jpeg", false},
    RouteCase{"/anywindow", true, 200, "text/html", false},
    RouteCase{"/anywindow", false, 404, "image/jpeg", false},
    RouteCase{"/anywindow123", true, 200, "image/jpeg", true},
    RouteCase{"/anywindow123", false, 404, "image/jpeg", false},
    RouteCase{"/anywindow%20123", true, 200, "image/jpeg", true},
    RouteCase{"/anywindow0x7B", true, 200, "image/jpeg", true},
    RouteCase{"/anywindow123abc", true, 404, "image/jpeg", false},
    RouteCase{"/anywindow/123", true, 404, "image/jpeg", false},
    RouteCase{"/anywindow4294967295", true, 404, "image/jpeg", false},
    RouteCase{"/anywindow999999", true, 200, "image/jpeg", false},
    RouteCase{"/anywindow77", true, 404, "image/jpeg", false},
    RouteCase{"/anywindow555", true, 404, "image/jpeg", false},
    RouteCase{"/anywindow556", true, 404, "image/jpeg", false},
    RouteCase{"/anywindow1", true, 404, "image/jpeg", false},
    RouteCase{"/anywindow0x1", true, 404, "image/jpeg", false},
    RouteCase{"/device", true, 200, "image/jpeg", false},
    RouteCase{"/device", false, 404, "image/jpeg", false},
    RouteCase{"/", true, 404, "image/jpeg", false},
    RouteCase{"/stream/desktop", false, 404, "image/jpeg", false}),
    // Stable names: the listing and the run are two processes.
    [](const ::testing::TestParamInfo<RouteCase> &info) {
        std::string name = std::to_string(info.index) + "_";
        for (const char *c = info.param.target; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name + (info.param.pathsOn ? "_on" : "_off");
    });

TEST_F(WebServerTest, FreshSettingsServeOnlyTheDevice)
{
    startServer();
    EXPECT_EQ(Fetch(port_, "/device").status, 200);
    EXPECT_EQ(Fetch(port_, "/device").header("content-length"), "0");
    for (const char *path : {"/desktop", "/activewindow", "/anywindow"})
        EXPECT_EQ(Fetch(port_, path).status, 404) << path;
    video_.running = true;
    EXPECT_TRUE(isJpeg(Fetch(port_, "/device").body));
}

TEST_F(WebServerTest, APictureIsTheEncodersBytesAndHandlesNameTheWindowGrabbed)
{
    allPaths();
    screen_.setWindows({{123, "a", true}, {0xFFFFFFFFu, "b", true}, {16, "c", true}});
    startServer();
    const QByteArray expected = JpegEncoder().encode(ConcurrentScreen::desktop());
    EXPECT_TRUE(Fetch(port_, "/desktop").body == expected.toStdString());
    Get(port_, "/anywindow%20123");
    Get(port_, "/anywindow-1");
    Get(port_, "/anywindow$10");
    EXPECT_EQ(screen_.asked(), (std::vector<WindowId>{123, 0xFFFFFFFFu, 16}));
}

TEST_F(WebServerTest, WindowPageListsTheWindowsWithTheirTitlesAsText)
{
    allPaths();
    screen_.setWindows({{5, "Editor <b>bold</b> & \"q\"", true}, {4000000000u, "Second", true}});
    startServer();
    const auto r = Fetch(port_, "/anywindow");
    const std::string version = ProgramVersion().toStdString();
    EXPECT_EQ(r.body,
              "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"
              "<title>Pictorum (" + version + ") - Вэб-сервер - Выбор приложения</title></head><body><ul>"
              "<li><a href=\"/anywindow5\" title=\"Editor &lt;b&gt;bold&lt;/b&gt; &amp; &quot;q&quot;\">"
              "Editor &lt;b&gt;bold&lt;/b&gt; &amp; &quot;q&quot;</a></li>"
              "<li><a href=\"/anywindow4000000000\" title=\"Second\">Second</a></li></ul></body></html>");
    EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
}

TEST_F(WebServerTest, KeepAliveCarriesRequestsUntilTheClientCloses)
{
    allPaths();
    startServer();
    {
        HttpConnection c(port_);
        for (const char *path : {"/desktop", "/anywindow", "/activewindow"}) {
            ASSERT_TRUE(c.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
            const auto r = c.read();
            ASSERT_TRUE(r) << path;
            EXPECT_EQ(r->status, 200) << path;
        }
        ASSERT_TRUE(c.send("HEAD /desktop HTTP/1.1\r\nHost: x\r\n\r\n"));
        const auto head = c.read(true);
        ASSERT_TRUE(head);
        EXPECT_GT(std::stoi(head->header("content-length")), 0);
        ASSERT_TRUE(c.send("POST /desktop HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"));
        const auto post = c.read();
        ASSERT_TRUE(post);
        // Nothing of a HEAD body came before the POST's reply.
        EXPECT_TRUE(isJpeg(post->body));
    }
}

// Every browser opens connections it never uses and closes them, and closes
// kept-alive ones after their replies: none of that is an error. A request
// cut off in its middle is one, and tells that the others said nothing.
TEST_F(WebServerTest, ClosingBeforeTheFirstByteOrAfterAReplyRaisesNoBalloon)
{
    allPaths();
    startServer();
    for (int i = 0; i < 5; ++i) {
        HttpConnection preconnect(port_);
        ASSERT_TRUE(preconnect.connected());
    }
    for (int i = 0; i < 3; ++i) {
        HttpConnection c(port_);
        ASSERT_TRUE(c.send("GET /desktop HTTP/1.1\r\nHost: x\r\n\r\n"));
        ASSERT_TRUE(c.read());
    }
    ASSERT_TRUE(WaitFor([&] { return server_->openConnections() == 0; }));
    {
        HttpConnection cut(port_);
        cut.send("GET /desk");
    }
    ASSERT_TRUE(WaitFor([&] { return !tray_.balloons.empty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(tray_.balloons.size(), 1u) << tray_.balloons[1].text.toStdString();
    EXPECT_EQ(tray_.balloons[0].title, TextConstant("TEXT_TI_WEBSERVER"));
    EXPECT_EQ(tray_.balloons[0].text, QStringLiteral("Connection closed in the middle of a request."));
    EXPECT_EQ(tray_.balloons[0].icon, BalloonIcon::Error);
    EXPECT_TRUE(tray_.balloons[0].low);
}

TEST_F(WebServerTest, ABadRequestIsAnsweredReportedAndTheServerGoesOn)
{
    allPaths();
    startServer();
    const std::string garbage[] = {
        "HELLO\r\n\r\n",
        "GET /desktop HTTP/9\r\n\r\n",
        "GET /desktop HTTP/1.1\r\nX: " + std::string(64 * 1024, 'a') + "\r\n\r\n",
        "GET /desktop HTTP/1.1\r\nContent-Length: 99999999\r\n\r\nabc",
    };
    for (const std::string &bytes : garbage) {
        HttpConnection c(port_);
        c.send(bytes);
        const auto r = c.read();
        ASSERT_TRUE(r) << bytes.substr(0, 30);
        EXPECT_GE(r->status, 400) << bytes.substr(0, 30);
        EXPECT_EQ(r->header("server"), banner());
        EXPECT_TRUE(c.closedWithin(5s));
    }
    HttpConnection other(port_);
    other.send("DELETE /desktop HTTP/1.1\r\n\r\n");
    EXPECT_EQ(other.read()->status, 501);
    EXPECT_EQ(Fetch(port_, "/desktop").status, 200);
    ASSERT_TRUE(WaitFor([&] { return !tray_.balloons.empty(); }));
}

TEST_F(WebServerTest, AGrabThatFailsIsAnError500WithItsMessage)
{
    allPaths();
    startServer();
    screen_.failGrabs = true;
    const auto r = Fetch(port_, "/desktop");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "screen gone");
    screen_.failGrabs = false;
    EXPECT_EQ(Fetch(port_, "/desktop").status, 200);
}

TEST_F(WebServerTest, ASlowClientIsCutOffAndTheServerServesOthersMeanwhile)
{
    allPaths();
    ServerLimits limits;
    limits.headTimeout = 500ms;
    limits.idleTimeout = 1s;
    startServer(limits);
    HttpConnection slow(port_);
    slow.send("GET /desk");
    HttpConnection idle(port_);
    EXPECT_EQ(Fetch(port_, "/desktop").status, 200);
    EXPECT_TRUE(slow.closedWithin(10s));
    EXPECT_TRUE(idle.closedWithin(10s));
}

// A new connection has the head's short limit, from its first moment, and a
// request trickled a byte at a time has no more; the long idle limit is for
// a connection that has been answered.
TEST_F(WebServerTest, TheIdleLimitIsOnlyForAnAnsweredConnection)
{
    allPaths();
    ServerLimits limits;
    limits.headTimeout = 400ms;
    limits.idleTimeout = 60s;
    startServer(limits);
    HttpConnection answered(port_);
    ASSERT_TRUE(answered.send("GET /desktop HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(answered.read());
    HttpConnection silent(port_);
    HttpConnection trickling(port_);
    const std::string request = "GET /desktop HTTP/1.1\r\n\r\n";
    bool cut = false;
    for (std::size_t i = 0; i < request.size() && !cut; ++i) {
        trickling.send(request.substr(i, 1));
        cut = trickling.closedWithin(100ms);
    }
    EXPECT_TRUE(cut || trickling.closedWithin(10s));
    EXPECT_TRUE(silent.closedWithin(10s));
    // Longer idle than the head's limit, and still served.
    ASSERT_TRUE(answered.send("GET /desktop HTTP/1.1\r\n\r\n"));
    const auto again = answered.read();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_TRUE(tray_.balloons.empty() || tray_.balloons[0].text == QStringLiteral("Read timed out."));
}

TEST_F(WebServerTest, WhenFullTheOldestWaitingConnectionGivesWayAndThousandsDroppedLeaveItServing)
{
    allPaths();
    ServerLimits limits;
    limits.maxConnections = 4;
    startServer(limits);
    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<std::unique_ptr<HttpConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<HttpConnection>(port_));
        ASSERT_TRUE(WaitFor([&] { return server_->openConnections() == std::size_t(i + 1); }));
    }
    // The newcomer is served; the first of the four, the one waiting longest, is closed.
    HttpConnection extra(port_);
    ASSERT_TRUE(extra.send("GET /desktop HTTP/1.1\r\n\r\n"));
    const auto served = extra.read();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_TRUE(held[0]->closedWithin(10s));
    for (std::size_t i = 1; i < held.size(); ++i)
        EXPECT_FALSE(held[i]->closedWithin(0ms)) << i;
    extra.close();
    held.clear();
    ASSERT_TRUE(WaitFor([&] { return server_->openConnections() == 0; }));

    for (int i = 0; i < 2000; ++i) {
        HttpConnection c(port_);
        if (i % 2)
            c.send("GET /desk");
    }
    // Each dropped connection is let go once the server sees it closed.
    ASSERT_TRUE(WaitFor([&] { return server_->openConnections() == 0; }));
    // A busy machine may still be draining the listen queue: ask until it answers.
    std::optional<HttpResponse> after;
    ASSERT_TRUE(WaitFor([&] {
        after = Get(port_, "/desktop");
        return after.has_value();
    }, 60s));
    EXPECT_EQ(after->status, 200);
    // One balloon a second at most, however many closed at once; the rest
    // are counted in them.
    WaitFor([] { return false; }, 1500ms);
    const std::size_t seconds = std::size_t(elapsed.elapsed() / 1000);
    EXPECT_LE(tray_.balloons.size(), seconds + 1);
    const bool counted = std::any_of(tray_.balloons.begin(), tray_.balloons.end(),
                                     [](const auto &b) { return b.text.contains(QStringLiteral("(+")); });
    EXPECT_TRUE(counted);
}

TEST_F(WebServerTest, StopClosesEveryConnectionAndAStreamPromptly)
{
    allPaths();
    startServer();
    HttpConnection idle(port_);
    HttpConnection stream(port_);
    stream.send("GET /stream/desktop HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(stream.read(true));
    const auto started = std::chrono::steady_clock::now();
    server_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(server_->active());
    EXPECT_TRUE(idle.closedWithin(5s));
    EXPECT_TRUE(stream.closedWithin(5s));
    EXPECT_FALSE(HttpConnection(port_).connected());
}

TEST_F(WebServerTest, APortTakenByAnotherProgramMakesTheStartFail)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    ImageWebServer server(WebServerDeps{store_, grabber_, windows_, video_, tray_});
    server.setPort(other.serverPort());
    EXPECT_THROW(server.setActive(true), std::system_error);
    EXPECT_FALSE(server.active());
    EXPECT_TRUE(tray_.balloons.empty());
}

TEST_F(WebServerTest, APasswordAsksForBasicAuthenticationWithAnyUserName)
{
    allPaths();
    store_.write(keys::WebServerPassword, QStringLiteral("s3cret"));
    startServer();
    const auto none = Fetch(port_, "/desktop");
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.header("www-authenticate").rfind("Basic ", 0), 0u);
    EXPECT_EQ(none.header("server"), banner());
    const auto basic = [](const char *userPassword) {
        return "Authorization: Basic " + QByteArray(userPassword).toBase64().toStdString() + "\r\n";
    };
    EXPECT_EQ(Fetch(port_, "/desktop", basic("anyone:wrong")).status, 401);
    EXPECT_EQ(Fetch(port_, "/desktop", basic("s3cret")).status, 401);
    EXPECT_EQ(Fetch(port_, "/desktop", basic("anyone:s3cret")).status, 200);
    EXPECT_EQ(Fetch(port_, "/desktop", basic(":s3cret")).status, 200);
    store_.write(keys::WebServerPassword, QString());
    EXPECT_EQ(Fetch(port_, "/desktop").status, 200);
}

TEST_F(WebServerTest, AStreamSendsFreshJpegFramesUntilItsPathIsSwitchedOff)
{
    allPaths();
    ServerLimits limits;
    limits.streamFrameInterval = 10ms;
    startServer(limits);
    // Counted from before the request: the first frame may be grabbed as
    // soon as the head is out.
    const int grabsBefore = screen_.desktopGrabs;
    HttpConnection c(port_);
    c.send("GET /stream/desktop HTTP/1.1\r\n\r\n");
    const auto head = c.read(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("content-type"), "multipart/x-mixed-replace; boundary=pictorumframe");
    const QByteArray expected = JpegEncoder().encode(ConcurrentScreen::desktop());
    // A frame may reuse a grab that began within the last interval, so
    // frames are read until three grabs were made, not three frames.
    for (int frame = 0; frame < 3 || screen_.desktopGrabs - grabsBefore < 3; ++frame) {
        ASSERT_LT(frame, 100) << "the stream stopped grabbing";
        const auto part = c.read();
        ASSERT_TRUE(part) << frame;
        EXPECT_EQ(part->statusLine, "--pictorumframe");
        EXPECT_EQ(part->header("content-type"), "image/jpeg");
        EXPECT_TRUE(part->body == expected.toStdString()) << frame;
        // The line break that ends the part.
        ASSERT_TRUE(WaitFor([&] { return c.buffer().size() >= 2 || c.fill(50ms); }, 5s));
        EXPECT_EQ(c.buffer().substr(0, 2), "\r\n");
        c.buffer().erase(0, 2);
    }
    store_.write(keys::WebServerPathDesktop, false);
    EXPECT_TRUE(c.closedWithin(10s));
}

TEST_F(WebServerTest, EightClientsWhileTheSettingsChange)
{
    allPaths();
    startServer();
    std::atomic<bool> done{false};
    std::atomic<int> ok{0}, notFound{0}, failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&, i] {
            auto c = std::make_unique<HttpConnection>(port_);
            const std::string path = i % 2 ? "/desktop" : "/anywindow";
            while (!done) {
                if (!c->connected() || !c->send("GET " + path + " HTTP/1.1\r\n\r\n")) {
                    ++failed;
                    return;
                }
                const auto r = c->read();
                if (!r) {
                    ++failed;
                    return;
                }
                if (r->status == 404) {
                    ++notFound;  // a 404 ends its connection
                    c = std::make_unique<HttpConnection>(port_);
                } else {
                    ++ok;
                }
            }
        });
    }
    for (int i = 0; i < 60; ++i) {
        store_.write(keys::WebServerPathDesktop, i % 3 != 0);
        screen_.setWindows({{WindowId(10 + i), QStringLiteral("w%1").arg(i), true}});
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    done = true;
    for (std::thread &t : clients)
        t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_GT(ok, 8);
}

// The page and the handles follow the desktop as it is at each request:
// a window that closed is gone from both, a new one is there at once.
TEST_F(WebServerTest, TheWindowListIsTheDesktopsAtEachRequest)
{
    allPaths();
    screen_.setWindows({{40, "Old", true}});
    startServer();
    EXPECT_NE(Fetch(port_, "/anywindow").body.find("/anywindow40\""), std::string::npos);
    EXPECT_EQ(Fetch(port_, "/anywindow41").status, 404);

    screen_.setWindows({{41, "New", true}});
    const std::string page = Fetch(port_, "/anywindow").body;
    EXPECT_EQ(page.find("/anywindow40\""), std::string::npos) << page;
    EXPECT_NE(page.find("/anywindow41\""), std::string::npos) << page;
    EXPECT_EQ(Fetch(port_, "/anywindow40").status, 404);
    const auto window = Fetch(port_, "/anywindow41");
    EXPECT_EQ(window.status, 200);
    EXPECT_TRUE(isJpeg(window.body));
    EXPECT_EQ(screen_.asked(), std::vector<WindowId>{41});
}

// Requests that come while a grab runs wait for the next grab, which starts
// after all of them, and share it: each still gets a picture grabbed after
// it arrived, at the cost of two grabs.
TEST_F(WebServerTest, RequestsArrivingDuringAGrabShareTheNextOne)
{
    allPaths();
    std::mutex gate;
    std::unique_lock held(gate);
    std::atomic<bool> holding{true};
    std::atomic<int> begun{0};
    screen_.onDesktopGrab = [&] {
        ++begun;
        if (holding)
            std::lock_guard wait(gate);
    };
    startServer();
    std::vector<std::thread> clients;
    std::atomic<int> pictures{0};
    const auto client = [&] {
        if (isJpeg(Fetch(port_, "/desktop").body))
            ++pictures;
    };
    clients.emplace_back(client);
    // The first grab has begun and is held; twelve more come meanwhile.
    ASSERT_TRUE(WaitFor([&] { return begun == 1; }));
    for (int i = 0; i < 12; ++i)
        clients.emplace_back(client);
    ASSERT_TRUE(WaitFor([&] { return server_->waitingForPictures() == 12; }));
    EXPECT_EQ(begun, 1);
    holding = false;
    held.unlock();
    for (std::thread &t : clients)
        t.join();
    EXPECT_EQ(pictures, 13);
    EXPECT_EQ(screen_.desktopGrabs, 2);
    EXPECT_EQ(server_->pictureGrabs(), 2u);
}

// When the screen says nothing changed since the last grab, that picture is
// served without another; a change brings a new grab.
TEST_F(WebServerTest, AnUnchangedScreenIsServedFromTheLastGrab)
{
    allPaths();
    screen_.tellsChanges = true;
    startServer();
    const std::string first = Fetch(port_, "/desktop").body;
    ASSERT_TRUE(isJpeg(first));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Fetch(port_, "/desktop").body == first) << i;
    EXPECT_EQ(screen_.desktopGrabs, 1);
    EXPECT_EQ(server_->unchangedPictures(), 5u);
    ++screen_.mark;
    EXPECT_TRUE(isJpeg(Fetch(port_, "/desktop").body));
    EXPECT_EQ(screen_.desktopGrabs, 2);
    // Windows are not covered by the mark: each request grabs.
    screen_.setWindows({{9, "w", true}});
    Fetch(port_, "/anywindow9");
    Fetch(port_, "/anywindow9");
    EXPECT_EQ(screen_.asked().size(), 2u);
}

// Viewers of one stream share its frames: a frame is grabbed and encoded
// once, whatever the number watching.
TEST_F(WebServerTest, StreamViewersShareEachFrame)
{
    allPaths();
    ServerLimits limits;
    limits.streamFrameInterval = 50ms;
    startServer(limits);
    constexpr int kViewers = 8, kFrames = 10;
    std::vector<std::unique_ptr<HttpConnection>> viewers;
    for (int i = 0; i < kViewers; ++i) {
        viewers.push_back(std::make_unique<HttpConnection>(port_));
        viewers.back()->send("GET /stream/desktop HTTP/1.1\r\n\r\n");
    }
    for (auto &v : viewers)
        ASSERT_TRUE(v->read(true));
    const int before = screen_.desktopGrabs;
    std::vector<std::thread> readers;
    std::atomic<int> frames{0};
    for (auto &v : viewers) {
        readers.emplace_back([&, c = v.get()] {
            for (int f = 0; f < kFrames; ++f) {
                const auto part = c->read();
                if (!part || !isJpeg(part->body))
                    return;
                ++frames;
            }
        });
    }
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(frames, kViewers * kFrames);
    // Every viewer took ten frames; one apart would be 80 grabs.
    EXPECT_LE(screen_.desktopGrabs - before, 2 * kFrames + 2);
}

} // namespace
} // namespace pictorum::testing
