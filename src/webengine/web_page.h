#pragma once
// A web page shown in a view widget, as the windows use it. The browser
// engine behind it lives in a module of its own ("pictorum_web.so"), which
// the helper process pictorum-web loads (webengine/web_helper.h): the
// program itself shows a stand-in view and never has the engine in its
// memory.
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

class QLibrary;
class QMenu;
class QWidget;

namespace pictorum {

// What the browser's host decides instead of the browser.
struct WebHostOptions {
    // The browser's own menu is replaced by PopupMenu (none: a right click shows nothing).
    bool CustomContextMenu = false;
    bool ScrollBarsVisible = true;
    // A sunken frame drawn by the view's parent when that is a QFrame.
    bool BorderVisible = true;
    bool TextSelectable = true;
    // CSS added to every document from its next load on.
    QString HostStyleSheet;
    QMenu *PopupMenu = nullptr;
    // Someone looks at the view and clicks it (the banner), as opposed to a
    // view only drawn into a picture: a page in another process keeps the
    // view's picture up to date while it is shown.
    bool LookedAt = false;
};

class WebPage {
public:
    virtual ~WebPage() = default;

    // The view: a child of the parent given at creation, hidden until shown,
    // sized and grabbed like any widget. It goes with this object.
    virtual QWidget *widget() = 0;

    virtual void load(const QUrl &url) = 0;
    // The address of the document shown or being loaded.
    virtual QUrl url() const = 0;
    // Called when a navigation of the main document starts, with its address.
    virtual void setLoadStarted(std::function<void(const QUrl &url)> handler) = 0;
    // Called when the main document has loaded (ok) or failed (!ok).
    virtual void setLoadFinished(std::function<void(bool ok)> handler) = 0;
    // Why the last load of the main document got no answer at all (refused,
    // no such host, a broken connection or certificate), in the engine's
    // words; empty when the server answered, an error page of its own
    // included, or while a load runs.
    virtual QString loadError() const = 0;
    // result gets the value of the script's last expression; it is not
    // called once this page is gone.
    virtual void runJavaScript(const QString &script, std::function<void(const QVariant &)> result) = 0;

    // Installs the host again with these options.
    virtual void setHostOptions(const WebHostOptions &options) = 0;

    // Called once when the engine behind the page has gone (ended or stopped
    // answering); the page does nothing more and answers nothing pending.
    virtual void setEngineLost(std::function<void()> handler) { (void)handler; }

    // Stops a load under way.
    virtual void stop() = 0;
    // Draws the laid-out viewport (the view's size) into one bitmap once the
    // page has really been painted; every wait is bounded. bandLimit: the
    // tallest band drawn at once, 0 for what the graphics stack allows.
    // done gets a null image when nothing could be drawn; it is not called
    // once this page is gone. A new call drops the one under way.
    virtual void renderViewport(int bandLimit, std::function<void(const QImage &)> done) = 0;
};

// Changes whenever WebPage or the factory changes, so a module left over
// from another build is refused instead of called.
constexpr int kWebPageInterfaceVersion = 4;
// The one symbol the module exports:
//   WebPage *pictorum_create_web_page(int interfaceVersion, QWidget *parent)
// null when the version is not its own.
constexpr const char *kWebPageFactorySymbol = "pictorum_create_web_page";

// Loads the module from the first of its candidate files that loads and
// keeps it for the rest of the process.
class WebModuleLoader {
public:
    explicit WebModuleLoader(QStringList candidates);
    ~WebModuleLoader();
    WebModuleLoader(const WebModuleLoader &) = delete;
    WebModuleLoader &operator=(const WebModuleLoader &) = delete;

    // A new page under parent, or null when no candidate could be loaded
    // (tried once; a failure stays).
    std::unique_ptr<WebPage> create(QWidget *parent);

    bool loaded() const { return factory_ != nullptr; }
    // The file loaded, empty before.
    const QString &path() const { return path_; }
    // Why nothing could be loaded, one line per candidate tried.
    const QString &error() const { return error_; }

private:
    using Factory = WebPage *(*)(int, QWidget *);
    bool load();

    QStringList candidates_;
    bool tried_ = false;
    Factory factory_ = nullptr;
    std::unique_ptr<QLibrary> library_;
    QString path_;
    QString error_;
};

// Where the module is looked for: the running executable's (the helper's)
// folder first, then the build tree it was built in.
QStringList WebModuleCandidates();

// Qt WebEngine refuses to start for root with its sandbox on and ends the
// process. For root (geteuid() == 0) this switches the sandbox off before
// the engine starts and says so once on stderr; true when it did.
bool DisableEngineSandboxForRoot();

// This process's loader over WebModuleCandidates(); only the helper and
// tests of the module load it.
WebModuleLoader &ProgramWebModule();

// A page in this process from its loader; null when the module is not there.
std::unique_ptr<WebPage> CreateWebPage(QWidget *parent);

} // namespace pictorum
