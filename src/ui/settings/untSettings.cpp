#include "ui/settings/untSettings.h"

#include "app/services.h"
#include "core/texts.h"
#include "ui/main/untLoader.h"
#include "ui/settings/untCapturePage.h"
#include "ui/settings/untFtpPage.h"
#include "ui/settings/untMainPage.h"
#include "ui/settings/untS3Page.h"
#include "ui/settings/untUploadersPage.h"
#include "ui/settings/untSettingsControls.h"
#include "ui/settings/untWebServerPage.h"
#include "ui/settings/untWebServicesPage.h"
#include "ui/video/untVideoDevices.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace pictorum {

TfrmSettings::TfrmSettings(Services &services, TfrmLoader *loader, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      services_(services), loader_(loader), binder_(services.settings)
{
    setObjectName(QStringLiteral("TfrmSettings"));
    setWindowTitle(QStringLiteral("Настройки"));
    buildWindow();
    services_.languages.registerWindow(this);
    // Texts the dialog takes from interface texts follow the language.
    connect(&services_.languages, &Languages::changed, this, &TfrmSettings::FormCreate);
    FormCreate();
}

TfrmSettings::~TfrmSettings()
{
    FormDestroy();
}

void TfrmSettings::buildWindow()
{
    setFixedSize(kClientWidth, kClientHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->setSpacing(0);

    PageControl_ = named(new QTabWidget(this), "PageControl");
    PageControl_->setIconSize(QSize(32, 32));
    // The tabs with their icons fit the width side by side.
    PageControl_->setStyleSheet(QStringLiteral("QTabBar::tab { min-height: 40px; padding: 0px 2px; margin-right: 1px; }"));
    PageControl_->setUsesScrollButtons(false);
    mainPage_ = new TMainPage(services_, binder_);
    capturePage_ = new TCapturePage(services_, binder_);
    webServerPage_ = new TWebServerPage(services_);
    struct Page {
        QWidget *widget;
        const char *icon;
        const char *title;
    };
    const Page pages[] = {
        {mainPage_, ":/images/settings_main.png", "Основные"},
        {capturePage_, ":/images/settings_capture.png", "Захват изображения"},
        {new TFtpPage(binder_), ":/images/settings_ftp.png", "Загрузка на FTP"},
        {new TWebServicesPage(binder_), ":/images/settings_webservices.png", "Вэб-сервисы"},
        {new TS3Page(services_.settings, binder_), ":/images/settings_s3.png", "S3"},
        {webServerPage_, ":/images/settings_webserver.png", "Вэб-сервер"},
        {new TUploadersPage(services_.settings, services_.layout.uploadersFolder), ":/images/settings_webservices.png",
         "Свои загрузчики"},
    };
    for (const Page &page : pages)
        PageControl_->addTab(page.widget, QIcon(QString::fromLatin1(page.icon)), QString::fromUtf8(page.title));
    layout->addWidget(PageControl_, 1);
    connect(mainPage_, &TMainPage::folderChosen, this, &TfrmSettings::FormCreate);

    auto *bottom = named(new QFrame(this), "BottomPanel");
    bottom->setFixedHeight(44);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 6, 4, 8);
    bottomLayout->addStretch(1);
    auto *btnClose = named(new QPushButton(QStringLiteral("закрыть"), bottom), "btnClose");
    btnClose->setMinimumWidth(110);
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, &TfrmSettings::btnCloseClick);
    bottomLayout->addWidget(btnClose);
    layout->addWidget(bottom);
}

void TfrmSettings::setSelectors(const SettingsSelectors &selectors)
{
    capturePage_->hotKeys().setSelectors(selectors);
}

QFileDialog &TfrmSettings::folderDialog() const
{
    return mainPage_->folderDialog();
}

void TfrmSettings::reload(std::initializer_list<const char *> controls)
{
    for (const char *name : controls)
        binder_.reload(findChild<QWidget *>(QString::fromLatin1(name)));
}

void TfrmSettings::FormCreate()
{
    mainPage_->setFolderDialogTitle(TextConstant("SP_SDIALOG_TITLE"));
    if (loader_)
        loader_->setProgressText(TextConstant("TEXT_LOADER_FRMSETTINGS"));
    services_.skins.applyStored();
    // The pages of the video devices and the web server report their own
    // failures; one that throws must not keep the later options unloaded.
    try {
        capturePage_->videoGroup().load();
    } catch (const std::exception &) {
    }
    capturePage_->hotKeys().load();
    reload({"edtPath", "ftphost", "ftpfileformat", "ftppath", "ftplogin", "ftppassword", "ftppassive", "httppath",
            "ftpprotocol", "ftpcertfile", "ftpkeyfile", "ftpkeypassphrase",
            "imageshack", "kartinex", "s3enabled", "s3endpoint", "s3region", "s3bucket", "s3keypattern",
            "s3accesskey", "s3secretkey", "s3linkprefix", "s3pathstyle", "s3public", "s3linklifetime"});
    try {
        webServerPage_->load();
    } catch (const std::exception &) {
    }
    reload({"aStart", "ClearClipboardOnStartup", "CaptureCursor", "methodClipboard"});
    fitTabs();
}

void TfrmSettings::fitTabs()
{
    QTabBar *bar = PageControl_->tabBar();
    bar->ensurePolished();
    const QMargins margins = layout()->contentsMargins();
    setFixedSize(std::max(kClientWidth, bar->sizeHint().width() + margins.left() + margins.right() + 2),
                 kClientHeight);
}

void TfrmSettings::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    // The web server is stopped by the services at their tear-down.
    capturePage_->videoGroup().tearDown();
}

void TfrmSettings::btnCloseClick()
{
    FormCreate();
    done(QDialog::Rejected);
}

void TfrmSettings::reject()
{
    btnCloseClick();
}

} // namespace pictorum
