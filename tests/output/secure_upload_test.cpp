// SFTP and FTPS uploads against OpenSSH's sshd and vsftpd on loopback: the
// host key and the certificate are checked before anything is sent, a new
// host key is asked about once, a changed one refused.
#include "output/ftp_upload.h"
#include "output/host_keys.h"
#include "support/server_peer.h"
#include "upload_fixture.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace pictorum;
using namespace pictorum::test;

namespace {

// Answers every question as told and counts them.
struct Answerer {
    explicit Answerer(HostKeyTrust &trust, bool trusting) : trust_(trust)
    {
        QObject::connect(&trust, &HostKeyTrust::question, &trust,
                         [this, trusting](int id, const QString &host, const QString &type, const QString &fingerprint) {
                             asked.append(host + ' ' + type + ' ' + fingerprint);
                             trust_.answer(id, trusting);
                         }, Qt::DirectConnection);
    }
    HostKeyTrust &trust_;
    QStringList asked;
};

class Sftp : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!CanRunLoginServers())
            GTEST_SKIP() << "sshd logs a user in only when run as root";
        peer = std::make_unique<ServerPeer>("sftp_peer.py");
        ASSERT_TRUE(peer->ok());
    }

    FtpSettings settings(const QString &knownHosts) const
    {
        FtpSettings s;
        s.protocol = FtpProtocol::Sftp;
        s.host = QStringLiteral("127.0.0.1:%1").arg(peer->port());
        s.login = peer->value("user");
        s.password = peer->value("password");
        s.path = "/upload";
        s.filePattern = "shot-%n.jpg";
        s.knownHostsFile = knownHosts;
        return s;
    }
    QString stored(const QString &name) const { return peer->value("root") + "/upload/" + name; }

    std::unique_ptr<ServerPeer> peer;
    QTemporaryDir local;
    QByteArray bytes = SnapshotBytes();
    QString snapshot = WriteFile(local.filePath("7.jpg"), bytes);
};

} // namespace

TEST_F(Sftp, LogsInByPasswordOrKeyAndNeverReplacesAPublishedFile)
{
    struct Case {
        const char *name;
        const char *keyFile;  // peer value naming the key, or none
        const char *passphrase;
        FtpResult::Outcome outcome;
    };
    const Case cases[] = {
        {"password", nullptr, nullptr, FtpResult::Outcome::Stored},
        {"key", "key", nullptr, FtpResult::Outcome::Stored},
        {"key-with-passphrase", "key_with_passphrase", "key_passphrase", FtpResult::Outcome::Stored},
        {"wrong-passphrase", "key_with_passphrase", nullptr, FtpResult::Outcome::LoginFailed},
    };
    FtpUploader uploader;
    for (const Case &c : cases) {
        FtpSettings s = settings(peer->value("known_hosts_file"));
        const QString name = QStringLiteral("by-%1-%n.jpg").arg(c.name);
        s.filePattern = name;
        if (c.keyFile) {
            s.password.clear();  // the key alone logs in
            s.keyFile = peer->value(c.keyFile);
            s.keyPassphrase = c.passphrase ? peer->value(c.passphrase) : QStringLiteral("wrong");
        }
        const FtpResult r = uploader.upload(s, snapshot, FtpRemoteName(name, 7, {}));
        EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << r.error.toStdString();
        if (c.outcome != FtpResult::Outcome::Stored)
            continue;
        EXPECT_EQ(ReadFile(stored(r.remoteName)), bytes) << c.name;
        EXPECT_EQ(FtpLink(s, r.remoteName), QStringLiteral("sftp://%1/%2").arg(s.host, r.remoteName));
    }

    // Another snapshot of the same number: the first file keeps its picture.
    const QByteArray other = SnapshotBytes(5000);
    const QString second = WriteFile(local.filePath("7b.jpg"), other);
    const FtpResult r = uploader.upload(settings(peer->value("known_hosts_file")), second, "by-password-7.jpg");
    ASSERT_EQ(r.outcome, FtpResult::Outcome::Stored) << r.error.toStdString();
    EXPECT_EQ(r.remoteName, "by-password-7-1.jpg");
    EXPECT_EQ(ReadFile(stored("by-password-7.jpg")), bytes);
    EXPECT_EQ(ReadFile(stored("by-password-7-1.jpg")), other);

    // Deleting it again, by its address; a folder below the login folder too.
    ASSERT_TRUE(QDir().mkpath(stored("shots")));
    const uid_t uid = uid_t(peer->value("uid").toUInt());
    ASSERT_EQ(::chown(QFile::encodeName(stored("shots")).constData(), uid, uid), 0);
    FtpSettings below = settings(peer->value("known_hosts_file"));
    below.path = "shots";  // the user's home is /upload
    const FtpResult there = uploader.upload(below, snapshot, "below.jpg");
    ASSERT_EQ(there.outcome, FtpResult::Outcome::Stored) << there.error.toStdString();
    EXPECT_EQ(ReadFile(stored("shots/below.jpg")), bytes);
    EXPECT_EQ(FtpRemoteAddress(below, "below.jpg"), QStringLiteral("sftp://%1/~/shots/below.jpg").arg(below.host));
    const FtpResult removed = uploader.remove(below, "below.jpg");
    EXPECT_EQ(removed.outcome, FtpResult::Outcome::Stored) << removed.error.toStdString();
    EXPECT_FALSE(QFile::exists(stored("shots/below.jpg")));
}

