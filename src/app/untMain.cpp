#include "app/untMain.h"
#include "app/command_line.h"
#include "app/languages.h"
#include "core/program_info.h"
#include "app/skins.h"
#include "core/texts.h"
#include "app/tray_icon.h"
#include "app/untLoader.h"
#include "core/service_addresses.h"
#include "capture/grabbing.h"
#include "capture/trigger_loop.h"
#include "output/publisher.h"
#include "output/snapshot_files.h"
#include "platform/platform.h"
#include "settings/settings_store.h"
#include "video/device_grab.h"
#include "webcapture/web_page.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// Resources of a static library must be pulled in by name, outside any namespace.
static void initPictorumResources()
{
    Q_INIT_RESOURCE(pictorum);
}

namespace pictorum {

namespace {

constexpr int kClientWidth = 510;
constexpr int kClientHeight = 359;
constexpr int kBannerWidth = 468;
constexpr int kBannerHeight = 60;
const char kBannerPath[] = "/downloads/pictorum/index.php";
const char kDownloadPath[] = "/downloads/pictorum.html";
const char kBannerBodyId[] = "pictorumbannerbody";

QList<QIcon> trayFrames()
{
    QList<QIcon> frames;
    for (int i = 0; i < 4; ++i)
        frames << QIcon(QStringLiteral(":/images/tray%1.png").arg(i));
    return frames;
}

} // namespace

TfrmMain::TfrmMain(Platform &platform, const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), platform_(platform)
{
    initPictorumResources();
    setObjectName(QStringLiteral("TfrmMain"));
    setWindowIcon(QIcon(QStringLiteral(":/images/pictorum.png")));
    buildWindow();
    buildMenus();
    buildTray();
    FormCreate(arguments);
}

TfrmMain::~TfrmMain()
{
    // The loop refers to the timer and the tray; it goes first.
    loop_.reset();
    bannerPage_.reset();
}

void TfrmMain::buildWindow()
{
    baseCaption_ = QStringLiteral("Pictorum");
    setWindowTitle(baseCaption_);

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);

    SkinShadowLabel_ = new QLabel(QStringLiteral("Ссылки на изображение:"), client);
    SkinShadowLabel_->setObjectName(QStringLiteral("SkinShadowLabel"));
    AddHeadingShadow(SkinShadowLabel_);
    layout->addWidget(SkinShadowLabel_);

    Memo_ = new QPlainTextEdit(client);
    Memo_->setObjectName(QStringLiteral("Memo"));
    Memo_->setReadOnly(true);
    Memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(Memo_, 1);

    auto *buttons = new QHBoxLayout;
    btnClear_ = new QPushButton(QStringLiteral("очистить"), client);
    btnClear_->setObjectName(QStringLiteral("btnClear"));
    btnHide_ = new QPushButton(QStringLiteral("спрятать в трей"), client);
    btnHide_->setObjectName(QStringLiteral("btnHide"));
    btnExit_ = new QPushButton(QStringLiteral("выход"), client);
    btnExit_->setObjectName(QStringLiteral("btnExit"));
    for (QPushButton *b : {btnClear_, btnHide_, btnExit_})
        b->setAutoDefault(false);
    buttons->addWidget(btnClear_);
    buttons->addStretch(1);
    buttons->addWidget(btnHide_);
    buttons->addWidget(btnExit_);
    layout->addLayout(buttons);
    connect(btnClear_, &QPushButton::clicked, this, &TfrmMain::ClearLinks);
    connect(btnHide_, &QPushButton::clicked, this, &TfrmMain::HideToTray);
    connect(btnExit_, &QPushButton::clicked, this, &TfrmMain::Exit);

