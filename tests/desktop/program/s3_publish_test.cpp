// Snapshots published to the real S3 cluster of scripts/test-s3 (and the FTP
// peer) by the running program, read back as their links' users would; a
// refusal said in the balloon and kept in the history. The secret key shows
// nowhere.
#include "program_fixture.h"

#include "output/history.h"
#include "output/ftp_upload.h"
#include "output/s3_cluster.h"
#include "output/sqlite_db.h"
#include "support/peer_process.h"
#include "support/program_folder.h"

namespace pictorum::testing {
namespace {

constexpr int kCtrlAltD = 0xC044;

QString ClipboardText()
{
    return QString::fromUtf8(
        RunTool("xclip", {"-selection", "clipboard", "-o"}, 3000).value_or(QByteArray()));
}

QString S3Ini(const test::S3Cluster &cluster, bool publicBucket, const QString &pattern, int lifetime = 604800,
              const QString &secret = {})
{
    return QStringLiteral("[S3]\nEnabled=1\nEndpoint=%1\nRegion=%2\nBucket=%3\nKeyPattern=%4\nAccessKey=%5\n"
                          "SecretKey=%6\nPublic=%7\nLinkLifetime=%8\n")
        .arg(cluster.endpoint, cluster.region, publicBucket ? cluster.publicBucket : cluster.privateBucket,
             pattern, cluster.accessKey, secret.isEmpty() ? cluster.secretKey : secret)
        .arg(publicBucket ? 1 : 0)
        .arg(lifetime);
}

class S3ProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        cluster_ = test::S3Cluster::fromEnvironment();
        if (!cluster_)
            GTEST_SKIP() << test::kNeedsS3Cluster;
        program_.captureErrors();
    }

    // No trace of the secret on standard error, in the history file or in a link.
    void expectSecretNowhere(const QString &links)
    {
        program_.stop();
        const QByteArray secret = cluster_->secretKey.toUtf8();
        EXPECT_FALSE(program_.errors().contains(secret)) << program_.errors().toStdString();
        for (const QString &name : QDir(program_.folder()).entryList({"history.sqlite*"}, QDir::Files))
            EXPECT_FALSE(ReadBytes(program_.folder() + name).contains(secret)) << name.toStdString();
        EXPECT_FALSE(links.contains(cluster_->secretKey));
    }

    std::optional<test::S3Cluster> cluster_;
};

TEST_F(S3ProgramTest, AHotkeySnapshotGoesToFtpAndS3AndEachLinkReadsBackTheJpeg)
{
    QTemporaryDir ftpDir;
    const QString ftpRoot = ftpDir.filePath("ftp");
    QDir().mkpath(ftpRoot + "/shots");
    test::PeerProcess ftp("ftp_peer.py", {"--root", ftpRoot, "--user", "shot", "--password", "s3cret"});
    ASSERT_GT(ftp.port(), 0);
    const QString pattern = test::S3Cluster::uniqueFolder() + "/shot-%n.jpg";
    program_.writeIni(QStringLiteral("[HotKeys]\nDesktop=%1\n"
                                     "[FTPClient]\nHost=127.0.0.1:%2\nLogin=shot\nPassword=s3cret\nPath=/shots\n"
                                     "FilePattern=shot-%n.jpg\nPassive=1\n")
                          .arg(kCtrlAltD)
                          .arg(ftp.port())
                      + S3Ini(*cluster_, true, pattern));
    program_.start();
    Keys("ctrl+alt+d");
    ASSERT_TRUE(program_.waitForShot(0));
    const QString s3Link = S3Uploader::objectUrl(cluster_->settings(true), FtpRemoteName(pattern, 0, "x"));
    const QString expected = QStringLiteral("ftp://127.0.0.1:%1/shot-0.jpg\n").arg(ftp.port()) + s3Link;
    ASSERT_TRUE(WaitFor([&] { return ClipboardText() == expected; }, 20s)) << ClipboardText().toStdString();
    const QByteArray jpeg = ReadBytes(program_.shot(0));
    EXPECT_EQ(ReadBytes(ftpRoot + "/shots/shot-0.jpg"), jpeg);
    const test::HttpGet got = test::GetUrl(s3Link);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, jpeg);
    EXPECT_EQ(got.contentType, "image/jpeg");
    expectSecretNowhere(expected);

    // The history beside the program holds both targets with their links.
    History history(program_.folder() + "history.sqlite", "test");
    const std::vector<HistorySnapshot> all = history.snapshots();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].file, program_.shot(0));
    ASSERT_EQ(all[0].targets.size(), 2u);
    EXPECT_EQ(all[0].targets[0].target, "ftp");
    EXPECT_EQ(all[0].targets[1].target, "s3");
    EXPECT_EQ(all[0].targets[1].links, QStringList{s3Link});
    EXPECT_EQ(all[0].targets[1].state, PublishState::Done);
    EXPECT_FALSE(all[0].thumbnail.isEmpty());
}

