#pragma once
// A video back-end without hardware: devices that deliver frames of a known
// colour in a chosen format and size, for the tests and for trying the
// group on a machine without a camera.
#include "video/video_source.h"

#include <QColor>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <QVideoFrameFormat>
#include <vector>

namespace pictorum {

struct TestPatternDevice {
    QString name;
    QColor colour = Qt::red;
    QVideoFrameFormat::PixelFormat format = QVideoFrameFormat::Format_BGRX8888;
    QSize size{64, 48};
    // A device that opens and starts but never sends a frame.
    bool silent = false;
};

// A solid frame of that colour in that format; Format_Jpeg is a JPEG file.
QVideoFrame testPatternFrame(QVideoFrameFormat::PixelFormat format, QSize size, QColor colour);

class TestPatternBackend;

class TestPatternSource final : public IVideoSource {
public:
    TestPatternSource(TestPatternBackend &backend, int index, VideoSourceEvents events);
    ~TestPatternSource() override;
    void start() override;
    void stop() override;
    int index() const { return index_; }
    bool running() const { return timer_.isActive(); }
    // Delivers one frame now, as a running device would.
    void deliver();
    void lose();

private:
    TestPatternBackend &backend_;
    int index_;
    VideoSourceEvents events_;
    QVideoFrame frame_;
    QTimer timer_;
};

class TestPatternBackend final : public IVideoBackend {
public:
    explicit TestPatternBackend(std::vector<TestPatternDevice> devices, int frameIntervalMs = 20);

    QStringList enumerate() override;
    void release() override;
    std::unique_ptr<IVideoSource> open(int index, VideoSourceEvents events) override;

    const TestPatternDevice &device(int index) const { return devices_.at(size_t(index)); }
    int frameIntervalMs() const { return frameIntervalMs_; }
    // Sources open at the moment; opens counts every open() that built one.
    const std::vector<TestPatternSource *> &openSources() const { return open_; }
    int opens() const { return opens_; }
    // The device is unplugged: open sources of it report the loss, later
    // opens fail. The enumeration keeps it, as a real one made earlier would.
    void unplug(int index);

private:
    friend class TestPatternSource;
    std::vector<TestPatternDevice> devices_;
    std::vector<bool> unplugged_;
    int frameIntervalMs_;
    bool enumerated_ = false;
    int opens_ = 0;
    std::vector<TestPatternSource *> open_;
};

} // namespace pictorum
