#pragma once
// The browser engine runs in a helper process of its own ("pictorum-web"),
// so the program never has the engine in its memory: it starts the helper
// when it needs a page and ends it when the page goes. The two speak over a
// socket pair in frames: a 4-byte length (little-endian) and a message, a
// kind and its arguments as QDataStream writes them. The helper's end of the
// pair is the descriptor its one argument names.
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

namespace pictorum {

enum class WebMessage : quint8 {
    // To the helper.
    Load = 1,      // url
    Stop,          //
    Options,       // scrollBars, textSelectable, hostStyleSheet
    Geometry,      // width, height
    Visible,       // bool
    LivePicture,   // bool: send Frame while visible
    Script,        // id, source
    Render,        // id, bandLimit
    Mouse,         // type, x, y, button, buttons, modifiers
    Wheel,         // x, y, angleX, angleY, modifiers
    Ping,          //
    // From the helper.
    Ready = 64,    //
    LoadStarted,   // url
    LoadFinished,  // ok, url, loadError
    ScriptResult,  // id, value
    Picture,       // id, image (see EncodeImage)
    Frame,         // image
    Pong,          //
};

QByteArray EncodeMessage(WebMessage kind, const QVariantList &arguments = {});
// False when the frame is not a message.
bool DecodeMessage(const QByteArray &frame, WebMessage &kind, QVariantList &arguments);

// Raw pixels: width, height, format, bytes per line, the bits.
QVariantList EncodeImage(const QImage &image);
// From arguments[first] on; a null image when they do not make one.
QImage DecodeImage(const QVariantList &arguments, int first);

// Frames over a connected stream socket, never blocking: what cannot be
// written at once waits for the socket to drain.
class FrameChannel : public QObject {
    Q_OBJECT
public:
    // Takes the descriptor; it is closed with the channel.
    explicit FrameChannel(int fd, QObject *parent = nullptr);
    ~FrameChannel() override;
    FrameChannel(const FrameChannel &) = delete;
    FrameChannel &operator=(const FrameChannel &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void send(const QByteArray &message);
    void send(WebMessage kind, const QVariantList &arguments = {}) { send(EncodeMessage(kind, arguments)); }
    // Closes now; closed() is not emitted for it.
    void close();

signals:
    void received(const QByteArray &message);
    // The other end went away or sent what is no frame.
    void closed();

private:
    void readable();
    void writable();
    void fail();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> reader_;
    std::unique_ptr<QSocketNotifier> writer_;
    QByteArray in_;
    QByteArray out_;
    qsizetype written_ = 0;
};

// Where the program looks for the helper, as for the module: beside the
// executable, in <prefix>/lib/pictorum, then where the build left it.
QStringList WebHelperCandidates();
// The first candidate that is an executable file; empty when none is.
QString FindWebHelper();

} // namespace pictorum
