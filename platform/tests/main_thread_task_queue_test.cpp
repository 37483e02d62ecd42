/*
 * Posts closures to the Default, Blocking and EventEnd lanes of MainThreadTaskQueue and checks
 * when and in what order they run. The closures append numbers to a local vector, which shows a
 * missing, repeated or misplaced run alike. Control reaches them by three ways:
 * drainBlockingLane(), the end of an EventScope, or QCoreApplication::processEvents(). The queue
 * is used through static calls and outlives a test, so the tests process events before they end; a
 * closure left over would write to locals that are gone.
 */
#include "platform/main_thread_task_queue.h"
#include "testsupport/queued_call_counter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qv {
namespace {

TEST(MainThreadTaskQueue, BlockingWorkRunsOnceByWhicheverComesFirst)
{
    std::vector<int> ran;
    MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::Default, [&] { ran.push_back(0); });
    MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::Blocking, [&] { ran.push_back(1); });
    MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::Blocking, [&] { ran.push_back(2); });
    // The waiting loop serves only the blocking lane.
    EXPECT_EQ(MainThreadTaskQueue::drainBlockingLane(), 2);
    EXPECT_EQ(ran, std::vector<int>({ 1, 2 }));
    EXPECT_EQ(MainThreadTaskQueue::drainBlockingLane(), 0);
    // Default work waits for the event loop. Tasks 1 and 2 were taken by the drain, so just 0 may
    // be added here.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, std::vector<int>({ 1, 2, 0 }));

    MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::Blocking, [&] { ran.push_back(3); });
    QCoreApplication::processEvents();
    EXPECT_EQ(MainThreadTaskQueue::drainBlockingLane(), 0);
    EXPECT_EQ(ran, std::vector<int>({ 1, 2, 0, 3 }));
}

TEST(MainThreadTaskQueue, AWorkerReachesAMainThreadThatWaitsForIt)
{
    std::atomic<bool> served = false;
    std::atomic<bool> workerDone = false;
    std::thread worker([&] {
        MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::Blocking, [&] { served = true; });
        while (!served)
            std::this_thread::yield();
        workerDone = true;
    });
    // No events are processed in this loop, so served can be set by the drain alone. The drain
    // repeats because an early one may come before the worker has posted.
    while (!workerDone)
        MainThreadTaskQueue::drainBlockingLane();
    worker.join();
    EXPECT_TRUE(served);
    QCoreApplication::processEvents();
}

TEST(MainThreadTaskQueue, EventEndWorkRunsWhenTheOutermostScopeCloses)
{
    QCoreApplication::processEvents();
    test::QueuedCallCounter queued;
    std::vector<int> ran;
    {
        const MainThreadTaskQueue::EventScope outer;
        MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::EventEnd, [&] { ran.push_back(1); });
        {
            const MainThreadTaskQueue::EventScope inner;
            MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::EventEnd, [&] {
                ran.push_back(2);
                // Work the scope's own work leaves goes to the event loop.
                MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::EventEnd, [&] { ran.push_back(4); });
            });
        }
        EXPECT_TRUE(ran.empty()) << "an inner scope leaves the work to the outer one";
        MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::EventEnd, [&] { ran.push_back(3); });
    }
    // At the close the work runs in the order it was posted, across both scopes; 4, posted while 2
    // runs, is not taken along.
    EXPECT_EQ(ran, std::vector<int>({ 1, 2, 3 }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, std::vector<int>({ 1, 2, 3, 4 }));
    EXPECT_EQ(queued.calls, 1) << "only the work left while the scope's work ran was queued";

    // Outside any scope the work is an ordinary queued call.
    MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::EventEnd, [&] { ran.push_back(5); });
    EXPECT_EQ(ran.size(), 4u);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.back(), 5);
}

TEST(MainThreadTaskQueue, EventEndWorkOfANestedLoopOrAnExceptionIsNotHeldBack)
{
    QCoreApplication::processEvents();
    std::vector<int> ran;
    {
        const MainThreadTaskQueue::EventScope scope;
        // A modal loop inside the event: what is left in it is done in it, not when the outer event ends.
        QEventLoop loop;
        // The timer fires inside loop.exec(), while the scope is still open. Were the work kept
        // until the scope closes, quit() would not be called and exec() would not return.
        QTimer::singleShot(0, &loop, [&] {
            MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::EventEnd, [&] {
                ran.push_back(1);
                loop.quit();
            });
        });
        loop.exec();
        EXPECT_EQ(ran, std::vector<int>({ 1 }));
    }

    // A scope left by an exception runs nothing while unwinding: its work is queued.
    try {
        const MainThreadTaskQueue::EventScope scope;
        MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::EventEnd, [&] { ran.push_back(2); });
        throw std::runtime_error("handler failed");
    } catch (const std::runtime_error&) {
        // Unwinding has already destroyed the scope when the handler starts, so a 2 run by its
        // destructor would show as a second element.
        EXPECT_EQ(ran.size(), 1u);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, std::vector<int>({ 1, 2 }));
}

} // namespace
} // namespace qv
