#include "webserver/image_router.h"

#include "core/program_info.h"
#include "webserver/basic_auth.h"
#include "webserver/request_path.h"
#include "webserver/window_page.h"

namespace pictorum {
namespace {

constexpr std::string_view kAnyWindow = "/anywindow";

} // namespace

QString ImageRouter::Banner()
{
    return QStringLiteral("Pictorum Webserver (") + ProgramVersion() + QLatin1Char(')');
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

bool ImageRouter::switchOn(StreamSource source) const
{
    switch (source) {
    case StreamSource::Desktop: return deps_.settings.read(keys::WebServerPathDesktop);
    case StreamSource::ActiveWindow: return deps_.settings.read(keys::WebServerPathActiveWindow);
    case StreamSource::Device: return deps_.settings.read(keys::WebServerPathDevice);
    }
    return false;
}

QByteArray ImageRouter::grab(StreamSource source, JpegEncoder &encoder) const
{
    Bitmap bitmap;
    switch (source) {
    case StreamSource::Desktop: deps_.grabber.GrabScreenOrActiveWindow(false, bitmap); break;
    case StreamSource::ActiveWindow: deps_.grabber.GrabScreenOrActiveWindow(true, bitmap); break;
    case StreamSource::Device: deps_.video.GrabDeviceFrame(bitmap); break;
    }
    return encodeQuietly(bitmap, encoder);
}

ServerReply ImageRouter::HTTPServerCommandGet(std::string_view path, JpegEncoder &encoder) const
{
    ServerReply reply;
    const std::string p = LowerAscii(path);
    const auto picture = [&](StreamSource source) {
        reply.body = grab(source, encoder);
        return reply;
    };
    if (p == "/desktop" && deps_.settings.read(keys::WebServerPathDesktop))
        return picture(StreamSource::Desktop);
    if (p == "/activewindow" && deps_.settings.read(keys::WebServerPathActiveWindow))
        return picture(StreamSource::ActiveWindow);
    if (p.compare(0, kAnyWindow.size(), kAnyWindow) == 0 && deps_.settings.read(keys::WebServerPathAnyWindow)) {
        if (p.size() == kAnyWindow.size()) {
            reply.contentType = "text/html";
            reply.body = BuildWindowPage(ProgramVersion(), deps_.windows.entries());
            return reply;
        }
        const std::optional<std::int32_t> handle = ParseWindowHandle(std::string_view(p).substr(kAnyWindow.size()));
        if (!handle) {
            reply.status = 404;
            return reply;
        }
        Bitmap bitmap;
        deps_.grabber.GrabWindow(static_cast<WindowId>(*handle), bitmap);
        reply.body = encodeQuietly(bitmap, encoder);
        return reply;
    }
    if (p == "/device") {
        if (deps_.settings.read(keys::WebServerPathDevice))
            return picture(StreamSource::Device);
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
        if (p == s.path && switchOn(s.source)) {
            reply.contentType = "multipart/x-mixed-replace";
            reply.stream = s.source;
            return reply;
        }
    }
    reply.status = 404;
    return reply;
}

std::optional<QByteArray> ImageRouter::StreamFrame(StreamSource source, JpegEncoder &encoder) const
{
    if (!switchOn(source))
        return std::nullopt;
    return grab(source, encoder);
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

} // namespace pictorum
