// The running program's web server, asked by real clients: curl, a
// keep-alive socket and a headless browser showing the live stream.
#include "desktop/program/program_fixture.h"
#include "webserver/http_client.h"

#include <QImage>
#include <QTcpServer>
#include <unistd.h>

namespace pictorum::testing {
namespace {

int FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

struct CurlReply {
    int status = 0;
    QByteArray headers;
    QByteArray body;
};

// curl -i: the status, the header block and the body as received.
std::optional<CurlReply> Curl(const QString &url, const QStringList &extra = {})
{
    const auto out = RunTool("curl", QStringList{"-s", "-i", "--max-time", "20", "--path-as-is"} + extra + QStringList{url},
                             30000);
    if (!out)
        return std::nullopt;
    const qsizetype end = out->indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    CurlReply r;
    r.headers = out->left(end + 2);
    r.body = out->mid(end + 4);
    r.status = r.headers.mid(9, 3).toInt();
    return r;
}

class WebServerProgramTest : public ProgramTest {
protected:
    void startWith(const QString &webServerLines)
    {
        program_.writeIni(QStringLiteral("[WebServer]\n") + webServerLines);
        program_.start();
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }
    bool answering()
    {
        return WaitFor([&] { return HttpConnection(port_).connected(); }, 20s);
    }
    int port_ = FreePort();
};

TEST_F(WebServerProgramTest, CurlSeesEveryPathAsTheSwitchesSay)
{
    const QString title = QStringLiteral("pictorum-ws-%1 <b>bold</b> & co").arg(::getpid());
    auto xterm = startXterm(title, "#ff00ff", "40x10+50+50");
    auto screen = createX11Screen();
    const WindowId id = waitForWindow(*screen, title);
    ASSERT_NE(id, 0u);
    startWith(QStringLiteral("Enabled=1\nPort=%1\nPathDesktop=1\nPathAnyWindow=1\n").arg(port_));
    ASSERT_TRUE(answering());

    const std::string banner = "Server: Pictorum Webserver (";
    const struct {
        const char *path;
        int status;
        bool picture;
    } cases[] = {{"/desktop", 200, true}, {"/DESKTOP", 200, true}, {"/desktop?t=1", 200, true},
                 {"/desktop/", 404, false}, {"/desktop.jpg", 404, false}, {"/activewindow", 404, false},
                 {"/anywindow123abc", 404, false}, {"/anywindow/123", 404, false}, {"/device", 200, false}};
    for (const auto &c : cases) {
        const auto r = Curl(url(c.path));
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        EXPECT_TRUE(r->headers.contains(banner.c_str())) << c.path;
        EXPECT_TRUE(r->headers.contains("Content-Type: image/jpeg")) << c.path;
        EXPECT_EQ(r->body.startsWith("\xFF\xD8"), c.picture) << c.path;
        if (c.status == 404) {
            EXPECT_FALSE(r->headers.contains("Content-Length")) << c.path;
            EXPECT_TRUE(r->body.isEmpty()) << c.path;
        }
    }
    const auto desktop = test::DecodeJpeg(Curl(url("/desktop"))->body);
    EXPECT_EQ(desktop.image.size(), QSize(1920, 1080));

    const auto page = Curl(url("/anywindow"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->headers.contains("Content-Type: text/html"));
    const QString escaped = QStringLiteral("pictorum-ws-%1 &lt;b&gt;bold&lt;/b&gt; &amp; co").arg(::getpid());
    const QString item = QStringLiteral("<li><a href=\"/anywindow%1\" title=\"%2\">%2</a></li>").arg(id).arg(escaped);
    EXPECT_TRUE(QString::fromUtf8(page->body).contains(item)) << page->body.toStdString();

    for (const QString &path : {QStringLiteral("/anywindow%1").arg(id), QStringLiteral("/anywindow%20%1").arg(id)}) {
        const auto window = Curl(url(path));
        ASSERT_TRUE(window) << path.toStdString();
        const auto picture = test::DecodeJpeg(window->body);
        ASSERT_FALSE(picture.image.isNull()) << path.toStdString();
        // The frame around a magenta client: its middle is magenta.
        const QColor middle = picture.image.pixelColor(picture.image.width() / 2, picture.image.height() / 2);
        EXPECT_GT(middle.red(), 200) << path.toStdString();
        EXPECT_LT(middle.green(), 60) << path.toStdString();
        EXPECT_GT(middle.blue(), 200) << path.toStdString();
    }
    // A handle that names no window on the list: nothing there.
    const auto none = Curl(url("/anywindow1"));
    EXPECT_EQ(none->status, 404);
    EXPECT_TRUE(none->body.isEmpty());
}

// With the desktop path off, no handle gives the desktop or a window the
// user cannot see: not the root window (in decimal or hex), not one of the
// program's own hidden windows; a window on the list is served.
TEST_F(WebServerProgramTest, OnlyAWindowOnTheListIsServed)
{
    const QString title = QStringLiteral("pictorum-ws-listed-%1").arg(::getpid());
    auto xterm = startXterm(title, "#ff00ff", "40x10+50+50");
    auto screen = createX11Screen();
    const WindowId listed = waitForWindow(*screen, title);
    ASSERT_NE(listed, 0u);
    startWith(QStringLiteral("Enabled=1\nPort=%1\nPathDesktop=0\nPathAnyWindow=1\n").arg(port_));
    ASSERT_TRUE(answering());

    const auto windowsOf = [&](bool visibleOnly) {
        QStringList arguments{"search", "--all", "--pid", QString::number(program_.pid()), "--name", ".*"};
        if (visibleOnly)
            arguments.insert(1, "--onlyvisible");
        const auto found = RunTool("xdotool", arguments, 5000);
        return found ? QString::fromLocal8Bit(*found).split('\n', Qt::SkipEmptyParts) : QStringList();
    };
    // The splash is hidden a moment after the main window shows.
    QStringList hidden;
    ASSERT_TRUE(WaitFor([&] {
        const QStringList visible = windowsOf(true);
        hidden.clear();
        for (const QString &id : windowsOf(false))
            if (!visible.contains(id))
                hidden << id.trimmed();
        return !hidden.isEmpty();
    }, 20s)) << "the program has hidden windows from its start";

    const WindowId root = screen->desktopWindow();
    const QStringList rootHandles{QString::number(root), QStringLiteral("0x") + QString::number(root, 16)};
    for (const QString &handle : rootHandles + hidden) {
        const auto r = Curl(url(QStringLiteral("/anywindow") + handle));
        ASSERT_TRUE(r) << handle.toStdString();
        // A window of the program still being shown (the main window, while
        // the splash is up) may be mapped meanwhile; one hidden before and
        // after the request is refused.
        if (!rootHandles.contains(handle) && windowsOf(true).contains(handle))
            continue;
        EXPECT_EQ(r->status, 404) << handle.toStdString();
        EXPECT_TRUE(r->body.isEmpty()) << handle.toStdString();
    }
    const auto served = Curl(url(QStringLiteral("/anywindow%1").arg(listed)));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_TRUE(served->body.startsWith("\xFF\xD8"));
}

TEST_F(WebServerProgramTest, AKeptAliveConnectionServesSeveralRequests)
{
    startWith(QStringLiteral("Enabled=1\nPort=%1\nPathDesktop=1\n").arg(port_));
    ASSERT_TRUE(answering());
    HttpConnection c(port_);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(c.send("GET /desktop HTTP/1.1\r\nHost: x\r\n\r\n"));
        const auto r = c.read();
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body.substr(0, 2), "\xFF\xD8");
    }
    // The client going away later ends only its own connection.
    c.close();
    EXPECT_EQ(Curl(url("/desktop"))->status, 200);
    EXPECT_TRUE(program_.running());
}

TEST_F(WebServerProgramTest, APortTakenAtStartShowsTheServerSwitchedOff)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::Any, quint16(port_)));
    startWith(QStringLiteral("Enabled=1\nPort=%1\n").arg(port_));
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(program_.iniPath()).contains("Enabled=0"); }, 20s))
        << ReadBytes(program_.iniPath()).toStdString();
    EXPECT_TRUE(program_.running());
}

