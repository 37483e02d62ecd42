/*
 * Carries files and folders into a destination folder one at a time, picking a free name for each
 * before it goes. The batch loop strips the source path, asks for an unused target, hands both to
 * the single-item transfer and picks again if that name was taken meanwhile. Checking a name does
 * not reserve it, so the loop relies on the transfer reporting TargetExists. One item's failure is
 * logged and flagged without stopping the rest.
 */
#include "browser/file_transfer.h"

#include "foundation/string_paths.h"
#include "platform/file_name_encoding.h"
#include "platform/file_operations.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

namespace qv {

namespace {

bool existsAt(const QString& path)
{
    // lstat does not follow links, so a dangling symbolic link still occupies its name.
    struct stat status;
    return ::lstat(encodeFileName(path).constData(), &status) == 0;
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// A name that another process takes between the choice and the transfer is skipped for the next free one.
constexpr int RacedNameAttempts = 50;

Result<void> transferOne(const QString& source, const QString& target, TransferOperation operation)
{
    if (operation == TransferOperation::Copy)
        return copyItem(source, target, CopySync::Deferred);
    // A source that is gone fails the file system test too; the second check sends it to moveItem,
    // whose result is then the one reported.
    if (isOnSameFileSystem(source, folderOf(target)) || !existsAt(source))
        return moveItem(source, target);
    // The original is removed only after the copy has succeeded, so a failed copy leaves it in
    // place.
    if (auto copied = copyItem(source, target, CopySync::Deferred); !copied)
        return copied;
    return removeItem(source);
}

} // namespace

bool isOnSameFileSystem(const QString& path, const QString& other)
{
    struct stat a;
    struct stat b;
    // A link is judged by where it lies itself, the other path by where it leads.
    return ::lstat(encodeFileName(path).constData(), &a) == 0
        && ::stat(encodeFileName(other).constData(), &b) == 0 && a.st_dev == b.st_dev;
}

QString uniqueCopyDestinationPath(const QString& path)
{
    if (!existsAt(path))
        return path;
    const QString folder = folderOf(path);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts no extension: a taken ".profile" becomes ".profile 2".
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    const QString separator = folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    for (quint64 n = 2;; ++n) {
        const QString candidate = folder + separator + base + QLatin1Char(' ') + QString::number(n) + extension;
        if (!existsAt(candidate))
            return candidate;
    }
}

TransferResult moveOrCopyPaths(const QStringList& sources, TransferOperation operation, const QString& destination)
{
    TransferResult result;
    const QString verb = operation == TransferOperation::Move ? QStringLiteral("move") : QStringLiteral("copy");
    const QString separator = destination.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    for (const QString& source : sources) {
        QString cleanSource = source;
        // With the slash left on, "/a/b/" would give an empty name instead of "b".
        while (cleanSource.size() > 1 && cleanSource.endsWith(QLatin1Char('/')))
            cleanSource.chop(1);
        // Otherwise the item would find its own name taken and be renamed to a numbered one.
        if (operation == TransferOperation::Move && isEqualToPath(folderOf(cleanSource), destination))
            continue;
        const QString name = cleanSource.mid(cleanSource.lastIndexOf(QLatin1Char('/')) + 1);
        Result<void> done = Error {};
        QString target;
        for (int attempt = 0; attempt < RacedNameAttempts; ++attempt) {
            target = uniqueCopyDestinationPath(destination + separator + name);
            done = transferOne(cleanSource, target, operation);
            if (done || done.error().code != TargetExists || !existsAt(cleanSource))
                break;
        }
        result.lastTarget = target;
        if (done) {
            result.anySucceeded = true;
        } else {
            result.anyFailed = true;
            qWarning().noquote() << QStringLiteral("Could not %1 file with url=\"%2\" to destination=\"%3\". Error: %4")
                                        .arg(verb, QUrl::fromLocalFile(cleanSource).toString(),
                                            QUrl::fromLocalFile(target).toString(), done.error().message);
        }
    }
    return result;
}

} // namespace qv
