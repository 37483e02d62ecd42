#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// Per-file data kept in the file system's extended attributes.
//
// Names are the program's own ("Quorvel:Language"); on Linux they live in the user namespace as
// "user.Quorvel:Language". A name that already starts with a namespace ("user.", "trusted.", "security.",
// "system.") is used as it is. Symbolic links are followed. Values are plain bytes.
//
// Failures are answers, not exceptions: the Error's domain is ExtendedAttributeErrorDomain and its code
// the system's errno, so ENODATA means "no such attribute" and ENOTSUP "this file system keeps none"
// (tmpfs, some network file systems).
inline const QString ExtendedAttributeErrorDomain = QStringLiteral("ExtendedAttributes");

// The name as the system knows it: "Quorvel:Language" -> "user.Quorvel:Language".
QByteArray systemAttributeName(const QString& name);

Result<QByteArray> extendedAttribute(const QString& name, const QString& path);
// The attribute of an open file, by the system's name of it (systemAttributeName()); nullopt when it is
// missing or cannot be read. For callers that look at many files, without an error text for each.
std::optional<QByteArray> extendedAttributeOfOpenFile(const QByteArray& systemName, int fd);
Result<void> setExtendedAttribute(const QString& name, const QByteArray& value, const QString& path);
// Removing an attribute that is not there fails with ENODATA.
Result<void> removeExtendedAttribute(const QString& name, const QString& path);
// The names of the file's user-namespace attributes, without "user.".
Result<QStringList> extendedAttributeNames(const QString& path);

bool isMissingAttribute(const Error& error);
bool isUnsupportedAttribute(const Error& error);

} // namespace qv
