// The update check against a loopback update server: which replies lead to
// a download, what is trusted and started, and what is left behind when a
// download or its signature fails.
#include "update/update_checker.h"
#include "update/update_signature.h"
#include "core/program_info.h"
#include "update/version_reply.h"
#include "platform/shell.h"
#include "support/peer_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/resource.h>

namespace pictorum {

// Found by argument lookup: outcomes print by name in failures.
void PrintTo(UpdateOutcome o, std::ostream *os)
{
    *os << UpdateOutcomeName(o);
}

namespace {

using namespace std::chrono_literals;

using testing::WaitFor;

QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A stand-in for a build of version (its version mark among the bytes).
QByteArray ProgramBytes(int size, int seed = 1, const QString &version = QStringLiteral("1.2.3.5"))
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 7 + seed * 17) & 0xFF);
    data.replace(size / 4, kVersionMarkBytes, VersionMark(version));
    return data;
}

class RecordingShell : public IShell {
public:
    struct Call {
        QString file;
        QStringList parameters;
        QString folder;
    };
    bool open(const QString &file, const QStringList &parameters, const QString &folder) override
    {
        calls.push_back({file, parameters, folder});
        return result;
    }
    std::vector<Call> calls;
    bool result = true;
};

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const QString root = QDir(dir_.path()).canonicalPath() + QLatin1Char('/');
        folder_ = root + QStringLiteral("program/");
        files_ = root + QStringLiteral("served/");
        replyFile_ = root + QStringLiteral("reply.txt");
        record_ = root + QStringLiteral("requests.jsonl");
        ASSERT_TRUE(QDir().mkpath(folder_));
        ASSERT_TRUE(QDir().mkpath(files_));
        executable_ = folder_ + QStringLiteral("shot");
        WriteBytes(executable_, oldProgram_);
        ASSERT_TRUE(QFile::setPermissions(executable_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                           | QFile::ReadGroup | QFile::ExeGroup));
        peer_ = std::make_unique<test::PeerProcess>(
            QStringLiteral("update_peer.py"),
            QStringList{"--reply-file", replyFile_, "--files", files_, "--record", record_});
        ASSERT_GT(peer_->port(), 0);

        config_.checkUrl = VersionCheckUrl(peer_->url());
        config_.ownVersion = QStringLiteral("1.2.3.4");
        config_.executable = executable_;
        config_.publicKeyHex = QString::fromLatin1(keys_.publicKey.toHex());
        config_.limits.transfer.connectTimeout = 5s;
        config_.limits.transfer.stallTimeout = 2s;
        config_.rememberHandOver = [this](const QString &version) { remembered_ << version; };
        makeChecker();
    }

    void makeChecker()
    {
        checker_.reset();
        seen_ = {};
        checker_ = std::make_unique<UpdateChecker>(shell_, [this] { return config_; });
        UpdateChecker *c = checker_.get();
        QObject::connect(c, &UpdateChecker::versionOffered, [this](const QString &v) { seen_.offered << v; });
        QObject::connect(c, &UpdateChecker::receiveBegin, [this](qint64 t) { seen_.begins << t; });
        QObject::connect(c, &UpdateChecker::receiveWork, [this](qint64 n) { seen_.works << n; });
        QObject::connect(c, &UpdateChecker::receiveEnd, [this] { ++seen_.ends; });
        QObject::connect(c, &UpdateChecker::endRequested, [this] { seen_.endRequested = true; });
        QObject::connect(c, &UpdateChecker::finished, [this](UpdateOutcome o, const QString &detail) {
            seen_.outcome = o;
            seen_.detail = detail;
        });
    }

    void Reply(const QByteArray &text) { WriteBytes(replyFile_, text); }

    // Puts bytes on the server under name; the address of the plain download.
    QString Serve(const QString &name, const QByteArray &bytes, const QString &kind = QStringLiteral("files"))
    {
        WriteBytes(files_ + name, bytes);
        return peer_->url() + QLatin1Char('/') + kind + QLatin1Char('/') + name;
    }

    QByteArray SignedWith(const QByteArray &secretKey, const QByteArray &program)
    {
        const QString path = dir_.filePath(QStringLiteral("to-sign"));
        WriteBytes(path, program);
        SignUpdateFile(path, secretKey);
        return ReadBytes(path);
    }
    QByteArray Signed(const QByteArray &program) { return SignedWith(keys_.secretKey, program); }

    UpdateOutcome Check(UpdateChecker::CheckKind kind = UpdateChecker::CheckKind::OnRequest)
    {
        seen_.outcome.reset();
        EXPECT_TRUE(checker_->CheckForUpdate(kind));
        EXPECT_TRUE(WaitFor([&] { return seen_.outcome.has_value(); }, 60s)) << "the check did not end";
        return seen_.outcome.value_or(UpdateOutcome::Cancelled);
    }

    QString updateFile() const { return UpdateFilePath(executable_); }

    QList<QJsonObject> Requests() const
    {
        QList<QJsonObject> requests;
        for (const QByteArray &line : ReadBytes(record_).split('\n'))
            if (!line.trimmed().isEmpty())
                requests << QJsonDocument::fromJson(line).object();
        return requests;
    }

    int Downloads() const
    {
        int n = 0;
        for (const QJsonObject &r : Requests())
            if (r.value("method").toString() == QLatin1String("GET"))
                ++n;
        return n;
    }

    // The program folder holds the program and nothing else: no update
    // file, no part of a download.
    void ExpectOnlyTheProgram()
    {
        EXPECT_EQ(QDir(folder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"shot"});
    }

    // Nothing was started and the running program is as it was.
    void ExpectNothingStarted()
    {
        EXPECT_TRUE(shell_.calls.empty());
        EXPECT_FALSE(seen_.endRequested);
        EXPECT_EQ(ReadBytes(executable_), oldProgram_);
    }

    struct Seen {
        QStringList offered;
        QList<qint64> begins;
        QList<qint64> works;
        int ends = 0;
        bool endRequested = false;
        std::optional<UpdateOutcome> outcome;
        QString detail;
    };

    QTemporaryDir dir_;
    QString folder_, files_, replyFile_, record_, executable_;
    const QByteArray oldProgram_ = ProgramBytes(20000, 9);
    std::unique_ptr<test::PeerProcess> peer_;
    UpdateKeyPair keys_ = GenerateUpdateKeyPair();
    RecordingShell shell_;
    UpdateCheckConfig config_;
    std::unique_ptr<UpdateChecker> checker_;
    Seen seen_;
    QStringList remembered_;
};

