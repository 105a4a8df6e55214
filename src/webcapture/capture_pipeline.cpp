#include "webcapture/capture_pipeline.h"

#include "output/snapshot_files.h"
#include "settings/settings_store.h"
#include "webcapture/capture_image.h"

#include <QSaveFile>

namespace pictorum {

CaptureSettings ReadCaptureSettings(const SettingsStore &settings, bool autoHeight)
{
    using namespace keys;
    auto read = [&](const IntKey &key) { return key.clamp(settings.read(key)); };
    CaptureSettings result;
    result.autoHeight = autoHeight;
    const int height = autoHeight ? read(WebSiteHeightAutoThreshold) : read(WebSiteHeight);
    result.viewport = QSize(read(WebSiteWidth), height);
    result.scale = settings.read(WebSiteImageScale);
    // Not clamped: an unknown type keeps the size.
    result.scaleType = settings.read(WebSiteImageScaleType);
    result.scaleBox = QSize(read(WebSiteImageScaleWidth), read(WebSiteImageScaleHeight));
    return result;
}

Bitmap ProcessRender(const Bitmap &render, const CaptureSettings &settings,
                     const std::function<void(const char *)> &log, const std::function<void()> &betweenRows,
                     int documentHeight)
{
    Bitmap picture = render;
    if (settings.autoHeight) {
        log("TEXT_WSCRN_CALCULATINGHEIGHT");
        picture = WithHeight(picture, DetectedHeight(picture, betweenRows));
    }
    // The frame comes after the cut: its edges would differ in every row.
    picture = WithBrowserFrame(picture, settings.frame, documentHeight);
    QSize target(picture.width(), picture.height());
    if (picture.isNull())
        target = QSize(render.width() + settings.frame.around().width(), 0);
    if (settings.scale) {
        log("TEXT_WSCRN_SCALING");
        target = ScaledSize(target, settings.scaleType, settings.scaleBox);
    }
    return StretchNearest(picture, target);
}

QString StoreCaptureAsSnapshot(JpegEncoder &encoder, SnapshotNamer &namer, const Bitmap &picture,
                               const std::function<void(const QString &)> &setPending,
                               const std::function<void()> &withdrawPending)
{
    try {
        // Each attempt's name is recorded before its file is written.
        return StoreSnapshot(encoder,
                             [&] {
                                 const QString name = namer.NextSnapshotFileName();
                                 setPending(name);
                                 return name;
                             },
                             picture);
    } catch (...) {
        withdrawPending();
        throw;
    }
}

void SaveCaptureToFile(JpegEncoder &encoder, const Bitmap &picture, const QString &path)
{
    const QByteArray data = encoder.encode(picture);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw SnapshotWriteError(QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()).toStdString());
    if (file.write(data) != data.size() || !file.commit())
        throw SnapshotWriteError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

} // namespace pictorum
