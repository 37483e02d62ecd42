#pragma once

#include "foundation/onig_regexp.h"
#include "foundation/utf8_string.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <iosfwd>
#include <memory>

struct re_registers; // Oniguruma's match region (OnigRegion)

namespace qv {

// One successful search of an OnigRegexp: the byte offsets of the whole match (group 0) and of every
// capture group, answered as UTF-16 ranges of the string the caller searched.
//
// A value: copies share the match region, which never changes; only rangeOffset() is per copy. Ranges
// are converted from bytes when asked for, never in advance. A result keeps its pattern and the searched
// text alive, so a later edit of the caller's string does not disturb it.
class OnigResult {
public:
    OnigResult(OnigRegexpPtr regexp, std::shared_ptr<const re_registers> region, UTF8String target, Index rangeOffset,
        Index utf8RangeOffsetInTarget);

    // Groups, group 0 included: one more than the pattern's captureCount().
    Index count() const;
    int size() const { return static_cast<int>(count()); }

    // The UTF-16 range of group `index` in the caller's string. An index at or beyond count() gives
    // {0, 0}; a group that took no part gives Range::invalid() for group 0 and {0, 0} for the others.
    Range rangeAt(Index index) const;
    // Whether the group took part in the match; `index` must be below count() (else RangeException).
    bool matchedRangeAt(Index index) const;
    // The text of group `index`: empty for a group that took no part or an index beyond count(); a null
    // QString only when rangeAt() has no location.
    QString stringAt(Index index) const;
    QStringList strings() const;
    QString body() const { return stringAt(0); }
    Range bodyRange() const { return rangeAt(0); }

    // The pattern's group names, in Oniguruma's name-table order.
    QStringList captureNames() const;
    // Every group number that bears `name` (a name may be defined more than once), ascending; empty when
    // the pattern does not define the name.
    QList<Index> indexesForName(const QString& name) const;
    // The first group of the name that took part, else the highest-numbered one; NotFound for a name the
    // pattern does not define.
    Index indexForName(const QString& name) const;
    // Null QString / Range::invalid() / an empty list for a name the pattern does not define.
    QString stringForName(const QString& name) const;
    Range rangeForName(const QString& name) const;
    QStringList stringsForName(const QString& name) const;

    // -1, 0 or 1 by the locations of the whole matches.
    int compare(const OnigResult& other) const;

    // Added to every reported location. Enumerations set it so that results report positions in the
    // caller's string as it is after the caller's own edits.
    Index rangeOffset() const { return m_rangeOffset; }
    void setRangeOffset(Index offset) { m_rangeOffset = offset; }

    const OnigRegexpPtr& regexp() const { return m_regexp; }
    // The searched text: the caller's UTF8String, or a copy of the searched part of a QString.
    const UTF8String& target() const { return m_target; }

    // "{0: {2, 3} abc, 1: ..., name: ...}" for logs and test failures.
    QString description() const;

    // The byte range of group `index` in target(); Range::invalid() for a group that took no part. The
    // index must be below count().
    Range utf8RangeAt(Index index) const;

private:
    OnigRegexpPtr m_regexp;
    std::shared_ptr<const re_registers> m_region;
    UTF8String m_target;
    Index m_rangeOffset = 0;
    Index m_utf8RangeOffsetInTarget = 0;
};

void PrintTo(const OnigResult& result, std::ostream* os);

} // namespace qv