// ---------------------------------------------------------------------------
// The road of a real update.

TEST_F(UpdateCheckTest, ANewerSignedBuildIsDownloadedVerifiedStartedAndTheProgramAskedToEnd)
{
    const QByteArray build = Signed(ProgramBytes(300000));
    const QString url = Serve(QStringLiteral("shot-1.2.3.5"), build);
    const QByteArray reply = "1.2.3.5;" + url.toUtf8() + "\r\n";
    Reply(reply);

    ASSERT_EQ(Check(), UpdateOutcome::HandedOver) << seen_.detail.toStdString();
    EXPECT_EQ(seen_.offered, QStringList{"1.2.3.5"});
    EXPECT_EQ(ReadBytes(updateFile()), build);
    EXPECT_TRUE(QFileInfo(updateFile()).permissions() & QFile::ExeOwner);
    ASSERT_EQ(shell_.calls.size(), 1u);
    EXPECT_EQ(shell_.calls[0].file, updateFile());
    EXPECT_EQ(shell_.calls[0].parameters, (QStringList{"/updatestart", "shot"}));
    EXPECT_EQ(shell_.calls[0].folder, folder_);
    EXPECT_TRUE(seen_.endRequested);
    EXPECT_EQ(ReadBytes(executable_), oldProgram_) << "the hand-over, not the check, replaces the program";
    EXPECT_EQ(remembered_, QStringList{"1.2.3.5"}) << "the signed version handed over to";

    const QList<QJsonObject> requests = Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].value("method").toString(), "POST");
    EXPECT_EQ(requests[0].value("path").toString(), "/downloads/pictorum/version.php");
    EXPECT_TRUE(requests[0].value("content_type").toString().startsWith("multipart/form-data"));
    const QJsonArray parts = requests[0].value("parts").toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].toObject().value("name").toString(), "update");
    EXPECT_EQ(parts[0].toObject().value("value").toString(), "1");
    EXPECT_EQ(requests[1].value("method").toString(), "GET");
    EXPECT_EQ(requests[1].value("path").toString(), "/files/shot-1.2.3.5");
    EXPECT_TRUE(requests[1].value("cookie").toString().contains("update_session=s3ss10n"))
        << "the cookie of the version reply goes back with the download";

    // Both receiving phases: the reply, then the program.
    ASSERT_EQ(seen_.begins.size(), 2);
    EXPECT_EQ(seen_.begins[0], reply.size());
    EXPECT_EQ(seen_.begins[1], build.size());
    ASSERT_FALSE(seen_.works.isEmpty());
    EXPECT_EQ(seen_.works.last(), build.size());
    EXPECT_TRUE(std::is_sorted(seen_.works.begin() + 1, seen_.works.end()));
    EXPECT_EQ(seen_.ends, 2);
}

