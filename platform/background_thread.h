#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace qv {

class ThreadCache;

// A named thread for long work that can be asked to stop.
//
// The work runs on its own thread, named for debuggers and `top` (Linux keeps 15 bytes of it), either at
// once or when start() is called. cancel() only sets a flag, also before the start: the work tests it
// with isCurrentThreadCancelled() in its loops and returns.
// An exception leaving the work is caught and logged; it never ends the program.
// Destroying the object cancels and then waits for the work to end.
//
// Work that starts often may run on a thread of a ThreadCache instead, kept from earlier work: then no
// thread is created by start() nor ended by join(), which waits only for the work to return.
//
// The handle is used from the thread that created it; the work itself may read its own flag at any time.
class BackgroundThread {
public:
    // Starts the work at once.
    BackgroundThread(const QString& name, std::function<void()> work);
    // A thread that starts when start() is called.
    explicit BackgroundThread(const QString& name);
    // Work that starts when start() is called, on a thread of the cache (which outlives the object).
    BackgroundThread(const QString& name, ThreadCache& cache);
    ~BackgroundThread();

    BackgroundThread(BackgroundThread&&) noexcept;
    BackgroundThread& operator=(BackgroundThread&&) noexcept;
    BackgroundThread(const BackgroundThread&) = delete;
    BackgroundThread& operator=(const BackgroundThread&) = delete;

    QString name() const;

    // Starts the work; a thread starts once (a second start is misuse: std::logic_error).
    void start(std::function<void()> work);
    bool isStarted() const;

    // Asks the work to stop; returns at once.
    void cancel();
    bool isCancelled() const;

    // Waits until the work has returned; returns at once when it never started. Safe to call more than once.
    void join();
    // True once the work has returned (or thrown), or when it never started.
    bool isFinished() const;

private:
    struct State;
    // Shared with the work while it runs on a cache's thread.
    std::shared_ptr<State> m_state;
};

// True when the thread running this code was started by BackgroundThread and has been cancelled.
// Always false on other threads. Cheap enough for inner loops (one relaxed atomic load).
bool isCurrentThreadCancelled();

// The stop token of the current BackgroundThread (for std::condition_variable_any waits that must end on
// cancel); an empty token on other threads.
std::stop_token currentThreadStopToken();

// Lends a BackgroundThread's stop token to the thread running the scope (a pool worker doing part of that
// thread's work), so that isCurrentThreadCancelled() and currentThreadStopToken() answer for the lender
// there; the worker's own token comes back when the scope ends.
class CurrentThreadStopTokenScope {
public:
    explicit CurrentThreadStopTokenScope(std::stop_token token);
    ~CurrentThreadStopTokenScope();
    CurrentThreadStopTokenScope(const CurrentThreadStopTokenScope&) = delete;
    CurrentThreadStopTokenScope& operator=(const CurrentThreadStopTokenScope&) = delete;

private:
    std::stop_token m_previous;
};

// Names the calling thread (truncated to what the kernel keeps).
void setCurrentThreadName(const QString& name);

} // namespace qv
