#include "platform/file_operations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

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

bool exists(const QString& path)
{
    // Also true for a dangling symbolic link.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

Result<void> copyTree(const QString& source, const QString& target)
{
    const QFileInfo info(source);
    if (info.isSymLink()) {
        if (!QFile::link(info.symLinkTarget(), target))
            return failure(QStringLiteral("Cannot make the link"), target);
        return {};
    }
    if (info.isDir()) {
        if (!QDir().mkdir(target))
            return failure(QStringLiteral("Cannot create the folder"), target);
        QFile::setPermissions(target, info.permissions());
        const QDir folder(source);
        const auto entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : entries) {
            if (auto result = copyTree(source + QLatin1Char('/') + name, target + QLatin1Char('/') + name); !result)
                return result;
        }
        return {};
    }
    if (!QFile::copy(source, target))
        return failure(QStringLiteral("Cannot copy %1 to").arg(source), target);
    return {};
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

Result<void> copyItem(const QString& source, const QString& target)
{
    if (!exists(source))
        return failure(QStringLiteral("Nothing to copy at"), source, SourceMissing);
    if (exists(target))
        return failure(QStringLiteral("Something is in the way at"), target, TargetExists);
    if (QFileInfo(source).isDir() && isInside(target, source))
        return failure(QStringLiteral("Cannot copy a folder into itself:"), target);
    auto result = copyTree(source, target);
    if (!result)
        (void)removeItem(target);
    return result;
}

Result<void> swapItemIntoPlace(const QString& staged, const QString& target)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(target);
    if (!exists(target)) {
        if (std::rename(from.constData(), to.constData()) != 0)
            return systemFailure(QStringLiteral("Cannot move %1 to").arg(staged), target);
        return {};
    }
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
        // A file system without exchange: move the old item aside first, then the new one in.
        const QString aside = temporarySiblingPath(target);
        const QByteArray asideName = QFile::encodeName(aside);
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
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EEXIST)
        return failure(QStringLiteral("Something is in the way at"), target, TargetExists);
    if (errno != EINVAL)
        return systemFailure(QStringLiteral("Cannot move %1 to").arg(source), target);
    // A file system without the no-replace flag.
    if (exists(target))
        return failure(QStringLiteral("Something is in the way at"), target, TargetExists);
    if (std::rename(from.constData(), to.constData()) != 0)
        return systemFailure(QStringLiteral("Cannot move %1 to").arg(source), target);
    return {};
}

Result<void> removeItem(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        if (!QFile::remove(path))
            return failure(QStringLiteral("Cannot remove"), path);
        return {};
    }
    if (!info.exists())
        return {};
    if (!QDir(path).removeRecursively())
        return failure(QStringLiteral("Cannot remove the folder"), path);
    return {};
}

} // namespace qv
