#pragma once
// The video back-end on Qt Multimedia: the cameras QMediaDevices lists,
// each opened as a QCamera feeding a QVideoSink through a capture session.
#include "video/video_source.h"

#include <QCamera>
#include <QCameraDevice>
#include <QList>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

namespace pictorum {

class QtVideoSource final : public IVideoSource {
public:
    // A null device is GStreamer's test picture: only tests open it.
    QtVideoSource(const QCameraDevice &device, VideoSourceEvents events);
    ~QtVideoSource() override;
    void start() override;
    void stop() override;

private:
    void checkStillPresent();

    VideoSourceEvents events_;
    QCameraDevice device_;
    // Receives the sink's and the camera's signals on this source's thread
    // and ends them when the source goes.
    QObject context_;
    QMediaDevices devices_;
    QCamera camera_;
    QVideoSink sink_;
    QMediaCaptureSession session_;
};

class QtVideoBackend final : public IVideoBackend {
public:
    QStringList enumerate() override;
    void release() override;
    std::unique_ptr<IVideoSource> open(int index, VideoSourceEvents events) override;

private:
    QList<QCameraDevice> devices_;
};

} // namespace pictorum
