#include "ui/main/untMain.h"
#include "app/command_line.h"
#include "app/services.h"
#include "app/skins.h"
#include "core/service_addresses.h"
#include "core/texts.h"
#include "ui/web/helper_web_page.h"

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
#include <cstdio>

namespace pictorum {

namespace {

constexpr int kClientWidth = 510;
constexpr int kClientHeight = 359;
constexpr int kBannerWidth = 468;
constexpr int kBannerHeight = 60;
const char kBannerPath[] = "/downloads/pictorum/index.php";
const char kDownloadPath[] = "/downloads/pictorum.html";
const char kBannerBodyId[] = "pictorumbannerbody";

} // namespace

TfrmMain::TfrmMain(Services &services, const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), services_(services)
{
    setObjectName(QStringLiteral("TfrmMain"));
    setWindowIcon(QIcon(QStringLiteral(":/images/pictorum.png")));
    buildWindow();
    buildMenus();
    buildTray();
    FormCreate(arguments);
}

TfrmMain::~TfrmMain()
{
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
    // Scroll bars only when the links need them: an empty list shows none.
    Memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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
    // The picture's words, in the interface language. Their own style
    // sheet: the skins colour labels for the window's background.
    const struct {
        const char *name;
        const char *text;
        QRect place;
        Qt::Alignment alignment;
        const char *style;
    } bannerWords[] = {
        {"BannerOfflineText", "Снимок — и ссылка уже в буфере обмена", QRect(68, 34, 276, 18),
         Qt::AlignLeft | Qt::AlignVCenter,
         "color: #dceaf8; background: transparent; font-family: 'DejaVu Sans'; font-size: 11px;"},
        {"BannerOfflineButton", "Скачать »", QRect(350, 16, 106, 28), Qt::AlignCenter,
         "color: #3a2602; background: transparent; font-family: 'DejaVu Sans'; font-size: 13px; font-weight: bold;"},
    };
    for (const auto &word : bannerWords) {
        auto *label = new QLabel(QString::fromUtf8(word.text), BannerOffline_);
        label->setObjectName(QString::fromLatin1(word.name));
        label->setGeometry(word.place);
        label->setStyleSheet(QString::fromLatin1(word.style));
        label->setAlignment(word.alignment);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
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

    setFixedSize(kClientWidth, kClientHeight);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

namespace {

// A menu or a menu item with its object name, its key in the language files.
template <class Parent>
QMenu *AddMenu(Parent *parent, const char *name, const QString &title)
{
    QMenu *menu = parent->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

template <class Context, class Click>
void AddItem(QMenu *menu, const char *name, const QString &text, Context *context, Click click)
{
    QAction *item = menu->addAction(text);
    item->setObjectName(QString::fromLatin1(name));
    QObject::connect(item, &QAction::triggered, context, click);
}

} // namespace

void TfrmMain::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("SkinMainMenuBar"));

    QMenu *program = AddMenu(bar, "MenuItemPictorum", QStringLiteral("Pictorum"));
    AddItem(program, "MenuItemWebScreenshot", QStringLiteral("Скриншот вэб-сайта"), this,
            [this] { openPaused(dialogs_.webScreenshot); });
    AddItem(program, "MenuItemHistory", QStringLiteral("История"), this, [this] {
        if (!dialogs_.history)
            return;
        dialogs_.history->show();
        dialogs_.history->raise();
        dialogs_.history->activateWindow();
    });
    program->addSeparator();
    AddItem(program, "MenuItemHide", QStringLiteral("Спрятать в трей"), this, &TfrmMain::HideToTray);
    AddItem(program, "MenuItemExit", QStringLiteral("Выход"), this, &TfrmMain::Exit);

    QMenu *parameters = AddMenu(bar, "MenuItemParameters", QStringLiteral("Параметры"));
    AddItem(parameters, "MenuItemSettings", QStringLiteral("Параметры программы"), this,
            [this] { openPaused(dialogs_.settings); });
    parameters->addSeparator();
    MenuItemSkins_ = AddMenu(parameters, "MenuItemSkins", QStringLiteral("Оформление"));
    MenuItemLanguage_ = AddMenu(parameters, "MenuItemLanguage", QStringLiteral("Язык интерфейса"));

    QMenu *help = AddMenu(bar, "MenuItemHelp", QStringLiteral("Справка"));
    AddItem(help, "MenuItemUpdates", QStringLiteral("Обновления"), this, [this] { openPaused(dialogs_.update); });
    help->addSeparator();
    AddItem(help, "MenuItemAbout", QStringLiteral("О программе"), this, [this] {
        // The About box leaves the trigger loop running.
        if (dialogs_.about)
            dialogs_.about->exec();
    });

    auto *links = new QMenu(this);
    links->setObjectName(QStringLiteral("MemoPopupMenu"));
    AddItem(links, "MemoCopy", QStringLiteral("Копировать"), this, &TfrmMain::CopyLinks);
    AddItem(links, "MemoClear", QStringLiteral("Очистить"), this, &TfrmMain::ClearLinks);
    connect(Memo_, &QWidget::customContextMenuRequested, this,
            [this, links](const QPoint &pos) { links->popup(Memo_->viewport()->mapToGlobal(pos)); });
}

void TfrmMain::buildTray()
{
    TrayIcon &ctiMain = services_.tray;
    auto *popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupMenu"));
    AddItem(popup, "PopupMenuExit", QStringLiteral("Выход"), this, &TfrmMain::Exit);
    ctiMain.setContextMenu(popup);
    connect(&ctiMain, &TrayIcon::clicked, this, &TfrmMain::ShowFromTray);
    ctiMain.setVisible(true);
}

void TfrmMain::FormCreate(const QStringList &arguments)
{
    // The banner page is made and loaded when the window is first shown
    // (showEvent): a start in the tray never loads the web engine.
    composeCaption();
    // The skin menu first: registering the window translates what it holds.
    setUpSkins();
    setUpLanguages();

    SettingsStore &settings = services_.settings;
    // What the user copied before the start stays on the clipboard; the
    // watch only leaves it alone.
    if (settings.read(keys::MainClearClipboardOnLoad))
        services_.loop.ignoreClipboardAsItIs();

    const MainCommandLine commandLine = ParseMainCommandLine(arguments);
    if (commandLine.tempFolder) {
        // An unwritable settings file must not keep the timer from starting.
        try {
            settings.write(keys::MainTempFolder, *commandLine.tempFolder);
        } catch (const SettingsWriteError &) {
        }
    }
    bannerDeferred_ = commandLine.startHidden;
    // Not at once: the window shows while the program comes up.
    if (commandLine.startHidden)
        connect(&services_.loop, &TriggerLoop::firstTick, this, &TfrmMain::HideAtStart);
    connectPublishing();

    services_.loop.start();
}

void TfrmMain::composeCaption()
{
    setWindowTitle(baseCaption_ + QStringLiteral(" (") + ProgramVersion() + QStringLiteral("beta)"));
    services_.applicationTitle = windowTitle();
}

QString TfrmMain::ProgramVersion() const
{
    return services_.ProgramVersion();
}

void TfrmMain::connectPublishing()
{
    // Balloons come through the tray directly, so balloon() stays unconnected.
    Publisher &publisher = services_.publisher;
    connect(&publisher, &Publisher::linksCleared, this, &TfrmMain::ClearLinks);
    connect(&publisher, &Publisher::linkAdded, this, &TfrmMain::AppendLink);
    connect(&publisher, &Publisher::progress, this, [this](qint64 sent, qint64 total) {
        if (sent == 0)
            UploadWorkBegin(total);  // a transfer's start and end both rest the gauge at 0
        else
            UploadWork(sent);
    });
    connect(&publisher, &Publisher::queueChanged, this, &TfrmMain::ShowUploadsWaiting);
    connect(&services_.languages, &Languages::changed, this,
            [this] { ShowUploadsWaiting(services_.publisher.waiting()); });
}

void TfrmMain::ShowUploadsWaiting(int waiting)
{
    // The gauge shows the running transfer; its text, the snapshots behind it.
    pb_->setFormat(TextConstant("TEXT_PB_WAITING").arg(waiting));
    pb_->setTextVisible(waiting > 0);
}

QString TfrmMain::gaugeText() const
{
    return pb_->isTextVisible() ? pb_->text() : QString();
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
    services_.platform.clipboard->setText(text);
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
    // Without a tray the window would be out of reach: it only minimises.
    if (!services_.tray.hostAvailable()) {
        showMinimized();
        ensureBannerBrowser();
        return;
    }
    hide();
}

void TfrmMain::HideAtStart()
{
    if (services_.tray.hostAvailable()) {
        HideToTray();
        return;
    }
    std::fputs("pictorum: -h ignored: there is no system tray to hide in, the window stays shown\n", stderr);
    bannerDeferred_ = false;
    ensureBannerBrowser();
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
    services_.shutDown();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // A running web upload is aborted instead of closing. Publishing runs
    // beside the trigger loop, which nothing would start again: it keeps
    // running, and the shut-down below stops it when the window closes.
    const bool uploadAborted = abortWebUpload_ ? abortWebUpload_() : services_.publisher.abortWebUpload();
    if (uploadAborted) {
        event->ignore();
        return;
    }
    event->accept();
    services_.shutDown();
}

void TfrmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        // Leave the state change first; hiding inside it confuses some
        // window managers.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && services_.tray.hostAvailable())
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

void TfrmMain::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // A minimised window still counts as shown.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            releaseBanner();
    });
}

