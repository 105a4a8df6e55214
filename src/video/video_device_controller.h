#pragma once
// The video device machinery: the device list, the chosen device, its on
// and off state, the playback mode and the colour option, each stored as it
// changes. While the device is on, its frames go to the preview and to the
// grab that the trigger loop and the web server call. Runs on the main
// thread; only the grab is called from other threads.
#include "video/latest_frame.h"
#include "video/switchable_video_device.h"
#include "video/video_source.h"

#include <QObject>
#include <memory>
#include <vector>

namespace pictorum {

class SettingsStore;

class VideoDeviceController : public QObject {
    Q_OBJECT
public:
    // Puts its grab on video for good; a device that is off fails every grab.
    VideoDeviceController(SettingsStore &settings, SwitchableVideoDevice &video,
                          std::unique_ptr<IVideoBackend> backend);
    ~VideoDeviceController() override;

    // The devices present now, by friendly name in enumeration order. Taken
    // once, when the device group is loaded.
    QStringList enumerate();
    const QStringList &deviceNames() const { return names_; }

    // A device picked (or chosen by the restore): its name stored, the
    // stream rebuilt with it when the device is on. Out of range: nothing.
    void selectDevice(int index);
    // "Enabled" stored; on builds the stream for the bound device and starts
    // the preview, off switches playback back to normal and drops it all.
    void setEnabled(bool on);
    // "StartDesktop" stored; switches the playback mode only while on.
    void setStartDesktop(bool on);
    // "Colored" stored; changes the preview only, grabs stay in colour.
    void setColored(bool on);
    // Only while on: builds and starts the stream of the bound device when
    // there is none, then the playback mode stored in "StartDesktop".
    void startPreview();
    // At program end: enumeration released, stream dropped, device off.
    void tearDown();

    bool active() const { return active_; }
    // Index of the bound device, -1 for none.
    int boundDevice() const { return bound_; }
    // A stream of the bound device is built and running.
    bool streaming() const { return source_ != nullptr; }
    bool desktopPlayback() const { return desktop_; }
    bool colored() const { return colored_; }
    // How often a stream was built: each build is a device opened anew.
    int streamsBuilt() const { return streamsBuilt_; }

signals:
    // Every frame the device sends, converted; null when the picture stops
    // (device off, switched, lost) or a frame could not be converted.
    void frameArrived(const QImage &frame);
    void desktopPlaybackChanged(bool desktop);
    void coloredChanged(bool colored);

private:
    void clearStream();
    void setDesktopPlayback(bool desktop);
    void onFrame(const QVideoFrame &frame);
    void onLost(int stream);

    SettingsStore &settings_;
    std::unique_ptr<IVideoBackend> backend_;
    std::shared_ptr<LatestDeviceFrame> frames_;
    QStringList names_;
    std::unique_ptr<IVideoSource> source_;
    // Sources that reported their loss from inside their own signal: freed
    // on the next turn of the event loop, not under their own feet.
    std::vector<std::unique_ptr<IVideoSource>> retired_;
    int bound_ = -1;
    bool active_ = false;
    bool desktop_ = false;
    bool colored_ = true;
    int streamsBuilt_ = 0;
};

} // namespace pictorum
