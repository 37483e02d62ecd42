#pragma once

#include "platform/document/tests/programs/test_document.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qv::test {

// A folder on the build's disk: tmpfs keeps no "user." attributes.
inline QTemporaryDir diskFolder()
{
    return QTemporaryDir(QStringLiteral(QV_TEST_BINARY_DIR "/document-XXXXXX"));
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

inline QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Makes a file or folder refuse changes: its mode for ordinary users, the immutable flag for root (whom modes
// do not stop). Undone when the object goes.
class ReadOnlyPath {
public:
    explicit ReadOnlyPath(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        set(true);
    }
    ~ReadOnlyPath() { set(false); }
    bool isReadOnly() const { return access(m_path.constData(), W_OK) != 0 || m_immutable; }

private:
    void set(bool readOnly)
    {
        if (geteuid() != 0) {
            chmod(m_path.constData(), readOnly ? 0555 : 0755); // a file is left executable: harmless here
            return;
        }
        const int fd = open(m_path.constData(), O_RDONLY | O_NONBLOCK);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = readOnly ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            m_immutable = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 && readOnly;
        }
        if (fd >= 0)
            close(fd);
    }
    QByteArray m_path;
    bool m_immutable = false;
};

} // namespace qv::test
