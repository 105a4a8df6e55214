#pragma once
// One grab for everyone waiting. Requests for the same picture that arrive
// while its grab and encode run wait for the next grab, which starts after
// them, and all get that one JPEG: every request still sees a picture
// grabbed after it arrived. When the screen tells that nothing changed since
// the last grab of the desktop, that JPEG is the picture and goes out at
// once. Streams take the newest picture when it is recent enough, so their
// viewers share one encode per frame. Grabs run on the broker's own
// threads, each with a parallel encoder; connection threads never wait.
#include "output/jpeg_encoder.h"
#include "platform/types.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pictorum {

enum class PictureKind { Desktop, ActiveWindow, Window, Device };

struct PictureKey {
    PictureKind kind = PictureKind::Desktop;
    WindowId window = 0;  // for PictureKind::Window
    auto operator<=>(const PictureKey &) const = default;
};

struct Picture {
    QByteArray jpeg;               // empty: nothing to grab (no such window, no frame)
    std::optional<QString> error;  // the grab failed with this message
};
using PicturePtr = std::shared_ptr<const Picture>;

struct BrokerOptions {
    // Threads that grab; 0: four.
    unsigned threads = 0;
    // How long a grab may wait for the requesters of the grabs before it to
    // come back, at most (half that grab's own time, when less).
    std::chrono::microseconds longestGather{5000};
};

class PictureBroker {
public:
    using Clock = std::chrono::steady_clock;
    // Grabs and encodes one picture on a broker thread, with its encoder.
    // An exception becomes the picture's error.
    using Make = std::function<Picture(const PictureKey &, JpegEncoder &)>;
    // The screen's change mark (IScreen::changeMark).
    using Mark = std::function<std::optional<std::uint64_t>()>;
    using Done = std::function<void(PicturePtr)>;

    PictureBroker(Make make, Mark mark, BrokerOptions options = {});
    ~PictureBroker();
    PictureBroker(const PictureBroker &) = delete;
    PictureBroker &operator=(const PictureBroker &) = delete;

    // done runs once, on a broker thread, unless the broker stops first.
    void request(const PictureKey &key, Done done);
    // For a stream: a picture whose grab started at most maxAge ago will
    // do, the newest one or the one being grabbed; done may run at once on
    // this thread.
    void requestRecent(const PictureKey &key, Clock::duration maxAge, Done done);
    // Joins the threads; requests still waiting are dropped. Final.
    void stop();

    // Pictures grabbed and encoded so far, and those served from the last
    // grab because the screen had not changed.
    std::uint64_t grabs() const;
    std::uint64_t unchanged() const;
    // Requests waiting for a grab that has not started yet.
    std::size_t waiting() const;

private:
    struct State {
        bool scheduled = false;  // queued or running
        std::vector<Done> waiting;
        // The grab running, and the streams that take its picture.
        bool running = false;
        Clock::time_point runningStart;
        std::vector<Done> joining;
        Clock::time_point firstWaiting;
        PicturePtr last;
        Clock::time_point lastStart;
        std::optional<std::uint64_t> lastMark;
        // How many the recent grabs served, newest last.
        std::array<std::size_t, 8> served{};
        std::size_t servedAt = 0;
        std::size_t expected() const { return *std::max_element(served.begin(), served.end()); }
        Clock::duration lastGrabTime{};
    };

    void work(JpegEncoder &encoder);
    void add(std::unique_lock<std::mutex> &lock, const PictureKey &key, Done done);
    void runJob(std::unique_lock<std::mutex> &lock, const PictureKey &key, JpegEncoder &encoder);

    const Make make_;
    const Mark mark_;
    const BrokerOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;    // a key was queued, or stop
    std::condition_variable arrived_;  // a request joined a waiting key, or stop
    std::map<PictureKey, State> states_;
    std::deque<PictureKey> queue_;
    bool stopping_ = false;
    std::uint64_t grabs_ = 0;
    std::uint64_t unchanged_ = 0;
    std::vector<std::thread> threads_;
};

} // namespace pictorum
