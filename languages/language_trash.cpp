/*
 * Moves a path to the trash and reports just success or the error.
 */
#include "languages/language_trash.h"

#include "platform/trash.h"

namespace qv {

Result<void> moveLanguageItemToTrash(const QString& path)
{
    if (auto trashed = moveToTrash(path); !trashed)
        return trashed.error();
    return {};
}

} // namespace qv
