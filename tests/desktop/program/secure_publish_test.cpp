// Snapshots published by the program's services and main window, built in
// the test process on the real desktop, to real servers on loopback: OpenSSH's
// sshd (a new host key asked about in the window, trusted or not; a changed
// one refused with the balloon; password and key logins), vsftpd with TLS
// (the certificate file, refused without it or without TLS), a custom
// uploader of the uploaders' folder. Each stored copy is read back and equal
// to the JPEG.
#include "program_fixture.h"

#include "output/history.h"
#include "output/s3_cluster.h"
#include "support/fakes.h"
#include "support/program_folder.h"
#include "support/server_peer.h"
#include "ui/main/untMain.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace pictorum::testing {
namespace {

constexpr int kCtrlAltD = 0xC044;

class SecurePublishTest : public ProgramFolderFixture {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        ProgramFolderFixture::SetUp();
        shots_ = folder_ + "shots/";
        QDir().mkpath(shots_);
        for (const char *name : {"PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL", "PICTORUM_SITE_URL"})
            qputenv(name, QByteArray());
    }
    void TearDown() override
    {
        main_.reset();
        ProgramFolderFixture::TearDown();
        for (const char *name : {"PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL", "PICTORUM_SITE_URL"})
            qunsetenv(name);
    }

    // The program on the INI: [Main] and [HotKeys] of the test, then ini.
    void start(const QString &ini)
    {
        main_.reset();
        writeIni((QStringLiteral("[Main]\nTempFolder=%1\nClearClipboardOnLoad=0\n[Methods]\nClipBoard=0\n"
                                 "[HotKeys]\nDesktop=%2\n")
                      .arg(shots_)
                      .arg(kCtrlAltD)
                  + ini)
                     .toUtf8());
        restart();
    }
    // The program again on what its INI holds now.
    void restart()
    {
        main_.reset();
        auto keyboard = std::make_unique<FakeKeyboard>();
        keyboard_ = keyboard.get();
        makeDesktopPlatform().keyboard = std::move(keyboard);
        makeServices();
        main_ = std::make_unique<TfrmMain>(*services_, QStringList{executable_});
        QObject::connect(&services_->publisher, &Publisher::balloon,
                         [this](const QString &title, const QString &text, BalloonIcon) {
                             balloons_ << title + '\n' + text;
                         });
    }

    // Takes a snapshot of the desktop; its file.
    QString snap()
    {
        const QStringList before = QDir(shots_).entryList(QDir::Files);
        keyboard_->press(kCtrlAltD);
        services_->loop.tmrScreenTimer();
        keyboard_->held.clear();
        for (const QString &name : QDir(shots_).entryList(QDir::Files))
            if (!before.contains(name))
                return shots_ + name;
        ADD_FAILURE() << "no snapshot stored";
        return {};
    }
    // The newest snapshot's row of target once its try has ended.
    std::optional<HistoryTarget> ended(const QString &target, std::chrono::milliseconds patience = 40s)
    {
        std::optional<HistoryTarget> found;
        WaitFor([&] {
            const std::vector<HistorySnapshot> all = services_->history.snapshots(1);
            if (all.empty())
                return false;
            for (const HistoryTarget &t : all.front().targets)
                if (t.target == target && (t.state == PublishState::Done || t.attempts > 0)
                    && t.state != PublishState::Running)
                    found = t;
            return found.has_value();
        }, patience);
        return found;
    }
    // The host key question on screen, or null.
    static QMessageBox *question()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "HostKeyQuestion" && w->isVisible())
                return qobject_cast<QMessageBox *>(w);
        return nullptr;
    }

    QString shots_;
    FakeKeyboard *keyboard_ = nullptr;
    std::unique_ptr<TfrmMain> main_;
    QStringList balloons_;
};

class SecureServers : public SecurePublishTest {
protected:
    void SetUp() override
    {
        SecurePublishTest::SetUp();
        if (IsSkipped())
            return;
        if (!test::CanRunLoginServers())
            GTEST_SKIP() << "sshd and vsftpd log a user in only when run as root";
    }
};