TEST_F(Sftp, ANewHostIsAskedAboutOnceAndTrustedOnlyWhenTheUserSaysSo)
{
    const QString knownHosts = local.filePath("own/known_hosts");
    {
        HostKeyTrust trust;
        Answerer no(trust, false);
        FtpUploader uploader({}, &trust);
        for (int i = 0; i < 2; ++i) {
            const FtpResult r = uploader.upload(settings(knownHosts), snapshot, "refused.jpg");
            EXPECT_EQ(r.outcome, FtpResult::Outcome::LoginFailed);
            EXPECT_TRUE(r.error.contains(peer->value("host_key_sha256")) && r.error.contains("not trusted"))
                << r.error.toStdString();
        }
        EXPECT_EQ(no.asked, QStringList{QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 %2")
                                            .arg(peer->port())
                                            .arg(peer->value("host_key_sha256"))})
            << "asked once, with the key's fingerprint";
        EXPECT_FALSE(QFile::exists(stored("refused.jpg")));
        EXPECT_FALSE(QFile::exists(knownHosts));
        // Nobody to ask: refused too.
        const FtpResult alone = FtpUploader().upload(settings(knownHosts), snapshot, "alone.jpg");
        EXPECT_TRUE(alone.error.contains("not confirmed")) << alone.error.toStdString();
    }
    HostKeyTrust trust;
    Answerer yes(trust, true);
    FtpUploader uploader({}, &trust);
    const FtpResult r = uploader.upload(settings(knownHosts), snapshot, "trusted.jpg");
    ASSERT_EQ(r.outcome, FtpResult::Outcome::Stored) << r.error.toStdString();
    EXPECT_EQ(ReadFile(stored("trusted.jpg")), bytes);
    EXPECT_EQ(ReadFile(knownHosts).trimmed(), peer->value("known_hosts").toUtf8());
    EXPECT_EQ(QFile::permissions(knownHosts) & 0x0077, 0) << "only the user reads it";
    // Known now: not asked again.
    EXPECT_EQ(uploader.upload(settings(knownHosts), snapshot, "again.jpg").outcome, FtpResult::Outcome::Stored);
    EXPECT_EQ(yes.asked.size(), 1);
}

TEST_F(Sftp, AChangedHostKeyIsRefusedWithoutAQuestion)
{
    const QString knownHosts = local.filePath("known_hosts");
    ASSERT_TRUE(QFile::copy(peer->value("known_hosts_file"), knownHosts));
    const int port = peer->port();
    peer->stop();
    peer = std::make_unique<ServerPeer>("sftp_peer.py", QStringList{"--port", QString::number(port)});
    ASSERT_TRUE(peer->ok());
    HostKeyTrust trust;
    Answerer yes(trust, true);
    const FtpResult r = FtpUploader({}, &trust).upload(settings(knownHosts), snapshot, "changed.jpg");
    EXPECT_EQ(r.outcome, FtpResult::Outcome::LoginFailed);
    EXPECT_TRUE(r.error.contains("has changed") && r.error.contains(peer->value("host_key_sha256"))
                && r.error.contains(knownHosts))
        << r.error.toStdString();
    EXPECT_TRUE(yes.asked.isEmpty());
    EXPECT_FALSE(QFile::exists(stored("changed.jpg")));
    EXPECT_EQ(ReadFile(knownHosts), ReadFile(local.filePath("known_hosts"))) << "the old key stays";
}

