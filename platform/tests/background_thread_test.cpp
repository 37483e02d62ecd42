/*
 * Tests threads that stop by cooperation and the handing of work to the main thread. Cancelling
 * only sets a flag, which each thread body polls through isCurrentThreadCancelled(). The tests run
 * on the main thread, so queued calls run only while a test spins the event loop with qWaitFor()
 * or processEvents(); several tests depend on when that happens. Many flags start at the value
 * opposite to the expected one, so that a body which never ran would fail the test.
 */
#include "platform/background_thread.h"
#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace qv {
namespace {

TEST(BackgroundThread, LoopStopsWhenCancelled)
{
    std::atomic<long> iterations { 0 };
    BackgroundThread thread(QStringLiteral("spinner"), [&] {
        while (!isCurrentThreadCancelled())
            ++iterations;
    });
    // Cancelled only once the loop has gone round: a cancel before its first test would leave none.
    while (iterations.load() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(thread.isFinished());
    EXPECT_FALSE(thread.isCancelled());

    thread.cancel();
    thread.join();
    EXPECT_TRUE(thread.isCancelled());
    EXPECT_TRUE(thread.isFinished());
    EXPECT_GT(iterations.load(), 0);
}

TEST(BackgroundThread, FlagBelongsToItsOwnThread)
{
    EXPECT_FALSE(isCurrentThreadCancelled());
    // Starts true, so the final check passes only if the other thread has really stored false.
    std::atomic<bool> otherSawCancel { true };
    BackgroundThread other(QStringLiteral("other"), [&] { otherSawCancel = isCurrentThreadCancelled(); });
    BackgroundThread cancelled(QStringLiteral("cancelled"), [] {
        while (!isCurrentThreadCancelled())
            std::this_thread::yield();
    });
    other.join();
    cancelled.cancel();
    cancelled.join();
    EXPECT_FALSE(otherSawCancel);
    EXPECT_FALSE(isCurrentThreadCancelled());
}

TEST(BackgroundThread, AWorkerCanBorrowTheFlagOfTheThreadItWorksFor)
{
    std::stop_source lender;
    std::atomic<int> phase { 0 };
    std::atomic<bool> sawCancel { false };
    std::atomic<bool> ownFlagAfter { true };
    std::thread worker([&] {
        {
            const CurrentThreadStopTokenScope borrowed(lender.get_token());
            // Set once the token is borrowed, so the stop request below comes while the worker is
            // under the lender's flag.
            phase = 1;
            while (!isCurrentThreadCancelled())
                std::this_thread::yield();
            sawCancel = currentThreadStopToken().stop_requested();
        }
        // The scope has ended, so this reads the worker's own flag, although the lender is stopped
        // by now.
        ownFlagAfter = isCurrentThreadCancelled();
    });
    while (phase == 0)
        std::this_thread::yield();
    lender.request_stop();
    worker.join();
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(ownFlagAfter) << "the worker's own (empty) token is back after the scope";
}

TEST(BackgroundThread, IsNamedAndSurvivesExceptions)
{
    std::string seenName;
    BackgroundThread thread(QStringLiteral("quorvel-indexer-with-a-long-name"), [&] {
        // Linux limits a thread name to 15 characters and a terminator, so the long name is
        // expected back as "quorvel-indexer", exactly 15 long.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seenName = name;
        // An exception leaving a thread's function would end the process; reaching the checks
        // after join() shows that it was caught.
        throw std::runtime_error("boom");
    });
    thread.join();
    EXPECT_EQ(seenName, "quorvel-indexer");
    EXPECT_TRUE(thread.isFinished());
}

TEST(BackgroundThread, DestructorCancelsAndWaits)
{
    std::atomic<bool> ended { false };
    {
        BackgroundThread thread(QStringLiteral("scoped"), [&] {
            while (!isCurrentThreadCancelled())
                std::this_thread::yield();
            ended = true;
        });
    }
    EXPECT_TRUE(ended);
}

TEST(BackgroundThread, StartsLaterAndSeesACancelMadeBeforeTheStart)
{
    BackgroundThread thread(QStringLiteral("later"));
    EXPECT_FALSE(thread.isStarted());
    // A thread that was never started counts as finished, which is why join() returns at once.
    EXPECT_TRUE(thread.isFinished());
    thread.join(); // nothing to wait for

    std::atomic<bool> sawCancel { false };
    // The cancel must be remembered until start(), whose body then sees it from its first line.
    thread.cancel();
    thread.start([&] { sawCancel = isCurrentThreadCancelled(); });
    EXPECT_TRUE(thread.isStarted());
    thread.join();
    EXPECT_TRUE(sawCancel);
    // A thread object runs one body in its life: a second start throws even though the first has
    // ended.
    EXPECT_THROW(thread.start([] {}), std::logic_error);
}

TEST(MainThread, QueuedWorkRunsOnTheMainThread)
{
    std::atomic<bool> ranOnMain { false };
    std::atomic<bool> ran { false };
    BackgroundThread thread(QStringLiteral("poster"), [&] {
        runOnMainThread([&] {
            ranOnMain = isMainThread();
            ran = true;
            // Thrown after both flags are set, so the test still sees that the call ran.
            throw std::runtime_error("must not escape the event loop");
        });
    });
    thread.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }));
    EXPECT_TRUE(ranOnMain);
}

