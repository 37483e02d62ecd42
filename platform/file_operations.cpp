#include "platform/file_operations.h"

#include "platform/file_name_encoding.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

Error failure(const QString& what, const QString& path, int code = FileOperationFailed)
{
    return Error { FileOperationsErrorDomain, code, QStringLiteral("%1 %2").arg(what, path) };
}

Error systemFailure(const QString& what, const QString& path)
{
    return Error { FileOperationsErrorDomain, FileOperationFailed,
        QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))) };
}

bool isInside(const QString& path, const QString& folder)
{
    const QString inner = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString outer = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return inner == outer || inner.startsWith(outer + QLatin1Char('/'));
}

// The calls below name files by their bytes (see file_name_encoding.h): Qt's file classes would name a
// file whose name is not UTF-8 by another name, which may be another file's.
bool exists(const QString& path)
{
    // Also true for a dangling symbolic link.
    struct stat status;
    return ::lstat(encodeFileName(path).constData(), &status) == 0;
}

bool isFolder(const QString& path)
{
    struct stat status;
    return ::stat(encodeFileName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The names in the folder, "." and ".." left out; nullopt when it cannot be read.
std::optional<QList<QByteArray>> entryNamesOf(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return std::nullopt;
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

// Removes the item at the path, a folder with everything in it; a link goes itself, never what it points at.
bool removeTree(const QByteArray& path)
{
    struct stat status;
    if (::lstat(path.constData(), &status) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(status.st_mode))
        return ::unlink(path.constData()) == 0 || errno == ENOENT;
    bool removed = true;
    if (const std::optional<QList<QByteArray>> names = entryNamesOf(path)) {
        for (const QByteArray& name : *names)
            removed = removeTree(path + '/' + name) && removed;
    }
    return removed && (::rmdir(path.constData()) == 0 || errno == ENOENT);
}

// Copies a regular file's bytes and permissions, waiting for the disk when asked.
Result<void> copyFileContents(const QString& source, const QString& target, bool waitForTheDisk)
{
    // Without blocking: a FIFO put in the file's place would wait for a writer.
    const int input = ::open(encodeFileName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (input < 0)
        return systemFailure(QStringLiteral("Cannot read"), source);
    struct stat status;
    const bool looked = ::fstat(input, &status) == 0;
    if (!looked || !S_ISREG(status.st_mode)) {
        const Error error = looked ? failure(QStringLiteral("Not a regular file:"), source)
                                   : systemFailure(QStringLiteral("Cannot read"), source);
        ::close(input);
        return error;
    }
    const int output = ::open(
        encodeFileName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
    if (output < 0) {
        const Error error = errno == EEXIST
            ? failure(QStringLiteral("Something is in the way at"), target, TargetExists)
            : systemFailure(QStringLiteral("Cannot create"), target);
        ::close(input);
        return error;
    }
    bool copied = ::fchmod(output, status.st_mode & 07777) == 0;
    bool kernelCopy = true;
    char buffer[65536];
    while (copied) {
        ssize_t count = -1;
        if (kernelCopy) {
            count = ::copy_file_range(input, nullptr, output, nullptr, size_t(1) << 30, 0);
            if (count < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
        } else {
            count = ::read(input, buffer, sizeof buffer);
            for (ssize_t written = 0; count > 0 && written < count;) {
                const ssize_t part = ::write(output, buffer + written, size_t(count - written));
                if (part < 0 && errno != EINTR) {
                    count = -1;
                    break;
                }
                written += std::max<ssize_t>(part, 0);
            }
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            copied = count == 0;
            break;
        }
    }
    if (copied && waitForTheDisk && ::fsync(output) != 0)
        copied = false;
    int reason = copied ? 0 : errno;
    if (::close(output) != 0 && copied) {
        reason = errno;
        copied = false;
    }
    ::close(input);
    if (copied)
        return {};
    errno = reason;
    return systemFailure(QStringLiteral("Cannot copy %1 to").arg(source), target);
}

Result<void> copyTree(const QString& source, const QString& target, CopySync sync)
{
    const QByteArray from = encodeFileName(source);
    const QByteArray to = encodeFileName(target);
    struct stat status;
    if (::lstat(from.constData(), &status) != 0)
        return systemFailure(QStringLiteral("Cannot read"), source);
    if (S_ISLNK(status.st_mode)) {
        // The copy points at the same place: a relative target is made absolute from the link's folder.
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(from.constData(), link.data(), size_t(link.size()));
        if (length < 0 || length >= link.size())
            return systemFailure(QStringLiteral("Cannot read the link"), source);
        link.truncate(length);
        if (!link.startsWith('/'))
            link = encodeFileName(QDir::cleanPath(QFileInfo(source).path() + QLatin1Char('/') + decodeFileName(link)));
        if (::symlink(link.constData(), to.constData()) != 0) {
            if (errno == EEXIST)
                return failure(QStringLiteral("Something is in the way at"), target, TargetExists);
            return systemFailure(QStringLiteral("Cannot make the link"), target);
        }
        return {};
    }
    if (S_ISDIR(status.st_mode)) {
        if (::mkdir(to.constData(), 0700) != 0) {
            if (errno == EEXIST)
                return failure(QStringLiteral("Something is in the way at"), target, TargetExists);
            return systemFailure(QStringLiteral("Cannot create the folder"), target);
        }
        const std::optional<QList<QByteArray>> names = entryNamesOf(from);
        if (!names)
            return systemFailure(QStringLiteral("Cannot read the folder"), source);
        for (const QByteArray& name : *names) {
            const QString entry = decodeFileName(name);
            if (auto result = copyTree(source + QLatin1Char('/') + entry, target + QLatin1Char('/') + entry, sync); !result)
                return result;
        }
        // Its permissions once it holds everything: a folder that is not writable takes no entries.
        ::chmod(to.constData(), status.st_mode & 07777);
        return {};
    }
    if (S_ISFIFO(status.st_mode)) {
        // A FIFO holds nothing to copy; it is made anew (reading it would wait for a writer).
        if (::mkfifo(to.constData(), status.st_mode & 07777) != 0)
            return systemFailure(QStringLiteral("Cannot create"), target);
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        // A socket or a device is not a file to copy: the copy goes without it.
        return {};
    }
    return copyFileContents(source, target, sync == CopySync::EachFile);
}

} // namespace

QString temporarySiblingPath(const QString& path)
{
    const QFileInfo info(path);
    for (;;) {
        const QString candidate = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
            + QString::number(QRandomGenerator::global()->generate(), 36);
        if (!exists(candidate))
            return candidate;
    }
}

Result<void> copyItem(const QString& source, const QString& target, CopySync sync)
{
    if (!exists(source))
        return failure(QStringLiteral("Nothing to copy at"), source, SourceMissing);
    if (exists(target))
        return failure(QStringLiteral("Something is in the way at"), target, TargetExists);
    if (isFolder(source) && isInside(target, source))
        return failure(QStringLiteral("Cannot copy a folder into itself:"), target);
    auto result = copyTree(source, target, sync);
    // What another process put in the way meanwhile is theirs, not a half-made copy.
    if (!result && result.error().code != TargetExists)
        (void)removeItem(target);
    return result;
}

Result<void> syncFileSystems(const QStringList& paths)
{
    QList<dev_t> synced;
    for (const QString& path : paths) {
        const int descriptor = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return systemFailure(QStringLiteral("Cannot open"), path);
        struct stat status;
        bool ok = ::fstat(descriptor, &status) == 0;
        if (ok && !synced.contains(status.st_dev)) {
            ok = ::syncfs(descriptor) == 0;
            synced.append(status.st_dev);
        }
        const int reason = errno;
        ::close(descriptor);
        if (!ok) {
            errno = reason;
            return systemFailure(QStringLiteral("Cannot bring to the disk what was written for"), path);
        }
    }
    return {};
}

Result<void> swapItemIntoPlace(const QString& staged, const QString& target)
{
    const QByteArray from = encodeFileName(staged);
    const QByteArray to = encodeFileName(target);
    if (!exists(target)) {
        if (std::rename(from.constData(), to.constData()) != 0)
            return systemFailure(QStringLiteral("Cannot move %1 to").arg(staged), target);
        return {};
    }
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
        // A file system without exchange: move the old item aside first, then the new one in.
        const QString aside = temporarySiblingPath(target);
        const QByteArray asideName = encodeFileName(aside);
        if (std::rename(to.constData(), asideName.constData()) != 0)
            return systemFailure(QStringLiteral("Cannot move aside"), target);
        if (std::rename(from.constData(), to.constData()) != 0) {
            const Error error = systemFailure(QStringLiteral("Cannot move %1 to").arg(staged), target);
            std::rename(asideName.constData(), to.constData());
            return error;
        }
        return removeItem(aside);
    }
    // The staged name now holds the old item.
    return removeItem(staged);
}

Result<void> replaceItemWithCopy(const QString& source, const QString& target)
{
    const QString staged = temporarySiblingPath(target);
    if (auto copied = copyItem(source, staged); !copied)
        return copied;
    auto swapped = swapItemIntoPlace(staged, target);
    if (!swapped)
        (void)removeItem(staged);
    return swapped;
}

Result<void> moveItem(const QString& source, const QString& target)
{
    const QByteArray from = encodeFileName(source);
    const QByteArray to = encodeFileName(target);
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EEXIST)
        return failure(QStringLiteral("Something is in the way at"), target, TargetExists);
    if (errno != EINVAL)
        return systemFailure(QStringLiteral("Cannot move %1 to").arg(source), target);
    // A file system without the no-replace flag: a file gets its new name as a second link, which fails
    // when the name is taken, and then loses the old one; only a folder is renamed after a look.
    struct stat status;
    if (::lstat(from.constData(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        if (::link(from.constData(), to.constData()) == 0) {
            if (::unlink(from.constData()) != 0)
                return systemFailure(QStringLiteral("Cannot remove the old name of"), source);
            return {};
        }
        if (errno == EEXIST)
            return failure(QStringLiteral("Something is in the way at"), target, TargetExists);
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV)
            return systemFailure(QStringLiteral("Cannot move %1 to").arg(source), target);
    }
    if (exists(target))
        return failure(QStringLiteral("Something is in the way at"), target, TargetExists);
    if (std::rename(from.constData(), to.constData()) != 0)
        return systemFailure(QStringLiteral("Cannot move %1 to").arg(source), target);
    return {};
}

Result<void> removeItem(const QString& path)
{
    const QByteArray name = encodeFileName(path);
    struct stat status;
    const bool folder = ::lstat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode);
    if (!removeTree(name))
        return systemFailure(folder ? QStringLiteral("Cannot remove the folder") : QStringLiteral("Cannot remove"), path);
    return {};
}

} // namespace qv
