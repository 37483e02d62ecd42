#include "platform/document/safe_write.h"

#include "platform/extended_attributes.h"
#include "platform/file_name_encoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qv::SafeWrite {

namespace {

const QString TemporaryMarker = QStringLiteral(".qvsave-");
const QString BackupMarker = QStringLiteral(".qvbackup-");

Error systemError(const QString& what, const QString& path, int error)
{
    return Error { ErrorDomain, WriteFailed,
        QStringLiteral("%1 %2: %3").arg(what, shownFileName(path), QString::fromLocal8Bit(std::strerror(error))) };
}

// Closes a descriptor when it leaves scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

QByteArray temporaryName(const QByteArray& name, const QString& marker = TemporaryMarker)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(6, '\0');
    for (char& c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
    return '.' + name + marker.toLatin1() + suffix;
}

// Removes the hidden file `entryName` of the folder if it is one of ours that no live writer holds.
void removeIfStale(int folder, const QByteArray& entryName)
{
    FileDescriptor fd(openat(folder, entryName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {
    }, named {};
    if (!fd.isValid() || fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != geteuid())
        return;
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return; // a writer is still at work
    if (fstatat(folder, entryName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino
        && named.st_dev == opened.st_dev)
        unlinkat(folder, entryName.constData(), 0);
}

// Removes what killed writers of this target left: hidden files of our form that no live writer holds.
// The folder is read as bytes, so that names that are not UTF-8 are matched as they are.
void removeStaleTemporaryFiles(int folder, const QByteArray& name)
{
    const QByteArray prefix = '.' + name + TemporaryMarker.toLatin1();
    const int listed = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    QList<QByteArray> stale;
    while (const dirent* entry = readdir(dir)) {
        const QByteArrayView entryName(entry->d_name);
        if (entryName.size() == prefix.size() + 6 && entryName.startsWith(prefix))
            stale.append(entryName.toByteArray());
    }
    closedir(dir);
    for (const QByteArray& entry : std::as_const(stale))
        removeIfStale(folder, entry);
}

// Writes all of data at the descriptor's position, or from `offset` when one is given.
bool writeAll(int fd, const char* p, qsizetype left, std::optional<off_t> offset = std::nullopt)
{
    while (left > 0) {
        const size_t chunk = size_t(std::min<qsizetype>(left, 1 << 30));
        const ssize_t n = offset ? ::pwrite(fd, p, chunk, *offset) : ::write(fd, p, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
        if (offset)
            *offset += n;
    }
    return true;
}

bool writeAll(int fd, const QByteArray& data)
{
    return writeAll(fd, data.constData(), data.size());
}

// Makes `to` hold exactly what `from` holds, both read and written from their starts.
bool copyContents(int from, int to)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer.data(), size_t(buffer.size()), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!writeAll(to, buffer.constData(), n, at))
            return false;
        at += n;
    }
    return ftruncate(to, at) == 0;
}

// The old file's "user." attributes and its access list onto the new one; failures (a file system
// without them) are not errors.
void copyUserAttributes(int from, int to)
{
    const ssize_t size = flistxattr(from, nullptr, 0);
    if (size <= 0)
        return;
    QByteArray names(size, '\0');
    const ssize_t got = flistxattr(from, names.data(), size_t(names.size()));
    if (got <= 0)
        return;
    names.truncate(got);
    for (const QByteArray& attribute : names.split('\0')) {
        if (!attribute.startsWith("user.") && attribute != "system.posix_acl_access")
            continue;
        const ssize_t length = fgetxattr(from, attribute.constData(), nullptr, 0);
        if (length < 0)
            continue;
        QByteArray value(length, '\0');
        const ssize_t read = fgetxattr(from, attribute.constData(), value.data(), size_t(value.size()));
        if (read >= 0)
            fsetxattr(to, attribute.constData(), value.constData(), size_t(read), 0);
    }
}

const QString JournalPrefix = QStringLiteral("SafeWrites-");
const QString JournalSuffix = QStringLiteral(".journal");

// Records, for a later start, the hidden files this process names beside their targets until each is
// renamed into place or removed: "+<path>" when a name is given, "-<path>" when it is gone, each ended by a
// NUL (paths are bytes and may hold a line break). The process holds its journal locked while it lives, so
// that a later start can tell a journal whose writer died from one still in use. Appends need no sync: a
// killed process loses nothing the kernel already has.
class Journal {
public:
    static Journal& shared()
    {
        static Journal journal;
        return journal;
    }

    void setFolder(const QString& folder)
    {
        QMutexLocker lock(&m_mutex);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_inFlight = 0;
        m_folder = folder;
    }

    void named(const QByteArray& path) { append('+', path, 1); }
    void gone(const QByteArray& path) { append('-', path, -1); }

private:
    void append(char mark, const QByteArray& path, int change)
    {
        QMutexLocker lock(&m_mutex);
        if (m_folder.isEmpty() || !open())
            return;
        m_inFlight = std::max(0, m_inFlight + change);
        if (m_inFlight == 0) {
            // Nothing named is left: what the journal says is done with.
            (void)ftruncate(m_fd, 0);
            return;
        }
        const QByteArray record = mark + path + '\0';
        (void)writeAll(m_fd, record);
    }

    bool open()
    {
        if (m_fd >= 0)
            return true;
        for (int attempt = 0; attempt < 10 && m_fd < 0; ++attempt) {
            const QByteArray path = encodeFileName(QDir(m_folder).filePath(JournalPrefix
                + QString::number(QRandomGenerator::global()->generate64(), 36) + JournalSuffix));
            m_fd = ::open(path.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        if (m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd < 0)
            m_folder.clear(); // no journal then; writes go on without one
        return m_fd >= 0;
    }

    QMutex m_mutex;
    QString m_folder;
    int m_fd = -1;
    int m_inFlight = 0;
};

std::function<void()>& beforeRenameHook()
{
    static std::function<void()> hook;
    return hook;
}

// Removes the hidden file at path if it is still one of ours that no live writer holds.
void removeStaleTemporaryFile(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    if (slash <= 0 || !isTemporaryName(decodeFileName(name)))
        return;
    FileDescriptor folder(::open(path.left(slash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isValid())
        removeIfStale(folder.get(), name);
}

void setAttributes(int fd, const Options& options)
{
    for (const auto& [attribute, value] : options.attributes) {
        const QByteArray systemName = systemAttributeName(attribute);
        if (value)
            (void)fsetxattr(fd, systemName.constData(), value->constData(), size_t(value->size()), 0);
        else
            (void)fremovexattr(fd, systemName.constData());
    }
}

// Rewrites the file that `target` has open in place, for a file that a rename would split (its other
// hard links would keep the old contents) or give to another owner. The old contents are first copied
// to a hidden backup beside it and synced, so that a full disk in the middle of the write puts them
// back, and a crash leaves them there to restore by hand; the backup goes once the new contents are
// synced.
Result<void> writeInPlace(int folder, const QByteArray& name, const QString& targetPath, int old,
    const struct stat& oldStat, int target, const QByteArray& data, const Options& options)
{
    const QString folderPath = QFileInfo(targetPath).absolutePath();
    QByteArray backupName;
    FileDescriptor backup;
    for (int attempt = 0; attempt < 100 && !backup.isValid(); ++attempt) {
        backupName = temporaryName(name, BackupMarker);
        backup.reset(openat(folder, backupName.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600));
        if (!backup.isValid() && errno != EEXIST)
            return systemError(QStringLiteral("Cannot back up %1 in").arg(shownFileName(targetPath)), folderPath, errno);
    }
    if (!backup.isValid())
        return systemError(QStringLiteral("Cannot back up %1 in").arg(shownFileName(targetPath)), folderPath, EEXIST);
    if (!copyContents(old, backup.get()) || fsync(backup.get()) != 0) {
        const int error = errno;
        unlinkat(folder, backupName.constData(), 0);
        return systemError(QStringLiteral("Cannot back up"), targetPath, error);
    }
    fsync(folder);

    if (!writeAll(target, data.constData(), data.size(), off_t(0)) || ftruncate(target, off_t(data.size())) != 0
        || fsync(target) != 0) {
        const int error = errno;
        if (copyContents(backup.get(), target) && fsync(target) == 0) {
            unlinkat(folder, backupName.constData(), 0);
            return systemError(QStringLiteral("Cannot write"), targetPath, error);
        }
        return Error { ErrorDomain, WriteFailed,
            QStringLiteral("Cannot write %1: %2; its old contents are kept in %3")
                .arg(shownFileName(targetPath), QString::fromLocal8Bit(std::strerror(error)),
                    shownFileName(decodeFileName(backupName))) };
    }
    setAttributes(target, options);
    if (options.addedModeBits)
        (void)fchmod(target, (oldStat.st_mode & 07777) | (mode_t(options.addedModeBits) & 07777));
    unlinkat(folder, backupName.constData(), 0);
    fsync(folder);
    return {};
}

// Opens the old file for an in-place write when it has other names; without the right to write it,
// it is replaced as any other file.
int openForWritingInPlace(int folder, const QByteArray& name, const struct stat& oldStat)
{
    const int fd = openat(folder, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened { };
    if (fd >= 0 && (fstat(fd, &opened) != 0 || opened.st_ino != oldStat.st_ino || opened.st_dev != oldStat.st_dev)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool isTemporaryName(const QString& fileName)
{
    return fileName.startsWith(QLatin1Char('.')) && fileName.size() > TemporaryMarker.size() + 6
        && fileName.mid(fileName.size() - 6 - TemporaryMarker.size(), TemporaryMarker.size()) == TemporaryMarker;
}

QString resolvedTarget(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t length = readlink(encodeFileName(current).constData(), target, sizeof target);
        if (length <= 0 || length == ssize_t(sizeof target))
            return current; // not a link
        // A relative target is taken from the link's folder, also for a dangling link.
        const QString written = decodeFileName(QByteArrayView(target, length));
        current = QDir::cleanPath(
            written.startsWith(QLatin1Char('/')) ? written : QFileInfo(current).absolutePath() + QLatin1Char('/') + written);
    }
    return current; // a loop: the open below reports it
}

Result<void> writeFile(const QString& path, const QByteArray& data, int newFileMode)
{
    Options options;
    options.newFileMode = newFileMode;
    return writeFile(path, data, options);
}

Result<void> writeFile(const QString& path, const QByteArray& data, const Options& options)
{
    const QString target = resolvedTarget(path);
    const QFileInfo targetInfo(target);
    const QString folderPath = targetInfo.absolutePath();
    const QByteArray name = encodeFileName(targetInfo.fileName());
    const QByteArray folderBytes = encodeFileName(folderPath);
    const auto journalPath = [&](const QByteArray& temporary) -> QByteArray { return folderBytes + '/' + temporary; };

    FileDescriptor folder(open(folderBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        return systemError(QStringLiteral("Cannot open the folder"), folderPath, errno);

    FileDescriptor old(openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat oldStat { };
    if (old.isValid()) {
        if (fstat(old.get(), &oldStat) != 0)
            return systemError(QStringLiteral("Cannot inspect"), target, errno);
        if (!S_ISREG(oldStat.st_mode))
            return Error { ErrorDomain, NotAFile, QStringLiteral("%1 is not a regular file").arg(shownFileName(target)) };
    } else if (errno != ENOENT) {
        return systemError(QStringLiteral("Cannot open"), target, errno);
    }

    if (old.isValid() && oldStat.st_nlink > 1) {
        if (FileDescriptor writable(openForWritingInPlace(folder.get(), name, oldStat)); writable.isValid())
            return writeInPlace(folder.get(), name, target, old.get(), oldStat, writable.get(), data, options);
    }

    removeStaleTemporaryFiles(folder.get(), name);

    QByteArray namedTemporary; // set once the new file has a name that must go on failure
    FileDescriptor file(openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!file.isValid()) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return systemError(QStringLiteral("Cannot create a file in"), folderPath, errno);
        for (int attempt = 0; attempt < 100 && !file.isValid(); ++attempt) {
            namedTemporary = temporaryName(name);
            Journal::shared().named(journalPath(namedTemporary));
            file.reset(openat(
                folder.get(), namedTemporary.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600));
            if (!file.isValid()) {
                const int error = errno;
                Journal::shared().gone(journalPath(namedTemporary));
                if (error != EEXIST)
                    return systemError(QStringLiteral("Cannot create a file in"), folderPath, error);
            }
        }
        if (!file.isValid())
            return systemError(QStringLiteral("Cannot create a file in"), folderPath, EEXIST);
    }
    // Marks the file as in use for removeStaleTemporaryFiles() of other writers.
    flock(file.get(), LOCK_EX);

    auto fail = [&](const QString& what, const QString& where, int error) -> Result<void> {
        if (!namedTemporary.isEmpty()) {
            unlinkat(folder.get(), namedTemporary.constData(), 0);
            Journal::shared().gone(journalPath(namedTemporary));
        }
        return systemError(what, where, error);
    };

    if (!writeAll(file.get(), data))
        return fail(QStringLiteral("Cannot write"), target, errno);

    mode_t mode;
    if (old.isValid()) {
        // Owner first: changing it clears set-id bits that the mode below restores.
        if ((oldStat.st_uid != geteuid() || oldStat.st_gid != getegid())
            && fchown(file.get(), oldStat.st_uid, oldStat.st_gid) != 0) {
            // Another user's file (a shared folder's, say) stays theirs: the new file cannot take the
            // owner over, so the file is rewritten in place where this user may write it.
            if (FileDescriptor writable(openForWritingInPlace(folder.get(), name, oldStat)); writable.isValid()) {
                if (!namedTemporary.isEmpty()) {
                    unlinkat(folder.get(), namedTemporary.constData(), 0);
                    Journal::shared().gone(journalPath(namedTemporary));
                }
                return writeInPlace(folder.get(), name, target, old.get(), oldStat, writable.get(), data, options);
            }
        }
        mode = oldStat.st_mode & 07777;
        copyUserAttributes(old.get(), file.get());
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = mode_t(options.newFileMode) & ~mask & 07777;
    }
    mode |= mode_t(options.addedModeBits) & 07777;
    setAttributes(file.get(), options);
    if (fchmod(file.get(), mode) != 0)
        return fail(QStringLiteral("Cannot set the mode of"), target, errno);
    if (fsync(file.get()) != 0)
        return fail(QStringLiteral("Cannot write"), target, errno);

    if (namedTemporary.isEmpty()) {
        const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(file.get());
        for (int attempt = 0; attempt < 100 && namedTemporary.isEmpty(); ++attempt) {
            const QByteArray candidate = temporaryName(name);
            Journal::shared().named(journalPath(candidate));
            if (linkat(AT_FDCWD, procPath.constData(), folder.get(), candidate.constData(), AT_SYMLINK_FOLLOW) == 0) {
                namedTemporary = candidate;
                continue;
            }
            const int error = errno;
            Journal::shared().gone(journalPath(candidate));
            if (error != EEXIST)
                return fail(QStringLiteral("Cannot create a file in"), folderPath, error);
        }
        if (namedTemporary.isEmpty())
            return fail(QStringLiteral("Cannot create a file in"), folderPath, EEXIST);
    }
    if (beforeRenameHook())
        beforeRenameHook()();
    if (renameat(folder.get(), namedTemporary.constData(), folder.get(), name.constData()) != 0)
        return fail(QStringLiteral("Cannot replace"), target, errno);
    Journal::shared().gone(journalPath(namedTemporary));
    namedTemporary.clear();
    fsync(folder.get()); // the rename itself; the data is already safe
    return {};
}

void setJournalFolder(const QString& folder)
{
    Journal::shared().setFolder(folder);
}

void removeTemporariesOfEndedWriters(const QString& folder)
{
    const QDir dir(folder);
    const QStringList journals = dir.entryList(
        { JournalPrefix + u'*' + JournalSuffix }, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& entry : journals) {
        const QByteArray path = encodeFileName(dir.filePath(entry));
        FileDescriptor fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info { };
        if (!fd.isValid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
            continue;
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue; // its writer still runs
        QByteArray records;
        char buffer[16384];
        for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
            if (n > 0)
                records.append(buffer, n);
        QList<QByteArray> named;
        for (const QByteArray& record : records.split('\0')) {
            if (record.size() < 2)
                continue;
            if (record.front() == '+')
                named << record.mid(1);
            else if (record.front() == '-')
                named.removeOne(record.mid(1));
        }
        for (const QByteArray& temporary : std::as_const(named))
            removeStaleTemporaryFile(temporary);
        unlink(path.constData());
    }
}

void setBeforeRenameHookForTesting(std::function<void()> hook)
{
    beforeRenameHook() = std::move(hook);
}

} // namespace qv::SafeWrite