struct NewerCase {
    const char *offered;
    const char *own;
};

class NewerOfferTest : public UpdateCheckTest, public ::testing::WithParamInterface<NewerCase> {};

TEST_P(NewerOfferTest, IsDownloadedAndStarted)
{
    config_.ownVersion = QString::fromUtf8(GetParam().own);
    const QString url = Serve(QStringLiteral("new"), Signed(ProgramBytes(50000, 1, QStringLiteral("9.0.0.0"))));
    Reply(QByteArray(GetParam().offered) + ";" + url.toUtf8());
    EXPECT_EQ(Check(), UpdateOutcome::HandedOver) << seen_.detail.toStdString();
    EXPECT_EQ(shell_.calls.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, NewerOfferTest,
                         ::testing::Values(NewerCase{"1.2.3.5", "1.2.3.4"},
                                           NewerCase{"2.0.0.0", "1.10.0.0"},
                                           NewerCase{"1.2.4", "1.2.3.10"},
                                           NewerCase{"1.2.3.4.1", "1.2.3.4"},
                                           NewerCase{" 1.3.0.0", "1.2.3.4"}));

// ---------------------------------------------------------------------------
// Replies that download nothing.

struct QuietReply {
    const char *label;
    const char *reply; // "U" stands for the address of a signed newer build
    UpdateOutcome outcome;
    const char *offered; // null: the label keeps its text
};

void PrintTo(const QuietReply &c, std::ostream *os)
{
    *os << c.label;
}

class QuietReplyTest : public UpdateCheckTest, public ::testing::WithParamInterface<QuietReply> {};

TEST_P(QuietReplyTest, DownloadsAndStartsNothing)
{
    const QuietReply &c = GetParam();
    const QString url = Serve(QStringLiteral("new"), Signed(ProgramBytes(50000)));
    Reply(QByteArray(c.reply).replace("U", url.toUtf8()));
    EXPECT_EQ(Check(), c.outcome) << seen_.detail.toStdString();
    if (c.offered)
        EXPECT_EQ(seen_.offered, QStringList{QString::fromUtf8(c.offered)});
    else
        EXPECT_TRUE(seen_.offered.isEmpty());
    EXPECT_EQ(Downloads(), 0);
    EXPECT_FALSE(QFileInfo::exists(updateFile()));
    ExpectNothingStarted();
    // The check ran all the same: its reply went through the gauge.
    EXPECT_EQ(seen_.ends, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuietReplyTest,
    ::testing::Values(QuietReply{"equal", "1.2.3.4;U", UpdateOutcome::NotNewer, "1.2.3.4"},
                      QuietReply{"older", "1.2.3.3;U", UpdateOutcome::NotNewer, "1.2.3.3"},
                      QuietReply{"three parts against four", "1.2.3;U", UpdateOutcome::NotNewer, "1.2.3"},
                      QuietReply{"blanks around the version", " 1.3.0.0 ;U", UpdateOutcome::NotNewer,
                                 " 1.3.0.0 "},
                      QuietReply{"not a version", "latest;U", UpdateOutcome::NotNewer, "latest"},
                      QuietReply{"three fields", "1.3;U;x", UpdateOutcome::NoOffer, nullptr},
                      QuietReply{"trailing separator", "1.3.0.0;U;", UpdateOutcome::NoOffer, nullptr},
                      QuietReply{"no separator", "1.3", UpdateOutcome::NoOffer, nullptr},
                      QuietReply{"empty", "", UpdateOutcome::NoOffer, nullptr}));

TEST_F(UpdateCheckTest, WithoutAPublisherKeyANewerBuildIsNotEvenFetched)
{
    const QString url = Serve(QStringLiteral("new"), Signed(ProgramBytes(50000)));
    Reply("1.2.3.5;" + url.toUtf8());
    for (const QString &key : {QString(), QStringLiteral("  "), QStringLiteral("not hex"),
                               QString::fromLatin1(keys_.publicKey.toHex()).left(62)}) {
        config_.publicKeyHex = key;
        EXPECT_EQ(Check(), UpdateOutcome::NoPublisherKey) << key.toStdString();
        EXPECT_EQ(seen_.offered.last(), "1.2.3.5");
    }
    EXPECT_EQ(Downloads(), 0);
    EXPECT_FALSE(QFileInfo::exists(updateFile()));
    ExpectNothingStarted();
}

TEST_F(UpdateCheckTest, NoServerConfiguredMakesNoRequest)
{
    config_.checkUrl.clear();
    EXPECT_EQ(Check(), UpdateOutcome::NotConfigured);
    EXPECT_TRUE(Requests().isEmpty());
    EXPECT_EQ(seen_.ends, 0);
    ExpectNothingStarted();
}

TEST_F(UpdateCheckTest, ServerFailuresEndTheCheckQuietly)
{
    const QString url = Serve(QStringLiteral("new"), Signed(ProgramBytes(50000)));
    Reply("1.2.3.5;" + url.toUtf8());
    const std::pair<QString, UpdateOutcome> cases[] = {
        {QStringLiteral("http://127.0.0.1:%1").arg(test::ClosedLoopbackPort()), UpdateOutcome::NoReply},
        {peer_->url() + QStringLiteral("/status/500"), UpdateOutcome::NoReply},
        {peer_->url() + QStringLiteral("/status/404"), UpdateOutcome::NoReply},
        {peer_->url() + QStringLiteral("/redirect/4"), UpdateOutcome::NoReply},
    };
    for (const auto &[base, outcome] : cases) {
        config_.checkUrl = VersionCheckUrl(base);
        EXPECT_EQ(Check(), outcome) << base.toStdString();
    }
    EXPECT_TRUE(seen_.offered.isEmpty());
    EXPECT_EQ(Downloads(), 0);
    ExpectNothingStarted();
}

TEST_F(UpdateCheckTest, UpToThreeRedirectsAreFollowedAndThePostKept)
{
    const QString url = Serve(QStringLiteral("new"), Signed(ProgramBytes(50000)));
    Reply("1.2.3.5;" + peer_->url().toUtf8() + "/redirect/3/files/new");
    config_.checkUrl = VersionCheckUrl(peer_->url() + QStringLiteral("/redirect/3"));
    EXPECT_EQ(Check(), UpdateOutcome::HandedOver) << seen_.detail.toStdString();
    const QList<QJsonObject> requests = Requests();
    ASSERT_EQ(requests.size(), 8);
    EXPECT_EQ(requests[3].value("method").toString(), "POST");
    EXPECT_EQ(requests[3].value("path").toString(), "/downloads/pictorum/version.php");
    EXPECT_EQ(requests[3].value("parts").toArray().size(), 1);
    EXPECT_EQ(requests[7].value("path").toString(), "/files/new");
}

TEST_F(UpdateCheckTest, AReplyOfMegabytesIsCutOffAndIgnored)
{
    const QString url = Serve(QStringLiteral("new"), Signed(ProgramBytes(50000)));
    Reply("1.2.3.5;" + url.toUtf8() + QByteArray(4 * 1024 * 1024, ' '));
    EXPECT_EQ(Check(), UpdateOutcome::NoReply);
    EXPECT_TRUE(seen_.offered.isEmpty());
    EXPECT_EQ(Downloads(), 0);
    ExpectNothingStarted();
}

// ---------------------------------------------------------------------------
// What is trusted.

struct Untrusted {
    const char *label;
    std::function<QByteArray(const QByteArray &program, const QByteArray &signedBuild,
                             const QByteArray &otherKeysBuild)> file;
};

void PrintTo(const Untrusted &c, std::ostream *os)
{
    *os << c.label;
}

class UntrustedBuildTest : public UpdateCheckTest, public ::testing::WithParamInterface<Untrusted> {};

TEST_P(UntrustedBuildTest, IsDeletedAndNeverStarted)
{
    const QByteArray program = ProgramBytes(120000);
    const QByteArray file = GetParam().file(program, Signed(program),
                                            SignedWith(GenerateUpdateKeyPair().secretKey, program));
    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), file).toUtf8());
    EXPECT_EQ(Check(), UpdateOutcome::BadSignature);
    EXPECT_EQ(Downloads(), 1);
    EXPECT_FALSE(QFileInfo::exists(updateFile()));
    ExpectNothingStarted();
}

