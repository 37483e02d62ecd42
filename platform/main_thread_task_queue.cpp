#include "platform/main_thread_task_queue.h"

#include "platform/exception_guard.h"
#include "platform/main_thread.h"

#include <QString>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace qv::MainThreadTaskQueue {

namespace {

struct Task {
    std::function<void()> work;
    std::atomic<bool> taken = false;

    void runOnce()
    {
        if (!taken.exchange(true))
            callCatchingExceptions(QStringLiteral("work of the blocking lane"), work);
    }
};

struct BlockingLane {
    std::mutex mutex;
    std::deque<std::shared_ptr<Task>> pending;
};

BlockingLane& blockingLane()
{
    static BlockingLane lane;
    return lane;
}

} // namespace

void post(Lane lane, std::function<void()> work)
{
    if (lane == Lane::Default) {
        runOnMainThread(std::move(work));
        return;
    }
    auto task = std::make_shared<Task>();
    task->work = std::move(work);
    {
        BlockingLane& blocking = blockingLane();
        std::lock_guard lock(blocking.mutex);
        blocking.pending.push_back(task);
    }
    runOnMainThread([task] {
        {
            BlockingLane& blocking = blockingLane();
            std::lock_guard lock(blocking.mutex);
            std::erase(blocking.pending, task);
        }
        task->runOnce();
    });
}

int drainBlockingLane()
{
    std::deque<std::shared_ptr<Task>> tasks;
    {
        BlockingLane& blocking = blockingLane();
        std::lock_guard lock(blocking.mutex);
        tasks.swap(blocking.pending);
    }
    int ran = 0;
    for (const std::shared_ptr<Task>& task : tasks) {
        if (!task->taken) {
            task->runOnce();
            ++ran;
        }
    }
    return ran;
}

} // namespace qv::MainThreadTaskQueue
