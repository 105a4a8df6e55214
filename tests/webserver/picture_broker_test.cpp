#include "webserver/picture_broker.h"

#include "support/wait.h"

#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <random>
#include <thread>

namespace pictorum::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t ticks(Clock::time_point t) { return t.time_since_epoch().count(); }

// Each picture is the time its grab started, so a request can tell whether
// its picture was grabbed after it came.
Picture startTime(const PictureKey &, JpegEncoder &)
{
    Picture p;
    p.jpeg = QByteArray::number(qlonglong(ticks(Clock::now())));
    // Long enough for others to come meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return p;
}

// Collects what done hands back, from any thread.
struct Answers {
    std::mutex mutex;
    std::vector<PicturePtr> pictures;
    PictureBroker::Done done()
    {
        return [this](PicturePtr p) {
            std::lock_guard lock(mutex);
            pictures.push_back(std::move(p));
        };
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return pictures.size();
    }
};

TEST(PictureBroker, EveryRequestGetsAPictureGrabbedAfterItCameAndGrabsAreShared)
{
    std::atomic<int> grabs{0};
    PictureBroker broker(
        [&](const PictureKey &key, JpegEncoder &encoder) {
            ++grabs;
            return startTime(key, encoder);
        },
        {});
    constexpr int kThreads = 8, kEach = 25;
    std::atomic<int> late{0}, answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random{unsigned(t)};
            for (int i = 0; i < kEach; ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
                std::mutex m;
                std::condition_variable cv;
                PicturePtr got;
                const std::int64_t came = ticks(Clock::now());
                broker.request({PictureKind::Desktop}, [&](PicturePtr p) {
                    std::lock_guard lock(m);
                    got = std::move(p);
                    cv.notify_one();
                });
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return got != nullptr; });
                ++answered;
                if (got->jpeg.toLongLong() < came)
                    ++late;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(answered, kThreads * kEach);
    EXPECT_EQ(late, 0);
    EXPECT_LT(grabs, kThreads * kEach);
    EXPECT_EQ(broker.grabs(), std::uint64_t(grabs));
}

TEST(PictureBroker, AnUnchangedMarkServesTheLastPictureAndOnlyForTheDesktop)
{
    std::atomic<int> grabs{0};
    std::atomic<std::uint64_t> mark{7};
    PictureBroker broker(
        [&](const PictureKey &, JpegEncoder &) {
            return Picture{QByteArray::number(++grabs), std::nullopt};
        },
        [&] { return std::optional<std::uint64_t>(mark.load()); });
    Answers answers;
    const auto ask = [&](PictureKey key) {
        const std::size_t before = answers.count();
        broker.request(key, answers.done());
        EXPECT_TRUE(WaitFor([&] { return answers.count() == before + 1; }));
        std::lock_guard lock(answers.mutex);
        return answers.pictures.back()->jpeg;
    };
    EXPECT_EQ(ask({PictureKind::Desktop}), "1");
    EXPECT_EQ(ask({PictureKind::Desktop}), "1");
    EXPECT_EQ(broker.unchanged(), 1u);
    ++mark;
    EXPECT_EQ(ask({PictureKind::Desktop}), "2");
    // Windows and the device are grabbed each time, mark or not.
    EXPECT_EQ(ask({PictureKind::Window, 5}), "3");
    EXPECT_EQ(ask({PictureKind::Window, 5}), "4");
    EXPECT_EQ(ask({PictureKind::Device}), "5");
    EXPECT_EQ(ask({PictureKind::Device}), "6");
}

TEST(PictureBroker, AFailedGrabReachesEveryoneWaitingAndIsNotKept)
{
    std::atomic<bool> fail{true};
    PictureBroker broker(
        [&](const PictureKey &, JpegEncoder &) -> Picture {
            if (fail)
                throw std::runtime_error("screen gone");
            return Picture{"ok", std::nullopt};
        },
        [] { return std::optional<std::uint64_t>(1); });
    Answers answers;
    for (int i = 0; i < 3; ++i)
        broker.request({PictureKind::Desktop}, answers.done());
    ASSERT_TRUE(WaitFor([&] { return answers.count() == 3; }));
    for (const PicturePtr &p : answers.pictures) {
        ASSERT_TRUE(p->error);
        EXPECT_EQ(*p->error, QStringLiteral("screen gone"));
    }
    fail = false;
    broker.request({PictureKind::Desktop}, answers.done());
    ASSERT_TRUE(WaitFor([&] { return answers.count() == 4; }));
    EXPECT_FALSE(answers.pictures.back()->error);
    EXPECT_EQ(answers.pictures.back()->jpeg, "ok");
}

TEST(PictureBroker, ARecentPictureIsSharedAtOnceAndAnOldOneIsNot)
{
    std::atomic<int> grabs{0};
    PictureBroker broker(
        [&](const PictureKey &, JpegEncoder &) { return Picture{QByteArray::number(++grabs), std::nullopt}; }, {});
    Answers answers;
    broker.request({PictureKind::Device}, answers.done());
    ASSERT_TRUE(WaitFor([&] { return answers.count() == 1; }));
    for (int i = 0; i < 5; ++i)
        broker.requestRecent({PictureKind::Device}, std::chrono::hours(1), answers.done());
    // Handed over on this thread, before requestRecent returned.
    EXPECT_EQ(answers.count(), 6u);
    EXPECT_EQ(grabs, 1);
    broker.requestRecent({PictureKind::Device}, Clock::duration::zero(), answers.done());
    ASSERT_TRUE(WaitFor([&] { return answers.count() == 7; }));
    EXPECT_EQ(grabs, 2);
}

TEST(PictureBroker, StopDropsTheWaitingRequestsAndJoins)
{
    std::mutex gate;
    std::unique_lock held(gate);
    std::atomic<bool> begun{false};
    PictureBroker broker(
        [&](const PictureKey &, JpegEncoder &) {
            begun = true;
            std::lock_guard wait(gate);
            return Picture{};
        },
        {});
    std::atomic<int> called{0};
    auto owner = std::make_shared<int>(0);
    broker.request({PictureKind::Desktop}, [&, owner](PicturePtr) { ++called; });
    ASSERT_TRUE(WaitFor([&] { return begun.load(); }));
    broker.request({PictureKind::Desktop}, [&, owner](PicturePtr) { ++called; });
    std::thread stopper([&] { broker.stop(); });
    // Stopping has begun once a new request is let go at once.
    ASSERT_TRUE(WaitFor([&] {
        auto probe = std::make_shared<int>(0);
        broker.request({PictureKind::Desktop}, [probe](PicturePtr) {});
        return probe.use_count() == 1;
    }));
    held.unlock();
    stopper.join();
    // The grab in progress finished and was handed over; the one waiting
    // for the next was dropped, and with it what it held.
    EXPECT_EQ(called, 1);
    EXPECT_EQ(owner.use_count(), 1);
}

} // namespace
} // namespace pictorum::testing
