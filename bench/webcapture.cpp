// Website capture of a 1280 x 4000 page served on loopback, against
// `chromium --headless --screenshot --window-size=1280,4000` of the same page:
//  - WebCaptureFirst: the dialog's first capture into the program, the start
//    of the browser helper process included (wall time from the click to
//    the file);
//  - WebCaptureWarm: further captures; each starts a helper again (the
//    dialog closes after a capture into the program and its helper goes),
//    with the files the engine reads warm in the page cache;
//  - ChromiumHeadlessScreenshot: one chromium run per iteration;
//  - WebCaptureMemoryAfterClose: resident memory of the program itself
//    before a capture and a minute after it (the dialog closed), the
//    difference, and the peak of the program with its helper during it
//    (and, for scale, the program before its first capture).
// Peak memory is the largest sum of the tree's resident sets seen by a
// 20 ms sampler. Needs the test desktop (DISPLAY).
#include "run_benchmarks.h"

#include "app/services.h"
#include "platform/platform.h"
#include "ui/webcapture/untWebScrn.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

using namespace pictorum;

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 ResidentKb(qint64 pid)
{
    for (const QByteArray &line : ReadAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

qint64 TreeResidentKb(qint64 root)
{
    qint64 total = 0;
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        total += ResidentKb(tree.at(i));
        const QString tasks = QStringLiteral("/proc/%1/task").arg(tree.at(i));
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QByteArray &child : ReadAll(tasks + '/' + task + "/children").split(' '))
                if (!child.trimmed().isEmpty())
                    tree << child.trimmed().toLongLong();
    }
    return total;
}

// The largest tree size seen while it runs.
class PeakSampler {
public:
    explicit PeakSampler(qint64 root) : root_(root)
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { peak_ = std::max(peak_, TreeResidentKb(root_)); });
        timer_.start();
    }
    void setRoot(qint64 root) { root_ = root; }
    double peakMb() const { return double(std::max(peak_, TreeResidentKb(root_))) / 1024.0; }

private:
    qint64 root_;
    qint64 peak_ = 0;
    QTimer timer_;
};

bool WaitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// A page of text, boxes and gradients, 4000 px tall at 1280 px.
QByteArray TallPage()
{
    QByteArray body;
    for (int i = 0; i < 40; ++i) {
        body += "<section style=\"height:92px;margin:4px 20px;padding:0 10px;border-radius:8px;"
                "background:linear-gradient(90deg,hsl(" +
                QByteArray::number(i * 9) + ",70%,80%),#fff)\"><h2 style=\"margin:0;font:bold 22px sans-serif\">"
                "Section " + QByteArray::number(i) + "</h2><p style=\"margin:4px 0;font:14px serif\">";
        for (int w = 0; w < 40; ++w)
            body += "lorem ipsum ";
        body += "</p></section>";
    }
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0;height:4000px\">" +
           body + "</body></html>";
}

