#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace qv {

// A named thread for long work that can be asked to stop.
//
// The work runs at once on its own thread, named for debuggers and `top` (Linux keeps 15 bytes of it).
// cancel() only sets a flag: the work tests it with isCurrentThreadCancelled() in its loops and returns.
// An exception leaving the work is caught and logged; it never ends the program.
// Destroying the object cancels and then waits for the work to end.
//
// The handle is used from the thread that created it; the work itself may read its own flag at any time.
class BackgroundThread {
public:
    BackgroundThread(const QString& name, std::function<void()> work);
    ~BackgroundThread();

    BackgroundThread(BackgroundThread&&) noexcept;
    BackgroundThread& operator=(BackgroundThread&&) noexcept;
    BackgroundThread(const BackgroundThread&) = delete;
    BackgroundThread& operator=(const BackgroundThread&) = delete;

    QString name() const;

    // Asks the work to stop; returns at once.
    void cancel();
    bool isCancelled() const;

    // Waits until the work has returned. Safe to call more than once.
    void join();
    // True once the work has returned (or thrown).
    bool isFinished() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// True when the thread running this code was started by BackgroundThread and has been cancelled.
// Always false on other threads. Cheap enough for inner loops (one relaxed atomic load).
bool isCurrentThreadCancelled();

// The stop token of the current BackgroundThread (for std::condition_variable_any waits that must end on
// cancel); an empty token on other threads.
std::stop_token currentThreadStopToken();

// Names the calling thread (truncated to what the kernel keeps).
void setCurrentThreadName(const QString& name);

} // namespace qv
