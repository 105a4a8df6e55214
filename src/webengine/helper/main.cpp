// pictorum-web: one web page of the program's, in a process of its own. The
// program starts it with its end of a socket pair, the descriptor named by
// the one argument, and speaks the messages of webengine/web_helper.h; the
// page's view sits in a window off the screen. The helper ends when the
// program closes the channel (or goes).
#include "webengine/web_helper.h"
#include "webengine/web_page.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <cstdio>

namespace pictorum {
namespace {

// How often a looked-at view's picture is compared with the last one sent.
constexpr int kFrameIntervalMs = 200;

class Helper : public QObject {
public:
    Helper(FrameChannel &channel, QWidget &window, WebPage &page) : channel_(channel), window_(window), page_(page)
    {
        page_.setLoadStarted([this](const QUrl &url) { channel_.send(WebMessage::LoadStarted, {url}); });
        page_.setLoadFinished([this](bool ok) {
            channel_.send(WebMessage::LoadFinished, {ok, page_.url(), page_.loadError()});
            sendFrame();
        });
        // The program shows the menu; here a right click shows nothing.
        WebHostOptions options;
        options.CustomContextMenu = true;
        page_.setHostOptions(options);
        frames_.setInterval(kFrameIntervalMs);
        connect(&frames_, &QTimer::timeout, this, &Helper::sendFrame);
        connect(&channel_, &FrameChannel::received, this, &Helper::received);
    }

private:
    void received(const QByteArray &frame)
    {
        WebMessage kind;
        QVariantList a;
        if (!DecodeMessage(frame, kind, a))
            return;
        auto at = [&a](int i) { return a.value(i); };
        switch (kind) {
        case WebMessage::Load:
            page_.load(at(0).toUrl());
            break;
        case WebMessage::Stop:
            page_.stop();
            break;
        case WebMessage::Options: {
            WebHostOptions options;
            options.CustomContextMenu = true;
            options.BorderVisible = false;
            options.ScrollBarsVisible = at(0).toBool();
            options.TextSelectable = at(1).toBool();
            options.HostStyleSheet = at(2).toString();
            page_.setHostOptions(options);
            break;
        }
        case WebMessage::Geometry:
            size_ = QSize(at(0).toInt(), at(1).toInt());
            place();
            break;
        case WebMessage::Visible:
            visible_ = at(0).toBool();
            place();
            break;
        case WebMessage::LivePicture:
            live_ = at(0).toBool();
            place();
            break;
        case WebMessage::Script: {
            const int id = at(0).toInt();
            page_.runJavaScript(at(1).toString(), [this, id](const QVariant &value) {
                channel_.send(WebMessage::ScriptResult, {id, value});
            });
            break;
        }
        case WebMessage::Render: {
            const int id = at(0).toInt();
            page_.renderViewport(at(1).toInt(), [this, id](const QImage &image) {
                QVariantList answer{id};
                answer += EncodeImage(image);
                channel_.send(WebMessage::Picture, answer);
            });
            break;
        }
        case WebMessage::Mouse:
            mouse(QEvent::Type(at(0).toInt()), QPointF(at(1).toDouble(), at(2).toDouble()),
                  Qt::MouseButton(at(3).toInt()), Qt::MouseButtons(at(4).toInt()),
                  Qt::KeyboardModifiers(at(5).toInt()));
            break;
        case WebMessage::Wheel:
            wheel(QPointF(at(0).toDouble(), at(1).toDouble()), QPoint(at(2).toInt(), at(3).toInt()),
                  Qt::KeyboardModifiers(at(4).toInt()));
            break;
        case WebMessage::Ping:
            channel_.send(WebMessage::Pong);
            break;
        default:
            break;
        }
    }

    // The window lies beyond the top-left corner of the screen, so no part
    // of it is ever seen.
    void place()
    {
        QWidget *view = page_.widget();
        QRect screen(0, 0, 0, 0);
        if (QScreen *primary = QGuiApplication::primaryScreen())
            screen = primary->virtualGeometry();
        if (!size_.isEmpty()) {
            window_.setGeometry(
                QRect(QPoint(screen.left() - size_.width() - 10, screen.top() - size_.height() - 10), size_));
            view->setGeometry(QRect(QPoint(0, 0), size_));
        }
        if (visible_ && !size_.isEmpty()) {
            view->show();
            window_.show();
        } else {
            window_.hide();
        }
        if (visible_ && live_) {
            frames_.start();
        } else {
            frames_.stop();
            lastFrame_ = QImage();
        }
    }

    void sendFrame()
    {
        if (!visible_ || !live_)
            return;
        const QImage frame = page_.widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (frame.isNull() || frame == lastFrame_)
            return;
        lastFrame_ = frame;
        channel_.send(WebMessage::Frame, EncodeImage(frame));
    }

    // The engine takes input through its view's focus proxy, the widget it draws in.
    QWidget *inputTarget() const
    {
        QWidget *view = page_.widget();
        return view->focusProxy() ? view->focusProxy() : view;
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers)
    {
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
            return;
        QWidget *target = inputTarget();
        QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, modifiers);
        QCoreApplication::sendEvent(target, &event);
    }

    void wheel(QPointF at, QPoint angle, Qt::KeyboardModifiers modifiers)
    {
        QWidget *target = inputTarget();
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(target, &event);
    }

    FrameChannel &channel_;
    QWidget &window_;
    WebPage &page_;
    QSize size_;
    bool visible_ = false;
    bool live_ = false;
    QTimer frames_;
    QImage lastFrame_;
};

} // namespace
} // namespace pictorum

int main(int argc, char *argv[])
{
    using namespace pictorum;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    bool numeric = false;
    const int fd = argc > 1 ? QByteArray(argv[argc - 1]).toInt(&numeric) : -1;
    if (!numeric || fd < 0) {
        std::fputs("pictorum-web: started by the program only (its argument is the channel's descriptor)\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    FrameChannel channel(fd);
    QObject::connect(&channel, &FrameChannel::closed, &application, &QCoreApplication::quit);

    QWidget window(nullptr, Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    std::unique_ptr<WebPage> page = CreateWebPage(&window);
    if (!page) {
        const QString why = ProgramWebModule().error().trimmed();
        std::fprintf(stderr, "pictorum-web: no browser module: %s\n", qPrintable(why));
        return 2;
    }
    int code = 0;
    {
        Helper helper(channel, window, *page);
        channel.send(WebMessage::Ready);
        code = application.exec();
    }
    page.reset();
    return code;
}
