#include "platform/background_thread.h"
#include "platform/thread_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace qv {
namespace {

bool waitFor(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(ThreadCache, WorkDoneOneAfterAnotherReusesOneThreadThatEndsWhenIdle)
{
    ThreadCache cache(QStringLiteral("cache test"), 300);
    std::set<std::thread::id> threads;
    for (int i = 0; i < 5; ++i) {
        std::atomic<bool> done = false;
        std::thread::id ranOn;
        cache.run([&] {
            ranOn = std::this_thread::get_id();
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done && cache.waitingThreadCount() == 1; }));
        EXPECT_NE(ranOn, std::this_thread::get_id());
        threads.insert(ranOn);
    }
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(cache.threadCount(), 1);
    // Nothing to do for longer than the idle time: the thread ends.
    EXPECT_TRUE(waitFor([&] { return cache.threadCount() == 0; }));
}

// Work that waits for work handed over after it gets a thread of its own, whatever the number.
TEST(ThreadCache, WorkWaitingForLaterWorkNeverWaitsForAThread)
{
    ThreadCache cache(QStringLiteral("cache test"));
    constexpr int Waiters = 12;
    std::atomic<bool> released = false;
    std::atomic<int> finished = 0;
    for (int i = 0; i < Waiters; ++i) {
        cache.run([&] {
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++finished;
        });
    }
    cache.run([&] { released = true; });
    ASSERT_TRUE(waitFor([&] { return finished == Waiters; }));
    EXPECT_GE(cache.threadCount(), Waiters + 1);
}

// A BackgroundThread on a cache: the flag is the work's own, join waits for the work (not for a thread to
// end), and the next work on the same thread starts uncancelled.
TEST(ThreadCache, BackgroundThreadsOnACache)
{
    ThreadCache cache(QStringLiteral("cache test"));
    std::atomic<bool> running = false;
    std::atomic<bool> sawCancel = false;
    std::thread::id first;
    {
        BackgroundThread thread(QStringLiteral("cached"), cache);
        EXPECT_TRUE(thread.isFinished()); // never started
        thread.start([&] {
            first = std::this_thread::get_id();
            running = true;
            while (!isCurrentThreadCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawCancel = true;
        });
        ASSERT_TRUE(waitFor([&] { return running.load(); }));
        EXPECT_FALSE(thread.isFinished());
        EXPECT_THROW(thread.start([] {}), std::logic_error);
        thread.cancel();
        thread.join();
        EXPECT_TRUE(sawCancel);
        EXPECT_TRUE(thread.isFinished());
    }
    ASSERT_TRUE(waitFor([&] { return cache.waitingThreadCount() == 1; }));
    std::atomic<bool> cancelledAtStart = true;
    std::thread::id second;
    BackgroundThread next(QStringLiteral("cached"), cache);
    next.start([&] {
        second = std::this_thread::get_id();
        cancelledAtStart = isCurrentThreadCancelled();
    });
    next.join();
    EXPECT_EQ(second, first);
    EXPECT_FALSE(cancelledAtStart);
    EXPECT_FALSE(isCurrentThreadCancelled());
}

} // namespace
} // namespace qv
