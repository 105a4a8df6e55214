#include "webserver/server_fixture.h"

#include "core/texts.h"
#include "platform/autostart.h"
#include "platform/secret.h"
#include "platform/shell.h"
#include "support/program_folder.h"
#include "ui/settings/untWebServerPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>

namespace pictorum::testing {
namespace {

class RecordingShell : public IShell {
public:
    bool open(const QString &file, const QStringList &, const QString &) override
    {
        opened << file;
        return true;
    }
    QStringList opened;
};

class NoAutostart : public IAutostart {
public:
    void enable(const QString &) override {}
    void disable() override {}
    bool exists() const override { return false; }
};

// Reversible, so a test sees that the stored form is not the password.
class FlippingProtector : public ISecretProtector {
public:
    std::optional<QByteArray> protect(const QByteArray &plain) override { return "P" + flip(plain); }
    std::optional<QByteArray> unprotect(const QByteArray &data) override
    {
        if (!data.startsWith('P'))
            return std::nullopt;
        return flip(data.mid(1));
    }
    static QByteArray flip(QByteArray data)
    {
        for (char &c : data)
            c = char(c ^ 0x5A);
        return data;
    }
};

int FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

class WebServerPageTest : public ProgramFolderFixture {
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs the test desktop";
        ProgramFolderFixture::SetUp();
        platform_ = std::make_unique<Platform>();
        platform_->screen = std::make_unique<ConcurrentScreen>();
        platform_->keyboard = std::make_unique<FakeKeyboard>();
        platform_->clipboard = std::make_unique<FakeClipboard>(log_);
        auto shell = std::make_unique<RecordingShell>();
        shell_ = shell.get();
        platform_->shell = std::move(shell);
        platform_->autostart = std::make_unique<NoAutostart>();
        platform_->secrets = std::make_unique<FlippingProtector>();
    }
    void make()
    {
        makeServices();
        page_ = std::make_unique<TWebServerPage>(*services_);
    }
    void TearDown() override
    {
        page_.reset();
        ProgramFolderFixture::TearDown();
    }
    // The services' own store, which the page writes.
    SettingsStore &store() { return services_->settings; }
    bool answers(int port) { return Get(port, "/device").has_value(); }

    Log log_;
    RecordingShell *shell_ = nullptr;
    std::unique_ptr<TWebServerPage> page_;
};

TEST_F(WebServerPageTest, FreshSettingsLoadAStoppedServerOnPort8080WithItsLinks)
{
    make();
    page_->load();
    EXPECT_FALSE(page_->WebServerEnabled->isChecked());
    EXPECT_FALSE(services_->webServer.active());
    EXPECT_EQ(page_->WebServerPort->value(), 8080);
    EXPECT_TRUE(page_->WebServerDevice->isChecked());
    EXPECT_FALSE(page_->WebServerDesktop->isChecked());
    EXPECT_TRUE(page_->WebServerPassword->text().isEmpty());
    EXPECT_EQ(page_->WebServerPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page_->WebServerPathDesktop->text(),
              QStringLiteral("<a href=\"http://localhost:8080/desktop\">http://localhost:8080/desktop</a>"));
    EXPECT_TRUE(page_->WebServerPathAnyWindow->text().contains(QStringLiteral("http://localhost:8080/anywindow")));
    emit page_->WebServerPathDevice->linkActivated(QStringLiteral("http://localhost:8080/device"));
    EXPECT_EQ(shell_->opened, QStringList{QStringLiteral("http://localhost:8080/device")});
}

TEST_F(WebServerPageTest, EnabledStartsOnTheStoredPortAndThePortFieldRestartsIt)
{
    const int first = FreePort(), second = FreePort();
    writeIni(QStringLiteral("[WebServer]\nEnabled=1\nPort=%1\n").arg(first).toUtf8());
    make();
    page_->load();
    ASSERT_TRUE(services_->webServer.active());
    EXPECT_TRUE(page_->WebServerEnabled->isChecked());
    EXPECT_EQ(services_->webServer.boundPort(), first);
    EXPECT_TRUE(answers(first));

    // The links follow the field at once; the server once the field is left.
    page_->WebServerPort->setValue(second);
    EXPECT_TRUE(page_->WebServerPathDevice->text().contains(QStringLiteral(":%1/device").arg(second)));
    EXPECT_EQ(services_->webServer.boundPort(), first);
    emit page_->WebServerPort->editingFinished();
    EXPECT_EQ(store().read(keys::WebServerPort), second);
    EXPECT_EQ(services_->webServer.boundPort(), second);
    EXPECT_TRUE(answers(second));
    EXPECT_FALSE(answers(first));
    EXPECT_TRUE(page_->WebServerPathDevice->text().contains(QStringLiteral(":%1/device").arg(second)));

    page_->WebServerEnabled->click();
    EXPECT_FALSE(services_->webServer.active());
    EXPECT_FALSE(store().read(keys::WebServerEnabled));
    EXPECT_FALSE(answers(second));
}

TEST_F(WebServerPageTest, APortTakenClearsTheBoxStoresFalseAndSaysWhyBesideIt)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    writeIni(QStringLiteral("[WebServer]\nPort=%1\n").arg(other.serverPort()).toUtf8());
    make();
    page_->load();
    EXPECT_TRUE(page_->WebServerStatus->isHidden());
    page_->WebServerEnabled->click();
    EXPECT_FALSE(page_->WebServerEnabled->isChecked());
    EXPECT_FALSE(store().read(keys::WebServerEnabled));
    EXPECT_FALSE(services_->webServer.active());
    EXPECT_TRUE(services_->tray.lastBalloon().text.isEmpty());
    const QString why = TextConstant("TEXT_WEBSERVER_STARTFAILED")
                            .arg(other.serverPort())
                            .arg(QString::fromStdString(std::make_error_code(std::errc::address_in_use).message()));
    EXPECT_FALSE(page_->WebServerStatus->isHidden());
    EXPECT_EQ(page_->WebServerStatus->text(), why);

