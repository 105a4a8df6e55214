#include "video/frame_conversion.h"

#include <QGuiApplication>

namespace pictorum {

namespace {

using PF = QVideoFrameFormat::PixelFormat;

// Bytes per pixel of the first plane, the number of planes and the
// subsampling a format needs; bytesPerPixel 0 = not taken.
struct Layout {
    int bytesPerPixel = 0;
    int planes = 1;
    bool evenWidth = false;
    bool evenHeight = false;
};

Layout layoutOf(PF format)
{
    switch (format) {
    case PF::Format_ARGB8888:
    case PF::Format_ARGB8888_Premultiplied:
    case PF::Format_XRGB8888:
    case PF::Format_BGRA8888:
    case PF::Format_BGRA8888_Premultiplied:
    case PF::Format_BGRX8888:
    case PF::Format_ABGR8888:
    case PF::Format_XBGR8888:
    case PF::Format_RGBA8888:
    case PF::Format_RGBX8888:
    case PF::Format_AYUV:
    case PF::Format_AYUV_Premultiplied:
        return {4, 1, false, false};
    case PF::Format_YUYV:
    case PF::Format_UYVY:
        return {2, 1, true, false};
    case PF::Format_YUV420P:
    case PF::Format_YV12:
        return {1, 3, false, false};
    case PF::Format_NV12:
    case PF::Format_NV21:
        return {1, 2, false, false};
    case PF::Format_Y8:
        return {1, 1, false, false};
    case PF::Format_Y16:
        return {2, 1, false, false};
    default:
        return {};
    }
}

// Every plane holds the rows its stride and height promise.
bool planesComplete(const QVideoFrame &mapped, const Layout &layout, int width, int height)
{
    if (mapped.planeCount() < layout.planes)
        return false;
    for (int plane = 0; plane < layout.planes; ++plane) {
        const int rows = plane == 0 ? height : (height + 1) / 2;
        const int chromaWidth = (width + 1) / 2;
        const int minStride = plane == 0 ? width * layout.bytesPerPixel
                              : layout.planes == 2 ? chromaWidth * 2
                                                   : chromaWidth;
        const qsizetype stride = mapped.bytesPerLine(plane);
        if (!mapped.bits(plane) || stride < minStride
            || mapped.mappedBytes(plane) < stride * rows)
            return false;
    }
    return true;
}

Bitmap decodeJpeg(QVideoFrame frame)
{
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    const QImage image = QImage::fromData(frame.bits(0), int(frame.mappedBytes(0)), "JPEG");
    frame.unmap();
    return image.isNull() ? Bitmap() : image.convertToFormat(kBitmapFormat);
}

} // namespace

Bitmap bitmapFromFrame(const QVideoFrame &source)
{
    if (!source.isValid())
        return {};
    QVideoFrame frame(source);
    if (frame.pixelFormat() == PF::Format_Jpeg)
        return decodeJpeg(frame);

    const Layout layout = layoutOf(frame.pixelFormat());
    const int width = frame.width();
    const int height = frame.height();
    if (layout.bytesPerPixel == 0 || width <= 0 || height <= 0
        || (layout.evenWidth && width % 2) || (layout.evenHeight && height % 2))
        return {};

    // Qt's converter needs the GUI application (it crashes without one).
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    const bool complete = planesComplete(frame, layout, width, height);
    frame.unmap();
    if (!complete)
        return {};

    const QImage image = frame.toImage();
    if (image.isNull())
        return {};
    return image.convertToFormat(kBitmapFormat);
}

} // namespace pictorum
