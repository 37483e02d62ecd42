#pragma once

#include <QString>

namespace qv {

// Shows the file or folder selected in the desktop's file manager (org.freedesktop.FileManager1 on the
// session bus); where no file manager answers there, the folder that holds it is opened instead. False
// when neither worked. Main thread only.
bool revealInFileManager(const QString& path);

} // namespace qv