// ---- paused dialogs -----------------------------------------------------

void TfrmMain::ExecPaused(QDialog &dialog)
{
    services_.loop.clearPendingSnapshot();
    // No tick and no hotkey while the dialog is open, whatever ends
    // meanwhile; the loop restores its timer when the last one closes.
    struct Pause {
        TriggerLoop &loop;
        explicit Pause(TriggerLoop &l) : loop(l) { loop.pause(); }
        ~Pause() { loop.resume(); }
    } pause(services_.loop);
    dialog.exec();
}

void TfrmMain::openPaused(QDialog *dialog)
{
    if (dialog)
        ExecPaused(*dialog);
}

// ---- languages and skins ------------------------------------------------

namespace {

// One check item per name, "<prefix><i>"; a click on item i calls click(i).
void FillCheckMenu(QMenu *menu, const QStringList &names, const QString &prefix,
                   const std::function<void(int)> &click)
{
    auto *group = new QActionGroup(menu);
    for (int i = 0; i < names.size(); ++i) {
        QAction *item = menu->addAction(names[i]);
        item->setObjectName(prefix + QString::number(i));
        item->setCheckable(true);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, menu, [click, i] { click(i); });
    }
}

// An index past the items checks none.
void CheckOnly(QMenu *menu, int index)
{
    const QList<QAction *> items = menu->actions();
    for (int i = 0; i < items.size(); ++i)
        items[i]->setChecked(i == index);
}

} // namespace

