#include "platform/main_thread_task_queue.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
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
    while (!workerDone)
        MainThreadTaskQueue::drainBlockingLane();
    worker.join();
    EXPECT_TRUE(served);
    QCoreApplication::processEvents();
}

} // namespace
} // namespace qv