TEST_F(S3ProgramTest, APrivateBucketsLinkWorksUntilItsLifetimeIsOver)
{
    program_.writeIni(QStringLiteral("[HotKeys]\nDesktop=%1\n").arg(kCtrlAltD)
                      + S3Ini(*cluster_, false, test::S3Cluster::uniqueFolder() + "/p-%n.jpg", 3));
    program_.start();
    Keys("ctrl+alt+d");
    ASSERT_TRUE(program_.waitForShot(0));
    ASSERT_TRUE(WaitFor([&] { return ClipboardText().contains("X-Amz-Signature="); }, 20s))
        << ClipboardText().toStdString();
    const QString link = ClipboardText();
    EXPECT_TRUE(link.contains("X-Amz-Expires=3"));
    const test::HttpGet got = test::GetUrl(link);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, ReadBytes(program_.shot(0)));
    EXPECT_EQ(test::GetUrl(QUrl(link).adjusted(QUrl::RemoveQuery).toString()).status, 403)
        << "without the signature the object stays private";
    EXPECT_TRUE(WaitFor([&] { return test::GetUrl(link).status == 403; }, 30s)) << "the link outlived its lifetime";
    expectSecretNowhere(link);
}

// The services in the test process, to see the balloons and the history.
class S3Refusal : public ProgramFolderFixture {};

TEST_F(S3Refusal, AWrongSecretSaysWhyInTheBalloonAndTheHistoryRow)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop";
    const std::optional<test::S3Cluster> cluster = test::S3Cluster::fromEnvironment();
    if (!cluster)
        GTEST_SKIP() << test::kNeedsS3Cluster;
    const QString wrong = QStringLiteral("0000000000111111111122222222223333333333");
    writeIni((QStringLiteral("[Main]\nTempFolder=%1\nClearClipboardOnLoad=0\n").arg(folder_)
              + S3Ini(*cluster, true, test::S3Cluster::uniqueFolder() + "/w-%n.jpg", 604800, wrong))
                 .toUtf8());
    for (const char *name : {"PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL"})
        qputenv(name, QByteArray());
    Services &services = makeServices();
    QStringList balloons;
    QObject::connect(&services.publisher, &Publisher::balloon,
                     [&](const QString &title, const QString &text, BalloonIcon icon) {
                         if (icon == BalloonIcon::Error)
                             balloons << title + u'\n' + text;
                     });
    services.loop.requestTrigger(RequestedTrigger{Capture::Desktop});
    services.loop.tmrScreenTimer();
    ASSERT_TRUE(WaitFor([&] { return !balloons.isEmpty(); }, 20s));
    EXPECT_TRUE(balloons[0].startsWith(TextConstant("TEXT_TI_S3ERROR_TITLE") + u'\n' + TextConstant("TEXT_TI_S3ERROR_TEXT")))
        << balloons[0].toStdString();
    EXPECT_TRUE(balloons[0].contains("SignatureDoesNotMatch")) << balloons[0].toStdString();
    EXPECT_FALSE(balloons[0].contains(wrong));

    const std::vector<HistorySnapshot> all = services.history.snapshots();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].targets.size(), 1u);
    const HistoryTarget row = all[0].targets[0];
    EXPECT_EQ(row.target, "s3");
    EXPECT_EQ(row.state, PublishState::Waiting) << "retried after the first pause";
    EXPECT_TRUE(row.nextTry.has_value());
    EXPECT_TRUE(row.reason.contains("HTTP 403 SignatureDoesNotMatch")) << row.reason.toStdString();
    EXPECT_TRUE(services.history.recording());
    services_.reset();
    for (const QString &name : QDir(folder_).entryList({"history.sqlite*"}, QDir::Files))
        EXPECT_FALSE(ReadBytes(folder_ + name).contains(wrong.toUtf8())) << name.toStdString();
    for (const char *name : {"PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL"})
        qunsetenv(name);
}

} // namespace
} // namespace pictorum::testing