QString SftpIni(const test::ServerPeer &peer, const QString &extra = {})
{
    return QStringLiteral("[FTPClient]\nProtocol=sftp\nHost=127.0.0.1:%1\nLogin=%2\nPassword=%3\nPath=/upload\n"
                          "FilePattern=shot-%n.jpg\n%4")
        .arg(peer.port())
        .arg(peer.value("user"), peer.value("password"), extra);
}

TEST_F(SecureServers, SftpAsksOnceAboutANewHostAndStoresByPasswordAndByKeyOnceTrusted)
{
    test::ServerPeer sshd("sftp_peer.py");
    ASSERT_TRUE(sshd.ok());
    const QString stored = sshd.value("root") + "/upload/";
    start(SftpIni(sshd));

    // Refused in the window: nothing is sent, nothing remembered.
    snap();
    ASSERT_TRUE(WaitFor([] { return question() != nullptr; }, 30s)) << "no question about the new host";
    EXPECT_TRUE(question()->text().contains(sshd.value("host_key_sha256"))) << question()->text().toStdString();
    question()->findChild<QPushButton *>("btnRefuseHostKey")->click();
    std::optional<HistoryTarget> row = ended("ftp");
    ASSERT_TRUE(row);
    EXPECT_NE(row->state, PublishState::Done);
    EXPECT_TRUE(QDir(stored).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFile::exists(folder_ + "known_hosts"));

    // The next run asks again; trusted, the snapshot is stored and the key kept.
    restart();
    const QString first = snap();
    ASSERT_TRUE(WaitFor([] { return question() != nullptr; }, 30s));
    question()->findChild<QPushButton *>("btnTrustHostKey")->click();
    row = ended("ftp");
    ASSERT_TRUE(row);
    ASSERT_EQ(row->state, PublishState::Done) << row->reason.toStdString();
    EXPECT_EQ(ReadBytes(stored + QUrl(row->remote).fileName()), ReadBytes(first)) << row->remote.toStdString();
    EXPECT_TRUE(ReadBytes(folder_ + "known_hosts").contains(sshd.value("known_hosts").toUtf8()));

    // By key, with and without a passphrase: no question any more.
    struct Key {
        const char *file;
        const char *passphrase;
    };
    const Key keys[] = {{"key_with_passphrase", "key_passphrase"}, {"key", nullptr}};
    for (const Key &k : keys) {
        SCOPED_TRACE(k.file);
        services_->settings.write(keys::FTPClientPassword, "wrong");
        services_->settings.write(keys::FTPClientKeyFile, sshd.value(k.file));
        services_->settings.WritePassword(k.passphrase ? sshd.value(k.passphrase) : QString(),
                                          keys::FTPClientKeyPassphrase);
        const QString shot = snap();
        row = ended("ftp");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->state, PublishState::Done) << row->reason.toStdString();
        EXPECT_EQ(ReadBytes(stored + QUrl(row->remote).fileName()), ReadBytes(shot)) << row->remote.toStdString();
        EXPECT_EQ(question(), nullptr);
    }
}

TEST_F(SecureServers, SftpHostWhoseKeyChangedIsRefusedWithTheBalloonAndNoQuestion)
{
    test::ServerPeer sshd("sftp_peer.py");
    ASSERT_TRUE(sshd.ok());
    // What the program knows of the host is another key.
    QTemporaryDir other;
    QProcess keygen;
    keygen.start("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-C", "", "-f", other.filePath("k")});
    ASSERT_TRUE(keygen.waitForFinished(30000));
    const QList<QByteArray> pub = ReadBytes(other.filePath("k.pub")).split(' ');
    ASSERT_GE(pub.size(), 2);
    QFile known(folder_ + "known_hosts");
    ASSERT_TRUE(known.open(QIODevice::WriteOnly));
    known.write(QStringLiteral("[127.0.0.1]:%1 ").arg(sshd.port()).toUtf8() + pub[0] + ' ' + pub[1].trimmed() + '\n');
    known.close();
    const QByteArray knownBefore = ReadBytes(folder_ + "known_hosts");

    start(SftpIni(sshd));
    snap();
    const std::optional<HistoryTarget> row = ended("ftp");
    ASSERT_TRUE(row);
    EXPECT_NE(row->state, PublishState::Done);
    EXPECT_TRUE(row->reason.contains("has changed")) << row->reason.toStdString();
    EXPECT_TRUE(row->reason.contains(sshd.value("host_key_sha256"))) << row->reason.toStdString();
    ASSERT_TRUE(WaitFor([&] { return !balloons_.filter("has changed").isEmpty(); }, 10s)) << balloons_.join("|").toStdString();
    EXPECT_EQ(question(), nullptr);
    EXPECT_TRUE(QDir(sshd.value("root") + "/upload/").entryList(QDir::Files).isEmpty());
    EXPECT_EQ(ReadBytes(folder_ + "known_hosts"), knownBefore);
}