class PageServer {
public:
    PageServer() : page_(TallPage())
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray &request = requests_[socket];
                    request += socket->readAll();
                    if (!request.contains("\r\n\r\n"))
                        return;
                    const bool page = request.startsWith("GET /page ");
                    request.clear();
                    const QByteArray body = page ? page_ : QByteArray();
                    socket->write((page ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                                  QByteArray("Content-Type: text/html\r\nContent-Length: ") +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/page").arg(server_.serverPort()); }

private:
    QTcpServer server_;
    QByteArray page_;
    QHash<QTcpSocket *, QByteArray> requests_;
};

// The dialog of a program folder of its own, kept for the whole run so the
// warm captures find the engine running.
struct Capturer {
    Capturer()
    {
        folder = dir.path() + QLatin1Char('/');
        QFile ini(folder + "pictorum.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write("[Main]\nTempFolder=" + folder.toUtf8() + "\n[WebSiteScreenshot]\nWebSiteHeightManual=1\n"
                  "WebSiteHeightAuto=0\nWebSiteWidth=1280\nWebSiteHeight=4000\n");
        ini.close();
        platform = std::make_unique<Platform>(createDesktopPlatform());
        services = std::make_unique<Services>(*platform, folder + "pictorum");
        dialog = std::make_unique<TfrmWebScrn>(*services);
    }

    // Milliseconds from the click to the stored file; -1 on failure.
    qint64 capture(const QString &url)
    {
        dialog->show();
        dialog->WebSiteURL->setText(url);
        std::optional<QString> file;
        const auto connection =
            QObject::connect(dialog.get(), &TfrmWebScrn::captureFinished, [&](const QString &f) { file = f; });
        QElapsedTimer timer;
        timer.start();
        dialog->btnMakeWebSiteScreenshot->click();
        WaitFor([&] { return file.has_value(); }, 120000);
        const qint64 elapsed = timer.elapsed();
        QObject::disconnect(connection);
        services->loop.clearPendingSnapshot();
        if (!file || file->isEmpty())
            return -1;
        QFile::remove(*file);
        return elapsed;
    }

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<Services> services;
    std::unique_ptr<TfrmWebScrn> dialog;
};

Capturer *capturer = nullptr;
PageServer *server = nullptr;
qint64 beforeFirstKb = 0;

bool Ready(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs the test desktop");
        return false;
    }
    if (!server)
        server = new PageServer;
    if (!capturer) {
        capturer = new Capturer;
        capturer->dialog->show();
        WaitFor([] { return false; }, 500);
        beforeFirstKb = ResidentKb(QCoreApplication::applicationPid());
    }
    return true;
}

void RunCaptures(benchmark::State &state)
{
    if (!Ready(state))
        return;
    PeakSampler peak(QCoreApplication::applicationPid());
    for (auto _ : state) {
        const qint64 ms = capturer->capture(server->url());
        if (ms < 0) {
            state.SkipWithError("the capture failed");
            return;
        }
        state.SetIterationTime(double(ms) / 1000.0);
    }
    state.counters["peak_MB"] = peak.peakMb();
}

void WebCaptureFirst(benchmark::State &state)
{
    RunCaptures(state);
}
BENCHMARK(WebCaptureFirst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void WebCaptureWarm(benchmark::State &state)
{
    RunCaptures(state);
}
BENCHMARK(WebCaptureWarm)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void ChromiumHeadlessScreenshot(benchmark::State &state)
{
    if (!Ready(state))
        return;
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        state.SkipWithError("chromium is not installed");
        return;
    }
    double peakMb = 0;
    for (auto _ : state) {
        QTemporaryDir profile;
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--screenshot=") + profile.path() + "/shot.png",
                              QStringLiteral("--window-size=1280,4000"),
                              QStringLiteral("--user-data-dir=") + profile.path() + "/data"};
        if (::geteuid() == 0)
            arguments << QStringLiteral("--no-sandbox");
        arguments << server->url();
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        process.start(chromium, arguments);
        process.waitForStarted(10000);
        PeakSampler peak(process.processId());
        WaitFor([&] { return process.state() == QProcess::NotRunning; }, 120000);
        state.SetIterationTime(double(timer.elapsed()) / 1000.0);
        peakMb = std::max(peakMb, peak.peakMb());
        if (!QFile::exists(profile.path() + "/shot.png")) {
            state.SkipWithError("chromium wrote no screenshot");
            return;
        }
    }
    state.counters["peak_MB"] = peakMb;
}
BENCHMARK(ChromiumHeadlessScreenshot)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void WebCaptureMemoryAfterClose(benchmark::State &state)
{
    if (!Ready(state))
        return;
    const qint64 pid = QCoreApplication::applicationPid();
    for (auto _ : state) {
        // The level before: the dialog closed and settled.
        capturer->dialog->hide();
        WaitFor([] { return false; }, 10000);
        const qint64 beforeKb = ResidentKb(pid);
        PeakSampler peak(pid);
        capturer->capture(server->url());
        capturer->dialog->hide();
        WaitFor([] { return false; }, 60000);
        const qint64 afterKb = ResidentKb(pid);
        state.counters["first_capture_before_MB"] = double(beforeFirstKb) / 1024.0;
        state.counters["before_MB"] = double(beforeKb) / 1024.0;
        state.counters["peak_with_helper_MB"] = peak.peakMb();
        state.counters["minute_after_MB"] = double(afterKb) / 1024.0;
        state.counters["grown_MB"] = double(afterKb - beforeKb) / 1024.0;
        state.counters["after_vs_before"] = double(afterKb) / double(std::max<qint64>(beforeKb, 1));
    }
}
BENCHMARK(WebCaptureMemoryAfterClose)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return pictorum::RunBenchmarks(argc, argv);
}
