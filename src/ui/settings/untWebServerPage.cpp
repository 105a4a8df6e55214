#include "ui/settings/untWebServerPage.h"

#include "app/services.h"
#include "core/texts.h"
#include "ui/settings/untSettingsControls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <system_error>

namespace pictorum {
namespace {

QCheckBox *checkBox(const char *name, const QString &text, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QLabel *linkLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

} // namespace

TWebServerPage::~TWebServerPage()
{
    // Taking the page down moves the focus, and the port field would report
    // its editing finished to a page that is no longer there.
    disconnect(WebServerPort, nullptr, this, nullptr);
}

TWebServerPage::TWebServerPage(Services &services, QWidget *parent)
    : QWidget(parent), services_(services)
{
    setObjectName(QStringLiteral("WebServerPage"));

    auto *serverGroup = new QGroupBox(QStringLiteral("Вэб-сервер изображений"), this);
    serverGroup->setObjectName(QStringLiteral("WebServerGroup"));
    WebServerEnabled = checkBox("WebServerEnabled", QStringLiteral("включить вэб-сервер"), serverGroup);
    auto *portLabel = new QLabel(QStringLiteral("Порт:"), serverGroup);
    portLabel->setObjectName(QStringLiteral("WebServerPortLabel"));
    WebServerPort = new QSpinBox(serverGroup);
    WebServerPort->setObjectName(QStringLiteral("WebServerPort"));
    WebServerPort->setRange(keys::WebServerPort.min, keys::WebServerPort.max);
    WebServerPort->setValue(keys::WebServerPort.def);
    auto *passwordLabel = new QLabel(QStringLiteral("Пароль:"), serverGroup);
    passwordLabel->setObjectName(QStringLiteral("WebServerPasswordLabel"));
    WebServerPassword = new QLineEdit(serverGroup);
    WebServerPassword->setObjectName(QStringLiteral("WebServerPassword"));
    WebServerPassword->setEchoMode(QLineEdit::Password);
    portLabel->setBuddy(WebServerPort);
    passwordLabel->setBuddy(WebServerPassword);
    WebServerLocalOnly = checkBox("WebServerLocalOnly", QStringLiteral("только этот компьютер"), serverGroup);
    WebServerStatus = new QLabel(serverGroup);
    WebServerStatus->setObjectName(QStringLiteral("WebServerStatus"));
    WebServerStatus->setWordWrap(true);
    WebServerStatus->setVisible(false);
    auto *serverLayout = new QGridLayout(serverGroup);
    serverLayout->addWidget(WebServerEnabled, 0, 0, 1, 2);
    serverLayout->addWidget(portLabel, 1, 0);
    serverLayout->addWidget(WebServerPort, 1, 1);
    serverLayout->addWidget(passwordLabel, 2, 0);
    serverLayout->addWidget(WebServerPassword, 2, 1);
    serverLayout->addWidget(WebServerLocalOnly, 3, 0, 1, 2);
    serverLayout->addWidget(WebServerStatus, 4, 0, 1, 2);

    auto *pathsGroup = new QGroupBox(QStringLiteral("Пути"), this);
    pathsGroup->setObjectName(QStringLiteral("WebServerPathsGroup"));
    WebServerDesktop = checkBox("WebServerDesktop", QStringLiteral("снимок с экрана"), pathsGroup);
    WebServerDevice = checkBox("WebServerDevice", QStringLiteral("видеоустройство"), pathsGroup);
    WebServerActiveWindow = checkBox("WebServerActiveWindow", QStringLiteral("активное окно"), pathsGroup);
    WebServerAnyWindow = checkBox("WebServerAnyWindow", QStringLiteral("выбранные окна"), pathsGroup);
    WebServerPathDesktop = linkLabel("WebServerPathDesktop", pathsGroup);
    WebServerPathDevice = linkLabel("WebServerPathDevice", pathsGroup);
    WebServerPathActiveWindow = linkLabel("WebServerPathActiveWindow", pathsGroup);
    WebServerPathAnyWindow = linkLabel("WebServerPathAnyWindow", pathsGroup);
    auto *pathsLayout = new QGridLayout(pathsGroup);
    const std::pair<QCheckBox *, QLabel *> rows[] = {{WebServerDesktop, WebServerPathDesktop},
                                                     {WebServerDevice, WebServerPathDevice},
                                                     {WebServerActiveWindow, WebServerPathActiveWindow},
                                                     {WebServerAnyWindow, WebServerPathAnyWindow}};
    int row = 0;
    for (const auto &[box, link] : rows) {
        pathsLayout->addWidget(box, row, 0);
        pathsLayout->addWidget(link, row, 1);
        connect(link, &QLabel::linkActivated, this, [this](const QString &address) {
            services_.OpenWithShell(address);
        });
        ++row;
    }

    auto *groups = new QVBoxLayout;
    groups->addWidget(serverGroup);
    groups->addWidget(pathsGroup);
    groups->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(groups, 1);
    layout->addWidget(namedPicture(":/images/settings_webserver_large.png", "WebServerImage", 128, this), 0,
                      Qt::AlignTop);

    // toggled covers the mouse, the space key and a change from code alike.
    connect(WebServerEnabled, &QCheckBox::toggled, this, &TWebServerPage::WebServerEnabledClick);
    // Typing passes through other ports (8095 through 8): only the port the
    // user settles on is applied.
    portSettle_.setSingleShot(true);
    portSettle_.setInterval(kPortSettleMilliseconds);
    connect(WebServerPort, &QSpinBox::textChanged, this, [this] {
        rebuildLinks();
        portSettle_.start();
    });
    connect(WebServerPort, &QSpinBox::editingFinished, this, [this] { WebServerPortChange(WebServerPort->text()); });
    connect(&portSettle_, &QTimer::timeout, this, [this] { WebServerPortChange(WebServerPort->text()); });
    connect(WebServerLocalOnly, &QCheckBox::toggled, this, &TWebServerPage::WebServerLocalOnlyClick);
    connect(WebServerDesktop, &QCheckBox::toggled, this, &TWebServerPage::WebServerDesktopClick);
    connect(WebServerDevice, &QCheckBox::toggled, this, &TWebServerPage::WebServerDeviceClick);
    connect(WebServerActiveWindow, &QCheckBox::toggled, this, &TWebServerPage::WebServerActiveWindowClick);
    connect(WebServerAnyWindow, &QCheckBox::toggled, this, &TWebServerPage::WebServerAnyWindowClick);
    connect(WebServerPassword, &QLineEdit::textEdited, this, &TWebServerPage::WebServerPasswordChange);
    rebuildLinks();
}

void TWebServerPage::load()
{
    SettingsStore &store = services_.settings;
    ImageWebServer &server = services_.webServer;

    const int stored = store.read(keys::WebServerPort);
    {
        // Applied below, at once: no port waits to settle.
        const QSignalBlocker portBlocker(WebServerPort);
        WebServerPort->setValue(keys::WebServerPort.clamp(stored));
    }
    portSettle_.stop();
    if (stored != WebServerPort->value())
        store.tryWrite(keys::WebServerPort, WebServerPort->value());
    {
        const QSignalBlocker localBlocker(WebServerLocalOnly);
        WebServerLocalOnly->setChecked(store.read(keys::WebServerLocalOnly));
    }
    WebServerEnabled->setChecked(store.read(keys::WebServerEnabled));
    rebuildLinks();
    server.setPort(store.read(keys::WebServerPort));
    applyServerState();
    WebServerDesktop->setChecked(store.read(keys::WebServerPathDesktop));
    WebServerDevice->setChecked(store.read(keys::WebServerPathDevice));
    WebServerActiveWindow->setChecked(store.read(keys::WebServerPathActiveWindow));
    WebServerAnyWindow->setChecked(store.read(keys::WebServerPathAnyWindow));
    const QSignalBlocker blocker(WebServerPassword);
    WebServerPassword->setText(store.ReadPassword(keys::WebServerPassword));
}

void TWebServerPage::settleOnServerState()
{
    const bool running = services_.webServer.active();
    services_.settings.tryWrite(keys::WebServerEnabled, running);
    // Runs the click handler once more, which finds nothing to change and
    // leaves the reason standing.
    settling_ = true;
    WebServerEnabled->setChecked(running);
    settling_ = false;
}

void TWebServerPage::applyServerState()
{
    SettingsStore &store = services_.settings;
    ImageWebServer &server = services_.webServer;
    const bool wanted = store.read(keys::WebServerEnabled);
    server.setPort(WebServerPort->value());
    server.setLocalOnly(store.read(keys::WebServerLocalOnly));
    try {
        // Another port or binding: the running server starts again there,
        // cutting the connections in progress.
        if (wanted && server.active() && !server.runningAsSet())
            server.stop();
        server.setActive(wanted);
        if (server.active())
            startError_.clear();
    } catch (const std::system_error &e) {
        startError_ = TextConstant("TEXT_WEBSERVER_STARTFAILED")
                          .arg(WebServerPort->value())
                          .arg(QString::fromLocal8Bit(e.code().message().c_str()));
        settleOnServerState();
    } catch (const std::exception &e) {
        startError_ = TextConstant("TEXT_WEBSERVER_STARTFAILED")
                          .arg(WebServerPort->value())
                          .arg(QString::fromLocal8Bit(e.what()));
        settleOnServerState();
    }
    if (WebServerEnabled->isChecked() != server.active())
        settleOnServerState();
    showStatus();
}

void TWebServerPage::showStatus()
{
    QString text = startError_;
    if (text.isEmpty() && services_.webServer.active() && !services_.webServer.router().PasswordSet())
        text = TextConstant("TEXT_WEBSERVER_NOPASSWORD");
    WebServerStatus->setText(text);
    WebServerStatus->setVisible(!text.isEmpty());
}

void TWebServerPage::WebServerEnabledClick()
{
    services_.settings.tryWrite(keys::WebServerEnabled, WebServerEnabled->isChecked());
    // A new click is a new attempt; the failure being settled keeps its reason.
    if (!settling_)
        startError_.clear();
    applyServerState();
}

void TWebServerPage::WebServerPortChange(const QString &text)
{
    portSettle_.stop();
    if (text.trimmed().isEmpty())
        return;
    bool whole = false;
    text.trimmed().toInt(&whole);
    if (whole)
        services_.settings.tryWrite(keys::WebServerPort, WebServerPort->value());
    rebuildLinks();
    applyServerState();
}

void TWebServerPage::WebServerLocalOnlyClick()
{
    services_.settings.tryWrite(keys::WebServerLocalOnly, WebServerLocalOnly->isChecked());
    applyServerState();
}

void TWebServerPage::WebServerDesktopClick()
{
    services_.settings.tryWrite(keys::WebServerPathDesktop, WebServerDesktop->isChecked());
}

void TWebServerPage::WebServerDeviceClick()
{
    services_.settings.tryWrite(keys::WebServerPathDevice, WebServerDevice->isChecked());
}

void TWebServerPage::WebServerActiveWindowClick()
{
    services_.settings.tryWrite(keys::WebServerPathActiveWindow, WebServerActiveWindow->isChecked());
}

void TWebServerPage::WebServerAnyWindowClick()
{
    services_.settings.tryWrite(keys::WebServerPathAnyWindow, WebServerAnyWindow->isChecked());
}

void TWebServerPage::WebServerPasswordChange()
{
    services_.settings.tryWrite(keys::WebServerPassword, WebServerPassword->text());
    showStatus();
}

void TWebServerPage::rebuildLinks()
{
    const QString base = QStringLiteral("http://localhost:") + QString::number(WebServerPort->value());
    const std::pair<QLabel *, const char *> links[] = {{WebServerPathDesktop, "/desktop"},
                                                       {WebServerPathDevice, "/device"},
                                                       {WebServerPathActiveWindow, "/activewindow"},
                                                       {WebServerPathAnyWindow, "/anywindow"}};
    for (const auto &[label, path] : links) {
        const QString address = base + QLatin1String(path);
        label->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(address));
    }
}

} // namespace pictorum
