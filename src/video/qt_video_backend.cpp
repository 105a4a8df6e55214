#include "video/qt_video_backend.h"

namespace pictorum {

QtVideoSource::QtVideoSource(const QCameraDevice &device, VideoSourceEvents events)
    : events_(std::move(events)), device_(device), camera_(device)
{
    session_.setCamera(&camera_);
    session_.setVideoSink(&sink_);
    QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &context_,
                     [this](const QVideoFrame &frame) {
                         if (events_.frame)
                             events_.frame(frame);
                     });
    QObject::connect(&camera_, &QCamera::errorOccurred, &context_,
                     [this](QCamera::Error error, const QString &) {
                         if (error != QCamera::NoError && events_.lost)
                             events_.lost();
                     });
    QObject::connect(&devices_, &QMediaDevices::videoInputsChanged, &context_,
                     [this] { checkStillPresent(); });
}

QtVideoSource::~QtVideoSource()
{
    // No frame or error may reach the events while the members go.
    QObject::disconnect(&sink_, nullptr, &context_, nullptr);
    QObject::disconnect(&camera_, nullptr, &context_, nullptr);
    QObject::disconnect(&devices_, nullptr, &context_, nullptr);
    camera_.stop();
    session_.setVideoSink(nullptr);
    session_.setCamera(nullptr);
}

void QtVideoSource::start()
{
    camera_.start();
}

void QtVideoSource::stop()
{
    camera_.stop();
}

void QtVideoSource::checkStillPresent()
{
    if (device_.isNull())
        return;
    if (!QMediaDevices::videoInputs().contains(device_) && events_.lost)
        events_.lost();
}

QStringList QtVideoBackend::enumerate()
{
    devices_ = QMediaDevices::videoInputs();
    QStringList names;
    for (const QCameraDevice &device : devices_)
        names << device.description().left(255);
    return names;
}

void QtVideoBackend::release()
{
    devices_.clear();
}

std::unique_ptr<IVideoSource> QtVideoBackend::open(int index, VideoSourceEvents events)
{
    // Without a device no session is built: GStreamer would show its test
    // picture for a camera without a device.
    if (index < 0 || index >= devices_.size() || devices_[index].isNull())
        return nullptr;
    return std::make_unique<QtVideoSource>(devices_[index], std::move(events));
}

} // namespace pictorum
