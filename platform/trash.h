#pragma once

#include "platform/error.h"

#include <QString>

namespace qv {

inline const QString TrashErrorDomain = QStringLiteral("Trash");

// Moves the file or folder to the desktop's trash (the freedesktop trash, where the user can restore it):
// the home trash ($XDG_DATA_HOME/Trash) when it lies on the item's volume, else the trash of that volume
// ($top/.Trash/$uid when the volume offers a shared one, else $top/.Trash-$uid). A relative path is taken
// from the working folder, but no trash ever is. Returns where the item now lies, or an Error (code 1)
// naming the path and the reason.
Result<QString> moveToTrash(const QString& path);

} // namespace qv
