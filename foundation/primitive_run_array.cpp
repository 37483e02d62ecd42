#include "foundation/primitive_run_array.h"

#include <QRunnable>
#include <QThreadPool>

namespace qv::detail {

void releaseRunTreeInBackground(std::shared_ptr<void> tree)
{
    QThreadPool::globalInstance()->start([tree = std::move(tree)]() mutable { tree.reset(); });
}

QString runValueAddress(const void* p)
{
    return QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(p), 0, 16);
}

} // namespace qv::detail
