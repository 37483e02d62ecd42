#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// Shows local files and folders selected in the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems on the session bus); where no file manager answers there, opens
// the first item when it is a folder, else the folder that holds it. Only existing absolute paths are
// handed on; anything else is ignored. False when nothing could be shown. Main thread.
bool showItemsInFileManager(const QStringList& paths);
inline bool revealInFileManager(const QString& path)
{
    return showItemsInFileManager({ path });
}

} // namespace qv
