/*
 * Runs one piece of work on a named thread, either its own or one lent by a ThreadCache, and lets
 * the handle's owner cancel it and wait for it. start() picks the route by whether the state has a
 * cache; on both, the work runs with its stop token in a thread-local, which
 * isCurrentThreadCancelled() reads. Handle and work meet in State: the stop source carries the
 * request in, and `finished` carries the end back out.
 */
#include "platform/background_thread.h"

#include "platform/call_stack.h"
#include "platform/exception_guard.h"
#include "platform/thread_cache.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <utility>

namespace qv {

namespace {
thread_local std::stop_token t_stopToken;
} // namespace

struct BackgroundThread::State {
    QString name;
    std::stop_source stop;
    std::atomic<bool> finished { false };
    std::thread thread;
    // Work on a cache's thread: started, and its end (`finished` is set under `endLock`).
    ThreadCache* cache = nullptr;
    bool started = false;
    std::mutex endLock;
    std::condition_variable ended;
};

BackgroundThread::BackgroundThread(const QString& name)
    : m_state(std::make_shared<State>())
{
    m_state->name = name;
}

BackgroundThread::BackgroundThread(const QString& name, ThreadCache& cache)
    : BackgroundThread(name)
{
    m_state->cache = &cache;
}

BackgroundThread::BackgroundThread(const QString& name, std::function<void()> work)
    : BackgroundThread(name)
{
    start(std::move(work));
}

BackgroundThread::~BackgroundThread()
{
    if (m_state) {
        cancel();
        join();
    }
}

BackgroundThread::BackgroundThread(BackgroundThread&&) noexcept = default;

BackgroundThread& BackgroundThread::operator=(BackgroundThread&& other) noexcept
{
    if (this != &other) {
        // The old work must end before its state is replaced: destroying a std::thread that is
        // still joinable terminates the program.
        if (m_state) {
            cancel();
            join();
        }
        m_state = std::move(other.m_state);
    }
    return *this;
}

QString BackgroundThread::name() const
{
    return m_state ? m_state->name : QString();
}

void BackgroundThread::start(std::function<void()> work)
{
    if (!m_state || isStarted())
        throw Traced<std::logic_error>("BackgroundThread \"" + name().toStdString() + "\" started twice");
    if (m_state->cache) {
        m_state->started = true;
        // The closure shares ownership of the state, because join() can return and the handle be
        // destroyed while this thread is still releasing `endLock`.
        m_state->cache->run([state = m_state, work = std::move(work)]() mutable {
            {
                const CurrentThreadStopTokenScope stopToken(state->stop.get_token());
                setCurrentThreadName(state->name);
                callCatchingExceptions(state->name, work);
                // Destroys what the work captured before join() can return, while the stop token
                // is still in place.
                work = nullptr;
            }
            // Setting the flag under the lock keeps join() from testing it, missing the
            // notification and then sleeping for good.
            std::lock_guard locker(state->endLock);
            state->finished.store(true, std::memory_order_release);
            state->ended.notify_all();
        });
        return;
    }
    State* state = m_state.get();
    // A plain pointer is enough here: the destructor and move assignment join this thread before
    // they let the state go.
    state->thread = std::thread([state, work = std::move(work)] {
        t_stopToken = state->stop.get_token();
        setCurrentThreadName(state->name);
        callCatchingExceptions(state->name, work);
        state->finished.store(true, std::memory_order_release);
    });
}

bool BackgroundThread::isStarted() const
{
    // `finished` covers an own thread that has been joined and so is no longer joinable; a second
    // start() is still refused.
    return m_state && (m_state->started || m_state->thread.joinable() || m_state->finished);
}

void BackgroundThread::cancel()
{
    if (m_state)
        m_state->stop.request_stop();
}

bool BackgroundThread::isCancelled() const
{
    return m_state && m_state->stop.stop_requested();
}

void BackgroundThread::join()
{
    if (!m_state)
        return;
    if (m_state->cache) {
        std::unique_lock locker(m_state->endLock);
        m_state->ended.wait(locker, [this] { return !m_state->started || m_state->finished.load(); });
        return;
    }
    if (m_state->thread.joinable())
        m_state->thread.join();
}

bool BackgroundThread::isFinished() const
{
    return !m_state || !isStarted() || m_state->finished.load(std::memory_order_acquire);
}

bool isCurrentThreadCancelled()
{
    return t_stopToken.stop_requested();
}

std::stop_token currentThreadStopToken()
{
    return t_stopToken;
}

CurrentThreadStopTokenScope::CurrentThreadStopTokenScope(std::stop_token token)
    : m_previous(std::exchange(t_stopToken, std::move(token)))
{
}

CurrentThreadStopTokenScope::~CurrentThreadStopTokenScope()
{
    t_stopToken = std::move(m_previous);
}

void setCurrentThreadName(const QString& name)
{
    // The kernel keeps 15 bytes and a terminating zero; cut at a character boundary.
    QByteArray bytes = name.toUtf8();
    if (bytes.size() > 15) {
        qsizetype cut = 15;
        // Byte `cut` is the first one dropped; if it continues a character, that character must go
        // whole. With 14 ASCII letters and a two-byte "é", byte 15 is a continuation, so the cut
        // moves to 14 and the letters remain.
        while (cut > 0 && (quint8(bytes.at(cut)) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    pthread_setname_np(pthread_self(), bytes.constData());
}

} // namespace qv
