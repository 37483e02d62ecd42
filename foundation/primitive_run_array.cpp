#include "foundation/primitive_run_array.h"

#include <QRunnable>
#include <QThreadPool>

#include <mutex>

namespace qv::detail {

void releaseRunTreeInBackground(std::shared_ptr<void> tree)
{
    // After the pool is gone (static destruction at exit) the tree goes here and now.
    // Started under a lock that the task takes first: the hand-off through the pool, whose locks the thread
    // sanitizer cannot see, is then ordered by one that it sees.
    static std::mutex starting;
    if (QThreadPool* pool = QThreadPool::globalInstance()) {
        std::lock_guard lock(starting);
        pool->start([tree = std::move(tree)]() mutable {
            { std::lock_guard handedOver(starting); }
            tree.reset();
        });
    }
}

QString runValueAddress(const void* p)
{
    return QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(p), 0, 16);
}

} // namespace qv::detail