INSTANTIATE_TEST_SUITE_P(
    Table, UntrustedBuildTest,
    ::testing::Values(
        Untrusted{"unsigned", [](const QByteArray &p, const QByteArray &, const QByteArray &) { return p; }},
        Untrusted{"one byte changed",
                  [](const QByteArray &, const QByteArray &s, const QByteArray &) {
                      QByteArray t = s;
                      t[60000] = char(t[60000] ^ 0x20);
                      return t;
                  }},
        Untrusted{"code appended after signing",
                  [](const QByteArray &, const QByteArray &s, const QByteArray &) {
                      return s + QByteArray("#!/bin/sh\nrm -rf ~\n");
                  }},
        Untrusted{"signed by another key",
                  [](const QByteArray &, const QByteArray &, const QByteArray &o) { return o; }},
        Untrusted{"empty", [](const QByteArray &, const QByteArray &, const QByteArray &) { return QByteArray(); }}));

TEST_F(UpdateCheckTest, OnlyHttpAndHttpsAddressesAreFetched)
{
    const QByteArray build = Signed(ProgramBytes(50000));
    const QString local = dir_.filePath(QStringLiteral("local-build"));
    WriteBytes(local, build);
    for (const QString &address : {QStringLiteral("ftp://127.0.0.1:%1/files/new").arg(peer_->port()),
                                   QStringLiteral("file://") + local, local, QString(),
                                   QStringLiteral("127.0.0.1:%1/files/new").arg(peer_->port())}) {
        Reply("1.2.3.5;" + address.toUtf8());
        EXPECT_EQ(Check(), UpdateOutcome::BadAddress) << address.toStdString();
        EXPECT_FALSE(QFileInfo::exists(updateFile()));
    }
    EXPECT_EQ(Downloads(), 0);
    ExpectNothingStarted();
}

