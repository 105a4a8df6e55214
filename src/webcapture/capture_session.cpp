#include "webcapture/capture_session.h"

#include "core/texts.h"
#include "webengine/web_page.h"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QVariant>
#include <malloc.h>

namespace pictorum {

namespace {

const char *const kBlank = "about:blank";

// Only web pages are captured: other schemes run scripts in the page shown
// (javascript:), read local files (file:) or never report a load.
bool IsWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

WebCaptureSession::WebCaptureSession(const SettingsStore &settings, Snapshots snapshots, Host &host)
    : settings_(settings), snapshots_(std::move(snapshots)), host_(host)
{
    loadTimer_.setSingleShot(true);
    connect(&loadTimer_, &QTimer::timeout, this, &WebCaptureSession::loadTimedOut);
}

WebCaptureSession::~WebCaptureSession() = default;

void WebCaptureSession::setPageFrame(bool border, bool scrollBars)
{
    border_ = border;
    scrollBars_ = scrollBars;
}

void WebCaptureSession::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state);
}

QUrl WebCaptureSession::WebAddressOf(const QString &typed)
{
    const QString text = typed.trimmed();
    // "scheme:" that is no "host:port": the address names its own scheme.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d+(/|$))"));
    if (text.isEmpty() || text.contains(QLatin1String("://")) || scheme.match(text).hasMatch())
        return QUrl(text);
    return QUrl(QStringLiteral("http://") + text);
}

void WebCaptureSession::start(const QString &address, bool toFile, bool autoHeight)
{
    if (state_ != State::Idle && state_ != State::Starting)
        return;
    toFile_ = toFile;
    capture_ = ReadCaptureSettings(settings_, autoHeight);
    capture_.frame = {border_, scrollBars_};
    documentHeight_ = 0;
    const QUrl url = WebAddressOf(address);
    const bool blank = url.toString() == QLatin1String(kBlank);
    if (!blank && !IsWebAddress(url)) {
        loadTimer_.stop();
        setState(State::Idle);
        emit logCleared();
        emit logRow("TEXT_WSCRN_ADDRESSREFUSED", address.trimmed());
        emit finished(false, QString());
        return;
    }
    if (blank || !ensurePage()) {
        // Without the browser module (a package of its own) the log says so.
        if (!blank)
            emit logRow("TEXT_WEB_NOTINSTALLED");
        loadTimer_.stop();
        setState(State::Idle);
        emit finished(false, QString());
        return;
    }
    address_ = url.toString();
    host_.showPage(capture_.frame.pageArea(capture_.viewport));
    setState(State::Starting);
    loadTimer_.start(loadTimeLimitMs_);
    page_->load(url);
}

bool WebCaptureSession::ensurePage()
{
    if (page_)
        return true;
    page_ = host_.createPage();
    if (!page_)
        return false;
    // The border and the scroll bars are drawn into the picture around the
    // page (ProcessRender), not by the view no one sees.
    WebHostOptions host;
    host.CustomContextMenu = true;
    host.BorderVisible = false;
    host.ScrollBarsVisible = false;
    host.TextSelectable = false;
    page_->setHostOptions(host);
    page_->setLoadStarted([this](const QUrl &url) { WebBrowserBeforeNavigate2(url); });
    page_->setLoadFinished([this](bool) { WebBrowserDocumentComplete(); });
    page_->setEngineLost([this] { engineLost(); });
    return true;
}

void WebCaptureSession::releasePage()
{
    if (state_ != State::Idle || !page_)
        return;
    // The engine's renderer and the tiles of a tall viewport are most of
    // the memory a capture took.
    page_.reset();
    host_.pageReleased();
    ::malloc_trim(0);
}

void WebCaptureSession::WebBrowserBeforeNavigate2(const QUrl &url)
{
    if (url.toString() == QLatin1String(kBlank))
        return;
    // Navigations after the capture began (scripts, redirects of a finished
    // page) are not a new capture.
    if (state_ != State::Starting && state_ != State::Loading)
        return;
    setState(State::Loading);
    emit logCleared();
    emit logRow("TEXT_WSCRN_DOWNLOADINGPAGE");
    loadTimer_.start(loadTimeLimitMs_);
}