    BannerPanel_ = new QFrame(client);
    BannerPanel_->setObjectName(QStringLiteral("BannerPanel"));
    BannerPanel_->setFixedSize(kBannerWidth + 2, kBannerHeight + 2);
    BannerOffline_ = new QLabel(BannerPanel_);
    BannerOffline_->setObjectName(QStringLiteral("BannerOffline"));
    BannerOffline_->setGeometry(1, 1, kBannerWidth, kBannerHeight);
    BannerOffline_->setAlignment(Qt::AlignCenter);
    BannerOffline_->setPixmap(QPixmap(QStringLiteral(":/images/banner_offline.png")));
    BannerOffline_->setCursor(Qt::PointingHandCursor);
    BannerOffline_->installEventFilter(this);
    auto *bannerRow = new QHBoxLayout;
    bannerRow->addStretch(1);
    bannerRow->addWidget(BannerPanel_);
    bannerRow->addStretch(1);
    layout->addLayout(bannerRow);

    setCentralWidget(client);

    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("SkinStatusBar"));
    bar->setSizeGripEnabled(false);
    pb_ = new QProgressBar(bar);
    pb_->setObjectName(QStringLiteral("pb"));
    pb_->setRange(0, 100);
    pb_->setValue(0);
    pb_->setTextVisible(false);
    bar->addWidget(pb_, 1);
    setStatusBar(bar);

    tmrScreen_ = new QTimer(this);
    tmrScreen_->setObjectName(QStringLiteral("tmrScreen"));
    tmrScreen_->setInterval(kFirstTickMs);
    earlyTickConnection_ = connect(tmrScreen_, &QTimer::timeout, this, &TfrmMain::earlyTick);

    setFixedSize(kClientWidth, kClientHeight);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmMain::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("SkinMainMenuBar"));

    MenuPictorum_ = bar->addMenu(QStringLiteral("Pictorum"));
    MenuPictorum_->setObjectName(QStringLiteral("MenuItemPictorum"));
    MenuItemWebScreenshot_ = MenuPictorum_->addAction(QStringLiteral("Скриншот вэб-сайта"));
    MenuItemWebScreenshot_->setObjectName(QStringLiteral("MenuItemWebScreenshot"));
    MenuPictorum_->addSeparator();
    MenuItemHide_ = MenuPictorum_->addAction(QStringLiteral("Спрятать в трей"));
    MenuItemHide_->setObjectName(QStringLiteral("MenuItemHide"));
    MenuItemExit_ = MenuPictorum_->addAction(QStringLiteral("Выход"));
    MenuItemExit_->setObjectName(QStringLiteral("MenuItemExit"));

    MenuParameters_ = bar->addMenu(QStringLiteral("Параметры"));
    MenuParameters_->setObjectName(QStringLiteral("MenuItemParameters"));
    MenuItemSettings_ = MenuParameters_->addAction(QStringLiteral("Параметры программы"));
    MenuItemSettings_->setObjectName(QStringLiteral("MenuItemSettings"));
    MenuParameters_->addSeparator();
    MenuItemSkins_ = MenuParameters_->addMenu(QStringLiteral("Оформление"));
    MenuItemSkins_->setObjectName(QStringLiteral("MenuItemSkins"));
    MenuItemLanguage_ = MenuParameters_->addMenu(QStringLiteral("Язык интерфейса"));
    MenuItemLanguage_->setObjectName(QStringLiteral("MenuItemLanguage"));

    MenuHelp_ = bar->addMenu(QStringLiteral("Справка"));
    MenuHelp_->setObjectName(QStringLiteral("MenuItemHelp"));
    MenuItemUpdates_ = MenuHelp_->addAction(QStringLiteral("Обновления"));
    MenuItemUpdates_->setObjectName(QStringLiteral("MenuItemUpdates"));
    MenuHelp_->addSeparator();
    MenuItemAbout_ = MenuHelp_->addAction(QStringLiteral("О программе"));
    MenuItemAbout_->setObjectName(QStringLiteral("MenuItemAbout"));

    connect(MenuItemWebScreenshot_, &QAction::triggered, this, [this] { openDialog("TfrmWebScrn"); });
    connect(MenuItemHide_, &QAction::triggered, this, &TfrmMain::HideToTray);
    connect(MenuItemExit_, &QAction::triggered, this, &TfrmMain::Exit);
    connect(MenuItemSettings_, &QAction::triggered, this, [this] { openDialog("TfrmSettings"); });
    connect(MenuItemUpdates_, &QAction::triggered, this, [this] { openDialog("TfrmUpdate"); });
    connect(MenuItemAbout_, &QAction::triggered, this, [this] {
        // The About box leaves the trigger loop running.
        if (about_)
            about_->exec();
    });

    MemoPopupMenu_ = new QMenu(this);
    MemoPopupMenu_->setObjectName(QStringLiteral("MemoPopupMenu"));
    MemoCopy_ = MemoPopupMenu_->addAction(QStringLiteral("Копировать"));
    MemoCopy_->setObjectName(QStringLiteral("MemoCopy"));
    MemoClear_ = MemoPopupMenu_->addAction(QStringLiteral("Очистить"));
    MemoClear_->setObjectName(QStringLiteral("MemoClear"));
    connect(MemoCopy_, &QAction::triggered, this, &TfrmMain::CopyLinks);
    connect(MemoClear_, &QAction::triggered, this, &TfrmMain::ClearLinks);
    connect(Memo_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { MemoPopupMenu_->popup(Memo_->viewport()->mapToGlobal(pos)); });
}

