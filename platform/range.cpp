/*
 * Gives ranges one text form, shared by stream, debug and exception output, and checks a span
 * against the length of its string or array.
 */
#include "platform/range.h"

#include <QDebug>

#include <ostream>

namespace qv {

namespace {

std::string rangeMessage(Range range, Index length)
{
    return "Range " + range.toString().toStdString() + " out of bounds, length " + std::to_string(length);
}

} // namespace

QString Range::toString() const
{
    const QString loc = location == NotFound ? QStringLiteral("NotFound") : QString::number(location);
    return QStringLiteral("{%1, %2}").arg(loc).arg(length);
}

RangeException::RangeException(Range range, Index length)
    : std::out_of_range(rangeMessage(range, length))
    , m_range(range)
    , m_length(length)
{
}

void checkRange(Range range, Index length)
{
    // Subtracting in the last test avoids the overflow that location + length could have; the
    // earlier tests have already made the difference non-negative. With length 3, {3, 0} passes
    // and {2, 2} throws.
    if (range.location < 0 || range.length < 0 || range.location > length || range.length > length - range.location)
        throw RangeException(range, length);
}

std::ostream& operator<<(std::ostream& os, Range r)
{
    return os << r.toString().toStdString();
}

} // namespace qv

QDebug operator<<(QDebug dbg, qv::Range r)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << qPrintable(r.toString());
    return dbg;
}
