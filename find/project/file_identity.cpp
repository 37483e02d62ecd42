/*
 * Looks a path up with stat and returns its device and inode pair, or nothing for an empty path or
 * failed lookup.
 */
#include "find/project/file_identity.h"

#include "platform/file_name_encoding.h"

#include <sys/stat.h>

namespace qv {

std::optional<FileIdentity> FileIdentity::ofPath(const QString& path)
{
    struct stat info;
    if (path.isEmpty() || stat(encodeFileName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity { quint64(info.st_dev), quint64(info.st_ino) };
}

} // namespace qv
