// The publishing queue in its history file, against real servers on
// loopback (the FTP peer, the S3 cluster when it runs): snapshots waiting at
// the end are published at the next start in order, failed targets are
// retried after growing pauses without holding back the rest, a retry uses
// the name recorded before its first try, and a kill -9 at any moment loses
// nothing and publishes nothing twice.
#include "output/publisher.h"
#include "output/sqlite_db.h"
#include "s3_cluster.h"
#include "support/wait.h"
#include "upload_fixture.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <csignal>

using namespace pictorum;
using namespace pictorum::test;
using namespace pictorum::testing;
using namespace std::chrono_literals;

namespace {

// Accepts every connection and never says a word.
class SilentServer {
public:
    SilentServer() { server_.listen(QHostAddress::LocalHost, 0); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }

private:
    QTcpServer server_;
};

QByteArray ShotBytes(int n)
{
    QByteArray bytes = SnapshotBytes(3000 + 97 * n);
    bytes.append(QByteArray::number(n));
    return bytes;
}

class PublishQueue : public ::testing::Test {
protected:
    PublishQueue() { QDir(ftp.root).mkpath("shots"); }

    FtpSettings ftpSettings(const QString &host = {}) const
    {
        FtpSettings s;
        s.host = host.isEmpty() ? ftp.host() : host;
        s.login = "shot";
        s.password = "s3cret";
        s.path = "shots";
        s.filePattern = "shot-%n.jpg";
        s.passive = true;
        return s;
    }

    std::unique_ptr<Publisher> makePublisher(History &history, std::function<PublishSettings()> settings,
                                             std::vector<std::chrono::milliseconds> pauses = {30s})
    {
        PublisherOptions options;
        options.limits = {2000ms, 2s, 16 << 20, 20000ms};
        options.texts = [](const char *key) { return QString::fromLatin1(key); };
        options.history = &history;
        options.retryPauses = std::move(pauses);
        auto publisher = std::make_unique<Publisher>(std::move(settings), nullptr, nullptr, nullptr, options);
        QObject::connect(publisher.get(), &Publisher::balloon,
                         [this](const QString &title, const QString &, BalloonIcon) { balloons << title; });
        return publisher;
    }

    QStringList shots(int count)
    {
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << WriteFile(local.filePath(QStringLiteral("%1.jpg").arg(i)), ShotBytes(i));
        return files;
    }

    QStringList stored() const
    {
        return QDir(ftp.root + "/shots").entryList(QDir::Files, QDir::Name);
    }

    static bool allDone(History &history)
    {
        if (history.passesWaiting() != 0)
            return false;
        for (const HistorySnapshot &s : history.snapshots())
            for (const HistoryTarget &t : s.targets)
                if (t.state != PublishState::Done)
                    return false;
        return true;
    }

    FtpPeer ftp;
    QTemporaryDir local;
    QStringList balloons;
};

} // namespace

