#include "foundation/primitive_run_array.h"

#include "platform/main_thread.h"

#include <QThreadPool>

namespace qv::detail {

void releaseRunTreeInBackground(std::shared_ptr<void> tree)
{
    // After the pool is gone (static destruction at exit) the tree goes here and now.
    if (QThreadPool* pool = backgroundPool())
        startOnThreadPool(*pool, [tree = std::move(tree)]() mutable { tree.reset(); });
}

QString runValueAddress(const void* p)
{
    return QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(p), 0, 16);
}

} // namespace qv::detail