void TfrmMain::buildTray()
{
    ctiMain_ = new TrayIcon(trayFrames(), this);
    ctiMain_->setToolTip(QStringLiteral("Pictorum"));
    PopupMenu_ = new QMenu(this);
    PopupMenu_->setObjectName(QStringLiteral("PopupMenu"));
    PopupExit_ = PopupMenu_->addAction(QStringLiteral("Выход"));
    PopupExit_->setObjectName(QStringLiteral("PopupMenuExit"));
    connect(PopupExit_, &QAction::triggered, this, &TfrmMain::Exit);
    ctiMain_->setContextMenu(PopupMenu_);
    connect(ctiMain_, &TrayIcon::clicked, this, &TfrmMain::ShowFromTray);
    ctiMain_->setVisible(true);
}

void TfrmMain::FormCreate(const QStringList &arguments)
{
    // The banner page is made and loaded when the window is first shown
    // (showEvent): a start in the tray never loads the web engine.
    composeCaption();

    const QString executable =
        arguments.isEmpty() ? QCoreApplication::applicationFilePath() : arguments.first();
    programFolder_ = ProgramFolderOf(executable);
    settings_ = std::make_unique<SettingsStore>(executable + QStringLiteral(".ini"), programFolder_,
                                                platform_.secrets.get());

    setUpLanguages();
    LoadSkinMenu();

    if (settings_->read(keys::MainClearClipboardOnLoad))
        setClipboardText(windowTitle());

    startHidden_ = false;
    jpegEncoder_ = std::make_unique<JpegEncoder>();
    snapshotNamer_ = std::make_unique<SnapshotNamer>(
        [this] { return settings_->read(keys::MainTempFolder); });

    const MainCommandLine commandLine = ParseMainCommandLine(arguments);
    if (commandLine.tempFolder) {
        // An unwritable settings file must not keep the timer from starting.
        try {
            settings_->write(keys::MainTempFolder, *commandLine.tempFolder);
        } catch (const SettingsWriteError &) {
        }
    }
    startHidden_ = commandLine.startHidden;
    bannerDeferred_ = commandLine.startHidden;

    tmrScreen_->start();
}

void TfrmMain::composeCaption()
{
    setWindowTitle(baseCaption_ + QStringLiteral(" (") + ProgramVersion() + QStringLiteral("beta)"));
}

QString TfrmMain::ProgramVersion() const
{
    return pictorum::ProgramVersion();
}

QString TfrmMain::NextSnapshotFileName()
{
    return snapshotNamer_->NextSnapshotFileName();
}

ITrayNotifier &TfrmMain::trayNotifier()
{
    return *ctiMain_;
}

// ---- trigger loop -------------------------------------------------------

