// Resident memory of the program, summed over the process and all its
// descendants (the web engine's renderers are children):
//  - TrayIdleResidentMemory: started with "-h", measured after the first
//    tick has hidden it; nothing of the web engine may be loaded then;
//  - ShownWithBannerResidentMemory: started shown with a banner page served
//    on loopback, measured once the page was fetched and had time to render.
// Needs the test desktop (DISPLAY); the program lies one folder up.
#include "run_benchmarks.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <csignal>
#include <functional>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 ResidentKb(qint64 pid)
{
    qint64 kb = 0;
    for (const QByteArray &line : ReadAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmRSS:"))
            kb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return kb;
}

QList<qint64> ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QByteArray &child : ReadAll(tasks + '/' + task + "/children").split(' '))
            if (!child.trimmed().isEmpty())
                children << child.trimmed().toLongLong();
    return children;
}

// Serves one banner page to every GET on 127.0.0.1 and counts the requests.
class BannerServer {
public:
    BannerServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request_ += socket->readAll();
                    if (!request_.contains("\r\n\r\n"))
                        return;
                    const bool banner = request_.contains(" /downloads/pictorum/index.php ");
                    request_.clear();
                    const QByteArray body = banner ? QByteArray(kPage) : QByteArray();
                    socket->write((banner ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                                  QByteArray("Content-Type: text/html\r\nConnection: close\r\nContent-Length: ") +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                    if (banner)
                        ++bannerRequests_;
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    int bannerRequests() const { return bannerRequests_; }

private:
    static constexpr const char *kPage =
        "<html><body id=\"PictorumBannerBody\" style=\"margin:0;background:#246\">"
        "<p style=\"color:white\">Pictorum banner</p></body></html>";
    QTcpServer server_;
    QByteArray request_;
    int bannerRequests_ = 0;
};

void Wait(int ms, const std::function<bool()> &done = {})
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && !(done && done())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

// Runs a copy of the program in a folder of its own with arguments, lets
// settle() wait, then records the tree's resident memory.
void MeasureProgram(benchmark::State &state, const QStringList &arguments, const QString &siteUrl,
                    const std::function<void()> &settle)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../pictorum");
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QFileInfo::exists(program)) {
        state.SkipWithError("needs the test desktop and the built program");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString copy = dir.path() + QStringLiteral("/pictorum");
        QFile::copy(program, copy);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PICTORUM_SITE_URL"), siteUrl);
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(copy, arguments);
        process.waitForStarted(10000);
        settle();
        qint64 total = 0;
        QList<qint64> tree{process.processId()};
        for (qsizetype i = 0; i < tree.size(); ++i) {
            total += ResidentKb(tree.at(i));
            tree += ChildrenOf(tree.at(i));
        }
        state.counters["rss_MB"] = double(total) / 1024.0;
        state.counters["processes"] = double(tree.size());
        state.counters["engine_mapped"] =
            ReadAll(QStringLiteral("/proc/%1/maps").arg(process.processId())).contains("libQt6WebEngineCore");
        // processId() is 0 once the program has ended: never signal group 0.
        if (const qint64 pid = process.processId(); pid > 0)
            ::kill(pid_t(pid), SIGTERM);
        if (!process.waitForFinished(10000))
            process.kill();
    }
}

void TrayIdleResidentMemory(benchmark::State &state)
{
    BannerServer server;
    // Past the first tick, which hides the window, and a little idling.
    MeasureProgram(state, {QStringLiteral("-h")}, server.url(), [] { Wait(8000); });
    state.counters["banner_requests"] = server.bannerRequests();  // 0 expected
}
BENCHMARK(TrayIdleResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

void ShownWithBannerResidentMemory(benchmark::State &state)
{
    BannerServer server;
    MeasureProgram(state, {}, server.url(), [&] {
        Wait(30000, [&] { return server.bannerRequests() > 0; });
        Wait(6000);  // rendered, renderer process settled
    });
    state.counters["banner_requests"] = server.bannerRequests();
}
BENCHMARK(ShownWithBannerResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return pictorum::RunBenchmarks(argc, argv);
}
