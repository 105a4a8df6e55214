// The update dialog: its controls, the "Auto" setting, the check at
// creation, and what the progress line shows during a check.
#include "ui/main/untLoader.h"
#include "core/program_info.h"
#include "platform/shell.h"
#include "support/peer_process.h"
#include "support/program_folder.h"
#include "support/wait.h"
#include "ui/update/untUpdate.h"
#include "update/update_signature.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>

namespace pictorum {
namespace {

using namespace std::chrono_literals;

using testing::WaitFor;

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts nothing: the dialog's hand-over is seen, the test goes on.
class RefusingShell : public IShell {
public:
    bool open(const QString &file, const QStringList &parameters, const QString &) override
    {
        opened << file + QLatin1Char(' ') + parameters.join(QLatin1Char(' '));
        return false;
    }
    QStringList opened;
};

class UpdateWindowTest : public testing::ProgramFolderFixture {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        ProgramFolderFixture::SetUp();
        // The program in a folder of its own, beside what the update server serves.
        const QString root = folder_;
        folder_ = root + QStringLiteral("program/");
        served_ = root + QStringLiteral("served/");
        ASSERT_TRUE(QDir().mkpath(folder_));
        ASSERT_TRUE(QDir().mkpath(served_));
        executable_ = folder_ + QStringLiteral("pictorum");
        WriteAll(executable_, "running program");
        replyFile_ = root + QStringLiteral("reply.txt");
        record_ = root + QStringLiteral("requests.jsonl");
        peer_ = std::make_unique<test::PeerProcess>(
            QStringLiteral("update_peer.py"),
            QStringList{"--reply-file", replyFile_, "--files", served_, "--record", record_});
        ASSERT_GT(peer_->port(), 0);
        qputenv("PICTORUM_UPDATE_URL", peer_->url().toUtf8());
        qputenv("PICTORUM_UPDATE_PUBKEY", keys_.publicKey.toHex());
    }

    void TearDown() override
    {
        window_.reset();
        ProgramFolderFixture::TearDown();
        qunsetenv("PICTORUM_UPDATE_URL");
        qunsetenv("PICTORUM_UPDATE_PUBKEY");
    }

    void WriteIni(const char *autoValue)
    {
        WriteAll(executable_ + QStringLiteral(".ini"), QByteArray("[Updates]\nAuto=") + autoValue + "\n");
    }

    TfrmUpdate &Make(TfrmLoader *loader = nullptr, bool startedByHandOver = false)
    {
        auto shell = std::make_unique<RefusingShell>();
        shell_ = shell.get();
        makeDesktopPlatform().shell = std::move(shell);
        makeServices();
        services_->updates.setStartedByHandOver(startedByHandOver);
        window_ = std::make_unique<TfrmUpdate>(*services_, loader);
        return *window_;
    }