void TfrmMain::ConnectTriggerLoop(WindowList &windows, IOutputStage &output, IVideoDevice *video)
{
    if (!platform_.screen || !platform_.keyboard || !platform_.clipboard)
        throw std::logic_error("The trigger loop needs the screen, keyboard and clipboard");
    if (!video) {
        noVideo_ = std::make_unique<NoVideoDevice>();
        video = noVideo_.get();
    }
    grabber_ = std::make_unique<ScreenGrabber>(*platform_.screen);
    disconnect(earlyTickConnection_);
    loop_ = std::make_unique<TriggerLoop>(
        TriggerLoopDeps{*settings_, *platform_.keyboard, *platform_.clipboard, *ctiMain_, *grabber_,
                        windows, *video, *jpegEncoder_, *snapshotNamer_, output,
                        [this] { HideToTray(); }},
        *tmrScreen_);
    if (startHidden_) {
        startHidden_ = false;
        loop_->setStartHidden();
    }
    if (!pendingSnapshot_.isEmpty()) {
        loop_->setPendingSnapshot(pendingSnapshot_);
        pendingSnapshot_.clear();
    }
}

void TfrmMain::ConnectPublishing(WindowList &windows, IVideoDevice *video)
{
    // Balloons come through the tray directly, so balloon() stays unconnected.
    publisher_ = std::make_unique<Publisher>(*settings_, platform_.clipboard.get(), ctiMain_);
    connect(publisher_.get(), &Publisher::linksCleared, this, &TfrmMain::ClearLinks);
    connect(publisher_.get(), &Publisher::linkAdded, this, &TfrmMain::AppendLink);
    connect(publisher_.get(), &Publisher::progress, this, [this](qint64 sent, qint64 total) {
        if (sent == 0)
            UploadWorkBegin(total);  // a transfer's start and end both rest the gauge at 0
        else
            UploadWork(sent);
    });
    setWebUploadAbort([publisher = publisher_.get()] { return publisher->abortWebUpload(); });
    ConnectTriggerLoop(windows, *publisher_, video);
}

void TfrmMain::earlyTick()
{
    // Before the loop exists a tick has one job: the hidden start.
    if (startHidden_) {
        startHidden_ = false;
        HideToTray();
    }
}

void TfrmMain::setPendingSnapshot(const QString &file)
{
    if (loop_)
        loop_->setPendingSnapshot(file);
    else
        pendingSnapshot_ = file;
}

void TfrmMain::clearPendingSnapshot()
{
    if (loop_)
        loop_->clearPendingSnapshot();
    pendingSnapshot_.clear();
}

QString TfrmMain::pendingSnapshot() const
{
    return loop_ ? loop_->pendingSnapshot() : pendingSnapshot_;
}

// ---- links list ---------------------------------------------------------

void TfrmMain::ClearLinks()
{
    Memo_->clear();
}

void TfrmMain::AppendLink(const QString &line)
{
    Memo_->appendPlainText(line);
}

QString TfrmMain::linksText() const
{
    return Memo_->toPlainText();
}

void TfrmMain::CopyLinks()
{
    const QString text = Memo_->toPlainText();
    if (text.isEmpty())
        return;
    setClipboardText(text);
}

void TfrmMain::setClipboardText(const QString &text)
{
    if (platform_.clipboard)
        platform_.clipboard->setText(text);
    else
        QGuiApplication::clipboard()->setText(text);
}

void TfrmMain::OpenWithShell(const QString &address)
{
    if (platform_.shell)
        platform_.shell->open(address, {}, programFolder_);
    else
        QDesktopServices::openUrl(QUrl(address));
}

// ---- upload progress ----------------------------------------------------

namespace {
// The gauge counts in ints; large uploads are shown in kilobytes.
int gaugeUnits(qint64 bytes, qint64 total)
{
    return int(total > std::numeric_limits<int>::max() ? bytes / 1024 : bytes);
}
} // namespace

void TfrmMain::UploadWorkBegin(qint64 bytesToSend)
{
    pb_->setProperty("total", bytesToSend);
    pb_->setValue(0);
    pb_->setMinimum(0);
    pb_->setMaximum(std::max(1, gaugeUnits(bytesToSend, bytesToSend)));
}

