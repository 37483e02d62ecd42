#include "platform/main_thread.h"

#include "platform/background_thread.h"
#include "platform/exception_guard.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace qv {

namespace {

const QString QueuedWorkName = QStringLiteral("work queued for the main thread");

// Recursive: a call that Qt drops at once (its receiver's thread is gone) is destroyed while posting.
std::recursive_mutex& postingLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// The work as the queued call holds it. Whichever thread destroys the call, run or dropped unrun, first
// takes the lock it was posted under.
struct PostedWork {
    std::function<void()> work;
    explicit PostedWork(std::function<void()> w)
        : work(std::move(w))
    {
    }
    PostedWork(PostedWork&&) = default;
    ~PostedWork() { std::lock_guard handedOver(postingLock()); }
};

} // namespace

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMainThread(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qCWarning(QuorvelLog) << "No application object: work queued for the main thread is dropped";
        return;
    }
    // The call is posted under a lock that it takes itself before it starts (and before it is destroyed).
    // So it cannot finish before invokeMethod has returned here, and Qt's last reference to it, with the
    // work and its captures, is dropped on the main thread, where the work ran (never on this thread). And
    // the hand-off through Qt's event queue, whose locks the thread sanitizer cannot see, is ordered by a
    // lock that it sees.
    std::lock_guard posting(postingLock());
    QMetaObject::invokeMethod(
        app,
        [posted = PostedWork(std::move(work))] {
            { std::lock_guard handedOver(postingLock()); }
            callCatchingExceptions(QueuedWorkName, posted.work);
        },
        Qt::QueuedConnection);
}

void runOnMainThread(const QObject* guard, std::function<void()> work)
{
    runOnMainThread([guard = QPointer<const QObject>(guard), work = std::move(work)] {
        if (guard)
            work();
    });
}

void dropWorkLeftForTheMainThread()
{
    // Receiver and type left out: every event posted to this thread's objects, deleted after Qt has let
    // go of its queue's lock (their destructors may post again).
    QCoreApplication::removePostedEvents(nullptr, 0);
}

bool runOnMainThreadAndWait(std::function<void()> work)
{
    if (isMainThread()) {
        callCatchingExceptions(QueuedWorkName, work);
        return true;
    }
    if (!QCoreApplication::instance()) {
        qCWarning(QuorvelLog) << "No application object: work for the main thread is dropped";
        return false;
    }

    // The waiter may give up (when cancelled) before the main thread gets to the work; the state is
    // shared so that the queued call never touches the waiter's stack after that.
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        bool started = false;
        bool abandoned = false;
        bool done = false;
        std::function<void()> work;
    };
    auto state = std::make_shared<State>();
    state->work = std::move(work);

    runOnMainThread([state] {
        {
            std::lock_guard lock(state->mutex);
            if (state->abandoned)
                return;
            state->started = true;
        }
        callCatchingExceptions(QueuedWorkName, state->work);
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->changed.notify_all();
    });

    std::unique_lock lock(state->mutex);
    const std::stop_token token = currentThreadStopToken();
    state->changed.wait(lock, token, [&] { return state->done; });
    if (state->done)
        return true;
    if (!state->started) {
        state->abandoned = true;
        return false;
    }
    // The work is already running on the main thread, which is then not waiting for us: let it finish.
    state->changed.wait(lock, [&] { return state->done; });
    return true;
}

Q_GLOBAL_STATIC(QThreadPool, theBackgroundPool)

QThreadPool* backgroundPool()
{
    return theBackgroundPool();
}

void startOnThreadPool(QThreadPool& pool, std::function<void()> task)
{
    // The task is handed over under a lock of its own, which it takes before it starts. A lock shared with
    // every other start and post made them all wait while one start waited for the pool to make a thread:
    // a key's release of a run tree waited milliseconds for a completion's start on another thread.
    struct HandedOver {
        std::mutex lock;
        std::function<void()> work;
    };
    auto handed = std::make_shared<HandedOver>();
    handed->work = std::move(task);
    // Held by the task alone from here on: the work and its captures are destroyed on the pool's thread.
    std::mutex& lock = handed->lock;
    lock.lock();
    pool.start([handed = std::move(handed)] {
        { std::lock_guard started(handed->lock); }
        handed->work();
    });
    lock.unlock();
}

} // namespace qv
