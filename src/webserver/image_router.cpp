#include "webserver/image_router.h"

#include "core/program_info.h"
#include "webserver/basic_auth.h"
#include "webserver/request_path.h"
#include "webserver/window_page.h"

#include <algorithm>

namespace pictorum {
namespace {

constexpr std::string_view kAnyWindow = "/anywindow";

} // namespace

QString ImageRouter::Banner()
{
    return QStringLiteral("Pictorum Webserver (") + ProgramVersion() + QLatin1Char(')');
}

PictureKey ImageRouter::StreamPicture(StreamSource source)
{
    switch (source) {
    case StreamSource::Desktop: return {PictureKind::Desktop};
    case StreamSource::ActiveWindow: return {PictureKind::ActiveWindow};
    case StreamSource::Device: return {PictureKind::Device};
    }
    return {};
}

QByteArray ImageRouter::encodeQuietly(const Bitmap &bitmap, JpegEncoder &encoder)
{
    // A failed encode sends an empty picture, not an error page.
    try {
        return encoder.encode(bitmap);
    } catch (const std::exception &) {
        return {};
    }
}

bool ImageRouter::StreamOn(StreamSource source) const
{
    switch (source) {
    case StreamSource::Desktop: return deps_.settings.read(keys::WebServerPathDesktop);
    case StreamSource::ActiveWindow: return deps_.settings.read(keys::WebServerPathActiveWindow);
    case StreamSource::Device: return deps_.settings.read(keys::WebServerPathDevice);
    }
    return false;
}

Picture ImageRouter::MakePicture(const PictureKey &key, JpegEncoder &encoder) const
{
    Bitmap bitmap;
    switch (key.kind) {
    case PictureKind::Desktop: deps_.grabber.GrabScreenOrActiveWindow(false, bitmap); break;
    case PictureKind::ActiveWindow: deps_.grabber.GrabScreenOrActiveWindow(true, bitmap); break;
    case PictureKind::Window: deps_.grabber.GrabWindow(key.window, bitmap); break;
    case PictureKind::Device: deps_.video.GrabDeviceFrame(bitmap); break;
    }
    return Picture{encodeQuietly(bitmap, encoder), std::nullopt};
}

std::optional<std::uint64_t> ImageRouter::ChangeMark() const
{
    return deps_.grabber.screen().changeMark();
}

ServerReply ImageRouter::HTTPServerCommandGet(std::string_view path) const
{
    ServerReply reply;
    const std::string p = LowerAscii(path);
    const auto picture = [&](PictureKey key) {
        reply.picture = key;
        return reply;
    };
    if (p == "/desktop" && deps_.settings.read(keys::WebServerPathDesktop))
        return picture({PictureKind::Desktop});
    if (p == "/activewindow" && deps_.settings.read(keys::WebServerPathActiveWindow))
        return picture({PictureKind::ActiveWindow});
    if (p.compare(0, kAnyWindow.size(), kAnyWindow) == 0 && deps_.settings.read(keys::WebServerPathAnyWindow)) {
        const auto listed = [&] {
            // The windows as they are now: closed ones gone, new ones there.
            deps_.windows.Rebuild(deps_.grabber.screen());
            return deps_.windows.entries();
        };
        if (p.size() == kAnyWindow.size()) {
            reply.contentType = "text/html";
            reply.body = BuildWindowPage(ProgramVersion(), listed());
            return reply;
        }
        const std::optional<std::int32_t> handle = ParseWindowHandle(std::string_view(p).substr(kAnyWindow.size()));
        // Only a window the page would offer: never the root window, nor
        // one that is hidden (our own included) or untitled.
        const auto offered = [&](WindowId id) {
            const std::vector<TVisibleWindow> windows = listed();
            return std::any_of(windows.begin(), windows.end(),
                               [&](const TVisibleWindow &w) { return w.handle == id; });
        };
        if (!handle || !offered(static_cast<WindowId>(*handle))) {
            reply.status = 404;
            return reply;
        }
        return picture({PictureKind::Window, static_cast<WindowId>(*handle)});
    }
    if (p == "/device") {
        if (deps_.settings.read(keys::WebServerPathDevice))
            return picture({PictureKind::Device});
        reply.status = 404;
        return reply;
    }
    static const struct {
        std::string_view path;
        StreamSource source;
    } streams[] = {{"/stream/desktop", StreamSource::Desktop},
                   {"/stream/activewindow", StreamSource::ActiveWindow},
                   {"/stream/device", StreamSource::Device}};
    for (const auto &s : streams) {
        if (p == s.path && StreamOn(s.source)) {
            reply.contentType = "multipart/x-mixed-replace";
            reply.stream = s.source;
            return reply;
        }
    }
    reply.status = 404;
    return reply;
}

bool ImageRouter::Authorized(std::string_view authorization) const
{
    const SettingsStore::StoredPassword stored = deps_.settings.ReadStoredPassword(keys::WebServerPassword);
    // A password that no longer opens (key lost) keeps the server shut, not open.
    if (stored.unopenable)
        return false;
    const QString &password = stored.password;
    if (password.isEmpty())
        return true;
    const std::optional<QString> given = BasicAuthPassword(authorization);
    return given && SamePassword(*given, password);
}

bool ImageRouter::PasswordSet() const
{
    const SettingsStore::StoredPassword stored = deps_.settings.ReadStoredPassword(keys::WebServerPassword);
    return stored.unopenable || !stored.password.isEmpty();
}

} // namespace pictorum