void TfrmMain::UploadWork(qint64 bytesSent)
{
    const qint64 total = pb_->property("total").toLongLong();
    pb_->setValue(std::clamp(gaugeUnits(bytesSent, total), pb_->minimum(), pb_->maximum()));
}

void TfrmMain::UploadWorkEnd()
{
    pb_->setValue(0);
}

void TfrmMain::setWebUploadAbort(std::function<bool()> abortIfRunning)
{
    abortWebUpload_ = std::move(abortIfRunning);
}

// ---- tray ---------------------------------------------------------------

void TfrmMain::HideToTray()
{
    bannerDeferred_ = false;
    hide();
}

void TfrmMain::ShowFromTray()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
    raise();
    activateWindow();
    ensureBannerBrowser();
}

void TfrmMain::Exit()
{
    ctiMain_->setVisible(false);
    if (loop_)
        loop_->setShuttingDown();
    tmrScreen_->stop();
    QCoreApplication::exit(0);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    const bool uploadAborted = abortWebUpload_ && abortWebUpload_();
    tmrScreen_->stop();
    if (uploadAborted) {
        event->ignore();
        return;
    }
    event->accept();
    ctiMain_->setVisible(false);
    if (loop_)
        loop_->setShuttingDown();
    QCoreApplication::exit(0);
}

void TfrmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        // Leave the state change first; hiding inside it confuses some
        // window managers.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                HideToTray();
        });
    }
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Shown at start with "-h", the window goes to the tray at the first
    // tick; the web engine waits for a real showing.
    if (!bannerDeferred_)
        QTimer::singleShot(0, this, &TfrmMain::ensureBannerBrowser);
}

// ---- paused dialogs -----------------------------------------------------

void TfrmMain::ExecPaused(QDialog &dialog)
{
    clearPendingSnapshot();
    const bool wasActive = tmrScreen_->isActive();
    tmrScreen_->stop();
    dialog.exec();
    if (wasActive)
        tmrScreen_->start();
}

void TfrmMain::openDialog(const char *objectName)
{
    const QString name = QString::fromLatin1(objectName);
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (dialog && dialog->objectName() == name) {
            ExecPaused(*dialog);
            return;
        }
    }
}

void TfrmMain::registerLoader(TfrmLoader *loader)
{
    loader_ = loader;
}

void TfrmMain::registerAbout(QDialog *about)
{
    about_ = about;
}

void TfrmMain::setLoaderProgressText(const QString &text)
{
    if (loader_)
        loader_->setProgressText(text);
}

// ---- skins --------------------------------------------------------------

void TfrmMain::LoadSkinMenu()
{
    int active = ActiveSkin() < 0 ? kDefaultSkin : ActiveSkin();
    const int stored = settings_->read(keys::MainSkinIndex);
    if (stored >= 0 && stored < kSkinCount)
        active = stored;
    ApplySkin(active);

    MenuItemSkins_->clear();
    auto *group = new QActionGroup(MenuItemSkins_);
    group->setExclusive(true);
    for (int i = 0; i < kSkinCount; ++i) {
        QAction *item = MenuItemSkins_->addAction(SkinName(i));
        item->setObjectName(QStringLiteral("SkinMenuItem%1").arg(i));
        item->setCheckable(true);
        item->setChecked(i == active);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] { SkinMenuItemClick(i); });
    }
}

void TfrmMain::SkinMenuItemClick(int index)
{
    ApplySkin(index);
    try {
        settings_->write(keys::MainSkinIndex, index);
    } catch (const SettingsWriteError &) {
    }
    const QList<QAction *> items = MenuItemSkins_->actions();
    for (int i = 0; i < items.size(); ++i)
        items[i]->setChecked(i == index);
}

// ---- languages ----------------------------------------------------------

