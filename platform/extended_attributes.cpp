/*
 * Reads, writes, removes and lists extended attributes through the Linux xattr calls, with paths
 * turned to bytes by encodeFileName() and names by systemAttributeName(). The reading functions
 * ask for the size, allocate, then read, and make up to four attempts if the data outgrows the
 * buffer in between. The path-based calls answer a failure with an Error that keeps errno as its
 * code, which the two predicates at the end test.
 */
#include "platform/extended_attributes.h"

#include "platform/file_name_encoding.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace qv {

namespace {

const QByteArray UserPrefix = QByteArrayLiteral("user.");

Error attributeError(int error, const QString& path, const QString& name)
{
    return Error { ExtendedAttributeErrorDomain, error,
        QStringLiteral("%1 (%2): %3").arg(path, name, QString::fromLocal8Bit(std::strerror(error))) };
}

} // namespace

QByteArray systemAttributeName(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    // The dot is part of the match: "trusted.x" stays as it is, while "trusted" becomes
    // "user.trusted".
    for (const char* space : { "user.", "trusted.", "security.", "system." }) {
        if (utf8.startsWith(space))
            return utf8;
    }
    return UserPrefix + utf8;
}

Result<QByteArray> extendedAttribute(const QString& name, const QString& path)
{
    const QByteArray file = encodeFileName(path);
    const QByteArray attribute = systemAttributeName(name);
    // The value can change between asking its size and reading it; ERANGE means it grew, so ask again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = getxattr(file.constData(), attribute.constData(), nullptr, 0);
        if (size < 0)
            return attributeError(errno, path, name);
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t read = getxattr(file.constData(), attribute.constData(), value.data(), size_t(size));
        if (read >= 0) {
            // The value may also have shrunk since its size was asked, say from 10 bytes to 6; the
            // 4 uninitialised bytes left over must go.
            value.truncate(read);
            return value;
        }
        if (errno != ERANGE)
            return attributeError(errno, path, name);
    }
    // Reached only when all four reads failed with ERANGE, so that is the code to report.
    return attributeError(ERANGE, path, name);
}

// Works like extendedAttribute() but on a descriptor and a ready system name, so a caller with
// many files converts the name once. The descriptor is left open for the caller.
std::optional<QByteArray> extendedAttributeOfOpenFile(const QByteArray& systemName, int fd)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = fgetxattr(fd, systemName.constData(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t read = fgetxattr(fd, systemName.constData(), value.data(), size_t(size));
        if (read >= 0) {
            value.truncate(read);
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    return std::nullopt;
}

Result<void> setExtendedAttribute(const QString& name, const QByteArray& value, const QString& path)
{
    // Flags of 0 let the call create the attribute or replace an existing one.
    if (setxattr(encodeFileName(path).constData(), systemAttributeName(name).constData(), value.constData(),
            size_t(value.size()), 0)
        != 0)
        return attributeError(errno, path, name);
    return {};
}

Result<void> removeExtendedAttribute(const QString& name, const QString& path)
{
    if (removexattr(encodeFileName(path).constData(), systemAttributeName(name).constData()) != 0)
        return attributeError(errno, path, name);
    return {};
}

Result<QStringList> extendedAttributeNames(const QString& path)
{
    const QByteArray file = encodeFileName(path);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = listxattr(file.constData(), nullptr, 0);
        if (size < 0)
            return attributeError(errno, path, QString());
        QByteArray buffer(size, Qt::Uninitialized);
        const ssize_t read = listxattr(file.constData(), buffer.data(), size_t(size));
        if (read < 0) {
            if (errno == ERANGE)
                continue;
            return attributeError(errno, path, QString());
        }
        QStringList names;
        // The list is a run of zero-terminated names.
        for (const QByteArray& raw : buffer.left(read).split('\0')) {
            // A list of "user.a" and "security.b" splits into those two and an empty piece after
            // the last zero byte; the prefix test keeps only "user.a", as "a".
            if (raw.startsWith(UserPrefix))
                names << QString::fromUtf8(raw.mid(UserPrefix.size()));
        }
        return names;
    }
    return attributeError(ERANGE, path, QString());
}

bool isMissingAttribute(const Error& error)
{
    return error.domain == ExtendedAttributeErrorDomain && error.code == ENODATA;
}

bool isUnsupportedAttribute(const Error& error)
{
    return error.domain == ExtendedAttributeErrorDomain && error.code == ENOTSUP;
}

} // namespace qv
