#include "platform/trash.h"

#include "platform/file_name_encoding.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

Error trashError(const QString& path, const QString& reason)
{
    return Error { TrashErrorDomain, 1, QStringLiteral("%1: %2").arg(shownFileName(path), reason) };
}

bool statOf(const QString& path, struct stat& info, bool follow = true)
{
    const QByteArray name = encodeFileName(path);
    return (follow ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) == 0;
}

// A folder of the user's own, made with mode 0700 when missing; never a link.
bool ensureOwnFolder(const QString& path)
{
    if (::mkdir(encodeFileName(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    return statOf(path, info, false) && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

// The home trash: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when that is unset or not absolute.
QString homeTrash()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(data)) {
        const QString home = qEnvironmentVariable("HOME");
        if (!QDir::isAbsolutePath(home))
            return {};
        data = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(data) + QStringLiteral("/Trash");
}

// The top folder of the volume that holds the path (the path's highest ancestor on the same device).
QString volumeTop(const QString& path, dev_t device)
{
    QString top = path;
    for (;;) {
        const QString parent = QFileInfo(top).absolutePath();
        struct stat info;
        if (parent == top || !statOf(parent, info) || info.st_dev != device)
            return top;
        top = parent;
    }
}

// The trash of the volume: $top/.Trash/$uid when $top/.Trash is a real folder with the sticky bit,
// else $top/.Trash-$uid; empty when neither can be had.
QString volumeTrash(const QString& top)
{
    const QString uid = QString::number(::getuid());
    const QString shared = top + QStringLiteral("/.Trash");
    struct stat info;
    if (statOf(shared, info, false) && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
        const QString own = shared + QLatin1Char('/') + uid;
        if (ensureOwnFolder(own))
            return own;
    }
    const QString own = top + QStringLiteral("/.Trash-") + uid;
    return ensureOwnFolder(own) ? own : QString();
}

// Claims a free name in the trash by creating its info file; answers the name, or empty.
QString claimName(const QString& trash, const QString& name, const QByteArray& info)
{
    const QFileInfo parts(name);
    const QString base = parts.completeBaseName().isEmpty() ? name : parts.completeBaseName();
    const QString suffix = parts.completeBaseName().isEmpty() || parts.suffix().isEmpty()
        ? QString()
        : QLatin1Char('.') + parts.suffix();
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = n == 1 ? name : QStringLiteral("%1 %2%3").arg(base).arg(n).arg(suffix);
        const QString infoPath = trash + QStringLiteral("/info/") + candidate + QStringLiteral(".trashinfo");
        struct stat existing;
        if (statOf(trash + QStringLiteral("/files/") + candidate, existing, false))
            continue;
        const int fd = ::open(encodeFileName(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == info.size();
        ::close(fd);
        if (!written) {
            ::unlink(encodeFileName(infoPath).constData());
            return {};
        }
        return candidate;
    }
    return {};
}

} // namespace

Result<QString> moveToTrash(const QString& given)
{
    const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
    struct stat item;
    if (!statOf(path, item, false))
        return trashError(path, QStringLiteral("no such file or folder"));

    // The home trash when it lies on the item's volume; else that volume's own trash.
    const QString home = homeTrash();
    QString trash;
    QString recordedPath = path;
    struct stat homeInfo;
    if (!home.isEmpty() && QDir().mkpath(home) && statOf(home, homeInfo) && homeInfo.st_dev == item.st_dev) {
        trash = home;
    } else {
        const QString top = volumeTop(QFileInfo(path).absolutePath(), item.st_dev);
        trash = volumeTrash(top);
        recordedPath = QDir(top).relativeFilePath(path);
    }
    if (trash.isEmpty())
        return trashError(path, QStringLiteral("its volume has no trash"));
    if (!ensureOwnFolder(trash) || !ensureOwnFolder(trash + QStringLiteral("/files"))
        || !ensureOwnFolder(trash + QStringLiteral("/info")))
        return trashError(path, QStringLiteral("the trash %1 cannot be used").arg(shownFileName(trash)));

    // The name's own bytes, percent-encoded, whether or not they are UTF-8.
    const QByteArray info = QByteArrayLiteral("[Trash Info]\nPath=") + encodeFileName(recordedPath).toPercentEncoding("/")
        + QByteArrayLiteral("\nDeletionDate=")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + '\n';
    const QString name = claimName(trash, QFileInfo(path).fileName(), info);
    if (name.isEmpty())
        return trashError(path, QStringLiteral("no name is free in the trash %1").arg(shownFileName(trash)));
    const QString target = trash + QStringLiteral("/files/") + name;
    if (::rename(encodeFileName(path).constData(), encodeFileName(target).constData()) != 0) {
        const QString reason = qt_error_string(errno);
        ::unlink(encodeFileName(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo")).constData());
        return trashError(path, reason);
    }
    return target;
}

} // namespace qv
