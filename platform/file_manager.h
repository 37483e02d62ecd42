#pragma once

#include <QStringList>

namespace qv {

// Shows local files and folders selected in the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems); without one, opens the folder that holds the first of them.
// Only local paths are handed on; anything else is ignored. Main thread.
void showItemsInFileManager(const QStringList& paths);

} // namespace qv
