#pragma once
// The request router of the image web server: a document path in, a reply
// out. A picture reply names the picture; the server has it grabbed and
// encoded (webserver/picture_broker.h). The switches and the password are
// read from the store each time.
#include "capture/grabbing.h"
#include "output/jpeg_encoder.h"
#include "selection/window_list.h"
#include "settings/settings_store.h"
#include "video/device_grab.h"
#include "webserver/picture_broker.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <string_view>

namespace pictorum {

// What a live stream shows, frame after frame.
enum class StreamSource { Desktop, ActiveWindow, Device };

struct ServerReply {
    int status = 200;
    QByteArray contentType = "image/jpeg";
    QByteArray body;
    // Set for a picture: its JPEG is the body.
    std::optional<PictureKey> picture;
    // Set for the stream paths: the reply is a multipart stream of frames.
    std::optional<StreamSource> stream;
};

struct RouterDeps {
    SettingsStore &settings;
    ScreenGrabber &grabber;
    WindowList &windows;
    IVideoDevice &video;
};

class ImageRouter {
public:
    explicit ImageRouter(RouterDeps deps) : deps_(deps) {}

    // "Pictorum Webserver (<version>)", the version read afresh.
    static QString Banner();
    static PictureKey StreamPicture(StreamSource source);

    // One request. path: the document path (query removed, escapes
    // decoded). A window is served only when it is on the window list,
    // rebuilt from the desktop for the request.
    ServerReply HTTPServerCommandGet(std::string_view path) const;

    // Grabs and encodes a picture. An error of a grab propagates; one of
    // the encoder gives an empty picture.
    Picture MakePicture(const PictureKey &key, JpegEncoder &encoder) const;
    // The screen's change mark.
    std::optional<std::uint64_t> ChangeMark() const;

    // Whether the stream's switch is on now.
    bool StreamOn(StreamSource source) const;

    // True when no password is set, or the Authorization header value
    // carries it (HTTP Basic, any user name).
    bool Authorized(std::string_view authorization) const;
    // True when a password is set (one that no longer opens included).
    bool PasswordSet() const;

private:
    static QByteArray encodeQuietly(const Bitmap &bitmap, JpegEncoder &encoder);

    RouterDeps deps_;
};

} // namespace pictorum