TEST_F(PublishQueue, SnapshotsWaitingAtTheEndArePublishedAtTheNextStartInOrder)
{
    const QString db = local.filePath("history.sqlite");
    const QStringList files = shots(3);
    SilentServer silent;
    {
        History history(db, "DISPLAY=:5");
        auto publisher = makePublisher(history, [&] {
            PublishSettings s;
            s.ftp = ftpSettings(silent.host());
            return s;
        });
        for (int i = 0; i < files.size(); ++i)
            publisher->publish(files[i], i, {});
        ASSERT_TRUE(WaitFor([&] { return publisher->running() && publisher->waiting() == 2; }));
        // The program ends while the first one hangs.
    }
    EXPECT_TRUE(stored().isEmpty());

    History history(db, "DISPLAY=:5");
    EXPECT_EQ(history.passesWaiting(), 3);
    QFile::resize(ftp.log, 0);
    auto publisher = makePublisher(history, [&] {
        PublishSettings s;
        s.ftp = ftpSettings();
        return s;
    });
    EXPECT_EQ(publisher->waiting(), 3);
    ASSERT_TRUE(WaitFor([&] { return allDone(history); })) << stored().join(' ').toStdString();
    EXPECT_EQ(stored(), (QStringList{"shot-0.jpg", "shot-1.jpg", "shot-2.jpg"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadFile(ftp.root + QStringLiteral("/shots/shot-%1.jpg").arg(i)), ShotBytes(i)) << i;
    EXPECT_EQ(ftp.commands().filter(QRegularExpression("^STOR ")),
              (QStringList{"STOR shot-0.jpg", "STOR shot-1.jpg", "STOR shot-2.jpg"}));
    EXPECT_EQ(publisher->waiting(), 0);
}

TEST_F(PublishQueue, AFailedTargetIsRetriedAfterGrowingPausesWithoutHoldingBackTheRest)
{
    History history(QString(), "x");
    WebPeer web;
    QString ftpHost = QStringLiteral("127.0.0.1:%1").arg(ClosedLoopbackPort());
    auto publisher = makePublisher(history, [&] {
        PublishSettings s;
        s.ftp = ftpSettings(ftpHost);
        s.imageShackEnabled = false;
        s.services.kartinex = web.process.url();
        return s;
    }, {300ms, 600ms, 900ms});
    const QStringList files = shots(2);
    publisher->publish(files[0], 0, {});
    publisher->publish(files[1], 1, {});

    // Kartinex gets both snapshots while FTP keeps failing.
    ASSERT_TRUE(WaitFor([&] { return web.requests().size() == 2; }, 20s));
    const qint64 ftpRow = history.snapshots().back().targets.at(0).id;
    QList<qint64> tries;  // when each failed try of the first snapshot's FTP ended
    ASSERT_TRUE(WaitFor([&] {
        const HistoryTarget row = *history.target(ftpRow);
        if (tries.size() < row.attempts && row.state != PublishState::Running)
            tries << row.updated.toMSecsSinceEpoch();
        return row.state == PublishState::Failed;
    }, 30s));
    const HistoryTarget failed = *history.target(ftpRow);
    EXPECT_EQ(failed.attempts, 4) << "one try and three retries";
    EXPECT_TRUE(failed.reason.contains("onnect")) << failed.reason.toStdString();
    ASSERT_EQ(tries.size(), 4);
    EXPECT_GE(tries[1] - tries[0], 300);
    EXPECT_GE(tries[2] - tries[1], 600);
    EXPECT_GE(tries[3] - tries[2], 900);
    EXPECT_EQ(web.requests().size(), 2) << "a retry tries only the target that failed";

    // Left for a retry by hand, which works once the server is there.
    ftpHost = ftp.host();
    ASSERT_TRUE(publisher->retry(ftpRow));
    ASSERT_TRUE(WaitFor([&] { return history.target(ftpRow)->state == PublishState::Done; }));
    EXPECT_EQ(history.target(ftpRow)->links, QStringList{"ftp://" + ftp.host() + "/shot-0.jpg"});
    EXPECT_EQ(ReadFile(ftp.root + "/shots/shot-0.jpg"), ShotBytes(0));
    EXPECT_TRUE(WaitFor([&] { return balloons.contains("TEXT_TI_FTPCOMPLETE_TITLE"); }));
    // Each failed try said why (the second snapshot's FTP fails as well).
    EXPECT_GE(balloons.count("TEXT_TI_FTPERROR_TITLE"), 4);
    EXPECT_FALSE(publisher->retry(ftpRow)) << "a done target is not tried again";
}

TEST_F(PublishQueue, ARetryUsesTheNameRecordedBeforeItsFirstTryAndTheSameContentCountsAsDone)
{
    const QString db = local.filePath("history.sqlite");
    const QStringList files = shots(8);
    const std::optional<S3Cluster> cluster = S3Cluster::fromEnvironment();
    const S3Settings s3 = cluster ? cluster->settings(true) : S3Settings();
    const QString s3Key = FtpRemoteName(s3.keyPattern, 7, "x");
    qint64 ftpRow = 0, s3Row = 0;
    {
        // A run killed after both uploads and before their records.
        History history(db, "x");
        const qint64 id = history.addSnapshot(files[7], 7, QDateTime::currentDateTime());
        const HistorySnapshot pass = *history.beginPass(id, {"ftp", "s3"});
        ftpRow = pass.targets[0].id;
        s3Row = pass.targets[1].id;
        for (qint64 row : {ftpRow, s3Row})
            ASSERT_TRUE(history.claim(row));
        history.plan(ftpRow, "shot-7.jpg");
        history.plan(s3Row, s3Key);
        WriteFile(ftp.root + "/shots/shot-7.jpg", ShotBytes(7));
        if (cluster)
            ASSERT_TRUE(S3Uploader().upload(s3, files[7], {s3Key, true, {}, {}}).ok);
    }
    History history(db, "x");
    QFile::resize(ftp.log, 0);
    auto publisher = makePublisher(history, [&] {
        PublishSettings s;
        s.ftp = ftpSettings();
        // The patterns changed since: the recorded names still hold.
        s.ftp.filePattern = "renamed-%n.jpg";
        s.s3 = s3;
        s.s3.keyPattern = "renamed/%n.jpg";
        return s;
    });
    ASSERT_TRUE(WaitFor([&] { return history.passesWaiting() == 0 && !publisher->running(); }));
    EXPECT_EQ(history.target(ftpRow)->state, PublishState::Done);
    EXPECT_EQ(history.target(ftpRow)->links, QStringList{"ftp://" + ftp.host() + "/shot-7.jpg"});
    EXPECT_TRUE(ftp.commands().filter(QRegularExpression("^STOR ")).isEmpty()) << "nothing stored twice";
    EXPECT_EQ(stored(), QStringList{"shot-7.jpg"});
    if (cluster) {
        EXPECT_EQ(history.target(s3Row)->state, PublishState::Done) << history.target(s3Row)->reason.toStdString();
        EXPECT_TRUE(history.target(s3Row)->remote.endsWith(s3Key));
        EXPECT_EQ(GetUrl(S3Uploader::objectUrl(s3, NameWithSuffix(s3Key, 1))).status, 404) << "no second copy";
    }
}

// ---- kill -9 at random moments ------------------------------------------------

namespace {

// What the child is told, through its environment.
constexpr const char *kChildDb = "PICTORUM_QUEUE_CHILD_DB";
constexpr const char *kChildFiles = "PICTORUM_QUEUE_CHILD_FILES";  // "enqueue": add the snapshots, then end
constexpr const char *kChildFtp = "PICTORUM_QUEUE_CHILD_FTP";
constexpr const char *kChildS3Pattern = "PICTORUM_QUEUE_CHILD_S3";
constexpr int kQueued = 20;

} // namespace

// Run by KillNineAtAnyMomentLosesNothingAndPublishesNothingTwice as a child
// process of its own; skipped otherwise.
TEST(PublishQueueChild, PublishesTheQueueOfItsHistory)
{
    const QString db = qEnvironmentVariable(kChildDb);
    if (db.isEmpty())
        GTEST_SKIP() << "run by the kill -9 test";
    History history(db, "child");
    const QString folder = qEnvironmentVariable(kChildFiles);
    if (!folder.isEmpty()) {
        for (int i = 0; i < kQueued; ++i)
            history.addSnapshot(folder + QStringLiteral("/%1.jpg").arg(i), i, QDateTime::currentDateTime());
        return;
    }
    PublisherOptions options;
    options.limits = {5000ms, 10s, 16 << 20, 60000ms};
    options.texts = [](const char *key) { return QString::fromLatin1(key); };
    options.history = &history;
    options.retryPauses = {200ms, 200ms, 200ms, 200ms, 200ms};
    const std::optional<S3Cluster> cluster = S3Cluster::fromEnvironment();
    Publisher publisher(
        [&] {
            PublishSettings s;
            s.ftp.host = qEnvironmentVariable(kChildFtp);
            s.ftp.login = "shot";
            s.ftp.password = "s3cret";
            s.ftp.path = "shots";
            s.ftp.filePattern = "shot-%n.jpg";
            s.ftp.passive = true;
            s.imageShackEnabled = s.kartinexEnabled = false;
            if (cluster && !qEnvironmentVariableIsEmpty(kChildS3Pattern)) {
                s.s3 = cluster->settings(true);
                s.s3.keyPattern = qEnvironmentVariable(kChildS3Pattern);
            }
            return s;
        },
        nullptr, nullptr, nullptr, options);
    EXPECT_TRUE(WaitFor([&] {
        if (publisher.running() || history.passesWaiting() > 0)
            return false;
        for (const HistorySnapshot &s : history.snapshots())
            for (const HistoryTarget &t : s.targets)
                if (t.state != PublishState::Done)
                    return false;
        return true;
    }, 120s));
}

TEST_F(PublishQueue, KillNineAtAnyMomentLosesNothingAndPublishesNothingTwice)
{
    // PICTORUM_QUEUE_KILL_TRIALS=500 for the long run (scripts/soak-publish-queue).
    const int trials = qEnvironmentVariableIsSet("PICTORUM_QUEUE_KILL_TRIALS")
                           ? qEnvironmentVariableIntValue("PICTORUM_QUEUE_KILL_TRIALS")
                           : 20;
    const std::optional<S3Cluster> cluster = S3Cluster::fromEnvironment();
    const QStringList files = shots(kQueued);
    const QString self = QCoreApplication::applicationFilePath();
    int lost = 0, twice = 0, corrupt = 0, killedMidway = 0;
    qint64 fullRunMs = 0;

    const auto runChild = [&](const QString &db, const QString &s3Pattern, bool enqueue, int killAfterMs) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildDb, db);
        env.insert(kChildFtp, ftp.host());
        env.insert(kChildS3Pattern, s3Pattern);
        if (enqueue)
            env.insert(kChildFiles, local.path());
        else
            env.remove(kChildFiles);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.start(self, {"--gtest_filter=PublishQueueChild.*"});
        EXPECT_TRUE(child.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        if (killAfterMs >= 0) {
            if (!HasEnded(child, std::chrono::milliseconds(killAfterMs))) {
                ::kill(pid_t(child.processId()), SIGKILL);
                ++killedMidway;
            }
        }
        EXPECT_TRUE(HasEnded(child, 150s));
        return clock.elapsed();
    };

    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(trial);
        for (const QString &name : stored())
            QFile::remove(ftp.root + "/shots/" + name);
        QFile::resize(ftp.log, 0);
        const QString db = local.filePath(QStringLiteral("trial-%1.sqlite").arg(trial));
        const QString s3Pattern = cluster ? S3Cluster::uniqueFolder() + "/shot-%n.jpg" : QString();
        runChild(db, s3Pattern, true, -1);
        // The first trial runs whole and sets the span the kills fall in.
        if (trial == 0) {
            fullRunMs = runChild(db, s3Pattern, false, -1);
        } else {
            runChild(db, s3Pattern, false, QRandomGenerator::global()->bounded(int(fullRunMs * 1.2) + 1));
            runChild(db, s3Pattern, false, -1);
        }

        // Every snapshot once on the FTP server, under its own name, first
        // stored in the order taken.
        QStringList expected;
        for (int i = 0; i < kQueued; ++i)
            expected << QStringLiteral("shot-%1.jpg").arg(i);
        expected.sort();
        const QStringList names = stored();
        for (const QString &name : expected)
            if (!names.contains(name) || ReadFile(ftp.root + "/shots/" + name) != ShotBytes(name.mid(5).chopped(4).toInt()))
                ++lost;
        twice += int(names.size()) - int(QSet<QString>(names.begin(), names.end()).intersect(
                                                QSet<QString>(expected.begin(), expected.end())).size());
        QStringList firstStores;
        for (const QString &line : ftp.commands().filter(QRegularExpression("^STOR ")))
            if (!firstStores.contains(line.mid(5)))
                firstStores << line.mid(5);
        QStringList inOrder;
        for (int i = 0; i < kQueued; ++i)
            inOrder << QStringLiteral("shot-%1.jpg").arg(i);
        EXPECT_EQ(firstStores, inOrder);

        if (cluster) {
            S3Settings s3 = cluster->settings(true);
            for (int i = 0; i < kQueued; ++i) {
                const QString key = FtpRemoteName(s3Pattern, i, "x");
                if (GetUrl(S3Uploader::objectUrl(s3, key)).body != ShotBytes(i))
                    ++lost;
                if (GetUrl(S3Uploader::objectUrl(s3, NameWithSuffix(key, 1))).status != 404)
                    ++twice;
            }
        }

        // No half-written row: the file checks, every row is whole and done.
        SqliteDb check(db);
        if (check.pragma("integrity_check") != "ok")
            ++corrupt;
        SqliteStatement rows = check.prepare(
            "SELECT COUNT(*) FROM targets WHERE state != 'done' OR links = '[]' OR remote = '' OR planned IS NULL");
        rows.step();
        corrupt += int(rows.integer(0));
        SqliteStatement snapshots = check.prepare("SELECT COUNT(*), SUM(pass_done) FROM snapshots");
        snapshots.step();
        EXPECT_EQ(snapshots.integer(0), kQueued);
        lost += int(snapshots.integer(0) - snapshots.integer(1));
    }
    RecordProperty("trials", trials);
    RecordProperty("killed_midway", killedMidway);
    RecordProperty("lost", lost);
    RecordProperty("twice", twice);
    RecordProperty("corrupt", corrupt);
    std::printf("kill -9 trials: %d (%d killed while publishing), lost %d, published twice %d, corrupt rows %d\n",
                trials, killedMidway, lost, twice, corrupt);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(corrupt, 0);
    EXPECT_GT(killedMidway, 0);
}
