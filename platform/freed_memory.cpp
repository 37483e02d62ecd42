#include "platform/freed_memory.h"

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

} // namespace

void returnFreedMemorySoon()
{
#if defined(__GLIBC__)
    if (!QCoreApplication::instance() || pending.exchange(true))
        return;
    runOnMainThread([] {
        QTimer::singleShot(Delay, QCoreApplication::instance(), [] {
            // Cleared first: what is freed while the trim runs asks for another.
            pending = false;
            startOnThreadPool(*QThreadPool::globalInstance(), [] { malloc_trim(0); });
        });
    });
#endif
}

} // namespace qv
