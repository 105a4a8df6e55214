#include "ui/settings/untWebServerPage.h"

#include "app/services.h"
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
    auto *serverLayout = new QGridLayout(serverGroup);
    serverLayout->addWidget(WebServerEnabled, 0, 0, 1, 2);
    serverLayout->addWidget(portLabel, 1, 0);
    serverLayout->addWidget(WebServerPort, 1, 1);
    serverLayout->addWidget(passwordLabel, 2, 0);
    serverLayout->addWidget(WebServerPassword, 2, 1);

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
    connect(WebServerPort, &QSpinBox::textChanged, this, &TWebServerPage::WebServerPortChange);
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
    WebServerPort->setValue(keys::WebServerPort.clamp(stored));
    if (stored != WebServerPort->value())
        store.tryWrite(keys::WebServerPort, WebServerPort->value());
    WebServerEnabled->setChecked(store.read(keys::WebServerEnabled));
    rebuildLinks();
    server.setPort(store.read(keys::WebServerPort));
    try {
        server.setActive(store.read(keys::WebServerEnabled));
    } catch (const std::exception &) {
        settleOnServerState();
    }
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
    // Runs the click handler once more, which finds nothing to change.
    WebServerEnabled->setChecked(running);
}

void TWebServerPage::WebServerEnabledClick()
{
    SettingsStore &store = services_.settings;
    store.tryWrite(keys::WebServerEnabled, WebServerEnabled->isChecked());
    try {
        services_.webServer.setActive(store.read(keys::WebServerEnabled));
    } catch (const std::exception &) {
        settleOnServerState();
        return;
    }
    if (WebServerEnabled->isChecked() != services_.webServer.active())
        settleOnServerState();
}

void TWebServerPage::WebServerPortChange(const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    SettingsStore &store = services_.settings;
    bool whole = false;
    text.trimmed().toInt(&whole);
    if (whole)
        store.tryWrite(keys::WebServerPort, WebServerPort->value());
    rebuildLinks();
    ImageWebServer &server = services_.webServer;
    try {
        server.stop();
        server.setPort(WebServerPort->value());
        server.setActive(store.read(keys::WebServerEnabled));
    } catch (const std::exception &) {
        settleOnServerState();
    }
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
