// The FTP password typed into the settings dialog of the program's services
// (built in the test process on the real desktop), with gnome-keyring on a
// private session bus or with no bus at all: where it is kept, that the
// upload to the FTP peer logs in with it, and that a locked keyring is told
// in one balloon, not one per snapshot. Each test runs in a process of its
// own (GLib keeps the first session bus it finds).
#include "program_fixture.h"

#include "output/history.h"
#include "support/fakes.h"
#include "support/peer_process.h"
#include "support/program_folder.h"
#include "support/server_peer.h"
#include "ui/settings/untSettings.h"

#include <QLineEdit>

namespace pictorum::testing {
namespace {

constexpr int kCtrlAltD = 0xC044;

class KeyringPublishTest : public ProgramFolderFixture {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        ProgramFolderFixture::SetUp();
        shots_ = folder_ + "shots/";
        QDir().mkpath(shots_);
        QDir().mkpath(ftpRoot_ + "/shots");
        ASSERT_GT(ftp_.port(), 0);
        for (const char *name : {"PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL", "PICTORUM_SITE_URL"})
            qputenv(name, QByteArray());
        oldBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        writeIni(QStringLiteral("[Main]\nTempFolder=%1\nClearClipboardOnLoad=0\n[Methods]\nClipBoard=0\n"
                                "[HotKeys]\nDesktop=%2\n[FTPClient]\nHost=127.0.0.1:%3\nLogin=shot\nPath=/shots\n"
                                "FilePattern=shot-%n.jpg\nPassive=1\n")
                     .arg(shots_)
                     .arg(kCtrlAltD)
                     .arg(ftp_.port())
                     .toUtf8());
    }
    void TearDown() override
    {
        settings_.reset();
        ProgramFolderFixture::TearDown();
        for (const char *name : {"PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL", "PICTORUM_SITE_URL"})
            qunsetenv(name);
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus_);
    }

    // The services on the desktop whose session bus is address.
    void start(const QByteArray &address)
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        auto keyboard = std::make_unique<FakeKeyboard>();
        keyboard_ = keyboard.get();
        makeDesktopPlatform().keyboard = std::move(keyboard);
        makeServices();
        QObject::connect(&services_->publisher, &Publisher::balloon,
                         [this](const QString &title, const QString &, BalloonIcon) { balloons_ << title; });
    }
    // Types the password into the dialog's field, as the user does.
    void typePassword(const QString &password)
    {
        settings_ = std::make_unique<TfrmSettings>(*services_, nullptr);
        auto *edit = settings_->findChild<QLineEdit *>("ftppassword");
        ASSERT_NE(edit, nullptr);
        edit->setText(password);
        emit edit->textEdited(password);
        settings_.reset();
    }
    QString storedPassword() const
    {
        for (const QByteArray &line : iniBytes().split('\n'))
            if (line.startsWith("Password="))
                return QString::fromUtf8(line.mid(9)).trimmed();
        return {};
    }
    // A snapshot and the end of its FTP upload.
    std::optional<HistoryTarget> publishOne(QString *shot = nullptr)
    {
        const QStringList before = QDir(shots_).entryList(QDir::Files);
        keyboard_->press(kCtrlAltD);
        services_->loop.tmrScreenTimer();
        keyboard_->held.clear();
        for (const QString &name : QDir(shots_).entryList(QDir::Files))
            if (!before.contains(name) && shot)
                *shot = shots_ + name;
        std::optional<HistoryTarget> found;
        WaitFor([&] {
            const std::vector<HistorySnapshot> all = services_->history.snapshots(1);
            if (all.empty() || !all.front().passDone)
                return false;
            for (const HistoryTarget &t : all.front().targets)
                if (t.target == "ftp" && t.state != PublishState::Running && (t.state == PublishState::Done || t.attempts > 0))
                    found = t;
            return found.has_value();
        }, 30s);
        return found;
    }
    void expectStored(const std::optional<HistoryTarget> &row, const QString &shot)
    {
        ASSERT_TRUE(row);
        ASSERT_EQ(row->state, PublishState::Done) << row->reason.toStdString();
        EXPECT_EQ(ReadBytes(ftpRoot_ + "/shots/" + QUrl(row->remote).fileName()), ReadBytes(shot));
    }

    QTemporaryDir ftpDir_;
    QString ftpRoot_ = ftpDir_.filePath("ftp");
    bool made_ = QDir().mkpath(ftpRoot_ + "/shots");
    test::PeerProcess ftp_{"ftp_peer.py", {"--root", ftpRoot_, "--user", "shot", "--password", "s3cret"}};
    QString shots_;
    QByteArray oldBus_;
    FakeKeyboard *keyboard_ = nullptr;
    std::unique_ptr<TfrmSettings> settings_;
    QStringList balloons_;
};

TEST_F(KeyringPublishTest, ThePasswordTypedInTheDialogMovesToTheKeyringAndALockedOneIsToldOnce)
{
    test::ServerPeer keyring("keyring_peer.py");
    ASSERT_TRUE(keyring.ok());
    start(keyring.value("dbus_session_bus_address").toUtf8());

    // A password sealed before the keyring keeps working.
    SettingsStore(iniPath(), folder_, platform_->secrets.get(), nullptr).WritePassword("s3cret");
    const QString sealed = storedPassword();
    ASSERT_FALSE(sealed.isEmpty());
    EXPECT_FALSE(sealed.startsWith("keyring:"));
    EXPECT_NE(sealed, "s3cret");
    QString shot;
    expectStored(publishOne(&shot), shot);

    // Typed in the dialog, it moves into the keyring; the INI keeps a reference.
    typePassword("s3cret");
    EXPECT_TRUE(storedPassword().startsWith("keyring:")) << storedPassword().toStdString();
    EXPECT_FALSE(iniBytes().contains("s3cret"));
    EXPECT_FALSE(iniBytes().contains(sealed.toUtf8()));
    expectStored(publishOne(&shot), shot);

    // Locked and left so: every snapshot fails, one balloon says why.
    ASSERT_TRUE(keyring.command("lock"));
    const QString errorTitle = TextConstant("TEXT_TI_FTPERROR_TITLE");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::optional<HistoryTarget> row = publishOne();
        ASSERT_TRUE(row);
        EXPECT_NE(row->state, PublishState::Done);
        EXPECT_TRUE(row->reason.contains("locked")) << row->reason.toStdString();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(balloons_.filter(errorTitle).size(), 1) << balloons_.join(" | ").toStdString();

    // Unlocked, the next snapshot logs in again.
    ASSERT_TRUE(keyring.command("unlock"));
    expectStored(publishOne(&shot), shot);
}

TEST_F(KeyringPublishTest, WithoutASessionBusThePasswordIsSealedInTheIniAndTheUploadLogsIn)
{
    QTemporaryDir nowhere;
    start("unix:path=" + QFile::encodeName(nowhere.filePath("no-bus")));
    typePassword("s3cret");
    const QString stored = storedPassword();
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.startsWith("keyring:"));
    EXPECT_FALSE(iniBytes().contains("s3cret"));
    QString shot;
    expectStored(publishOne(&shot), shot);
}

} // namespace
} // namespace pictorum::testing