TEST_F(UpdateCheckTest, ARedirectToAnotherSchemeIsNotFollowed)
{
    const QString local = dir_.filePath(QStringLiteral("local-build"));
    WriteBytes(local, Signed(ProgramBytes(50000)));
    const QByteArray target = QUrl::toPercentEncoding(QStringLiteral("file://") + local);
    Reply("1.2.3.5;" + peer_->url().toUtf8() + "/goto/" + target);
    EXPECT_EQ(Check(), UpdateOutcome::DownloadFailed);
    ExpectOnlyTheProgram();
    ExpectNothingStarted();
}

TEST_F(UpdateCheckTest, TheSignatureNotTheHostIsTrusted)
{
    // Another host name for the same peer: accepted, because the build is signed.
    const QByteArray build = Signed(ProgramBytes(50000));
    Serve(QStringLiteral("new"), build);
    Reply(QStringLiteral("1.2.3.5;http://localhost:%1/files/new").arg(peer_->port()).toUtf8());
    EXPECT_EQ(Check(), UpdateOutcome::HandedOver) << seen_.detail.toStdString();
    EXPECT_EQ(ReadBytes(updateFile()), build);
}

// ---------------------------------------------------------------------------
// Downloads that fail leave nothing runnable.

TEST_F(UpdateCheckTest, ADownloadCutMidwayLeavesNoFile)
{
    // An executable copy of an earlier attempt goes too.
    WriteBytes(updateFile(), "#!/bin/sh\necho old attempt\n");
    ASSERT_TRUE(QFile::setPermissions(updateFile(), QFile::permissions(executable_)));
    const QByteArray build = Signed(ProgramBytes(400000));
    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), build, QStringLiteral("cut")).toUtf8());

    EXPECT_EQ(Check(), UpdateOutcome::DownloadFailed);
    ExpectOnlyTheProgram();
    ExpectNothingStarted();
    EXPECT_EQ(seen_.ends, 2);

    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), build).toUtf8());
    EXPECT_EQ(Check(), UpdateOutcome::HandedOver);
    EXPECT_EQ(ReadBytes(updateFile()), build);
}

