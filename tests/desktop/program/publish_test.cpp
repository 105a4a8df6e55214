// A hotkey snapshot published end to end: the FTP server and the two image
// hosts are loopback peers, the links arrive on the clipboard as text.
#include "program_fixture.h"

#include "support/peer_process.h"

namespace pictorum::testing {
namespace {

constexpr int kCtrlAltD = 0xC044;

QString ClipboardText()
{
    return QString::fromUtf8(
        RunTool("xclip", {"-selection", "clipboard", "-o"}, 3000).value_or(QByteArray()));
}

struct Peers {
    QTemporaryDir dir;
    QString ftpRoot = dir.filePath("ftp");
    QString record = dir.filePath("http");
    bool made = QDir().mkpath(ftpRoot + "/shots") && QDir().mkpath(record);
    test::PeerProcess ftp{"ftp_peer.py", {"--root", ftpRoot, "--user", "shot", "--password", "s3cret"}};
    std::unique_ptr<test::PeerProcess> web = startWeb(0);

    std::unique_ptr<test::PeerProcess> startWeb(int port)
    {
        return std::make_unique<test::PeerProcess>(
            "http_peer.py", QStringList{"--record", record, "--port", QString::number(port)});
    }
    QStringList requests() const { return QDir(record).entryList({"*.json"}, QDir::Files, QDir::Name); }
};

QString PublishingIni(const Peers &peers, const QString &password = "s3cret")
{
    return QStringLiteral("[HotKeys]\nDesktop=%1\n"
                          "[FTPClient]\nHost=127.0.0.1:%2\nLogin=shot\nPassword=%3\nPath=/shots\n"
                          "FilePattern=shot-%n\nHTTPPath=http://files.test/\nPassive=1\n")
        .arg(kCtrlAltD)
        .arg(peers.ftp.port())
        .arg(password);
}

class PublishTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_GT(peers_.ftp.port(), 0);
        ASSERT_GT(peers_.web->port(), 0);
        program_.setEnvironment("PICTORUM_IMAGESHACK_URL", peers_.web->url());
        program_.setEnvironment("PICTORUM_KARTINEX_URL", peers_.web->url());
    }
    Peers peers_;
};

TEST_F(PublishTest, SnapshotIsStoredOnFtpAndAllLinksLandOnTheClipboard)
{
    program_.writeIni(PublishingIni(peers_));
    program_.start();
    Keys("ctrl+alt+d");
    ASSERT_TRUE(program_.waitForShot(0));
    const QString expected = QStringList{"http://files.test/shot-0", "http://img.test/a/one.jpg",
                                         "http://img.test/a/two-20shot.jpg", "http://img.test/a/three.jpg",
                                         "http://kartinex.test/i/1.jpg"}
                                 .join('\n');
    EXPECT_TRUE(WaitFor([&] { return ClipboardText() == expected; }, 15s)) << ClipboardText().toStdString();
    EXPECT_EQ(ReadBytes(peers_.ftpRoot + "/shots/shot-0"), ReadBytes(program_.shot(0)));
    EXPECT_EQ(peers_.requests().size(), 2);
}

TEST_F(PublishTest, WrongFtpPasswordStillRunsTheWebUploads)
{
    program_.writeIni(PublishingIni(peers_, "wrong"));
    program_.start();
    Keys("ctrl+alt+d");
    ASSERT_TRUE(program_.waitForShot(0));
    EXPECT_TRUE(WaitFor([&] { return ClipboardText().endsWith("http://kartinex.test/i/1.jpg"); }, 15s));
    EXPECT_FALSE(ClipboardText().contains("files.test"));
    EXPECT_FALSE(QFileInfo::exists(peers_.ftpRoot + "/shots/shot-0"));
}

TEST_F(PublishTest, ImageHostsDownKeepTheClipboardAndTheNextSnapshotPublishesOnceTheyAreBack)
{
    const int port = peers_.web->port();
    peers_.web->stop();
    program_.writeIni(PublishingIni(peers_));
    program_.start();
    Keys("ctrl+alt+d");
    ASSERT_TRUE(program_.waitForShot(0));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(peers_.ftpRoot + "/shots/shot-0"); }, 10s));
    ProgramRun::letTicksPass();
    EXPECT_TRUE(peers_.requests().isEmpty());
    EXPECT_NE(ClipboardText(), QStringLiteral("http://files.test/shot-0")) << "nothing copied in that tick";

    peers_.web = peers_.startWeb(port);
    ASSERT_EQ(peers_.web->port(), port);
    Keys("ctrl+alt+d");
    ASSERT_TRUE(program_.waitForShot(1, 5s)) << "the timer kept running";
    EXPECT_TRUE(WaitFor([&] { return ClipboardText().endsWith("http://kartinex.test/i/1.jpg"); }, 15s));
    EXPECT_TRUE(ClipboardText().startsWith("http://files.test/shot-1"));
}

} // namespace
} // namespace pictorum::testing