    writeIni(QStringLiteral("[WebServer]\nEnabled=1\nPort=%1\n").arg(other.serverPort()).toUtf8());
    page_->load();
    EXPECT_FALSE(page_->WebServerEnabled->isChecked());
    EXPECT_FALSE(store().read(keys::WebServerEnabled));
    EXPECT_EQ(page_->WebServerStatus->text(), why);

    // Started elsewhere, the reason goes.
    page_->WebServerPort->setValue(FreePort());
    emit page_->WebServerPort->editingFinished();
    page_->WebServerEnabled->click();
    EXPECT_TRUE(services_->webServer.active());
    EXPECT_NE(page_->WebServerStatus->text(), why);
}

// Typing a port passes through others on the way (8095 through 8, 80, 809),
// one of which may not be had: nothing is applied until the field settles,
// so the server neither stops nor unticks itself on the way.
TEST_F(WebServerPageTest, TypingAPortAppliesItOnlyOnceTheFieldSettles)
{
    QTcpServer taken;
    int prefix = 0;
    for (int port = 2003; port < 6500 && !prefix; port += 37)
        if (taken.listen(QHostAddress::Any, quint16(port)))
            prefix = port;
    ASSERT_NE(prefix, 0);
    const int wanted = prefix * 10 + 7;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::Any, quint16(wanted))) << wanted;
    }
    const int first = FreePort();
    writeIni(QStringLiteral("[WebServer]\nEnabled=1\nPort=%1\n").arg(first).toUtf8());
    make();
    page_->show();
    page_->load();
    ASSERT_EQ(services_->webServer.boundPort(), first);

    page_->WebServerPort->setFocus();
    page_->WebServerPort->selectAll();
    QTest::keyClicks(page_->WebServerPort, QString::number(wanted));
    EXPECT_EQ(page_->WebServerPort->value(), wanted);
    EXPECT_EQ(services_->webServer.boundPort(), first) << "restarted while typing";
    EXPECT_TRUE(page_->WebServerEnabled->isChecked());
    ASSERT_TRUE(WaitFor([&] { return services_->webServer.boundPort() == wanted; }, 10s));
    EXPECT_TRUE(page_->WebServerEnabled->isChecked());
    EXPECT_TRUE(store().read(keys::WebServerEnabled));
    EXPECT_EQ(store().read(keys::WebServerPort), wanted);

    // Enter applies at once.
    const int other = FreePort();
    page_->WebServerPort->selectAll();
    QTest::keyClicks(page_->WebServerPort, QString::number(other));
    QTest::keyClick(page_->WebServerPort, Qt::Key_Return);
    EXPECT_EQ(services_->webServer.boundPort(), other);
    // A port that cannot be had, once settled, unticks the box and says why.
    page_->WebServerPort->selectAll();
    QTest::keyClicks(page_->WebServerPort, QString::number(prefix));
    QTest::keyClick(page_->WebServerPort, Qt::Key_Return);
    EXPECT_FALSE(services_->webServer.active());
    EXPECT_FALSE(page_->WebServerEnabled->isChecked());
    EXPECT_FALSE(store().read(keys::WebServerEnabled));
    EXPECT_TRUE(page_->WebServerStatus->text().contains(QString::number(prefix)));
}

