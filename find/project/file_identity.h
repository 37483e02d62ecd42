#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace qv {

// A file as the file system knows it (device and inode), whatever the path that leads to it: two
// spellings of one file, links included, have one identity.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;

    bool isValid() const { return inode != 0; }
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;

    // The identity of the file at `path`, links followed; none when it cannot be looked at.
    static std::optional<FileIdentity> ofPath(const QString& path);
};

inline size_t qHash(const FileIdentity& identity, size_t seed = 0)
{
    return qHashMulti(seed, identity.device, identity.inode);
}

} // namespace qv
