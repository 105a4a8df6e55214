#include "webserver/picture_broker.h"

#include <algorithm>
#include <exception>

namespace pictorum {
namespace {

// States of single windows are kept for a while, then let go.
constexpr std::size_t kMaxStates = 64;

} // namespace

PictureBroker::PictureBroker(Make make, Mark mark, BrokerOptions options)
    : make_(std::move(make)), mark_(std::move(mark)), options_(options)
{
    const unsigned count = options_.threads ? options_.threads : 4;
    for (unsigned i = 0; i < count; ++i) {
        threads_.emplace_back([this] {
            JpegEncoder encoder;  // in parallel strips: a grab serves everyone waiting
            work(encoder);
        });
    }
}

PictureBroker::~PictureBroker()
{
    stop();
}

void PictureBroker::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    arrived_.notify_all();
    for (std::thread &t : threads_)
        t.join();
    threads_.clear();
    // The dropped requests go outside the lock: their owners may end with them.
    std::map<PictureKey, State> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(states_);
        queue_.clear();
    }
}

void PictureBroker::request(const PictureKey &key, Done done)
{
    std::unique_lock lock(mutex_);
    add(lock, key, std::move(done));
}

void PictureBroker::requestRecent(const PictureKey &key, Clock::duration maxAge, Done done)
{
    std::unique_lock lock(mutex_);
    if (const auto it = states_.find(key); it != states_.end()) {
        State &state = it->second;
        const Clock::time_point now = Clock::now();
        if (state.last && !state.last->error && now - state.lastStart <= maxAge) {
            PicturePtr picture = state.last;
            lock.unlock();
            done(std::move(picture));
            return;
        }
        if (state.running && now - state.runningStart <= maxAge && !stopping_) {
            state.joining.push_back(std::move(done));
            return;
        }
    }
    add(lock, key, std::move(done));
}

void PictureBroker::add(std::unique_lock<std::mutex> &, const PictureKey &key, Done done)
{
    if (stopping_)
        return;
    State &state = states_[key];
    if (state.waiting.empty())
        state.firstWaiting = Clock::now();
    state.waiting.push_back(std::move(done));
    if (!state.scheduled) {
        state.scheduled = true;
        queue_.push_back(key);
        ready_.notify_one();
    } else {
        arrived_.notify_all();
    }
}

std::uint64_t PictureBroker::grabs() const
{
    std::lock_guard lock(mutex_);
    return grabs_;
}

std::uint64_t PictureBroker::unchanged() const
{
    std::lock_guard lock(mutex_);
    return unchanged_;
}

std::size_t PictureBroker::waiting() const
{
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto &[key, state] : states_)
        count += state.waiting.size();
    return count;
}

void PictureBroker::work(JpegEncoder &encoder)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        const PictureKey key = queue_.front();
        queue_.pop_front();
        runJob(lock, key, encoder);
    }
}

void PictureBroker::runJob(std::unique_lock<std::mutex> &lock, const PictureKey &key, JpegEncoder &encoder)
{
    State &state = states_[key];
    // Those the recent grabs served come back within a moment: a grab that
    // starts without one of them leaves it a whole grab behind.
    const Clock::duration gather =
        std::min<Clock::duration>(options_.longestGather, state.lastGrabTime / 2);
    // Counted from when this grab may start: those waiting since the last
    // one began are the first of a new group, not late.
    const Clock::time_point deadline = std::max(state.firstWaiting, Clock::now()) + gather;
    const std::size_t expected = state.expected();
    while (!stopping_ && state.waiting.size() < expected && Clock::now() < deadline)
        arrived_.wait_until(lock, deadline);
    if (stopping_)
        return;
    std::vector<Done> waiters;
    waiters.swap(state.waiting);
    const Clock::time_point start = Clock::now();
    state.running = true;
    state.runningStart = start;
    const PicturePtr previous = state.last;
    const std::optional<std::uint64_t> previousMark = state.lastMark;
    lock.unlock();

    // Only the whole screen is covered by the mark: a window grab draws
    // what other windows hide, which the screen never showed.
    std::optional<std::uint64_t> mark;
    if (key.kind == PictureKind::Desktop && mark_) {
        try {
            mark = mark_();
        } catch (const std::exception &) {
            mark.reset();
        }
    }
    const bool same = mark && previousMark && *mark == *previousMark && previous;
    PicturePtr picture = previous;
    if (!same) {
        Picture made;
        try {
            made = make_(key, encoder);
        } catch (const std::exception &e) {
            made.jpeg.clear();
            made.error = QString::fromUtf8(e.what());
        } catch (...) {
            made.jpeg.clear();
            made.error = QStringLiteral("unknown error");
        }
        picture = std::make_shared<const Picture>(std::move(made));
    }
    const Clock::time_point end = Clock::now();

    lock.lock();
    state.running = false;
    const std::size_t requested = waiters.size();
    for (Done &done : state.joining)
        waiters.push_back(std::move(done));
    state.joining.clear();
    // The picture stands for the screen as it was at the start, either way.
    state.last = picture;
    state.lastStart = start;
    if (same) {
        ++unchanged_;
    } else {
        ++grabs_;
        state.lastMark = picture->error ? std::nullopt : mark;
        state.lastGrabTime = end - start;
    }
    state.served[state.servedAt++ % state.served.size()] = requested;
    if (!state.waiting.empty()) {
        // Those that came during this grab get the next one.
        queue_.push_back(key);
        ready_.notify_one();
    } else {
        state.scheduled = false;
        if (key.kind == PictureKind::Window && states_.size() > kMaxStates)
            states_.erase(key);
    }
    lock.unlock();
    for (Done &done : waiters)
        done(picture);
    waiters.clear();
    lock.lock();
}

} // namespace pictorum
