// The web page on Qt WebEngine, built into the module the program loads
// when it first needs a page.
#include "webengine/module/UContainer.h"
#include "webengine/module/viewport_renderer.h"
#include "webengine/web_page.h"

#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace pictorum {
namespace {

// A page that never stops the program for the page's sake: script dialogs
// are answered at once as dismissed and file choosers as cancelled (the
// views are never shown to a user); pop-ups get no window (the default).
class QuietPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override { return {}; }
};

// A failed load that got no page from the server: everything but an HTTP
// status (the server's own error page) and a load stopped or replaced.
QString NoAnswerError(const QWebEngineLoadingInfo &info)
{
    constexpr int kAborted = -3;  // net::ERR_ABORTED
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain ||
        info.errorDomain() == QWebEngineLoadingInfo::NoErrorDomain || info.errorCode() == kAborted)
        return {};
    const QString text = info.errorString().trimmed();
    return text.isEmpty() ? QStringLiteral("error %1").arg(info.errorCode()) : text;
}

QWebEngineView *NewView(QWidget *parent)
{
    auto *view = new QWebEngineView(parent);
    view->setPage(new QuietPage(view));
    return view;
}

class EngineWebPage final : public WebPage {
public:
    explicit EngineWebPage(QWidget *parent)
        : view_(NewView(parent)), host_(std::make_unique<TWBContainer>(view_))
    {
        view_->hide();
        // The end of a load comes from loadingChanged, which tells why a
        // load failed: the engine emits loadFinished before it.
        QObject::connect(view_->page(), &QWebEnginePage::loadingChanged, view_,
                         [this](const QWebEngineLoadingInfo &info) {
                             switch (info.status()) {
                             case QWebEngineLoadingInfo::LoadStartedStatus:
                                 loadError_.clear();
                                 if (loadStarted_)
                                     loadStarted_(info.url());
                                 return;
                             case QWebEngineLoadingInfo::LoadFailedStatus:
                                 loadError_ = NoAnswerError(info);
                                 break;
                             default:
                                 break;
                             }
                             if (loadFinished_)
                                 loadFinished_(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
                         });
    }

    ~EngineWebPage() override
    {
        alive_.reset();
        renderer_.reset();
        host_.reset();
        delete view_;
    }

    QWidget *widget() override { return view_; }

    void load(const QUrl &url) override
    {
        if (view_)
            view_->load(url);
    }

    QUrl url() const override { return view_ ? view_->url() : QUrl(); }

    void setLoadStarted(std::function<void(const QUrl &)> handler) override { loadStarted_ = std::move(handler); }
    void setLoadFinished(std::function<void(bool)> handler) override { loadFinished_ = std::move(handler); }
    QString loadError() const override { return loadError_; }

    void runJavaScript(const QString &script, std::function<void(const QVariant &)> result) override
    {
        if (!view_)
            return;
        // The engine answers pending scripts with empty values when its page
        // goes; those answers must not reach a caller that has let go of us.
        std::weak_ptr<int> alive = alive_;
        view_->page()->runJavaScript(script, [alive, result = std::move(result)](const QVariant &value) {
            if (!alive.expired() && result)
                result(value);
        });
    }

    void setHostOptions(const WebHostOptions &options) override
    {
        host_->CustomContextMenu = options.CustomContextMenu;
        host_->ScrollBarsVisible = options.ScrollBarsVisible;
        host_->BorderVisible = options.BorderVisible;
        host_->TextSelectable = options.TextSelectable;
        host_->HostStyleSheet = options.HostStyleSheet;
        host_->setPopupMenu(options.PopupMenu);
        host_->Apply();
    }

    void stop() override
    {
        if (view_)
            view_->stop();
    }

    void renderViewport(int bandLimit, std::function<void(const QImage &)> done) override
    {
        renderer_.reset();
        if (!view_) {
            done(QImage());
            return;
        }
        // Called from the renderer's last step: it goes after that step.
        std::weak_ptr<int> alive = alive_;
        renderer_ = std::make_unique<ViewportRenderer>(
            *view_, bandLimit, [this, alive, done = std::move(done)](const QImage &image) {
                if (alive.expired())
                    return;
                if (ViewportRenderer *finished = renderer_.release())
                    finished->deleteLater();
                done(image);
            });
        renderer_->start();
    }

private:
    QPointer<QWebEngineView> view_;
    std::unique_ptr<TWBContainer> host_;
    std::unique_ptr<ViewportRenderer> renderer_;
    std::function<void(const QUrl &)> loadStarted_;
    std::function<void(bool)> loadFinished_;
    QString loadError_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace
} // namespace pictorum

extern "C" Q_DECL_EXPORT pictorum::WebPage *pictorum_create_web_page(int interfaceVersion, QWidget *parent)
{
    if (interfaceVersion != pictorum::kWebPageInterfaceVersion)
        return nullptr;
    return new pictorum::EngineWebPage(parent);
}