    template <typename T> T *child(const char *name)
    {
        T *found = window_->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    int VersionRequests() const
    {
        return int(ReadAll(record_).count("version.php"));
    }

    // Offers version with a build of size bytes under kind, signed as a
    // build of signedVersion.
    void Offer(const char *version, int size = 0, const char *kind = "files",
               const QString &signedVersion = QStringLiteral("99.0.0.0"))
    {
        if (size > 0) {
            const QString path = served_ + QStringLiteral("new");
            WriteAll(path, QByteArray(size - kVersionMarkBytes, 'p') + VersionMark(signedVersion));
            SignUpdateFile(path, keys_.secretKey);
        }
        WriteAll(replyFile_, QByteArray(version) + ";" + peer_->url().toUtf8() + "/" + kind + "/new");
    }

    bool Idle() { return child<QPushButton>("btnCheck4Update")->isEnabled() && !services_->updates.running(); }

    QString served_, replyFile_, record_;
    UpdateKeyPair keys_ = GenerateUpdateKeyPair();
    std::unique_ptr<test::PeerProcess> peer_;
    RefusingShell *shell_ = nullptr;
    std::unique_ptr<TfrmUpdate> window_;
};

TEST_F(UpdateWindowTest, ControlsTextsAndPlaces)
{
    WriteIni("0");
    TfrmUpdate &w = Make();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Обновления"));
    EXPECT_EQ(w.size(), QSize(298, 254));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(child<QLabel>("VersionLabel")->text(), QStringLiteral("Текущая версия: ") + ProgramVersion());
    EXPECT_EQ(child<QLabel>("NewVersionLabel")->text(), QStringLiteral("Доступная версия: -"));
    EXPECT_EQ(child<QLabel>("HTTPStatusLabel")->text(), QString());
    const struct {
        const char *name;
        QRect geometry;
    } places[] = {{"btnCheck4Update", {16, 88, 257, 25}},
                  {"chkUpdateAuto", {16, 120, 257, 25}},
                  {"SkinGauge", {16, 192, 257, 20}},
                  {"SkinAnimateGauge", {16, 216, 257, 20}}};
    for (const auto &place : places)
        EXPECT_EQ(child<QWidget>(place.name)->geometry(), place.geometry) << place.name;
    EXPECT_EQ(child<QLabel>("VersionLabel")->pos(), QPoint(16, 16));
    EXPECT_EQ(child<QLabel>("NewVersionLabel")->pos(), QPoint(16, 40));
    EXPECT_EQ(child<QLabel>("HTTPStatusLabel")->pos(), QPoint(16, 168));
    EXPECT_EQ(child<QPushButton>("btnCheck4Update")->text(), QStringLiteral("проверить обновление"));
    EXPECT_EQ(child<QCheckBox>("chkUpdateAuto")->text(), QStringLiteral("обновлять автоматически"));
    EXPECT_EQ(child<QProgressBar>("SkinGauge")->maximum(), 100);
}

TEST_F(UpdateWindowTest, WithAutoOffNothingIsAskedAtCreationButTheButtonChecks)
{
    WriteIni("0");
    Offer("1.0.0.0");
    Make();
    EXPECT_FALSE(services_->updates.running());
    EXPECT_FALSE(child<QCheckBox>("chkUpdateAuto")->isChecked());
    EXPECT_EQ(VersionRequests(), 0);

    child<QPushButton>("btnCheck4Update")->click();
    EXPECT_FALSE(child<QPushButton>("btnCheck4Update")->isEnabled());
    EXPECT_EQ(child<QProgressBar>("SkinAnimateGauge")->maximum(), 0) << "the animation runs";
    ASSERT_TRUE(WaitFor([&] { return Idle(); }, 60s));
    EXPECT_EQ(VersionRequests(), 1);
    EXPECT_EQ(child<QLabel>("NewVersionLabel")->text(), QStringLiteral("Доступная версия: 1.0.0.0"));
    EXPECT_EQ(child<QLabel>("HTTPStatusLabel")->text(), QStringLiteral("Загрузка завершена"));
    EXPECT_NE(child<QProgressBar>("SkinAnimateGauge")->maximum(), 0) << "the animation stopped";
    EXPECT_TRUE(shell_->opened.isEmpty());
}

TEST_F(UpdateWindowTest, AnInstalledCopyLeavesUpdatesToThePackageManager)
{
    // An executable in the configured prefix's bin/ (staged below the test
    // folder) is an installed copy.
    executable_ = folder_ + QStringLiteral("stage" PICTORUM_INSTALL_PREFIX_FOR_TESTS "/bin/pictorum");
    qputenv("XDG_CONFIG_HOME", (folder_ + QStringLiteral("config")).toUtf8());
    Offer("9.0.0.0");
    Make();
    EXPECT_TRUE(services_->layout.installed);
    EXPECT_FALSE(services_->updates.running());
    EXPECT_FALSE(child<QPushButton>("btnCheck4Update")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>("chkUpdateAuto")->isEnabled());
    EXPECT_TRUE(child<QLabel>("PackageManagedLabel")->isVisibleTo(window_.get()));
    window_->CheckForUpdate();
    EXPECT_FALSE(services_->updates.running());
    EXPECT_EQ(VersionRequests(), 0);
    qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(UpdateWindowTest, WithAutoOnTheCheckRunsAtCreationAndTheSettingIsWrittenBack)
{
    WriteAll(executable_ + QStringLiteral(".ini"), "[Main]\nClearClipboardOnLoad=0\n");
    Offer("1.0.0.0");
    TfrmLoader loader(QStringLiteral("Pictorum"));
    Make(&loader);
    EXPECT_EQ(loader.progressText(), QStringLiteral("загрузка обновлений..."));
    EXPECT_TRUE(services_->updates.running());
    EXPECT_TRUE(child<QCheckBox>("chkUpdateAuto")->isChecked());
    EXPECT_TRUE(ReadAll(executable_ + QStringLiteral(".ini")).contains("Auto=1"));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }, 60s));
    EXPECT_EQ(VersionRequests(), 1);

    // Unticking writes the setting at once.
    child<QCheckBox>("chkUpdateAuto")->click();
    EXPECT_FALSE(SettingsStore(executable_ + ".ini", folder_, nullptr).read(keys::UpdatesAuto));
}

TEST_F(UpdateWindowTest, ACopyThatAHandOverStartedDoesNotCheckAtCreation)
{
    WriteIni("1");
    Offer("9.0.0.0", 50000);
    Make(nullptr, true);
    EXPECT_FALSE(services_->updates.running());
    EXPECT_TRUE(child<QCheckBox>("chkUpdateAuto")->isChecked());
    child<QPushButton>("btnCheck4Update")->click();
    EXPECT_TRUE(services_->updates.running()) << "the button still checks";
    ASSERT_TRUE(WaitFor([&] { return Idle(); }, 60s));
    EXPECT_EQ(VersionRequests(), 1);
}

