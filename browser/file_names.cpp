/*
 * Builds and checks names for new and copied items and creates empty files. freeUntitledPath only
 * looks for a name, reserving nothing; createEmptyFile settles the matter, because its exclusive
 * open fails if something took the name in between.
 */
#include "browser/file_names.h"

#include "platform/file_name_encoding.h"
#include "platform/file_operations.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

QString untitledName(UntitledKind kind, int number, const QString& extension)
{
    QString name = kind == UntitledKind::File ? QStringLiteral("untitled file") : QStringLiteral("untitled folder");
    if (number >= 2)
        name += QLatin1Char(' ') + QString::number(number);
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    return name;
}

QString freeUntitledPath(const QString& folder, UntitledKind kind, const QString& extension)
{
    // The root folder "/" already ends in a slash and must not get a second one.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (int number = 1;; ++number) {
        const QString path = prefix + untitledName(kind, number, extension);
        struct stat status;
        // lstat does not follow links, so a dangling link still counts as a taken name. Any
        // failure of the call ends the search, not just a missing entry.
        if (::lstat(encodeFileName(path).constData(), &status) != 0)
            return path;
    }
}

QString duplicateName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading or trailing dot marks no extension: ".bashrc" becomes ".bashrc copy". Only the
    // last dot counts, so "a.tar.gz" becomes "a.tar copy.gz".
    if (dot <= 0 || dot == name.size() - 1)
        return name + QStringLiteral(" copy");
    return name.left(dot) + QStringLiteral(" copy") + name.mid(dot);
}

QString fileNameProblem(const QString& name)
{
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("A name cannot contain \"/\".");
    if (name.contains(QChar(0)))
        return QStringLiteral("A name cannot contain a NUL character.");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("\"%1\" cannot be used as a name.").arg(name);
    return {};
}

Result<void> createEmptyFile(const QString& path)
{
    // The mode is narrowed by the process's umask.
    const int fd = ::open(encodeFileName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        return Error { FileOperationsErrorDomain, error == EEXIST ? int(TargetExists) : int(FileOperationFailed),
            QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))) };
    }
    ::close(fd);
    return {};
}

} // namespace qv