void TfrmMain::setUpLanguages()
{
    languages_ = std::make_unique<Languages>();
    languages_->scan(programFolder_);
    languages_->makeCurrent(0);
    languages_->registerWindow(this);

    // A stored index past the list checks nothing and keeps the built-in language.
    const int stored = settings_->read(keys::MainLanguage);
    MenuItemLanguage_->clear();
    auto *group = new QActionGroup(MenuItemLanguage_);
    for (int i = 0; i < languages_->count(); ++i) {
        QAction *item = MenuItemLanguage_->addAction(languages_->displayName(i));
        item->setObjectName(QStringLiteral("LanguageMenuItem%1").arg(i));
        item->setCheckable(true);
        group->addAction(item);
        if (i == stored) {
            item->setChecked(true);
            languages_->makeCurrent(i);
        }
        connect(item, &QAction::triggered, this, [this, i] { LanguageMenuItemClick(i); });
    }
}

void TfrmMain::LanguageMenuItemClick(int index)
{
    languages_->makeCurrent(index);
    try {
        settings_->write(keys::MainLanguage, index);
    } catch (const SettingsWriteError &) {
    }
    const QList<QAction *> items = MenuItemLanguage_->actions();
    for (int i = 0; i < items.size(); ++i)
        items[i]->setChecked(i == index);
    if (languageChanged_)
        languageChanged_();
    emit languageChanged();
}

void TfrmMain::setLanguageChangedHook(std::function<void()> hook)
{
    languageChanged_ = std::move(hook);
}

// ---- banner -------------------------------------------------------------

QString TfrmMain::SiteUrl()
{
    return ServiceBaseAddress(Service::Site);
}

bool TfrmMain::bannerOnline() const
{
    return bannerPage_ && !bannerPage_->widget()->isHidden() && BannerOffline_->isHidden();
}

void TfrmMain::ensureBannerBrowser()
{
    if (bannerPage_ || !isVisible())
        return;
    const QString site = SiteUrl();
    if (site.isEmpty())
        return;  // no site: the offline picture stays
    bannerPage_ = CreateWebPage(BannerPanel_);
    if (!bannerPage_) {
        showBannerOffline();  // no web module: the offline picture stays
        return;
    }
    QWidget *view = bannerPage_->widget();
    view->setObjectName(QStringLiteral("BannerBrowser"));
    view->setGeometry(1, 1, kBannerWidth, kBannerHeight);
    view->hide();
    WebHostOptions host;
    host.CustomContextMenu = true;
    host.ScrollBarsVisible = false;
    host.BorderVisible = false;
    host.TextSelectable = false;
    bannerPage_->setHostOptions(host);
    bannerPage_->setLoadFinished([this](bool ok) { BannerBrowserDocumentComplete(ok); });
    bannerPage_->load(QUrl(site + QString::fromLatin1(kBannerPath)));
}

void TfrmMain::BannerBrowserDocumentComplete(bool ok)
{
    if (!ok) {
        showBannerOffline();
        return;
    }
    QPointer<TfrmMain> self(this);
    bannerPage_->runJavaScript(
        QStringLiteral("document.body ? String(document.body.id) : null"),
        [self](const QVariant &id) {
            if (!self || !self->bannerPage_)
                return;
            if (!id.isValid() || id.isNull())
                return;  // no document body: nothing changes
            if (id.toString().toLower() == QLatin1String(kBannerBodyId)) {
                self->bannerPage_->widget()->show();
                self->bannerPage_->widget()->raise();
                self->BannerOffline_->hide();
                emit self->bannerChecked(true);
            } else {
                self->showBannerOffline();
            }
        });
}

void TfrmMain::showBannerOffline()
{
    if (bannerPage_)
        bannerPage_->widget()->hide();
    BannerOffline_->show();
    emit bannerChecked(false);
}

void TfrmMain::BannerOfflineClick()
{
    const QString site = SiteUrl();
    if (site.isEmpty())
        return;
    OpenWithShell(site + QString::fromLatin1(kDownloadPath));
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == BannerOffline_ && event->type() == QEvent::MouseButtonRelease) {
        BannerOfflineClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace pictorum
