// The real program killed with -9 while 20 hotkey snapshots wait to be
// published (the FTP server hangs before its greeting): at the next start
// all 20 go to FTP and S3, in the order taken, none twice.
#include "program_fixture.h"

#include "output/ftp_upload.h"
#include "output/s3_cluster.h"
#include "output/sqlite_db.h"
#include "support/peer_process.h"

#include <QHostAddress>
#include <QTcpServer>

namespace pictorum::testing {
namespace {

constexpr int kCtrlAltD = 0xC044;
constexpr int kQueued = 20;

using QueueKillTest = ProgramTest;

// The snapshots the program's history holds (0 while it cannot be read yet).
int SnapshotsInHistory(const QString &path)
{
    if (!QFileInfo::exists(path))
        return 0;  // not made here: the program makes it
    try {
        SqliteDb db(path, 1000);
        SqliteStatement count = db.prepare("SELECT COUNT(*) FROM snapshots");
        return count.step() ? int(count.integer(0)) : 0;
    } catch (const SqliteError &) {
        return 0;
    }
}

TEST_F(QueueKillTest, TwentySnapshotsWaitingAtAKillArePublishedAtTheNextStartInOrderNoneTwice)
{
    QTemporaryDir ftpDir;
    const QString ftpRoot = ftpDir.filePath("ftp");
    const QString ftpLog = ftpDir.filePath("commands.log");
    QDir().mkpath(ftpRoot + "/shots");
    test::PeerProcess ftp("ftp_peer.py",
                          {"--root", ftpRoot, "--log", ftpLog, "--user", "shot", "--password", "s3cret"});
    ASSERT_GT(ftp.port(), 0);
    // Accepts and never greets: the first snapshot's upload hangs, the rest wait.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const std::optional<test::S3Cluster> cluster = test::S3Cluster::fromEnvironment();
    const QString pattern = test::S3Cluster::uniqueFolder() + "/q-%n.jpg";
    const auto ini = [&](int ftpPort) {
        QString text = QStringLiteral("[HotKeys]\nDesktop=%1\n[FTPClient]\nHost=127.0.0.1:%2\nLogin=shot\n"
                                      "Password=s3cret\nPath=/shots\nFilePattern=shot-%n.jpg\nPassive=1\n")
                           .arg(kCtrlAltD)
                           .arg(ftpPort);
        if (cluster)
            text += QStringLiteral("[S3]\nEnabled=1\nEndpoint=%1\nBucket=%2\nKeyPattern=%3\nAccessKey=%4\nSecretKey=%5\n")
                        .arg(cluster->endpoint, cluster->publicBucket, pattern, cluster->accessKey, cluster->secretKey);
        return text;
    };

    program_.writeIni(ini(silent.serverPort()));
    program_.start();
    for (int i = 0; i < kQueued; ++i) {
        Keys("ctrl+alt+d");
        ASSERT_TRUE(program_.waitForShot(i)) << i;
    }
    // Killed once all are queued: a file appears before its queue entry,
    // and a kill in between is a kill during the capture itself.
    ASSERT_TRUE(WaitFor([&] { return SnapshotsInHistory(program_.folder() + "history.sqlite") >= kQueued; }, 30s));
    program_.kill();
    EXPECT_TRUE(QDir(ftpRoot + "/shots").isEmpty());

    program_.writeIni(ini(ftp.port()));
    program_.start();
    const auto stored = [&] { return QDir(ftpRoot + "/shots").entryList(QDir::Files, QDir::Name); };
    ASSERT_TRUE(WaitFor([&] { return stored().size() >= kQueued; }, 120s)) << stored().join(' ').toStdString();
    QStringList expected, order;
    for (int i = 0; i < kQueued; ++i) {
        expected << QStringLiteral("shot-%1.jpg").arg(i);
        order << QStringLiteral("STOR shot-%1.jpg").arg(i);
    }
    const QStringList names = stored();
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), QSet<QString>(expected.begin(), expected.end()));
    for (int i = 0; i < kQueued; ++i)
        EXPECT_EQ(ReadBytes(ftpRoot + QStringLiteral("/shots/shot-%1.jpg").arg(i)), ReadBytes(program_.shot(i))) << i;
    const QStringList stores =
        QString::fromUtf8(ReadBytes(ftpLog)).split(u'\n', Qt::SkipEmptyParts).filter(QRegularExpression("^STOR "));
    EXPECT_EQ(stores, order);
    if (cluster) {
        const S3Settings s3 = cluster->settings(true);
        for (int i = 0; i < kQueued; ++i) {
            const QString key = FtpRemoteName(pattern, i, "x");
            EXPECT_TRUE(WaitFor([&] { return test::GetUrl(S3Uploader::objectUrl(s3, key)).status == 200; }, 20s)) << i;
            EXPECT_EQ(test::GetUrl(S3Uploader::objectUrl(s3, key)).body, ReadBytes(program_.shot(i))) << i;
            EXPECT_EQ(test::GetUrl(S3Uploader::objectUrl(s3, NameWithSuffix(key, 1))).status, 404) << i;
        }
    }
    EXPECT_TRUE(program_.running());
}

} // namespace
} // namespace pictorum::testing
