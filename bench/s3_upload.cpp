// Upload throughput to the S3 test cluster (scripts/test-s3, its PICTORUM_S3_*
// variables): 100 snapshots put by the program's uploader (a look at the key,
// then a conditional signed PUT, as publishing does) beside one `s3cmd put` of
// the same 100 files, in the same run, each into a folder of its own.
#include "run_benchmarks.h"
#include "output/s3_upload.h"
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>

namespace {

using namespace pictorum;

constexpr int kSnapshots = 100;

struct Cluster {
    S3Settings settings;
    bool ok = false;
    Cluster()
    {
        settings.enabled = true;
        settings.endpoint = qEnvironmentVariable("PICTORUM_S3_ENDPOINT");
        settings.region = qEnvironmentVariable("PICTORUM_S3_REGION");
        settings.bucket = qEnvironmentVariable("PICTORUM_S3_BUCKET");
        settings.accessKey = qEnvironmentVariable("PICTORUM_S3_ACCESS_KEY");
        settings.secretKey = qEnvironmentVariable("PICTORUM_S3_SECRET_KEY");
        ok = settings.configured() && !settings.accessKey.isEmpty();
    }
};

QString RunFolder()
{
    return QStringLiteral("bench-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// 100 JPEG snapshots of a 1280 × 800 screen: a gradient, rows of marks and noise, so
// each file is its own (about 150 KB).
struct Snapshots {
    QTemporaryDir dir;
    QStringList files;
    qint64 bytes = 0;
    Snapshots()
    {
        QImage image(1280, 800, QImage::Format_RGB32);
        for (int i = 0; i < kSnapshots; ++i) {
            QPainter p(&image);
            QLinearGradient g(0, 0, 1280, 800);
            g.setColorAt(0, QColor::fromHsv(i * 3 % 360, 120, 230));
            g.setColorAt(1, QColor::fromHsv((i * 3 + 180) % 360, 200, 90));
            p.fillRect(image.rect(), g);
            for (int y = 0; y < 800; y += 24)
                for (int x = (y * 7 + i * 13) % 40; x < 1280; x += 48)
                    p.fillRect(x, y + 6, 6 + (x * y + i) % 30, 12, QColor::fromRgb(QRandomGenerator::global()->generate()));
            p.end();
            for (int k = 0; k < 4000; ++k)
                image.setPixel(int(QRandomGenerator::global()->bounded(1280)),
                               int(QRandomGenerator::global()->bounded(800)), QRandomGenerator::global()->generate());
            const QString path = dir.filePath(QStringLiteral("shot-%1.jpg").arg(i));
            image.save(path, "JPEG", 90);
            files << path;
            bytes += QFile(path).size();
        }
    }
};

const Snapshots &Files()
{
    static const Snapshots snapshots;
    return snapshots;
}

void BM_S3Put100Snapshots_Pictorum(benchmark::State &state)
{
    const Cluster cluster;
    if (!cluster.ok) {
        state.SkipWithError("needs the S3 test cluster: eval \"$(scripts/test-s3 start)\"");
        return;
    }
    const Snapshots &snapshots = Files();
    const S3Uploader uploader;
    for (auto _ : state) {
        const QString folder = RunFolder();
        for (int i = 0; i < kSnapshots; ++i) {
            RemoteNaming naming;
            naming.planned = folder + QStringLiteral("/shot-%1.jpg").arg(i);
            naming.keepExisting = true;
            const S3Result r = uploader.upload(cluster.settings, snapshots.files[i], naming);
            if (!r.ok) {
                state.SkipWithError(r.error.toStdString().c_str());
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kSnapshots);
    state.SetBytesProcessed(state.iterations() * snapshots.bytes);
}
BENCHMARK(BM_S3Put100Snapshots_Pictorum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The peer: one s3cmd process putting the same files (public-read, as the
// program puts them into a public bucket).
void BM_S3Put100Snapshots_S3cmd(benchmark::State &state)
{
    const Cluster cluster;
    if (!cluster.ok) {
        state.SkipWithError("needs the S3 test cluster: eval \"$(scripts/test-s3 start)\"");
        return;
    }
    const Snapshots &snapshots = Files();
    QTemporaryDir home;
    const QUrl endpoint(cluster.settings.endpoint);
    const QString hostPort = QStringLiteral("%1:%2").arg(endpoint.host()).arg(endpoint.port(80));
    const QString config = home.filePath("s3cfg");
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the s3cmd config");
            return;
        }
        f.write(QStringLiteral("[default]\naccess_key = %1\nsecret_key = %2\nhost_base = %3\nhost_bucket = %3\n"
                               "use_https = False\nsignature_v2 = False\nbucket_location = %4\nproxy_host =\n"
                               "check_ssl_certificate = False\n")
                    .arg(cluster.settings.accessKey, cluster.settings.secretKey, hostPort, cluster.settings.region)
                    .toUtf8());
    }
    for (auto _ : state) {
        QProcess s3cmd;
        s3cmd.setProcessChannelMode(QProcess::SeparateChannels);
        s3cmd.setStandardOutputFile(QProcess::nullDevice());
        s3cmd.start(QStringLiteral("s3cmd"),
                    QStringList{"-c", config, "--no-progress", "--acl-public", "--mime-type=image/jpeg", "put"}
                        + snapshots.files
                        + QStringList{QStringLiteral("s3://%1/%2/").arg(cluster.settings.bucket, RunFolder())});
        if (!s3cmd.waitForStarted(10000)) {
            state.SkipWithError("s3cmd did not start (scripts/setup installs it)");
            return;
        }
        if (!s3cmd.waitForFinished(300000) || s3cmd.exitCode() != 0) {
            state.SkipWithError(("s3cmd put failed: " + s3cmd.readAllStandardError().right(300)).constData());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSnapshots);
    state.SetBytesProcessed(state.iterations() * snapshots.bytes);
}
BENCHMARK(BM_S3Put100Snapshots_S3cmd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return pictorum::RunBenchmarks(argc, argv);
}
