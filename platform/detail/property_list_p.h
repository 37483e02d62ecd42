#pragma once

#include "platform/error.h"
#include "platform/property_list.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QVariantHash>
#include <QVariantMap>

#include <optional>

namespace qv::PropertyList::detail {

inline QString sourceLabel(const QString& sourceName)
{
    return sourceName.isEmpty() ? QStringLiteral("<data>") : sourceName;
}

// "file.plist:3:7: message"
inline Error malformedAt(const QString& sourceName, qint64 line, qint64 column, const QString& message)
{
    return Error { ErrorDomain, Malformed,
        QStringLiteral("%1:%2:%3: %4").arg(sourceLabel(sourceName)).arg(line).arg(column).arg(message) };
}

// "file.plist: byte 120: message"
inline Error malformedAtByte(const QString& sourceName, qint64 offset, const QString& message)
{
    return Error { ErrorDomain, Malformed,
        QStringLiteral("%1: byte %2: %3").arg(sourceLabel(sourceName)).arg(offset).arg(message) };
}

// Dates a property list holds: what the XML form's ISO text can express (years 1 to 9999, whole
// seconds, UTC). Readers of every form and the writer share these bounds, so that whatever is read
// can be written and read back as the same value.
inline const QDateTime& earliestDate()
{
    static const QDateTime date(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}
inline const QDateTime& latestDate()
{
    static const QDateTime date(QDate(9999, 12, 31), QTime(23, 59, 59), QTimeZone::utc());
    return date;
}

// The date in UTC cut to whole seconds, or nullopt outside the bounds.
inline std::optional<QDateTime> storableDate(const QDateTime& date)
{
    if (!date.isValid())
        return std::nullopt;
    QDateTime utc = date.toUTC();
    const qint64 msecs = utc.toMSecsSinceEpoch();
    utc = QDateTime::fromMSecsSinceEpoch(msecs - (msecs % 1000 + 1000) % 1000, Qt::UTC);
    if (utc < earliestDate() || utc > latestDate())
        return std::nullopt;
    return utc;
}

// A hash that writers accept as a dictionary, in the key order a dictionary is written in.
inline QVariantMap dictionaryOf(const QVariantHash& hash)
{
    QVariantMap map;
    for (auto it = hash.begin(); it != hash.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

} // namespace qv::PropertyList::detail