void TfrmMain::setUpLanguages()
{
    Languages &languages = services_.languages;
    languages.load(services_.layout.languageFolders);
    languages.registerWindow(this);
    QStringList names;
    for (int i = 0; i < languages.count(); ++i)
        names << languages.displayName(i);
    FillCheckMenu(MenuItemLanguage_, names, QStringLiteral("LanguageMenuItem"),
                  [this](int i) { LanguageMenuItemClick(i); });
    const auto checkChosen = [this] { CheckOnly(MenuItemLanguage_, services_.languages.chosen()); };
    checkChosen();
    connect(&languages, &Languages::changed, this, checkChosen);
}

void TfrmMain::LanguageMenuItemClick(int index)
{
    services_.languages.choose(index);
}

void TfrmMain::setUpSkins()
{
    QStringList names;
    for (int i = 0; i < kSkinCount; ++i)
        names << SkinName(i);
    FillCheckMenu(MenuItemSkins_, names, QStringLiteral("SkinMenuItem"), [this](int i) { SkinMenuItemClick(i); });
    // The settings dialog applies the stored skin when it loads.
    CheckOnly(MenuItemSkins_, services_.skins.active());
    connect(&services_.skins, &Skins::applied, this, [this](int index) { CheckOnly(MenuItemSkins_, index); });
}

void TfrmMain::SkinMenuItemClick(int index)
{
    services_.skins.choose(index);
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
    bannerPage_ = CreateHelperWebPage(BannerPanel_);
    if (!bannerPage_) {
        showBannerOffline();  // no web module: the offline picture stays
        BannerOffline_->setToolTip(TextConstant("TEXT_WEB_NOTINSTALLED"));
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
    host.LookedAt = true;
    bannerPage_->setHostOptions(host);
    bannerPage_->setLoadFinished([this](bool ok) { BannerBrowserDocumentComplete(ok); });
    bannerPage_->setEngineLost([this] {
        showBannerOffline();
        // Not from inside the page's own call; the next showing starts another.
        QTimer::singleShot(0, this, &TfrmMain::releaseBanner);
    });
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

void TfrmMain::releaseBanner()
{
    if (!bannerPage_)
        return;
    bannerPage_.reset();
    BannerOffline_->show();
}

void TfrmMain::BannerOfflineClick()
{
    const QString site = SiteUrl();
    if (site.isEmpty())
        return;
    services_.OpenWithShell(site + QString::fromLatin1(kDownloadPath));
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
