#pragma once
// The main window: links list, menus, the tray icon's menu, the banner and
// the upload gauge. It shows what the services do and starts the trigger
// loop; it owns none of the shared objects.
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QDialog;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace pictorum {

class Services;
class WebPage;

// The dialogs the main window opens from its menus.
struct MainDialogs {
    QDialog *settings = nullptr;
    QDialog *webScreenshot = nullptr;
    QDialog *update = nullptr;
    QDialog *about = nullptr;
    // Not modal: the history window stays open beside the others.
    QDialog *history = nullptr;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // arguments: the command line, argument 0 the executable's full path.
    TfrmMain(Services &services, const QStringList &arguments, QWidget *parent = nullptr);
    ~TfrmMain() override;

    QString ProgramVersion() const;
    void setDialogs(const MainDialogs &dialogs) { dialogs_ = dialogs; }

    // The links list of the last snapshot.
    void ClearLinks();
    void AppendLink(const QString &line);
    QString linksText() const;
    // Copies the whole list to the clipboard as text; an empty list leaves
    // the clipboard alone.
    void CopyLinks();

    // Upload progress in bytes sent (gauge pb).
    void UploadWorkBegin(qint64 bytesToSend);
    void UploadWork(qint64 bytesSent);
    void UploadWorkEnd();
    // The number of snapshots waiting behind the running upload, shown on
    // the gauge while there are any.
    void ShowUploadsWaiting(int waiting);
    // What the gauge says; empty while nothing waits.
    QString gaugeText() const;
    // What the close calls to abort a running web upload; true when there
    // was one (the close is then refused). The publisher's abort by default.
    void setWebUploadAbort(std::function<bool()> abortIfRunning);

    // "-h" hides the window at the trigger loop's first tick. With no tray
    // on the desktop the window stays shown (-h says so on stderr) and
    // hiding only minimises it.
    void HideToTray();
    void HideAtStart();
    void ShowFromTray();
    // The program ends without asking.
    void Exit();

    // Opens a dialog modally with the trigger loop paused.
    void ExecPaused(QDialog &dialog);
    void LanguageMenuItemClick(int index);
    void SkinMenuItemClick(int index);

    // The "Оформление" submenu: one item per skin, the active one checked.
    QMenu *skinMenu() const { return MenuItemSkins_; }

    // The banner: the page exists only after the window was first shown
    // with a site configured and the web module at hand.
    WebPage *bannerPage() const { return bannerPage_.get(); }
    bool bannerOnline() const;
    // The maker's site (PICTORUM_SITE_URL), without a trailing "/".
    static QString SiteUrl();

signals:
    // The banner page was checked (accepted or not).
    void bannerChecked(bool online);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // A hidden window lets its banner's browser process go.
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void buildTray();
    void FormCreate(const QStringList &arguments);
    void setUpLanguages();
    void setUpSkins();
    void composeCaption();
    void connectPublishing();
    void openPaused(QDialog *dialog);
    void ensureBannerBrowser();
    void BannerBrowserDocumentComplete(bool ok);
    void showBannerOffline();
    void releaseBanner();
    void BannerOfflineClick();

    Services &services_;
    MainDialogs dialogs_;
    // Set by "-h" until the first hide to the tray: a show before that is
    // the start's own and does not load the banner.
    bool bannerDeferred_ = false;
    std::function<bool()> abortWebUpload_;

    QMenu *MenuItemSkins_ = nullptr;
    QMenu *MenuItemLanguage_ = nullptr;

    QLabel *SkinShadowLabel_ = nullptr;
    QPlainTextEdit *Memo_ = nullptr;
    QPushButton *btnHide_ = nullptr;
    QPushButton *btnExit_ = nullptr;
    QPushButton *btnClear_ = nullptr;
    QProgressBar *pb_ = nullptr;
    QFrame *BannerPanel_ = nullptr;
    QLabel *BannerOffline_ = nullptr;
    std::unique_ptr<WebPage> bannerPage_;
    QString baseCaption_;
};

} // namespace pictorum
