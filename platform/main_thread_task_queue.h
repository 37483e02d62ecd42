#pragma once

#include <functional>

namespace qv {

// Work for the main thread in three lanes.
//
// The default lane is the ordinary queued call (runOnMainThread). Work in the blocking lane is run by the
// event loop too, but also by drainBlockingLane(), which a main thread waiting for a worker calls in its
// waiting loop: so work that must reach the main thread promptly still runs while the main thread waits,
// and nothing else does. Each piece of work runs once, whichever comes first. Exceptions leaving the work
// are caught and logged. post() may be called from any thread.
//
// Work in the event-end lane, posted on the main thread while an EventScope is open in the current event
// loop, runs when that scope closes: what a key leaves for later (a display, a background pass) is done
// before the key returns to the event loop, in the order it was posted, with no queued call and so no
// wake-up of the loop each. Posted anywhere else (another thread, outside any scope, a nested event loop,
// or by the scope's own work while it runs) it is default-lane work.
namespace MainThreadTaskQueue {

enum class Lane { Default, Blocking, EventEnd };

void post(Lane lane, std::function<void()> work);

// Open while the main thread dispatches an event. Scopes opened inside an open scope of the same event loop
// leave the work to the outer one. A scope left by an exception posts its work instead of running it.
class EventScope {
public:
    EventScope();
    ~EventScope();
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    bool m_outermost = false;
    int m_exceptions = 0;
};

// Runs the blocking lane's pending work now, in the order it was posted (main thread). Work posted while
// it runs waits for the next call or for the event loop. Returns how many pieces ran.
int drainBlockingLane();

} // namespace MainThreadTaskQueue

} // namespace qv
