#pragma once
// The video back-end on Qt Multimedia: the cameras QMediaDevices lists,
// each opened as a QCamera feeding the back-end's one capture session.
#include "video/video_source.h"

#include <QCamera>
#include <QCameraDevice>
#include <QList>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>
#include <memory>

namespace pictorum {

// One capture session and its video sink, kept while any source of the
// back-end lives. Only cameras come and go: the GStreamer session of Qt 6.4
// swaps a sink inside its running pipeline, and a sink dropped or replaced
// while the pipeline changes state is left running when it is freed, which
// aborts the program or hangs it. Stopping a camera instead takes it and the
// preview branch to the stopped state before they leave the pipeline.
class QtCaptureStage {
public:
    QtCaptureStage();
    QMediaCaptureSession &session() { return session_; }
    QVideoSink &sink() { return sink_; }

private:
    // The session goes first: its pipeline is stopped before the sink's
    // elements are freed.
    QVideoSink sink_;
    QMediaCaptureSession session_;
};

class QtVideoSource final : public IVideoSource {
public:
    // A null device is GStreamer's test picture: only tests open it. The
    // camera takes the stage's session over from any camera still on it.
    QtVideoSource(std::shared_ptr<QtCaptureStage> stage, const QCameraDevice &device,
                  VideoSourceEvents events);
    ~QtVideoSource() override;
    void start() override;
    void stop() override;

private:
    bool onStage() const;
    void checkStillPresent();

    std::shared_ptr<QtCaptureStage> stage_;
    VideoSourceEvents events_;
    QCameraDevice device_;
    // Receives the sink's and the camera's signals on this source's thread
    // and ends them when the source goes.
    QObject context_;
    QMediaDevices devices_;
    QCamera camera_;
};

class QtVideoBackend final : public IVideoBackend {
public:
    QStringList enumerate() override;
    void release() override;
    std::unique_ptr<IVideoSource> open(int index, VideoSourceEvents events) override;

private:
    QList<QCameraDevice> devices_;
    std::shared_ptr<QtCaptureStage> stage_;
};

} // namespace pictorum