void WebCaptureSession::WebBrowserDocumentComplete()
{
    if (state_ != State::Loading)
        return;
    loadTimer_.stop();
    if (page_->url().toString() == QLatin1String(kBlank)) {
        end(true, QString());
        return;
    }
    // The engine's own page for a site that never answered is no capture.
    if (const QString error = page_->loadError(); !error.isEmpty()) {
        endWithoutAnswer(error);
        return;
    }
    setState(State::Capturing);
    emit logRow("TEXT_WSCRN_DOWNLOADCOMPLETECREATINGSCREENSHOT");
    HideScrollBarsAndBorder();
    QPointer<WebCaptureSession> self(this);
    page_->renderViewport(bandLimit_, [self](const QImage &render) {
        if (self)
            self->RenderWebSiteScreenshot(render);
    });
}

void WebCaptureSession::HideScrollBarsAndBorder()
{
    // Each step is tried on its own, so one the page refuses skips only
    // itself. The answer is the document's height, for the scroll bar the
    // frame draws; it comes before the drawing, which waits on the same page.
    QPointer<WebCaptureSession> self(this);
    page_->runJavaScript(QStringLiteral("(function() {"
                                        "  var b = document.body; if (!b) return 0;"
                                        "  var d = document.documentElement;"
                                        "  var h = Math.max(b.scrollHeight, d ? d.scrollHeight : 0);"
                                        "  try { b.setAttribute('scroll', 'no'); } catch (e) {}"
                                        "  try { b.style.overflowX = 'hidden'; b.style.overflowY = 'hidden'; } catch (e) {}"
                                        "  try { b.style.borderStyle = 'none'; } catch (e) {}"
                                        "  return h;"
                                        "})()"),
                         [self](const QVariant &height) {
                             if (self)
                                 self->documentHeight_ = height.toInt();
                         });
}

void WebCaptureSession::RenderWebSiteScreenshot(const QImage &render)
{
    if (state_ != State::Capturing)
        return;
    try {
        if (render.isNull()) {
            end(true, QString());  // nothing drawn: the capture ends as usual
            return;
        }
        const Bitmap picture =
            ProcessRender(render.convertToFormat(kBitmapFormat), capture_, [this](const char *key) { emit logRow(key); },
                          [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); },
                          documentHeight_);
        emit logRow("TEXT_WSCRN_SAVING");
        end(true, savePicture(picture));
    } catch (const std::exception &) {
        end(false, QString());
    }
}

QString WebCaptureSession::savePicture(const Bitmap &picture)
{
    if (!toFile_)
        return StoreCaptureAsSnapshot(snapshots_.encoder, snapshots_.namer, picture, snapshots_.setPending,
                                      snapshots_.withdrawPending);
    const QString file = host_.chooseFile();
    if (!file.isEmpty())
        SaveCaptureToFile(snapshots_.encoder, picture, file);
    return file;
}

void WebCaptureSession::end(bool completed, const QString &file)
{
    loadTimer_.stop();
    setState(State::Idle);
    // A hidden view lets the engine drop the tiles of the tall viewport.
    host_.hidePage();
    emit finished(completed, file);
}

void WebCaptureSession::endWithoutAnswer(const QString &reason)
{
    const QString address = address_;
    emit logRow("TEXT_WSCRN_NOANSWER", address + QStringLiteral(" (") + reason + QLatin1Char(')'));
    end(false, QString());
    emit noAnswer(address, reason);
}

void WebCaptureSession::engineLost()
{
    // The next capture starts another engine; one lost between captures
    // costs nothing to say.
    if (state_ != State::Idle) {
        emit logRow("TEXT_WEB_ENGINELOST");
        end(false, QString());
    }
    // Not from inside the page's own call.
    QTimer::singleShot(0, this, &WebCaptureSession::releasePage);
}

void WebCaptureSession::loadTimedOut()
{
    if (state_ != State::Starting && state_ != State::Loading)
        return;
    endWithoutAnswer(TextConstant("TEXT_WSCRN_TIMEOUT").arg(loadTimeLimitMs_ / 1000));
    if (page_)
        page_->stop();
}

} // namespace pictorum
