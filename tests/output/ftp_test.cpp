// FTP uploads against a real FTP server on loopback.
#include "output/ftp_upload.h"
#include "upload_fixture.h"
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace pictorum;
using namespace pictorum::test;
using namespace std::chrono_literals;

namespace {

class FtpUpload : public ::testing::Test {
protected:
    FtpPeer peer;
    QTemporaryDir local;
    QByteArray bytes = SnapshotBytes();
    QString snapshot = WriteFile(local.filePath("7.jpg"), bytes);
    FtpUploader uploader{TransferLimits{2000ms, 3s, 1 << 20}};

    FtpSettings settings(const QString &path, bool passive)
    {
        FtpSettings s;
        s.host = peer.host();
        s.login = "shot";
        s.password = "s3cret";
        s.path = path;
        s.passive = passive;
        return s;
    }
};

} // namespace

TEST_F(FtpUpload, StoresTheFileUnderItsNameInBothModes)
{
    ASSERT_TRUE(QDir(peer.root).mkpath("shots/deep"));
    struct Case {
        bool passive;
        const char *path;
        const char *name;
        const char *stored;   // below the server's root
        const char *dataCmd;  // how the data connection was opened
    };
    const Case cases[] = {
        {true, "shots", "screenshot-7", "shots/screenshot-7", "EPSV"},
        {false, "shots", "screenshot-8", "shots/screenshot-8", "EPRT"},
        {true, "/shots/deep/", "s-13.03.09_9-05-07 Central European Time",
         "shots/deep/s-13.03.09_9-05-07 Central European Time", "EPSV"},
        {false, "/", "top#1%.jpg", "top#1%.jpg", "EPRT"},
    };
    for (const Case &c : cases) {
        QFile::resize(peer.log, 0);
        const FtpResult r = uploader.upload(settings(c.path, c.passive), snapshot, c.name);
        EXPECT_EQ(r.outcome, FtpResult::Outcome::Stored) << c.name << ": " << r.error.toStdString();
        EXPECT_EQ(ReadFile(QDir(peer.root).filePath(c.stored)), bytes) << c.name;
        const QStringList commands = peer.commands();
        EXPECT_TRUE(commands.contains("TYPE I")) << c.name;
        EXPECT_TRUE(commands.filter(c.dataCmd).size() == 1) << c.name << " " << commands.join(", ").toStdString();
        EXPECT_EQ(commands.value(commands.size() - 1), "QUIT") << c.name;
    }
}

TEST_F(FtpUpload, ReplacesAFileOfTheSameName)
{
    ASSERT_TRUE(QDir(peer.root).mkpath("shots"));
    WriteFile(QDir(peer.root).filePath("shots/same"), "old contents that are longer than nothing");
    EXPECT_EQ(uploader.upload(settings("shots", true), snapshot, "same").outcome,
              FtpResult::Outcome::Stored);
    EXPECT_EQ(ReadFile(QDir(peer.root).filePath("shots/same")), bytes);
}

TEST_F(FtpUpload, ANameFromAPatternNeverReplacesAnotherFile)
{
    ASSERT_TRUE(QDir(peer.root).mkpath("shots"));
    const QString folder = QDir(peer.root).filePath("shots/");
    struct Case {
        const char *what;
        QStringList others;   // files of other content already there
        QString same;         // a file already holding the snapshot
        QString claimed;      // what an earlier try began to store under
        QString expected;
        bool alreadyThere;
    };
    const Case cases[] = {
        {"free", {}, {}, {}, "shot-7.jpg", false},
        {"taken", {"shot-7.jpg"}, {}, {}, "shot-7-1.jpg", false},
        {"taken twice", {"shot-7.jpg", "shot-7-1.jpg"}, {}, {}, "shot-7-2.jpg", false},
        {"ours already", {"shot-7.jpg"}, "shot-7-1.jpg", {}, "shot-7-1.jpg", true},
        {"same size, other bytes", {}, {}, {}, "shot-7-1.jpg", false},
        {"an earlier try's part", {"shot-7.jpg"}, {}, "shot-7-1.jpg", "shot-7-1.jpg", false},
    };
    for (const Case &c : cases) {
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + name);
        for (const QString &name : c.others)
            WriteFile(folder + name, "somebody else's picture");
        if (QString(c.what) == "same size, other bytes") {
            QByteArray changed = bytes;
            changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
            WriteFile(folder + "shot-7.jpg", changed);
        }
        if (!c.same.isEmpty())
            WriteFile(folder + c.same, bytes);
        if (!c.claimed.isEmpty())
            WriteFile(folder + c.claimed, bytes.left(1000));
        QFile::resize(peer.log, 0);
        QStringList claims;
        RemoteNaming naming{"shot-7.jpg", true, c.claimed, [&](const QString &n) { claims << n; }};
        const FtpResult r = uploader.upload(settings("shots", true), snapshot, naming);
        ASSERT_EQ(r.outcome, FtpResult::Outcome::Stored) << c.what << ": " << r.error.toStdString();
        EXPECT_EQ(r.remoteName, c.expected) << c.what;
        EXPECT_EQ(r.alreadyThere, c.alreadyThere) << c.what;
        EXPECT_EQ(ReadFile(folder + c.expected), bytes) << c.what;
        for (const QString &name : c.others)
            if (name != c.expected)
                EXPECT_EQ(ReadFile(folder + name), "somebody else's picture") << c.what;
        EXPECT_EQ(peer.commands().filter("STOR").size(), c.alreadyThere ? 0 : 1) << c.what;
        EXPECT_EQ(claims, c.alreadyThere ? QStringList() : QStringList{c.expected}) << c.what;
        // One connection for the looks and the store.
        EXPECT_EQ(peer.commands().filter("USER").size(), 1) << c.what;
    }

    // A pattern without placeholders keeps replacing its one file.
    FtpSettings fixed = settings("shots", true);
    fixed.filePattern = "latest.jpg";
    WriteFile(folder + "latest.jpg", "yesterday's picture");
    const FtpResult r = uploader.upload(fixed, snapshot, QStringLiteral("latest.jpg"));
    EXPECT_EQ(r.remoteName, "latest.jpg");
    EXPECT_EQ(ReadFile(folder + "latest.jpg"), bytes);
    fixed.filePattern = "shot-%N.jpg";
    EXPECT_EQ(uploader.upload(fixed, snapshot, QStringLiteral("latest.jpg")).remoteName, "latest.jpg")
        << "the same content counts as stored";
    WriteFile(folder + "latest.jpg", "yesterday's picture");
    EXPECT_EQ(uploader.upload(fixed, snapshot, QStringLiteral("latest.jpg")).remoteName, "latest-1.jpg");
}

