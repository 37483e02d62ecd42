#include "platform/paths.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::Paths {

namespace {

QString ensureFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        qCWarning(QuorvelLog) << "Cannot create folder" << path;
    return path;
}

Error systemError(const QString& what, const QString& path, int error)
{
    return Error { ErrorDomain, SystemError,
        QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))) };
}

} // namespace

QString supportFolder()
{
    return ensureFolder(supportFolderPath());
}

QString supportFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quorvel");
}

QString configFolder()
{
    return ensureFolder(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quorvel"));
}

Result<QString> stateFolder()
{
    // Qt 6.4 has no location for it; the base directory specification gives the default.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    ensureFolder(base);
    return ensurePrivateFolder(base + QStringLiteral("/Quorvel"));
}

QString programFolder()
{
    return QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath()
        : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

QString sharedSupportFolder()
{
    const QString overridden = qEnvironmentVariable("QV_RESOURCES_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    return QDir::cleanPath(programFolder() + QStringLiteral("/../share/quorvel"));
}

Result<QString> privateTemporaryFolder()
{
    return ensurePrivateFolder(privateTemporaryFolderPath());
}

QString privateTemporaryFolderPath()
{
    return QDir::tempPath() + QStringLiteral("/quorvel-") + QString::number(geteuid());
}

Result<QString> ensurePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return systemError(QStringLiteral("Cannot create"), path, errno);
        fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        const int error = errno;
        struct stat st { };
        if (lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return Error { ErrorDomain, SymbolicLink, QStringLiteral("%1 is a symbolic link").arg(path) };
        if (error == ENOTDIR)
            return Error { ErrorDomain, NotAFolder, QStringLiteral("%1 is not a folder").arg(path) };
        return systemError(QStringLiteral("Cannot open"), path, error);
    }

    struct stat st { };
    Result<QString> result = path;
    if (fstat(fd, &st) != 0) {
        result = systemError(QStringLiteral("Cannot inspect"), path, errno);
    } else if (st.st_uid != geteuid()) {
        result = Error { ErrorDomain, WrongOwner, QStringLiteral("%1 belongs to another user").arg(path) };
    } else if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
        result = systemError(QStringLiteral("Cannot restrict the mode of"), path, errno);
    }
    close(fd);
    return result;
}

} // namespace qv::Paths
