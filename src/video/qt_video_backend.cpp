#include "video/qt_video_backend.h"

namespace pictorum {

QtCaptureStage::QtCaptureStage()
{
    session_.setVideoSink(&sink_);
}

QtVideoSource::QtVideoSource(std::shared_ptr<QtCaptureStage> stage, const QCameraDevice &device,
                             VideoSourceEvents events)
    : stage_(std::move(stage)), events_(std::move(events)), device_(device), camera_(device)
{
    stage_->session().setCamera(&camera_);
    // The sink is shared: its frames are this source's only while its
    // camera is the session's.
    QObject::connect(&stage_->sink(), &QVideoSink::videoFrameChanged, &context_,
                     [this](const QVideoFrame &frame) {
                         if (onStage() && events_.frame)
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
    QObject::disconnect(&stage_->sink(), nullptr, &context_, nullptr);
    QObject::disconnect(&camera_, nullptr, &context_, nullptr);
    QObject::disconnect(&devices_, nullptr, &context_, nullptr);
    if (!onStage())
        return;
    // Stopping takes the camera and the preview branch to the stopped state
    // and out of the pipeline, here and now; the sink stays on the session.
    camera_.stop();
    stage_->session().setCamera(nullptr);
}

void QtVideoSource::start()
{
    if (onStage())
        camera_.start();
}

void QtVideoSource::stop()
{
    camera_.stop();
}

bool QtVideoSource::onStage() const
{
    return stage_->session().camera() == &camera_;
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
    // Sources still open keep the stage until they go.
    stage_.reset();
}

std::unique_ptr<IVideoSource> QtVideoBackend::open(int index, VideoSourceEvents events)
{
    // Without a device no session is built: GStreamer would show its test
    // picture for a camera without a device.
    if (index < 0 || index >= devices_.size() || devices_[index].isNull())
        return nullptr;
    if (!stage_)
        stage_ = std::make_shared<QtCaptureStage>();
    return std::make_unique<QtVideoSource>(stage_, devices_[index], std::move(events));
}

} // namespace pictorum
