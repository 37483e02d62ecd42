#include "platform/freed_memory.h"

#include "platform/input_pause.h"
#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv {

namespace {

// Long enough for the work that asked to settle (the next pieces of a parse, the attributes after an
// invalidation), short next to a person's pause.
constexpr int Delay = 500;

std::atomic<bool> pending { false };

#if defined(__GLIBC__)
// Main thread: trims once the input has paused for Delay. The allocator holds its heap's lock while it
// gives pages back, for tens of milliseconds after a large file, and a key typed meanwhile would wait.
void trimAfterAPause()
{
    const qint64 since = millisecondsSinceInput();
    if (since < Delay) {
        QTimer::singleShot(int(Delay - since), QCoreApplication::instance(), trimAfterAPause);
        return;
    }
    // Cleared first: what is freed while the trim runs asks for another.
    pending = false;
    startOnThreadPool(*backgroundPool(), [] { malloc_trim(0); });
}
#endif

} // namespace

void returnFreedMemorySoon()
{
#if defined(__GLIBC__)
    if (!QCoreApplication::instance() || pending.exchange(true))
        return;
    runOnMainThread([] {
        millisecondsSinceInput(); // starts the watch
        QTimer::singleShot(Delay, QCoreApplication::instance(), trimAfterAPause);
    });
#endif
}

} // namespace qv