TEST_F(WebServerProgramTest, AHeadlessBrowserShowsTheLiveDesktop)
{
    auto xterm = startXterm(QStringLiteral("pictorum-ws-stream-%1").arg(::getpid()), "#00ff00", "60x20+0+0");
    startWith(QStringLiteral("Enabled=1\nPort=%1\nPathDesktop=1\n").arg(port_));
    ASSERT_TRUE(answering());
    QTemporaryDir dir;
    const QString html = dir.filePath("live.html");
    QFile f(html);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("<html><body style=\"margin:0;background:white\">"
                           "<img src=\"%1\" width=\"960\" height=\"540\"></body></html>")
                .arg(url("/stream/desktop"))
                .toUtf8());
    f.close();
    const QString shot = dir.filePath("shot.png");
    QStringList args{"--headless", "--disable-gpu", "--hide-scrollbars", "--window-size=960,540",
                     "--timeout=8000", "--user-data-dir=" + dir.filePath("profile"),
                     "--screenshot=" + shot, "file://" + html};
    if (::geteuid() == 0)
        args.prepend("--no-sandbox");
    RunTool("chromium", args, 90000);
    const QImage image(shot);
    ASSERT_FALSE(image.isNull()) << "no screenshot";
    // The xterm at the top-left corner of the desktop, at half size.
    const QColor corner = image.pixelColor(40, 40);
    EXPECT_LT(corner.red(), 80);
    EXPECT_GT(corner.green(), 200);
    EXPECT_LT(corner.blue(), 80);
}

} // namespace
} // namespace pictorum::testing