TEST_F(UpdateCheckTest, UntilItHasVerifiedTheDownloadHasNoName)
{
    // Nothing can run or mistake a part of the download, and a program
    // killed meanwhile leaves none of it behind.
    const QByteArray build = Signed(ProgramBytes(600000));
    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), build, QStringLiteral("slow")).toUtf8());
    ASSERT_TRUE(checker_->CheckForUpdate());
    ASSERT_TRUE(WaitFor([&] { return seen_.works.size() > 2 || seen_.outcome; }, 60s));
    ASSERT_FALSE(seen_.outcome.has_value()) << "the download ended too early to look at";
    ExpectOnlyTheProgram();
    ASSERT_TRUE(WaitFor([&] { return seen_.outcome.has_value(); }, 60s));
    EXPECT_EQ(*seen_.outcome, UpdateOutcome::HandedOver);
    EXPECT_EQ(ReadBytes(updateFile()), build);
}

TEST_F(UpdateCheckTest, AStalledDownloadGivesUpAndLeavesNoFile)
{
    const QByteArray build = Signed(ProgramBytes(400000));
    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), build, QStringLiteral("stall")).toUtf8());
    EXPECT_EQ(Check(), UpdateOutcome::DownloadFailed);
    ExpectOnlyTheProgram();
    ExpectNothingStarted();
}

TEST_F(UpdateCheckTest, ADownloadOverTheLimitOrWithAnErrorStatusFails)
{
    const QByteArray build = Signed(ProgramBytes(300000));
    Serve(QStringLiteral("new"), build);
    config_.limits.downloadLimit = 100000;
    Reply("1.2.3.5;" + peer_->url().toUtf8() + "/files/new");
    EXPECT_EQ(Check(), UpdateOutcome::DownloadFailed);
    ExpectOnlyTheProgram();

    config_.limits.downloadLimit = UpdateLimits().downloadLimit;
    for (const char *path : {"/status/500/files/new", "/files/missing", "/redirect/4/files/new"}) {
        Reply("1.2.3.5;" + peer_->url().toUtf8() + path);
        EXPECT_EQ(Check(), UpdateOutcome::DownloadFailed) << path;
        ExpectOnlyTheProgram();
    }
    ExpectNothingStarted();
}

