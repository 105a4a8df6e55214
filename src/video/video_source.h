#pragma once
// The seam between the device machinery and a video back-end: the back-end
// lists the devices once and opens one of them as a source of frames.
#include <QStringList>
#include <QVideoFrame>
#include <functional>
#include <memory>

namespace pictorum {

// What an open source reports; both are called on the thread that owns the
// source (the main thread), never after the source is destroyed.
struct VideoSourceEvents {
    std::function<void(const QVideoFrame &)> frame;
    // The device is gone or failed for good (unplugged, busy, driver error).
    std::function<void()> lost;
};

// One opened device. Destroying it stops it.
class IVideoSource {
public:
    virtual ~IVideoSource() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

class IVideoBackend {
public:
    virtual ~IVideoBackend() = default;
    // The friendly names of the devices present now, in enumeration order;
    // the index of a name is the device's index for open().
    virtual QStringList enumerate() = 0;
    // Forgets the enumeration; open() fails until the next enumerate().
    virtual void release() = 0;
    // The device of that index of the last enumeration; null when there is
    // no such device. Nothing is built for a null result.
    virtual std::unique_ptr<IVideoSource> open(int index, VideoSourceEvents events) = 0;
};

} // namespace pictorum