namespace {

class Ftps : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!CanRunLoginServers())
            GTEST_SKIP() << "vsftpd runs only as root";
    }

    static FtpSettings settings(const ServerPeer &peer, const QString &certificate)
    {
        FtpSettings s;
        s.protocol = FtpProtocol::Ftps;
        s.host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
        s.login = peer.value("user");
        s.password = peer.value("password");
        s.path = "upload";  // below the login folder
        s.filePattern = "shot-%n.jpg";
        s.certificateFile = certificate;
        s.passive = false;  // FTPS goes passive all the same
        return s;
    }

    QTemporaryDir local;
    QByteArray bytes = SnapshotBytes(200000);
    QString snapshot = WriteFile(local.filePath("7.jpg"), bytes);
};

} // namespace

TEST_F(Ftps, StoresOnlyOnAServerWhoseCertificateChecksAndNeverWithoutTls)
{
    ServerPeer peer("ftps_peer.py");
    ASSERT_TRUE(peer.ok());
    FtpUploader uploader;
    const QString root = peer.value("root") + "/upload/";
    FtpResult r = uploader.upload(settings(peer, peer.value("ca_file")), snapshot, "shot-7.jpg");
    ASSERT_EQ(r.outcome, FtpResult::Outcome::Stored) << r.error.toStdString();
    EXPECT_EQ(ReadFile(root + "shot-7.jpg"), bytes);
    // The rule of names holds over TLS too.
    r = uploader.upload(settings(peer, peer.value("ca_file")), WriteFile(local.filePath("8.jpg"), "other"),
                        "shot-7.jpg");
    EXPECT_EQ(r.remoteName, "shot-7-1.jpg") << r.error.toStdString();
    EXPECT_EQ(ReadFile(root + "shot-7.jpg"), bytes);
    EXPECT_EQ(FtpRemoteAddress(settings(peer, {}), "a.jpg"), QStringLiteral("ftps://127.0.0.1:%1/upload/a.jpg").arg(peer.port()));

    // The system's roots do not know a self-signed certificate.
    r = uploader.upload(settings(peer, QString()), snapshot, "roots.jpg");
    EXPECT_EQ(r.outcome, FtpResult::Outcome::LoginFailed);
    EXPECT_TRUE(r.error.contains("certificate is not trusted")) << r.error.toStdString();
    EXPECT_FALSE(QFile::exists(root + "roots.jpg"));

    ServerPeer plain("ftps_peer.py", {"--tls", "off"});
    ASSERT_TRUE(plain.ok());
    r = uploader.upload(settings(plain, plain.value("ca_file")), snapshot, "plain.jpg");
    EXPECT_EQ(r.outcome, FtpResult::Outcome::LoginFailed);
    EXPECT_TRUE(r.error.contains("offers no TLS")) << r.error.toStdString();
    const QString log = QString::fromUtf8(ReadFile(plain.value("log")));
    EXPECT_FALSE(log.contains("\"USER ") || log.contains("\"PASS ")) << log.toStdString();
    EXPECT_FALSE(QFile::exists(plain.value("root") + "/upload/plain.jpg"));
}

TEST(FtpProtocolSetting, ThreeNamesAndNoGuess)
{
    struct Case {
        const char *setting;
        std::optional<FtpProtocol> protocol;
    };
    const Case cases[] = {{"ftp", FtpProtocol::Ftp},   {" FTPS ", FtpProtocol::Ftps}, {"sftp", FtpProtocol::Sftp},
                          {"", std::nullopt},          {"ftpes", std::nullopt},       {"scp", std::nullopt}};
    for (const Case &c : cases)
        EXPECT_EQ(FtpProtocolOf(c.setting), c.protocol) << c.setting;
    FtpSettings s;
    s.host = "127.0.0.1:9";
    s.path = "x";
    s.protocol = std::nullopt;
    s.protocolSetting = "ftpes";
    QTemporaryDir dir;
    const FtpResult r = FtpUploader().upload(s, WriteFile(dir.filePath("a"), "a"), "a");
    EXPECT_EQ(r.outcome, FtpResult::Outcome::LoginFailed);
    EXPECT_TRUE(r.error.contains("\"ftpes\"")) << r.error.toStdString();
}