TEST_F(UpdateCheckTest, AFullDiskFailsTheDownload)
{
    // The process may write no file beyond 64 KiB, as on a disk that is full.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const QByteArray build = Signed(ProgramBytes(300000));
    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), build).toUtf8());
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    const UpdateOutcome outcome = Check();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(outcome, UpdateOutcome::DownloadFailed);
    ExpectOnlyTheProgram();
    ExpectNothingStarted();
}

TEST_F(UpdateCheckTest, AnUpdateFileThatCannotBeMadeEndsTheCheckBeforeAnyDownload)
{
    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), Signed(ProgramBytes(50000))).toUtf8());
    // A folder in the update file's place cannot be replaced.
    ASSERT_TRUE(QDir().mkpath(updateFile() + QStringLiteral("/inside")));
    EXPECT_EQ(Check(), UpdateOutcome::CannotCreateFile);
    // A program folder that is gone.
    config_.executable = dir_.filePath(QStringLiteral("gone/shot"));
    EXPECT_EQ(Check(), UpdateOutcome::CannotCreateFile);
    EXPECT_EQ(Downloads(), 0);
    ExpectNothingStarted();
}

TEST_F(UpdateCheckTest, ALinkInTheUpdateFilesPlaceIsReplacedNotFollowed)
{
    const QString victim = dir_.filePath(QStringLiteral("victim"));
    WriteBytes(victim, "precious");
    ASSERT_TRUE(QFile::link(victim, updateFile()));
    const QByteArray build = Signed(ProgramBytes(50000));
    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), build).toUtf8());
    EXPECT_EQ(Check(), UpdateOutcome::HandedOver);
    EXPECT_EQ(ReadBytes(victim), "precious");
    EXPECT_FALSE(QFileInfo(updateFile()).isSymLink());
    EXPECT_EQ(ReadBytes(updateFile()), build);
}

TEST_F(UpdateCheckTest, AStartThatFailsKeepsTheProgramRunning)
{
    shell_.result = false;
    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), Signed(ProgramBytes(50000))).toUtf8());
    EXPECT_EQ(Check(), UpdateOutcome::StartFailed);
    EXPECT_EQ(shell_.calls.size(), 1u);
    EXPECT_FALSE(seen_.endRequested);
    EXPECT_EQ(ReadBytes(executable_), oldProgram_);
    EXPECT_EQ(remembered_, (QStringList{"1.2.3.5", ""})) << "no hand-over happened: forgotten again";
}

// ---------------------------------------------------------------------------
// The build's signed version decides, not the reply: no old build comes
// back and no reply makes the program hand over to itself in a loop.

struct SignedVersionCase {
    const char *label;
    const char *signedVersion;
    const char *offered;
};

void PrintTo(const SignedVersionCase &c, std::ostream *os)
{
    *os << c.label;
}

class SignedVersionTest : public UpdateCheckTest, public ::testing::WithParamInterface<SignedVersionCase> {};

TEST_P(SignedVersionTest, ABuildThatIsNotNewerIsDeletedAndNotStarted)
{
    const SignedVersionCase &c = GetParam();
    const QByteArray build = Signed(ProgramBytes(120000, 1, QString::fromLatin1(c.signedVersion)));
    Reply(QByteArray(c.offered) + ";" + Serve(QStringLiteral("new"), build).toUtf8());
    EXPECT_EQ(Check(), UpdateOutcome::NotNewerSigned) << seen_.detail.toStdString();
    EXPECT_EQ(seen_.detail, QString::fromLatin1(c.signedVersion));
    EXPECT_EQ(Downloads(), 1);
    ExpectOnlyTheProgram();
    ExpectNothingStarted();
    EXPECT_TRUE(remembered_.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, SignedVersionTest,
    ::testing::Values(SignedVersionCase{"an old build offered as newer", "0.9.0.0", "9.9.9.9"},
                      SignedVersionCase{"this very version offered as newer", "1.2.3.4", "9.9.9.9"},
                      SignedVersionCase{"an older fourth number", "1.2.3.3", "1.2.3.5"}));

TEST_F(UpdateCheckTest, AnAutomaticCheckHandsOverToOneVersionOnce)
{
    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), Signed(ProgramBytes(50000))).toUtf8());
    config_.lastHandedOver = QStringLiteral("1.2.3.5");
    EXPECT_EQ(Check(UpdateChecker::CheckKind::AtStart), UpdateOutcome::AlreadyHandedOver);
    EXPECT_EQ(seen_.detail, "1.2.3.5");
    ExpectOnlyTheProgram();
    ExpectNothingStarted();

    // Asked for by the user, it is handed over again.
    EXPECT_EQ(Check(UpdateChecker::CheckKind::OnRequest), UpdateOutcome::HandedOver);
    EXPECT_EQ(remembered_, QStringList{"1.2.3.5"});
}

