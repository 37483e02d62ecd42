#pragma once

#include "platform/error.h"

#include <QString>

namespace qv {

inline const QString TrashErrorDomain = QStringLiteral("Trash");

// Moves the file or folder to the desktop's trash (the freedesktop trash, where the user can restore it).
// Returns where it now lies, or an Error (code 1) naming the path and the reason.
Result<QString> moveToTrash(const QString& path);

} // namespace qv
