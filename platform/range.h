#pragma once

#include "platform/call_stack.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <stdexcept>

namespace qv {

// Positions and lengths of text and arrays. Signed so that differences and deltas need no casts.
using Index = qint64; // long long: converts to QVariant and QDataStream without casts

// The "no position" marker, as returned by searches that found nothing.
inline constexpr Index NotFound = std::numeric_limits<Index>::max();

// A half-open span [location, location + length). A value type: pass it by value.
struct Range {
    Index location = 0;
    Index length = 0;

    constexpr Range() = default;
    constexpr Range(Index loc, Index len)
        : location(loc)
        , length(len)
    {
    }

    // {NotFound, 0}: what a failed search returns.
    static constexpr Range invalid() { return { NotFound, 0 }; }

    constexpr bool isValid() const { return location != NotFound; }
    constexpr bool isEmpty() const { return length == 0; }
    constexpr Index end() const { return location + length; }
    // One past the last position, as maxRange() gives.
    constexpr Index max() const { return location + length; }

    constexpr bool contains(Index position) const { return position >= location && position < end(); }
    constexpr bool contains(Range other) const { return other.location >= location && other.end() <= end(); }
    // True when position lies in the range or on its end.
    constexpr bool touches(Index position) const { return position >= location && position <= end(); }
    constexpr bool intersects(Range other) const { return other.location < end() && location < other.end(); }

    // "{5, 1}"
    QString toString() const;

    friend constexpr bool operator==(Range, Range) = default;
};

constexpr Index maxRange(Range r)
{
    return r.location + r.length;
}

// The smallest range holding both.
constexpr Range unionRange(Range a, Range b)
{
    const Index start = a.location < b.location ? a.location : b.location;
    const Index stop = a.end() > b.end() ? a.end() : b.end();
    return { start, stop - start };
}

// The overlap of both, or {0, 0} (with location 0) when they do not overlap.
constexpr Range intersectionRange(Range a, Range b)
{
    const Index start = a.location > b.location ? a.location : b.location;
    const Index stop = a.end() < b.end() ? a.end() : b.end();
    if (stop <= start)
        return { 0, 0 };
    return { start, stop - start };
}

// Misuse: a range or index outside the bounds of a string or array. The message reads
// "Range {5, 1} out of bounds, length 3".
class RangeException : public std::out_of_range, public ThrowSite {
public:
    RangeException(Range range, Index length);
    RangeException(Index index, Index length)
        : RangeException(Range { index, 1 }, length)
    {
    }

    Range range() const { return m_range; }
    Index boundsLength() const { return m_length; }

private:
    Range m_range;
    Index m_length;
};

// Throws RangeException unless range lies within [0, length].
void checkRange(Range range, Index length);

std::ostream& operator<<(std::ostream& os, Range r);

} // namespace qv

class QDebug;
QDebug operator<<(QDebug dbg, qv::Range r);

template <> struct std::hash<qv::Range> {
    std::size_t operator()(qv::Range r) const noexcept
    {
        return std::hash<qv::Index>()(r.location) * 31 + std::hash<qv::Index>()(r.length);
    }
};

Q_DECLARE_TYPEINFO(qv::Range, Q_PRIMITIVE_TYPE);
Q_DECLARE_METATYPE(qv::Range)
