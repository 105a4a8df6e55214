// Publishing costs: the tag walk over a large upload reply page, and one
// 1 MB snapshot uploaded to loopback peers (FTP passive and active, the
// ImageShack and Kartinex forms over HTTP). The peers are the test peers of
// tests/peers, started here and ended by their PID.
#include "run_benchmarks.h"
#include "output/ftp_upload.h"
#include "output/page_producer.h"
#include "output/web_upload.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <signal.h>

namespace {

using namespace pictorum;

// A reply page of about 4 MB: paragraphs of text, link boxes of all kinds.
QString LargeReplyPage()
{
    QString page = QStringLiteral("<html><head><title>done</title></head><body>\n");
    int i = 0;
    while (page.size() < 4 * 1024 * 1024) {
        page += QStringLiteral("<div class=\"row\"><p>Image %1 is 100% uploaded. Share it "
                               "with the boxes below.</p>\n").arg(i);
        page += QStringLiteral("<input type=\"text\" onClick=\"track('direct');highlight(this)\" "
                               "style=\"width: 500px\" size=\"70\" value=\"http://img.test/%1.jpg\">\n").arg(i);
        page += QStringLiteral("<input type=\"text\" onClick=\"track('direct');highlight(this)\" "
                               "style=\"width: 500px\" size=\"70\" value=\"[url=http://img.test/][img]"
                               "http://img.test/%1.jpg[/img][/url]\">\n").arg(i);
        page += QStringLiteral("<input type=\"text\" onClick=\"track('thumb');highlight(this)\" "
                               "style=\"width: 500px\" size=\"70\" value=\"http://img.test/t%1.jpg\"></div>\n").arg(i);
        ++i;
    }
    return page + QStringLiteral("</body></html>\n");
}

void BM_PageTagWalk(benchmark::State &state)
{
    QString doc = LargeReplyPage();
    doc.replace(u'<', QStringLiteral("<#"));
    qint64 tags = 0;
    for (auto _ : state)
        WalkPageTags(doc, [&](const PageTag &tag) { benchmark::DoNotOptimize(tags += tag.params.size()); });
    state.SetBytesProcessed(state.iterations() * doc.toUtf8().size());
}
BENCHMARK(BM_PageTagWalk)->Unit(benchmark::kMillisecond);

void BM_ImageShackLinks(benchmark::State &state)
{
    // Replacements, walk and filter, as one reply is handled.
    const QString page = LargeReplyPage();
    qsizetype links = 0;
    for (auto _ : state)
        links = ImageShackLinks(page).size();
    state.SetBytesProcessed(state.iterations() * page.toUtf8().size());
    state.SetLabel(std::to_string(links) + " links");
}
BENCHMARK(BM_ImageShackLinks)->Unit(benchmark::kMillisecond);

class Peer {
public:
    Peer(const QString &script, const QStringList &args)
    {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments(QStringList{QStringLiteral(PICTORUM_SOURCE_DIR "/tests/peers/") + script} + args);
        process_.start();
        QByteArray out;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            process_.waitForReadyRead(200);
            out += process_.readAllStandardOutput();
            const qsizetype at = out.indexOf("LISTENING ");
            if (at >= 0 && out.indexOf('\n', at) > 0) {
                port_ = out.mid(at + 10).trimmed().toInt();
                return;
            }
            if (process_.state() != QProcess::Running)
                return;
        }
    }
    ~Peer()
    {
        if (process_.processId() > 0 && process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(process_.processId()), SIGKILL);
            process_.waitForFinished(5000);
        }
    }
    int port() const { return port_; }

private:
    QProcess process_;
    int port_ = 0;
};

struct Snapshot {
    QTemporaryDir dir;
    QString path = dir.filePath("1.jpg");
    Snapshot()
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray data(1024 * 1024, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 131 >> 3);
        f.write(data);
    }
};

void BM_FtpUpload1MB(benchmark::State &state, bool passive)
{
    Snapshot snapshot;
    QTemporaryDir root;
    QDir(root.path()).mkpath("shots");
    Peer peer("ftp_peer.py", {"--root", root.path(), "--user", "u", "--password", "p"});
    if (!peer.port()) {
        state.SkipWithError("FTP peer did not start");
        return;
    }
    FtpSettings s;
    s.host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    s.login = "u";
    s.password = "p";
    s.path = "shots";
    s.passive = passive;
    const FtpUploader uploader;
    for (auto _ : state) {
        if (uploader.upload(s, snapshot.path, "shot").outcome != FtpResult::Outcome::Stored) {
            state.SkipWithError("upload failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK_CAPTURE(BM_FtpUpload1MB, passive, true)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK_CAPTURE(BM_FtpUpload1MB, active, false)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

void BM_WebUpload1MB(benchmark::State &state, bool imageShack)
{
    Snapshot snapshot;
    Peer peer("http_peer.py", {});
    if (!peer.port()) {
        state.SkipWithError("HTTP peer did not start");
        return;
    }
    const ServiceAddresses services{QStringLiteral("http://127.0.0.1:%1").arg(peer.port()),
                                    QStringLiteral("http://127.0.0.1:%1").arg(peer.port())};
    WebUploader uploader;
    for (auto _ : state) {
        const WebReply reply = imageShack
            ? uploader.post(services.imageShackUploadUrl(), ImageShackForm(snapshot.path))
            : uploader.post(services.kartinexUploadUrl(), KartinexForm(snapshot.path));
        if (!reply.ok) {
            state.SkipWithError("upload failed");
            return;
        }
        if (imageShack)
            benchmark::DoNotOptimize(ImageShackLinks(reply.body).size());
    }
    state.SetBytesProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK_CAPTURE(BM_WebUpload1MB, imageshack, true)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK_CAPTURE(BM_WebUpload1MB, kartinex, false)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return pictorum::RunBenchmarks(argc, argv);
}
