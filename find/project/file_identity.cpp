#include "find/project/file_identity.h"

#include <QFile>

#include <sys/stat.h>

namespace qv {

std::optional<FileIdentity> FileIdentity::ofPath(const QString& path)
{
    struct stat info;
    if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity { quint64(info.st_dev), quint64(info.st_ino) };
}

} // namespace qv