TEST_F(UpdateWindowTest, ABuildThatIsNotNewerThanItsOfferSaysSoAndIsNotStarted)
{
    WriteIni("0");
    Make();
    QLabel *refused = child<QLabel>("RefusedLabel");
    // This very version under a higher number, then an old build.
    for (const QString &signedVersion : {ProgramVersion(), QStringLiteral("0.9.0.0")}) {
        Offer("9.9.9.9", 50000, "files", signedVersion);
        child<QPushButton>("btnCheck4Update")->click();
        ASSERT_TRUE(WaitFor([&] { return Idle(); }, 60s));
        EXPECT_EQ(refused->text(),
                  QStringLiteral("Загруженная сборка %1 не новее текущей и удалена").arg(signedVersion));
        EXPECT_TRUE(refused->isVisibleTo(window_.get()));
        EXPECT_TRUE(shell_->opened.isEmpty());
        EXPECT_FALSE(QFile::exists(executable_ + QStringLiteral(".upd.exe")));
    }
    // How the line looks, for whoever asks for the picture.
    if (const QString folder = qEnvironmentVariable("PICTORUM_SCREENSHOTS_DIR"); !folder.isEmpty()) {
        window_->show();
        ASSERT_TRUE(WaitFor([&] { return window_->isVisible(); }, 10s));
        window_->grab().save(folder + QStringLiteral("/update-refused.png"));
    }
    // The next check starts with a clear line.
    Offer("1.0.0.0");
    child<QPushButton>("btnCheck4Update")->click();
    EXPECT_TRUE(refused->text().isEmpty());
    ASSERT_TRUE(WaitFor([&] { return Idle(); }, 60s));
}

TEST_F(UpdateWindowTest, AMalformedReplyLeavesTheOfferedVersionAsItWas)
{
    WriteIni("0");
    Make();
    Offer("1.0.0.0");
    child<QPushButton>("btnCheck4Update")->click();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }, 60s));
    WriteAll(replyFile_, "7.0;a;b");
    child<QPushButton>("btnCheck4Update")->click();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }, 60s));
    EXPECT_EQ(VersionRequests(), 2);
    EXPECT_EQ(child<QLabel>("NewVersionLabel")->text(), QStringLiteral("Доступная версия: 1.0.0.0"));
}

TEST_F(UpdateWindowTest, ALanguageChangeKeepsTheVersionsOnTheirLines)
{
    WriteIni("0");
    ASSERT_TRUE(QFile::copy(QStringLiteral(PICTORUM_SOURCE_DIR "/src/resources/lng/English.lng"),
                            folder_ + QStringLiteral("English.lng")));
    Make();
    services_->languages.scan(folder_);
    Offer("1.0.0.7");
    child<QPushButton>("btnCheck4Update")->click();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }, 60s));

    const auto choose = [&](int languageId) {
        Languages &languages = services_->languages;
        for (int i = 0; i < languages.count(); ++i)
            if (languages.languageId(i) == languageId)
                ASSERT_TRUE(languages.choose(i));
    };
    choose(1033);
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Updates"));
    EXPECT_EQ(child<QLabel>("VersionLabel")->text(), QStringLiteral("Current version: ") + ProgramVersion());
    EXPECT_EQ(child<QLabel>("NewVersionLabel")->text(), QStringLiteral("Available version: 1.0.0.7"));
    choose(1049);
    EXPECT_EQ(child<QLabel>("VersionLabel")->text(), QStringLiteral("Текущая версия: ") + ProgramVersion());
    EXPECT_EQ(child<QLabel>("NewVersionLabel")->text(), QStringLiteral("Доступная версия: 1.0.0.7"));
}

TEST_F(UpdateWindowTest, TheProgressLineCountsTheDownloadedBytes)
{
    WriteIni("0");
    Make();
    const int size = 400000;
    Offer("99.0", size, "slow");
    const qint64 total = size + kUpdateTrailerBytes;
    QStringList lines;
    QList<int> values;
    QLabel *status = child<QLabel>("HTTPStatusLabel");
    QProgressBar *gauge = child<QProgressBar>("SkinGauge");
    // Connected after the window's own handlers: sees what they showed.
    QObject::connect(&services_->updates, &UpdateChecker::receiveWork, [&] {
        lines << status->text();
        values << gauge->value();
    });
    child<QPushButton>("btnCheck4Update")->click();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }, 60s));

    EXPECT_EQ(child<QLabel>("NewVersionLabel")->text(), QStringLiteral("Доступная версия: 99.0"));
    ASSERT_GT(lines.size(), 3);
    const QString last = QStringLiteral("Загружено %1 байт из %1 байт").arg(total);
    EXPECT_EQ(lines.last(), last);
    EXPECT_TRUE(lines.at(lines.size() / 2).startsWith(QStringLiteral("Загружено ")));
    EXPECT_TRUE(lines.at(lines.size() / 2).endsWith(QStringLiteral(" байт из %1 байт").arg(total)));
    EXPECT_EQ(values.last(), total);
    EXPECT_EQ(gauge->value(), 0);
    EXPECT_EQ(status->text(), QStringLiteral("Загрузка завершена"));
    // Verified and handed to the shell, which refused: the program stays.
    ASSERT_EQ(shell_->opened.size(), 1);
    EXPECT_EQ(shell_->opened.at(0), executable_ + QStringLiteral(".upd.exe /updatestart pictorum"));
}

} // namespace
} // namespace pictorum
