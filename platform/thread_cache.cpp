#include "platform/thread_cache.h"

#include "platform/background_thread.h"
#include "platform/exception_guard.h"
#include "platform/log.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace qv {

struct ThreadCache::Shared {
    QString name;
    std::chrono::milliseconds idleTime;

    std::mutex lock;
    // Waiting threads wait here for work, the starter for threads to start.
    std::condition_variable workQueued;
    std::condition_variable startWanted;
    std::deque<std::function<void()>> queue;
    // Threads waiting for work; threads asked of the starter that have not begun to wait yet; starts the
    // starter has not made yet; all threads.
    int waiting = 0;
    int starting = 0;
    int startsWanted = 0;
    int threads = 0;
    bool starterRunning = false;
    bool closing = false;

    static void serve(const std::shared_ptr<Shared>& shared);
    static void startThreads(const std::shared_ptr<Shared>& shared);
};

void ThreadCache::Shared::serve(const std::shared_ptr<Shared>& shared)
{
    setCurrentThreadName(shared->name);
    std::unique_lock locker(shared->lock);
    --shared->starting;
    for (;;) {
        if (!shared->queue.empty()) {
            std::function<void()> work = std::move(shared->queue.front());
            shared->queue.pop_front();
            locker.unlock();
            callCatchingExceptions(shared->name, work);
            work = nullptr; // its captures go before the thread waits again
            locker.lock();
            continue;
        }
        if (shared->closing)
            break;
        ++shared->waiting;
        const bool woken = shared->workQueued.wait_for(
            locker, shared->idleTime, [&] { return !shared->queue.empty() || shared->closing; });
        --shared->waiting;
        if (!woken)
            break;
    }
    --shared->threads;
}

void ThreadCache::Shared::startThreads(const std::shared_ptr<Shared>& shared)
{
    setCurrentThreadName(shared->name);
    std::unique_lock locker(shared->lock);
    for (;;) {
        shared->startWanted.wait(locker, [&] { return shared->startsWanted > 0 || shared->closing; });
        if (shared->closing)
            break;
        --shared->startsWanted;
        ++shared->threads;
        locker.unlock();
        try {
            std::thread([shared] { serve(shared); }).detach();
        } catch (const std::system_error& e) {
            qCWarning(QuorvelLog) << "Could not start a thread of" << shared->name << ":" << e.what();
            locker.lock();
            --shared->threads;
            --shared->starting;
            continue;
        }
        locker.lock();
    }
    shared->starterRunning = false;
}

ThreadCache::ThreadCache(QString name, int idleMilliseconds)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->name = std::move(name);
    m_shared->idleTime = std::chrono::milliseconds(idleMilliseconds);
}

ThreadCache::~ThreadCache()
{
    // Threads still at work finish it and end; waiting ones end now.
    std::lock_guard locker(m_shared->lock);
    m_shared->closing = true;
    m_shared->workQueued.notify_all();
    m_shared->startWanted.notify_all();
}

void ThreadCache::run(std::function<void()> work)
{
    std::unique_lock locker(m_shared->lock);
    m_shared->queue.push_back(std::move(work));
    // Every queued piece of work has a thread that will take it: a waiting one, or one being started.
    if (m_shared->waiting + m_shared->starting >= qsizetype(m_shared->queue.size())) {
        m_shared->workQueued.notify_one();
        return;
    }
    ++m_shared->starting;
    ++m_shared->startsWanted;
    if (m_shared->starterRunning) {
        m_shared->startWanted.notify_one();
        return;
    }
    try {
        std::thread([shared = m_shared] { Shared::startThreads(shared); }).detach();
    } catch (...) {
        // As a thread of its own that could not start: nothing of it stays behind.
        --m_shared->starting;
        --m_shared->startsWanted;
        m_shared->queue.pop_back();
        throw;
    }
    m_shared->starterRunning = true;
}

const QString& ThreadCache::name() const
{
    return m_shared->name;
}

int ThreadCache::waitingThreadCount() const
{
    std::lock_guard locker(m_shared->lock);
    return m_shared->waiting;
}

int ThreadCache::threadCount() const
{
    std::lock_guard locker(m_shared->lock);
    return m_shared->threads;
}

} // namespace qv
