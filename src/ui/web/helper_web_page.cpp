#include "ui/web/helper_web_page.h"

#include "webengine/web_helper.h"

#include <QFrame>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pictorum {

namespace {

// A helper asked to end gets this long before it is killed.
constexpr int kEndLimitMs = 5000;
constexpr int kPingIntervalMs = 1000;

} // namespace

// The stand-in view: reports its size and visibility, shows the helper's
// pictures and hands input on when someone looks at it.
class HelperWebPage::View final : public QWidget {
public:
    View(HelperWebPage &page, QWidget *parent) : QWidget(parent), page_(page) {}

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        page_.viewChanged(isVisible());
    }
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        page_.viewChanged(true);
    }
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        page_.viewChanged(false);
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!page_.lookedAt_ || page_.picture_.isNull())
            return;
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), page_.picture_);
    }
    void mousePressEvent(QMouseEvent *event) override { forward(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { forward(event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { forward(event); }
    void mouseMoveEvent(QMouseEvent *event) override { forward(event); }
    void wheelEvent(QWheelEvent *event) override
    {
        if (!page_.lookedAt_)
            return;
        page_.send(int(WebMessage::Wheel), {event->position().x(), event->position().y(), event->angleDelta().x(),
                                           event->angleDelta().y(), int(event->modifiers())});
    }

private:
    void forward(QMouseEvent *event)
    {
        if (!page_.lookedAt_)
            return;
        page_.send(int(WebMessage::Mouse), {int(event->type()), event->position().x(), event->position().y(),
                                           int(event->button()), int(event->buttons()), int(event->modifiers())});
    }

    HelperWebPage &page_;
};

std::unique_ptr<HelperWebPage> HelperWebPage::start(const QString &helper, QWidget *parent)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return nullptr;
    auto process = std::make_unique<QProcess>();
    process->setProgram(helper);
    process->setArguments({QString::number(fds[1])});
    // Its messages go where the program's go.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const int child = fds[1];
    process->setChildProcessModifier([child] {
        // The helper's end stays open across exec; the helper goes with the program.
        ::fcntl(child, F_SETFD, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    process->start();
    ::close(fds[1]);
    if (!process->waitForStarted(10000)) {
        ::close(fds[0]);
        std::fprintf(stderr, "pictorum: the browser helper %s did not start: %s\n", qPrintable(helper),
                     qPrintable(process->errorString()));
        return nullptr;
    }
    process->closeWriteChannel();
    return std::unique_ptr<HelperWebPage>(new HelperWebPage(process.release(), fds[0], parent));
}

HelperWebPage::HelperWebPage(QProcess *process, int fd, QWidget *parent)
    : process_(process), channel_(std::make_unique<FrameChannel>(fd)), view_(new View(*this, parent))
{
    view_->hide();
    connect(channel_.get(), &FrameChannel::received, this, &HelperWebPage::received);
    connect(channel_.get(), &FrameChannel::closed, this, [this] { lose("closed its channel"); });
    connect(process_.get(), &QProcess::finished, this, [this] { lose("ended"); });
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (popupMenu_ && view_)
            popupMenu_->popup(view_->mapToGlobal(pos));
    });
    watchdog_.setInterval(kPingIntervalMs);
    connect(&watchdog_, &QTimer::timeout, this, &HelperWebPage::check);
    watch();
}

HelperWebPage::~HelperWebPage()
{
    watchdog_.stop();
    // The helper ends at the end of its channel; its process object stays
    // until it has (or is killed), so that nothing here waits for it.
    channel_.reset();
    if (QProcess *process = process_.release()) {
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
        } else {
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
            QTimer::singleShot(kEndLimitMs, process, [process] { process->kill(); });
        }
    }
    delete view_;
}

QWidget *HelperWebPage::widget()
{
    return view_;
}

qint64 HelperWebPage::processId() const
{
    return process_ && !lost_ ? process_->processId() : 0;
}

void HelperWebPage::send(int kind, const QVariantList &arguments)
{
    if (!lost_ && channel_)
        channel_->send(WebMessage(kind), arguments);
}

void HelperWebPage::load(const QUrl &url)
{
    url_ = url;
    loadError_.clear();
    loading_ = true;
    send(int(WebMessage::Load), {url});
    watch();
}

void HelperWebPage::stop()
{
    loading_ = false;
    send(int(WebMessage::Stop));
}

void HelperWebPage::runJavaScript(const QString &script, std::function<void(const QVariant &)> result)
{
    if (lost_)
        return;
    const int id = ++nextId_;
    scripts_.insert(id, std::move(result));
    send(int(WebMessage::Script), {id, script});
    watch();
}

void HelperWebPage::setHostOptions(const WebHostOptions &options)
{
    popupMenu_ = options.PopupMenu;
    lookedAt_ = options.LookedAt;
    if (view_) {
        view_->setContextMenuPolicy(options.CustomContextMenu ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
        view_->setMouseTracking(options.LookedAt);
        // The frame is the stand-in's parent's, here.
        if (auto *frame = qobject_cast<QFrame *>(view_->parentWidget())) {
            frame->setFrameShape(options.BorderVisible ? QFrame::StyledPanel : QFrame::NoFrame);
            frame->setFrameShadow(QFrame::Sunken);
            frame->setLineWidth(options.BorderVisible ? 2 : 0);
        }
        view_->update();
    }
    send(int(WebMessage::Options), {options.ScrollBarsVisible, options.TextSelectable, options.HostStyleSheet});
    send(int(WebMessage::LivePicture), {options.LookedAt});
}

void HelperWebPage::renderViewport(int bandLimit, std::function<void(const QImage &)> done)
{
    if (lost_)
        return;
    render_ = std::move(done);
    renderId_ = ++nextId_;
    send(int(WebMessage::Render), {renderId_, bandLimit});
    watch();
}

void HelperWebPage::viewChanged(bool visible)
{
    if (!view_)
        return;
    if (view_->size() != sentSize_) {
        sentSize_ = view_->size();
        send(int(WebMessage::Geometry), {sentSize_.width(), sentSize_.height()});
    }
    if (visible != sentVisible_) {
        sentVisible_ = visible;
        send(int(WebMessage::Visible), {visible});
    }
}

void HelperWebPage::received(const QByteArray &frame)
{
    heard_.restart();
    WebMessage kind;
    QVariantList a;
    if (!DecodeMessage(frame, kind, a))
        return;
    // Each handler is called last: it may let go of this page.
    switch (kind) {
    case WebMessage::Ready:
        ready_ = true;
        break;
    case WebMessage::LoadStarted:
        url_ = a.value(0).toUrl();
        loadError_.clear();
        if (loadStarted_)
            loadStarted_(url_);
        break;
    case WebMessage::LoadFinished:
        loading_ = false;
        url_ = a.value(1).toUrl();
        loadError_ = a.value(2).toString();
        if (loadFinished_)
            loadFinished_(a.value(0).toBool());
        break;
    case WebMessage::ScriptResult:
        if (auto result = scripts_.take(a.value(0).toInt()))
            result(a.value(1));
        break;
    case WebMessage::Picture:
        if (a.value(0).toInt() == renderId_ && render_) {
            auto done = std::move(render_);
            render_ = nullptr;
            done(DecodeImage(a, 1));
        }
        break;
    case WebMessage::Frame:
        picture_ = DecodeImage(a, 0);
        if (view_)
            view_->update();
        break;
    default:
        break;
    }
}

bool HelperWebPage::awaiting() const
{
    return !lost_ && (!ready_ || loading_ || !scripts_.isEmpty() || render_);
}

void HelperWebPage::watch()
{
    if (watchdog_.isActive() || !awaiting())
        return;
    heard_.restart();
    watchdog_.start();
}

void HelperWebPage::check()
{
    if (!awaiting()) {
        watchdog_.stop();
        return;
    }
    if (heard_.elapsed() > answerLimitMs_) {
        lose("stopped answering");
        return;
    }
    send(int(WebMessage::Ping));
}

void HelperWebPage::lose(const char *why)
{
    if (lost_)
        return;
    lost_ = true;
    watchdog_.stop();
    std::fprintf(stderr, "pictorum: the browser helper %s; its page is given up\n", why);
    if (channel_)
        channel_->close();
    if (process_ && process_->state() != QProcess::NotRunning)
        process_->kill();
    scripts_.clear();
    render_ = nullptr;
    loading_ = false;
    // Later: the caller may be the process object or the channel, which go with this page.
    QMetaObject::invokeMethod(
        this, [this] {
            if (engineLost_)
                engineLost_();
        },
        Qt::QueuedConnection);
}

std::unique_ptr<WebPage> CreateHelperWebPage(QWidget *parent)
{
    const QString helper = FindWebHelper();
    if (helper.isEmpty())
        return nullptr;
    return HelperWebPage::start(helper, parent);
}

} // namespace pictorum
