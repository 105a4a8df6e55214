#include "video/video_device_controller.h"

#include "settings/settings_store.h"
#include "video/frame_conversion.h"

#include <QTimer>

namespace pictorum {

VideoDeviceController::VideoDeviceController(SettingsStore &settings, SwitchableVideoDevice &video,
                                             std::unique_ptr<IVideoBackend> backend)
    : settings_(settings), backend_(std::move(backend)), frames_(std::make_shared<LatestDeviceFrame>())
{
    video.setDevice(frames_);
}

VideoDeviceController::~VideoDeviceController()
{
    frames_->clear();
    source_.reset();
    retired_.clear();
}

QStringList VideoDeviceController::enumerate()
{
    names_ = backend_->enumerate();
    return names_;
}

void VideoDeviceController::selectDevice(int index)
{
    if (index < 0 || index >= names_.size())
        return;
    // An unwritable settings file must not keep the device from following
    // its control.
    settings_.tryWrite(keys::VideoDevicesSelected, names_[index]);
    const bool wasActive = active_;
    clearStream();
    active_ = false;
    bound_ = index;
    active_ = wasActive;
    if (active_)
        startPreview();
}

void VideoDeviceController::setEnabled(bool on)
{
    settings_.tryWrite(keys::VideoDevicesEnabled, on);
    if (on) {
        active_ = true;
        startPreview();
        return;
    }
    // Normal playback first, so the desktop gets its own picture back.
    setDesktopPlayback(false);
    clearStream();
    active_ = false;
}

void VideoDeviceController::setStartDesktop(bool on)
{
    settings_.tryWrite(keys::VideoDevicesStartDesktop, on);
    if (active_)
        setDesktopPlayback(on);
}

void VideoDeviceController::setColored(bool on)
{
    settings_.tryWrite(keys::VideoDevicesColored, on);
    if (colored_ != on) {
        colored_ = on;
        emit coloredChanged(on);
    }
}

void VideoDeviceController::startPreview()
{
    if (!active_)
        return;
    if (!source_) {
        // Fails without a bound or present device: the mode is still set,
        // and grabs fail for want of frames.
        const int stream = ++streamsBuilt_;
        VideoSourceEvents events;
        // A lost source may still send: only the live stream's frames count.
        events.frame = [this, stream](const QVideoFrame &frame) {
            if (source_ && stream == streamsBuilt_)
                onFrame(frame);
        };
        events.lost = [this, stream] { onLost(stream); };
        source_ = backend_->open(bound_, std::move(events));
        if (source_)
            source_->start();
        else
            --streamsBuilt_;
    }
    setDesktopPlayback(settings_.read(keys::VideoDevicesStartDesktop));
}

void VideoDeviceController::tearDown()
{
    backend_->release();
    names_.clear();
    setDesktopPlayback(false);
    clearStream();
    active_ = false;
    bound_ = -1;
}

void VideoDeviceController::clearStream()
{
    const bool hadPicture = source_ != nullptr;
    source_.reset();
    frames_->clear();
    if (hadPicture)
        emit frameArrived(QImage());
}

void VideoDeviceController::setDesktopPlayback(bool desktop)
{
    if (desktop_ == desktop)
        return;
    desktop_ = desktop;
    emit desktopPlaybackChanged(desktop);
}

void VideoDeviceController::onFrame(const QVideoFrame &frame)
{
    const Bitmap bitmap = bitmapFromFrame(frame);
    frames_->put(bitmap);
    emit frameArrived(bitmap);
}

void VideoDeviceController::onLost(int stream)
{
    if (!source_ || stream != streamsBuilt_)
        return;
    retired_.push_back(std::move(source_));
    frames_->clear();
    emit frameArrived(QImage());
    QTimer::singleShot(0, this, [this] { retired_.clear(); });
}

} // namespace pictorum
