#include "platform/trash.h"

#include <QFile>

namespace qv {

Result<QString> moveToTrash(const QString& path)
{
    QFile file(path);
    if (!file.moveToTrash()) {
        const QString reason = file.errorString().isEmpty() ? QStringLiteral("cannot be moved to the trash")
                                                            : file.errorString();
        return Error{TrashErrorDomain, 1, QStringLiteral("%1: %2").arg(path, reason)};
    }
    return file.fileName();
}

} // namespace qv