TEST_F(FtpUpload, RemovesAStoredFile)
{
    ASSERT_TRUE(QDir(peer.root).mkpath("shots"));
    WriteFile(QDir(peer.root).filePath("shots/gone.jpg"), bytes);
    EXPECT_EQ(uploader.remove(settings("shots", true), "gone.jpg").outcome, FtpResult::Outcome::Stored);
    EXPECT_FALSE(QFileInfo::exists(QDir(peer.root).filePath("shots/gone.jpg")));
    const FtpResult again = uploader.remove(settings("shots", true), "gone.jpg");
    EXPECT_EQ(again.outcome, FtpResult::Outcome::TransferFailed);
    EXPECT_TRUE(again.error.startsWith("DELE gone.jpg: 550")) << again.error.toStdString();
}

TEST_F(FtpUpload, TellsLoginFailuresFromLaterOnes)
{
    ASSERT_TRUE(QDir(peer.root).mkpath("shots"));
    FtpSettings wrongPassword = settings("shots", true);
    wrongPassword.password = "wrong";
    EXPECT_EQ(uploader.upload(wrongPassword, snapshot, "a").outcome,
              FtpResult::Outcome::LoginFailed);

    FtpSettings nobody = settings("shots", true);
    nobody.host = QStringLiteral("127.0.0.1:%1").arg(ClosedLoopbackPort());
    EXPECT_EQ(uploader.upload(nobody, snapshot, "a").outcome, FtpResult::Outcome::LoginFailed);

    // A server that accepts and never greets: bounded by the time-outs.
    PeerProcess mute("http_peer.py", {"--mode", "hang"});
    FtpSettings silent = settings("shots", true);
    silent.host = QStringLiteral("127.0.0.1:%1").arg(mute.port());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(uploader.upload(silent, snapshot, "a").outcome, FtpResult::Outcome::LoginFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);

    // Logged in, but the folder is not there: a later failure.
    EXPECT_EQ(uploader.upload(settings("missing", true), snapshot, "a").outcome,
              FtpResult::Outcome::TransferFailed);
    EXPECT_FALSE(QDir(peer.root).exists("missing"));

    // A local file that cannot be read never gets as far as the server.
    EXPECT_EQ(uploader.upload(settings("shots", true), local.filePath("gone.jpg"), "a").outcome,
              FtpResult::Outcome::TransferFailed);
    EXPECT_FALSE(QDir(peer.root).exists("shots/a"));
}

TEST_F(FtpUpload, ActiveModeHandsTheFileOnlyToTheServer)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    const QString intruderLog = dir.filePath("intruder.log");
    ASSERT_TRUE(QDir().mkpath(root + "/shots"));
    PeerProcess guarded("ftp_peer.py", {"--root", root, "--user", "shot", "--password", "s3cret",
                                        "--intruder-log", intruderLog});
    FtpSettings s = settings("shots", false);
    s.host = QStringLiteral("127.0.0.1:%1").arg(guarded.port());

    const FtpResult r = uploader.upload(s, snapshot, "a");
    EXPECT_EQ(r.outcome, FtpResult::Outcome::TransferFailed) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("refused")) << r.error.toStdString();
    // The stranger writes its count once its connection is closed.
    const QDeadlineTimer deadline(15000);
    // (the file exists a moment before its count is in it).
    while (ReadFile(intruderLog).trimmed().isEmpty() && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_EQ(ReadFile(intruderLog).trimmed(), "0") << "the stranger got bytes of the snapshot";
    // The server may have opened the file for the store that never came.
    EXPECT_TRUE(ReadFile(root + "/shots/a").isEmpty());
}

TEST_F(FtpUpload, AnUnopenablePasswordIsNeverSent)
{
    ASSERT_TRUE(QDir(peer.root).mkpath("shots"));
    FtpSettings s = settings("shots", true);
    s.password = QString();
    s.passwordUnopenable = true;
    EXPECT_EQ(uploader.upload(s, snapshot, "a").outcome, FtpResult::Outcome::LoginFailed);
    EXPECT_TRUE(peer.commands().filter("PASS").isEmpty()) << peer.commands().join(", ").toStdString();
}
