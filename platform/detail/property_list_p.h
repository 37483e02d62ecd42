#pragma once

#include "platform/error.h"
#include "platform/property_list.h"

#include <QString>

namespace qv::PropertyList::detail {

inline QString sourceLabel(const QString& sourceName)
{
    return sourceName.isEmpty() ? QStringLiteral("<data>") : sourceName;
}

// "file.plist:3:7: message"
inline Error malformedAt(const QString& sourceName, qint64 line, qint64 column, const QString& message)
{
    return Error{ErrorDomain, Malformed,
                 QStringLiteral("%1:%2:%3: %4").arg(sourceLabel(sourceName)).arg(line).arg(column).arg(message)};
}

// "file.plist: byte 120: message"
inline Error malformedAtByte(const QString& sourceName, qint64 offset, const QString& message)
{
    return Error{ErrorDomain, Malformed,
                 QStringLiteral("%1: byte %2: %3").arg(sourceLabel(sourceName)).arg(offset).arg(message)};
}

} // namespace qv::PropertyList::detail
