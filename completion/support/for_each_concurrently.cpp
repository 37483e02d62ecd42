#include "completion/support/for_each_concurrently.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace qv {

namespace {

// A pass takes every thread of its pool until its work runs out, so passes have a pool of their own: the
// program's other background work never queues behind one (nor does Qt's painting, which the global pool
// serves).
Q_GLOBAL_STATIC(QThreadPool, passPool)

} // namespace

void forEachConcurrently(qsizetype count, qsizetype chunk, const std::function<void(qsizetype)>& work)
{
    chunk = std::max<qsizetype>(1, chunk);
    if (count <= chunk) {
        for (qsizetype i = 0; i < count; ++i)
            work(i);
        return;
    }
    struct Pass {
        std::mutex lock;
        std::condition_variable done;
        int active = 0;
        bool closed = false;
    };
    const auto pass = std::make_shared<Pass>();
    std::atomic<qsizetype> next { 0 };
    const auto drain = [&] {
        for (;;) {
            const qsizetype start = next.fetch_add(chunk);
            if (start >= count)
                return;
            const qsizetype end = std::min(count, start + chunk);
            for (qsizetype i = start; i < end; ++i)
                work(i);
        }
    };
    QThreadPool& pool = *passPool();
    const int helpers = int(std::min<qsizetype>(pool.maxThreadCount(), (count + chunk - 1) / chunk - 1));
    for (int h = 0; h < helpers; ++h) {
        pool.start([pass, &drain] {
            {
                std::lock_guard guard(pass->lock);
                if (pass->closed)
                    return;
                ++pass->active;
            }
            drain();
            std::lock_guard guard(pass->lock);
            if (--pass->active == 0)
                pass->done.notify_all();
        });
    }
    drain();
    std::unique_lock guard(pass->lock);
    pass->closed = true;
    pass->done.wait(guard, [&] { return pass->active == 0; });
}

} // namespace qv
