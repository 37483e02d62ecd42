/*
 * Works out where the program's folders are and creates those that are missing. Ordinary folders
 * go through ensureFolder(), which logs a failure and still returns the path; private ones go
 * through openAndCheckFolder(), which reports a refusal as an Error. A table guarded by a mutex
 * records which fresh folder stands in for a refused fixed temporary path, and the three functions
 * about that folder consult it so that their answers agree. Its key is worked out again on each
 * call, so a changed $TMPDIR gets an entry of its own.
 */
#include "platform/paths.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::Paths {

namespace {

// Failure is only logged: the path comes back either way, and the caller meets the trouble when it
// uses the folder.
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
    // Made for the user alone: the settings in it are private.
    const QString base = ensureFolder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    const QString path = base + QStringLiteral("/Quorvel");
    // The owner-only mode is given to mkdir itself, so a new folder is never open to others for a
    // moment. mkdir also fails when another process made the folder after the exists() test, hence
    // the final isDir(). An existing folder keeps its mode.
    if (!QFileInfo::exists(path)
        && !QDir(base).mkdir(QStringLiteral("Quorvel"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        && !QFileInfo(path).isDir())
        qCWarning(QuorvelLog) << "Cannot create folder" << path;
    return path;
}

Result<QString> stateFolder()
{
    // Qt 6.4 has no location for it; the base directory specification gives the default.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    // The base comes first because ensurePrivateFolder() makes one level only.
    ensureFolder(base);
    return ensurePrivateFolder(base + QStringLiteral("/Quorvel"));
}

QString programFolder()
{
    // applicationDirPath() needs the application object, so before that exists the running
    // executable's link is resolved instead. The section call drops the last component:
    // /usr/bin/name gives /usr/bin.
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

namespace {

QString fixedPrivateTemporaryFolderPath()
{
    return QDir::tempPath() + QStringLiteral("/quorvel-") + QString::number(geteuid());
}

// The fresh folders that replaced refused fixed paths, by fixed path (which follows $TMPDIR).
struct FreshFolders {
    QMutex mutex;
    QHash<QString, QString> byFixedPath;
};

FreshFolders& freshFolders()
{
    static FreshFolders folders;
    return folders;
}

enum class Check { MakeAndNarrow, Only };

// Opens the folder without following a symbolic link in its last component (making it first when
// asked and missing) and checks the opened folder.
Result<QString> openAndCheckFolder(const QString& path, Check check)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && check == Check::MakeAndNarrow) {
        // EEXIST means someone else made the folder since the first open. The second open and the
        // checks below then decide whether it is acceptable.
        if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return systemError(QStringLiteral("Cannot create"), path, errno);
        fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        // Saved at once because lstat may overwrite errno. The link test precedes the ENOTDIR test
        // because opening a link with these flags can fail with that same error.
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
    // The mode bits that lead to refusal. An existing folder of mode 0755 passes 022 and is then
    // narrowed to 0700, but fails 077; mode 0775 fails both, since its group may write.
    const mode_t others = check == Check::Only ? 077 : 022;
    if (fstat(fd, &st) != 0) {
        result = systemError(QStringLiteral("Cannot inspect"), path, errno);
    } else if (st.st_uid != geteuid()) {
        result = Error { ErrorDomain, WrongOwner, QStringLiteral("%1 belongs to another user").arg(path) };
    } else if ((st.st_mode & others) != 0) {
        result = Error { ErrorDomain, NotPrivate,
            QStringLiteral("%1 is open to other users (mode %2)").arg(path, QString::number(st.st_mode & 07777, 8)) };
    } else if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
        result = systemError(QStringLiteral("Cannot restrict the mode of"), path, errno);
    }
    close(fd);
    return result;
}

// A new folder of an unpredictable name beside the fixed path, which no one else can have made.
Result<QString> makeFreshFolder(const QString& fixedPath)
{
    // mkdtemp replaces the six X characters in this buffer, so the name is read back from it
    // afterwards.
    QByteArray pattern = QFile::encodeName(fixedPath) + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return systemError(QStringLiteral("Cannot create a folder like"), QFile::decodeName(pattern), errno);
    const QString path = QFile::decodeName(pattern);
    Result<QString> checked = openAndCheckFolder(path, Check::Only);
    if (!checked)
        return checked;
    return path;
}

} // namespace

Result<QString> privateTemporaryFolder()
{
    const QString fixedPath = fixedPrivateTemporaryFolderPath();
    FreshFolders& fresh = freshFolders();
    // Held through the folder calls too, so that two threads meeting a refused path cannot each
    // make a fresh folder.
    QMutexLocker lock(&fresh.mutex);
    if (const QString folder = fresh.byFixedPath.value(fixedPath); !folder.isEmpty()) {
        // Made by this process; checked again, and replaced should it have gone or changed.
        Result<QString> checked = ensurePrivateFolder(folder);
        if (checked)
            return checked;
        qCWarning(QuorvelLog).noquote() << checked.error().message;
        // The entry goes before a replacement is tried. Should makeFreshFolder() fail as well,
        // nothing stays recorded and the next call starts again from the fixed path.
        fresh.byFixedPath.remove(fixedPath);
    } else if (Result<QString> checked = ensurePrivateFolder(fixedPath)) {
        return checked;
    } else {
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Not using %1 as the private temporary folder: %2").arg(fixedPath, checked.error().message);
    }
    Result<QString> made = makeFreshFolder(fixedPath);
    if (!made)
        return Error { ErrorDomain, made.error().code,
            QStringLiteral("No private temporary folder: %1").arg(made.error().message) };
    fresh.byFixedPath.insert(fixedPath, *made);
    return made;
}

QString privateTemporaryFolderPath()
{
    const QString fixedPath = fixedPrivateTemporaryFolderPath();
    FreshFolders& fresh = freshFolders();
    QMutexLocker lock(&fresh.mutex);
    // The second argument is the default: without an entry, the fixed path itself is the answer.
    return fresh.byFixedPath.value(fixedPath, fixedPath);
}

bool privateTemporaryFolderIsFresh()
{
    FreshFolders& fresh = freshFolders();
    QMutexLocker lock(&fresh.mutex);
    return fresh.byFixedPath.contains(fixedPrivateTemporaryFolderPath());
}

Result<QString> ensurePrivateFolder(const QString& path)
{
    return openAndCheckFolder(path, Check::MakeAndNarrow);
}

Result<QString> checkPrivateFolder(const QString& path)
{
    return openAndCheckFolder(path, Check::Only);
}

} // namespace qv::Paths