TEST_F(UpdateCheckTest, ACopyThatAHandOverStartedDoesNotCheckAtItsStart)
{
    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), Signed(ProgramBytes(50000))).toUtf8());
    checker_->setStartedByHandOver(true);
    EXPECT_FALSE(checker_->CheckForUpdate(UpdateChecker::CheckKind::AtStart));
    EXPECT_FALSE(checker_->running());
    EXPECT_TRUE(Requests().isEmpty());
    // The dialog's button still checks.
    EXPECT_EQ(Check(UpdateChecker::CheckKind::OnRequest), UpdateOutcome::HandedOver);
}

// ---------------------------------------------------------------------------
// The check never holds the thread that started it.

TEST_F(UpdateCheckTest, TheCallerKeepsRunningWhileACheckDownloads)
{
    const QByteArray build = Signed(ProgramBytes(600000));
    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), build, QStringLiteral("slow")).toUtf8());
    int turns = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (checker_->running())
            ++turns;
    });
    timer.start(5);
    ASSERT_TRUE(checker_->CheckForUpdate());
    EXPECT_TRUE(checker_->running());
    EXPECT_FALSE(checker_->CheckForUpdate()) << "a second check while one runs";
    ASSERT_TRUE(WaitFor([&] { return seen_.outcome.has_value(); }, 60s));
    EXPECT_EQ(*seen_.outcome, UpdateOutcome::HandedOver);
    EXPECT_FALSE(checker_->running());
    // The download takes over a second; the caller's timer kept firing throughout.
    EXPECT_GT(turns, 20);
    EXPECT_GT(seen_.works.size(), 5) << "progress arrives while the bytes come in";
}

TEST_F(UpdateCheckTest, EndingTheProgramStopsAStalledDownloadAndStartsNothing)
{
    config_.limits.transfer.stallTimeout = 120s;
    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), Signed(ProgramBytes(400000)), QStringLiteral("stall"))
                           .toUtf8());
    ASSERT_TRUE(checker_->CheckForUpdate());
    ASSERT_TRUE(WaitFor([&] { return !seen_.works.isEmpty(); }, 60s)) << "the download did not begin";
    checker_->setEnding();
    ASSERT_TRUE(WaitFor([&] { return seen_.outcome.has_value(); }, 30s));
    EXPECT_EQ(*seen_.outcome, UpdateOutcome::Cancelled);
    EXPECT_FALSE(checker_->CheckForUpdate());
    ExpectOnlyTheProgram();
    ExpectNothingStarted();
}

TEST_F(UpdateCheckTest, DestroyingTheCheckerMidDownloadStopsTheTransfer)
{
    config_.limits.transfer.stallTimeout = 120s;
    Reply("1.2.3.5;" + Serve(QStringLiteral("new"), Signed(ProgramBytes(400000)), QStringLiteral("stall"))
                           .toUtf8());
    ASSERT_TRUE(checker_->CheckForUpdate());
    ASSERT_TRUE(WaitFor([&] { return !seen_.works.isEmpty(); }, 60s));
    checker_.reset(); // joins the worker, which must not wait out the stall limit
    QCoreApplication::processEvents();
    EXPECT_FALSE(seen_.outcome.has_value());
    ExpectOnlyTheProgram();
    EXPECT_TRUE(shell_.calls.empty());
}

} // namespace
} // namespace pictorum