TEST_F(SecureServers, FtpsStoresWithTheCertificateFileAndRefusesWithoutItOrWithoutTls)
{
    test::ServerPeer tls("ftps_peer.py");
    test::ServerPeer plain("ftps_peer.py", {"--tls", "off"});
    ASSERT_TRUE(tls.ok() && plain.ok());
    struct Case {
        const char *what;
        const test::ServerPeer &peer;
        QString certificate;
        const char *reason;  // in the history and the balloon; empty: stored
    };
    const Case cases[] = {
        {"the certificate file", tls, tls.value("ca_file"), ""},
        {"the system's roots only", tls, QString(), "certificate"},
        {"a server without TLS", plain, tls.value("ca_file"), "TLS"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        balloons_.clear();
        start(QStringLiteral("[FTPClient]\nProtocol=ftps\nHost=127.0.0.1:%1\nLogin=%2\nPassword=%3\nPath=/upload\n"
                             "FilePattern=shot-%n.jpg\nPassive=1\nCertificateFile=%4\n")
                  .arg(c.peer.port())
                  .arg(c.peer.value("user"), c.peer.value("password"), c.certificate));
        const QString shot = snap();
        const std::optional<HistoryTarget> row = ended("ftp");
        ASSERT_TRUE(row);
        const QString upload = c.peer.value("root") + "/upload/";
        if (!*c.reason) {
            EXPECT_EQ(row->state, PublishState::Done) << row->reason.toStdString();
            EXPECT_EQ(ReadBytes(upload + QUrl(row->remote).fileName()), ReadBytes(shot)) << row->remote.toStdString();
            QFile::remove(upload + QUrl(row->remote).fileName());
            continue;
        }
        EXPECT_NE(row->state, PublishState::Done);
        EXPECT_TRUE(row->reason.contains(QString::fromUtf8(c.reason))) << row->reason.toStdString();
        EXPECT_TRUE(QDir(upload).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(WaitFor([&] { return !balloons_.filter(QString::fromUtf8(c.reason)).isEmpty(); }, 10s));
        EXPECT_FALSE(ReadBytes(c.peer.value("log")).contains("PASS " + c.peer.value("password").toUtf8()))
            << "the password never goes out in the clear";
    }
}

TEST_F(SecurePublishTest, ACustomUploaderOfTheFolderPutsItsLinkInTheListAndItsDeletionAddressInTheHistory)
{
    QTemporaryDir record;
    test::PeerProcess peer("sxcu_peer.py", {"--record", record.path()});
    ASSERT_GT(peer.port(), 0);
    QDir().mkpath(folder_ + "uploaders");
    QFile file(folder_ + "uploaders/home.sxcu");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"Name": "Home", "RequestURL": "%1/up/json", "FileFormName": "image",
                                  "URL": "{json:data.files[0].url}", "DeletionURL": "{json:data.files[0].delete}"})")
                   .arg(peer.url())
                   .toUtf8());
    file.close();
    start("[Uploaders]\nEnabled=home.sxcu\n");
    const QString shot = snap();
    const std::optional<HistoryTarget> row = ended("sxcu:home.sxcu");
    ASSERT_TRUE(row);
    ASSERT_EQ(row->state, PublishState::Done) << row->reason.toStdString();
    const QString link = peer.url() + "/files/0.jpg";
    EXPECT_EQ(row->links, QStringList{link});
    EXPECT_EQ(row->remote, peer.url() + "/delete/0?token=d0");
    EXPECT_TRUE(WaitFor([&] { return main_->linksText() == link; }, 10s)) << main_->linksText().toStdString();
    EXPECT_EQ(test::GetUrl(link).body, ReadBytes(shot));
}

} // namespace
} // namespace pictorum::testing
