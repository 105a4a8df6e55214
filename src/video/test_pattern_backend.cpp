#include "video/test_pattern_backend.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cstring>

namespace pictorum {

namespace {

using PF = QVideoFrameFormat::PixelFormat;

struct Yuv {
    quint8 y, u, v;
};

// BT.601, video range: what Qt assumes for frames that name no colour space.
Yuv toYuv(QColor c)
{
    const double r = c.redF(), g = c.greenF(), b = c.blueF();
    auto clamp = [](double v) { return quint8(std::clamp(v + 0.5, 0.0, 255.0)); };
    return {clamp(16 + 65.481 * r + 128.553 * g + 24.966 * b),
            clamp(128 - 37.797 * r - 74.203 * g + 112.0 * b),
            clamp(128 + 112.0 * r - 93.786 * g - 18.214 * b)};
}

void fillPlane(QVideoFrame &frame, int plane, int rows, int bytesPerRow, const quint8 *pattern,
               int patternSize)
{
    uchar *bits = frame.bits(plane);
    const int stride = frame.bytesPerLine(plane);
    for (int row = 0; row < rows; ++row)
        for (int i = 0; i < bytesPerRow; ++i)
            bits[row * stride + i] = pattern[i % patternSize];
}

QVideoFrame jpegFrame(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    QVideoFrame frame(QVideoFrameFormat(size, PF::Format_Jpeg));
    // A memory frame of the JPEG format has room for the file only when its
    // buffer is sized by hand; the frame of the format sizes it by pixels.
    if (!frame.map(QVideoFrame::WriteOnly) || frame.mappedBytes(0) < bytes.size())
        return {};
    std::memset(frame.bits(0), 0, size_t(frame.mappedBytes(0)));
    std::memcpy(frame.bits(0), bytes.constData(), size_t(bytes.size()));
    frame.unmap();
    return frame;
}

} // namespace

QVideoFrame testPatternFrame(PF format, QSize size, QColor colour)
{
    if (format == PF::Format_Jpeg)
        return jpegFrame(size, colour);
    QVideoFrameFormat frameFormat(size, format);
    // Named, so Qt does not pick BT.709 for large frames.
    frameFormat.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
    frameFormat.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(frameFormat);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const int w = size.width(), h = size.height();
    const Yuv yuv = toYuv(colour);
    const quint8 r = quint8(colour.red()), g = quint8(colour.green()), b = quint8(colour.blue());
    switch (format) {
    case PF::Format_BGRX8888:
    case PF::Format_BGRA8888: {
        const quint8 px[] = {b, g, r, 255};
        fillPlane(frame, 0, h, w * 4, px, 4);
        break;
    }
    case PF::Format_XRGB8888:
    case PF::Format_ARGB8888: {
        const quint8 px[] = {255, r, g, b};
        fillPlane(frame, 0, h, w * 4, px, 4);
        break;
    }
    case PF::Format_RGBX8888:
    case PF::Format_RGBA8888: {
        const quint8 px[] = {r, g, b, 255};
        fillPlane(frame, 0, h, w * 4, px, 4);
        break;
    }
    case PF::Format_YUYV: {
        const quint8 px[] = {yuv.y, yuv.u, yuv.y, yuv.v};
        fillPlane(frame, 0, h, w * 2, px, 4);
        break;
    }
    case PF::Format_UYVY: {
        const quint8 px[] = {yuv.u, yuv.y, yuv.v, yuv.y};
        fillPlane(frame, 0, h, w * 2, px, 4);
        break;
    }
    case PF::Format_NV12: {
        const quint8 uv[] = {yuv.u, yuv.v};
        fillPlane(frame, 0, h, w, &yuv.y, 1);
        fillPlane(frame, 1, (h + 1) / 2, (w + 1) / 2 * 2, uv, 2);
        break;
    }
    case PF::Format_YUV420P: {
        fillPlane(frame, 0, h, w, &yuv.y, 1);
        fillPlane(frame, 1, (h + 1) / 2, (w + 1) / 2, &yuv.u, 1);
        fillPlane(frame, 2, (h + 1) / 2, (w + 1) / 2, &yuv.v, 1);
        break;
    }
    default:
        // Formats without a pattern come as allocated: Qt 6.4 misreports
        // the plane sizes of some of them, so nothing is written.
        break;
    }
    frame.unmap();
    return frame;
}

TestPatternSource::TestPatternSource(TestPatternBackend &backend, int index, VideoSourceEvents events)
    : backend_(backend), index_(index), events_(std::move(events))
{
    const TestPatternDevice &device = backend.device(index);
    frame_ = testPatternFrame(device.format, device.size, device.colour);
    timer_.setInterval(backend.frameIntervalMs());
    QObject::connect(&timer_, &QTimer::timeout, [this] { deliver(); });
    backend_.open_.push_back(this);
}

TestPatternSource::~TestPatternSource()
{
    auto &open = backend_.open_;
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void TestPatternSource::start()
{
    if (!backend_.device(index_).silent)
        timer_.start();
}

void TestPatternSource::stop()
{
    timer_.stop();
}

void TestPatternSource::deliver()
{
    if (events_.frame)
        events_.frame(frame_);
}

void TestPatternSource::lose()
{
    timer_.stop();
    if (events_.lost)
        events_.lost();
}

TestPatternBackend::TestPatternBackend(std::vector<TestPatternDevice> devices, int frameIntervalMs)
    : devices_(std::move(devices)), unplugged_(devices_.size(), false), frameIntervalMs_(frameIntervalMs)
{
}

QStringList TestPatternBackend::enumerate()
{
    enumerated_ = true;
    QStringList names;
    for (const TestPatternDevice &device : devices_)
        names << device.name;
    return names;
}

void TestPatternBackend::release()
{
    enumerated_ = false;
}

std::unique_ptr<IVideoSource> TestPatternBackend::open(int index, VideoSourceEvents events)
{
    if (!enumerated_ || index < 0 || size_t(index) >= devices_.size() || unplugged_[size_t(index)])
        return nullptr;
    ++opens_;
    return std::make_unique<TestPatternSource>(*this, index, std::move(events));
}

void TestPatternBackend::unplug(int index)
{
    unplugged_.at(size_t(index)) = true;
    // lose() may destroy the source: walk a copy.
    const std::vector<TestPatternSource *> open = open_;
    for (TestPatternSource *source : open)
        if (source->index() == index)
            source->lose();
}

} // namespace pictorum
