/*
 * Sorts work for the main thread into a plain queued call, a list that a waiting main thread can
 * empty, or a list held by an open event scope. Blocking work sits both in the pending list and
 * behind a queued call, and a flag in each task lets only the first to reach it run it. Event-end
 * lists form a stack that follows event loop nesting; only the main thread touches it, so it has
 * no lock.
 */
#include "platform/main_thread_task_queue.h"

#include "platform/exception_guard.h"
#include "platform/main_thread.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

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

// The open outermost event scopes of the main thread, one per event loop level (main thread only).
struct EventEndLane {
    int loopLevel;
    std::vector<std::function<void()>> work;
};

std::vector<EventEndLane>& eventEndLanes()
{
    static std::vector<EventEndLane> lanes;
    return lanes;
}

int currentLoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

// The lane of a scope open in the current event loop, or null.
EventEndLane* openEventEndLane()
{
    if (!isMainThread())
        return nullptr;
    std::vector<EventEndLane>& lanes = eventEndLanes();
    // With a scope open at loop level 1, a nested loop runs at level 2: the last lane does not
    // match, so work posted there does not wait for the outer scope.
    if (lanes.empty() || lanes.back().loopLevel != currentLoopLevel())
        return nullptr;
    return &lanes.back();
}

} // namespace

void post(Lane lane, std::function<void()> work)
{
    if (lane == Lane::EventEnd) {
        if (EventEndLane* open = openEventEndLane()) {
            open->work.push_back(std::move(work));
            return;
        }
        lane = Lane::Default;
    }
    if (lane == Lane::Default) {
        runOnMainThread(std::move(work));
        return;
    }
    auto task = std::make_shared<Task>();
    task->work = std::move(work);
    {
        // Listed before its queued call exists: that call erases the task, and had it run first,
        // the task would stay listed until a drain.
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

EventScope::EventScope()
{
    if (!isMainThread() || openEventEndLane())
        return;
    m_outermost = true;
    // A scope opened during unwinding may start at 1; still 1 at its close means that no new
    // exception is leaving it.
    m_exceptions = std::uncaught_exceptions();
    eventEndLanes().push_back({ currentLoopLevel(), {} });
}

EventScope::~EventScope()
{
    if (!m_outermost)
        return;
    // Taking the last lane relies on scopes closing in reverse order of opening.
    std::vector<std::function<void()>> work = std::move(eventEndLanes().back().work);
    eventEndLanes().pop_back();
    const bool unwinding = std::uncaught_exceptions() > m_exceptions;
    for (std::function<void()>& each : work) {
        if (unwinding)
            runOnMainThread(std::move(each));
        else
            callCatchingExceptions(QStringLiteral("work at the end of an event"), each);
    }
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
        // A task may run a nested event loop that delivers a later one's queued call. If A does so
        // for B, out of A, B and C, B is skipped here and the result is 2.
        if (!task->taken) {
            task->runOnce();
            ++ran;
        }
    }
    return ran;
}

} // namespace qv::MainThreadTaskQueue