TEST(MainThread, QueuedWorkIsDroppedWhenItsGuardIsGone)
{
    bool ran = false;
    auto* guard = new QObject;
    runOnMainThread(guard, [&] { ran = true; });
    // The event loop has not run since the call was queued, so the guard is gone before the call's
    // turn comes.
    delete guard;
    bool marker = false;
    // Queued after the guarded call: once the marker has run, the earlier call has had its turn,
    // and ran can be judged.
    runOnMainThread([&] { marker = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return marker; }));
    EXPECT_FALSE(ran);
}

TEST(MainThread, BlockingWorkRunsAtOnceOnTheMainThreadAndWaitsElsewhere)
{
    bool direct = false;
    // The main thread cannot wait for itself, so here the work must run directly, before the call
    // returns.
    EXPECT_TRUE(runOnMainThreadAndWait([&] { direct = true; }));
    EXPECT_TRUE(direct);

    std::atomic<bool> waitedForIt { false };
    std::atomic<bool> finished { false };
    BackgroundThread thread(QStringLiteral("waiter"), [&] {
        bool value = false;
        const bool ran = runOnMainThreadAndWait([&] { value = isMainThread(); });
        waitedForIt = ran && value;
        finished = true;
    });
    // The worker needs the event loop to run its call; a plain join() here would leave both
    // threads waiting for each other.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }));
    EXPECT_TRUE(waitedForIt);
}

TEST(MainThread, CancelledWaiterGivesUpInsteadOfDeadlocking)
{
    // The main thread cancels and joins a worker that is waiting for the main thread.
    std::atomic<bool> waiting { false };
    // Starts true, so only a waiter that gave up and returned false passes.
    std::atomic<bool> result { true };
    bool ran = false;
    BackgroundThread thread(QStringLiteral("waiter"), [&] {
        waiting = true;
        result = runOnMainThreadAndWait([&] { ran = true; });
    });
    while (!waiting)
        std::this_thread::yield();
    thread.cancel();
    // The event loop does not run during this join, so it returns only if the cancel releases the
    // waiter.
    thread.join();
    // Gives a call that was left in the queue the chance to run; the abandoned work must not.
    QCoreApplication::processEvents();
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
}

// At the program's end the calls still queued for the main thread go unrun, and with them what they hold:
// here the last handle of a running thread, which has ended, with the application still there, once the
// call returns.
TEST(MainThread, WorkLeftQueuedAtTheEndGoesUnrunAndWhatItHoldsEndsThere)
{
    std::atomic<bool> ended { false };
    std::atomic<bool> sawApplication { false };
    auto held = std::make_shared<BackgroundThread>(QStringLiteral("held"), [&] {
        while (!isCurrentThreadCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawApplication = QCoreApplication::instance() != nullptr;
        ended = true;
    });
    bool ran = false;
    runOnMainThread([held, &ran] { ran = true; });
    // The queued call's copy is now the only handle, so the thread lives exactly as long as that
    // call.
    held.reset();
    EXPECT_FALSE(ended);
    // Destroying the call destroys the last handle, whose destructor cancels the thread and waits
    // for it. That is why ended is already true on the next line.
    dropWorkLeftForTheMainThread();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(sawApplication);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace qv