TEST_F(WebServerPageTest, AServerWithoutAPasswordSaysSoWhileItRuns)
{
    writeIni(QStringLiteral("[WebServer]\nPort=%1\n").arg(FreePort()).toUtf8());
    make();
    page_->load();
    EXPECT_TRUE(page_->WebServerStatus->isHidden());
    page_->WebServerEnabled->click();
    ASSERT_TRUE(services_->webServer.active());
    EXPECT_FALSE(page_->WebServerStatus->isHidden());
    EXPECT_EQ(page_->WebServerStatus->text(), TextConstant("TEXT_WEBSERVER_NOPASSWORD"));
    page_->WebServerPassword->insert(QStringLiteral("pw"));
    emit page_->WebServerPassword->textEdited(page_->WebServerPassword->text());
    EXPECT_TRUE(page_->WebServerStatus->isHidden());
    page_->WebServerPassword->clear();
    emit page_->WebServerPassword->textEdited(QString());
    EXPECT_FALSE(page_->WebServerStatus->isHidden());
    page_->WebServerEnabled->click();
    EXPECT_TRUE(page_->WebServerStatus->isHidden());
}

// Whether something at address (a loopback one) accepts on port.
bool accepts(const char *address, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, address, &to.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    ::close(fd);
    return ok;
}

// Every address by default, as ever; "only this computer" binds 127.0.0.1
// alone, and a running server moves at once.
TEST_F(WebServerPageTest, OnlyThisComputerListensOn127001Alone)
{
    const int port = FreePort();
    writeIni(QStringLiteral("[WebServer]\nEnabled=1\nPort=%1\n").arg(port).toUtf8());
    make();
    page_->load();
    EXPECT_FALSE(page_->WebServerLocalOnly->isChecked());
    ASSERT_TRUE(services_->webServer.active());
    EXPECT_TRUE(accepts("127.0.0.1", port));
    EXPECT_TRUE(accepts("127.0.0.2", port));
    page_->WebServerLocalOnly->click();
    EXPECT_TRUE(store().read(keys::WebServerLocalOnly));
    ASSERT_TRUE(services_->webServer.active());
    EXPECT_TRUE(accepts("127.0.0.1", port));
    EXPECT_FALSE(accepts("127.0.0.2", port));
    // Loaded from the settings as well.
    page_.reset();
    services_->webServer.stop();
    page_ = std::make_unique<TWebServerPage>(*services_);
    page_->load();
    EXPECT_TRUE(page_->WebServerLocalOnly->isChecked());
    EXPECT_TRUE(accepts("127.0.0.1", port));
    EXPECT_FALSE(accepts("127.0.0.2", port));
}

TEST_F(WebServerPageTest, AStoredPortOutOfRangeIsBroughtIntoRangeAndStoredBack)
{
    const std::pair<int, int> cases[] = {{0, 1}, {70000, 65535}, {-5, 1}};
    make();
    for (const auto &[stored, shown] : cases) {
        writeIni(QStringLiteral("[WebServer]\nPort=%1\n").arg(stored).toUtf8());
        page_->load();
        EXPECT_EQ(page_->WebServerPort->value(), shown) << stored;
        EXPECT_EQ(store().read(keys::WebServerPort), shown) << stored;
        EXPECT_EQ(services_->webServer.port(), shown) << stored;
    }
}

TEST_F(WebServerPageTest, PathBoxesAndThePasswordWriteTheirKeys)
{
    make();
    page_->load();
    page_->WebServerDesktop->click();
    page_->WebServerDevice->click();
    page_->WebServerActiveWindow->click();
    page_->WebServerAnyWindow->click();
    EXPECT_TRUE(store().read(keys::WebServerPathDesktop));
    EXPECT_FALSE(store().read(keys::WebServerPathDevice));
    EXPECT_TRUE(store().read(keys::WebServerPathActiveWindow));
    EXPECT_TRUE(store().read(keys::WebServerPathAnyWindow));

    page_->WebServerPassword->setFocus();
    page_->WebServerPassword->insert(QStringLiteral("pw"));
    emit page_->WebServerPassword->textEdited(page_->WebServerPassword->text());
    EXPECT_EQ(store().ReadPassword(keys::WebServerPassword), QStringLiteral("pw"));
    EXPECT_NE(store().ReadString("WebServer", "Password", {}), QStringLiteral("pw"));
    EXPECT_EQ(store().ReadPassword(), QString());  // the FTP password is another key
}

} // namespace
} // namespace pictorum::testing
