#pragma once
// The main window: links list, menus, tray icon, banner and the trigger
// loop's timer. It owns the settings store and the shared snapshot encoder
// and namer that the other windows reach through it.
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QDialog;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace pictorum {

struct Platform;
class IClipboard;
class IOutputStage;
class ITrayNotifier;
class IVideoDevice;
class JpegEncoder;
class Publisher;
class Languages;
class ScreenGrabber;
class SettingsStore;
class SnapshotNamer;
class TfrmLoader;
class TrayIcon;
class TriggerLoop;
class WebPage;
class WindowList;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // How long after creation the first tick comes.
    static constexpr int kFirstTickMs = 5000;

    // arguments: the command line, argument 0 the executable's full path.
    TfrmMain(Platform &platform, const QStringList &arguments, QWidget *parent = nullptr);
    ~TfrmMain() override;

    Platform &platform() { return platform_; }
    SettingsStore &settings() { return *settings_; }
    // The language list; windows register with it to be translated.
    Languages &languages() { return *languages_; }
    // The executable's folder, ending in "/".
    const QString &programFolder() const { return programFolder_; }
    QString ProgramVersion() const;
    JpegEncoder &jpegEncoder() { return *jpegEncoder_; }
    SnapshotNamer &snapshotNamer() { return *snapshotNamer_; }
    QString NextSnapshotFileName();
    ITrayNotifier &trayNotifier();
    TrayIcon &trayIcon() { return *ctiMain_; }
    bool startHidden() const { return startHidden_; }

    // Builds the trigger loop on tmrScreen once the window list and the
    // output stage exist; until then the timer only carries out "-h".
    // video may be null (no device machinery yet).
    void ConnectTriggerLoop(WindowList &windows, IOutputStage &output, IVideoDevice *video = nullptr);
    // The program's own output stage: builds the publisher (FTP and the web
    // services), feeds the links list, the gauge and the close rule from it,
    // and connects the trigger loop to it.
    void ConnectPublishing(WindowList &windows, IVideoDevice *video = nullptr);
    TriggerLoop *triggerLoop() { return loop_.get(); }
    // A snapshot file that the next tick publishes (website capture).
    void setPendingSnapshot(const QString &file);
    void clearPendingSnapshot();
    QString pendingSnapshot() const;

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
    // Called by the close: aborts a running web upload and returns true
    // when there was one (the close is then refused).
    void setWebUploadAbort(std::function<bool()> abortIfRunning);

    void HideToTray();
    void ShowFromTray();
    // Tray icon off, then the program ends without asking.
    void Exit();

    // Opens a dialog modally with the trigger loop paused.
    void ExecPaused(QDialog &dialog);
    // Hook run after a language change (the settings window reloads).
    void setLanguageChangedHook(std::function<void()> hook);
    void LanguageMenuItemClick(int index);

    // Reads Main/SkinIndex, applies it when it is a valid position and
    // rebuilds the "Оформление" menu with the active skin checked.
    void LoadSkinMenu();
    void SkinMenuItemClick(int index);

    // The splash window and the About box introduce themselves here.
    void registerLoader(TfrmLoader *loader);
    void registerAbout(QDialog *about);
    // The splash window's progress text, when it exists.
    void setLoaderProgressText(const QString &text);

    // The banner: the page exists only after the window was first shown
    // with a site configured and the web module at hand.
    WebPage *bannerPage() const { return bannerPage_.get(); }
    bool bannerOnline() const;
    // The maker's site (PICTORUM_SITE_URL), without a trailing "/".
    static QString SiteUrl();

    QTimer &screenTimer() { return *tmrScreen_; }
    // Opens an address or document with the desktop's default handler.
    void OpenWithShell(const QString &address);

signals:
    // The banner page was checked (accepted or not).
    void bannerChecked(bool online);
    // A language was chosen from the menu and applied to every window.
    void languageChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void buildTray();
    void FormCreate(const QStringList &arguments);
    void setUpLanguages();
    void composeCaption();
    void earlyTick();
    void openDialog(const char *objectName);
    void ensureBannerBrowser();
    void BannerBrowserDocumentComplete(bool ok);
    void showBannerOffline();
    void BannerOfflineClick();
    void setClipboardText(const QString &text);

    Platform &platform_;
    QString programFolder_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<Languages> languages_;
    std::unique_ptr<JpegEncoder> jpegEncoder_;
    std::unique_ptr<SnapshotNamer> snapshotNamer_;
    std::unique_ptr<ScreenGrabber> grabber_;
    std::unique_ptr<IVideoDevice> noVideo_;
    std::unique_ptr<Publisher> publisher_;
    std::unique_ptr<TriggerLoop> loop_;
    QString pendingSnapshot_;
    bool startHidden_ = false;
    // Set by "-h" until the first hide to the tray: a show before that is
    // the start's own and does not load the banner.
    bool bannerDeferred_ = false;
    std::function<bool()> abortWebUpload_;
    std::function<void()> languageChanged_;
    QPointer<TfrmLoader> loader_;
    QPointer<QDialog> about_;

    QMenu *MenuPictorum_ = nullptr;
    QMenu *MenuParameters_ = nullptr;
    QMenu *MenuHelp_ = nullptr;
    QAction *MenuItemWebScreenshot_ = nullptr;
    QAction *MenuItemHide_ = nullptr;
    QAction *MenuItemExit_ = nullptr;
    QAction *MenuItemSettings_ = nullptr;
    QMenu *MenuItemSkins_ = nullptr;
    QMenu *MenuItemLanguage_ = nullptr;
    QAction *MenuItemUpdates_ = nullptr;
    QAction *MenuItemAbout_ = nullptr;
    QMenu *MemoPopupMenu_ = nullptr;
    QAction *MemoCopy_ = nullptr;
    QAction *MemoClear_ = nullptr;
    QMenu *PopupMenu_ = nullptr;
    QAction *PopupExit_ = nullptr;

    QLabel *SkinShadowLabel_ = nullptr;
    QPlainTextEdit *Memo_ = nullptr;
    QPushButton *btnHide_ = nullptr;
    QPushButton *btnExit_ = nullptr;
    QPushButton *btnClear_ = nullptr;
    QProgressBar *pb_ = nullptr;
    QFrame *BannerPanel_ = nullptr;
    QLabel *BannerOffline_ = nullptr;
    std::unique_ptr<WebPage> bannerPage_;
    TrayIcon *ctiMain_ = nullptr;
    QTimer *tmrScreen_ = nullptr;
    QMetaObject::Connection earlyTickConnection_;
    QString baseCaption_;
};

} // namespace pictorum
