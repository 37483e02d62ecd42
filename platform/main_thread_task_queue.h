#pragma once

#include <functional>

namespace qv {

// Work for the main thread in two lanes.
//
// The default lane is the ordinary queued call (runOnMainThread). Work in the blocking lane is run by the
// event loop too, but also by drainBlockingLane(), which a main thread waiting for a worker calls in its
// waiting loop: so work that must reach the main thread promptly still runs while the main thread waits,
// and nothing else does. Each piece of work runs once, whichever comes first. Exceptions leaving the work
// are caught and logged. post() may be called from any thread.
namespace MainThreadTaskQueue {

enum class Lane { Default, Blocking };

void post(Lane lane, std::function<void()> work);

// Runs the blocking lane's pending work now, in the order it was posted (main thread). Work posted while
// it runs waits for the next call or for the event loop. Returns how many pieces ran.
int drainBlockingLane();

} // namespace MainThreadTaskQueue

} // namespace qv
