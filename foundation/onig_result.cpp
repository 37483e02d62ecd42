/*
 * Reads match positions out of an Oniguruma region and presents them as ranges and strings by
 * group number or name. matchedRangeAt() decides whether a group took part; utf8RangeAt() builds
 * on it, and rangeAt() and stringAt() build on that. The name lookups first settle on group
 * numbers and then use the same calls. The result holds the region, the searched text and the
 * regexp.
 */
#include "foundation/onig_result.h"

#include <algorithm>
#include <oniguruma.h>
#include <ostream>

namespace qv {

OnigResult::OnigResult(OnigRegexpPtr regexp, std::shared_ptr<const re_registers> region, UTF8String target,
    Index rangeOffset, Index utf8RangeOffsetInTarget)
    : m_regexp(std::move(regexp))
    , m_region(std::move(region))
    , m_target(std::move(target))
    , m_rangeOffset(rangeOffset)
    , m_utf8RangeOffsetInTarget(utf8RangeOffsetInTarget)
{
}

Index OnigResult::count() const
{
    return m_region->num_regs;
}

Range OnigResult::utf8RangeAt(Index index) const
{
    if (!matchedRangeAt(index))
        return Range::invalid();
    const int begin = m_region->beg[index];
    return { begin + m_utf8RangeOffsetInTarget, m_region->end[index] - begin };
}

// Region offsets count from the search range: utf8RangeAt() makes them byte offsets of m_target,
// which become UTF-16 and then move by m_rangeOffset. For a copy "é-x" taken from position 10, "x"
// is at byte 3, UTF-16 position 2, and is reported at 12.
Range OnigResult::rangeAt(Index index) const
{
    if (index < 0 || index >= count())
        return {};
    const Range bytes = utf8RangeAt(index);
    if (!bytes.isValid())
        return index == 0 ? Range::invalid() : Range();
    Range range = m_target.NSRangeFromUTF8Range(bytes);
    range.location += m_rangeOffset;
    return range;
}

bool OnigResult::matchedRangeAt(Index index) const
{
    if (index < 0 || index >= count())
        throw RangeException(index, count());
    // A group repeated by a quantifier can come back with its end before its start (the last
    // iteration's start and an earlier iteration's end), even outside the whole match: no capture
    // holds such a range, so it counts as taking no part.
    return m_region->beg[index] != ONIG_REGION_NOTPOS && m_region->end[index] >= m_region->beg[index];
}

QString OnigResult::stringAt(Index index) const
{
    // The bounds are tested first because matchedRangeAt() throws for an index outside them.
    if (index < 0 || index >= count() || (index > 0 && !matchedRangeAt(index)))
        return QStringLiteral("");
    const Range bytes = utf8RangeAt(index);
    if (!bytes.isValid())
        return QString();
    return m_target.toQString(m_target.NSRangeFromUTF8Range(bytes));
}

QStringList OnigResult::strings() const
{
    QStringList list;
    for (Index i = 0; i < count(); ++i)
        list.append(stringAt(i));
    return list;
}

QStringList OnigResult::captureNames() const
{
    return m_regexp->captureNames();
}

QList<Index> OnigResult::indexesForName(const QString& name) const
{
    const QByteArray bytes = name.toUtf8();
    const auto* start = reinterpret_cast<const OnigUChar*>(bytes.constData());
    const auto* end = start + qstrnlen(bytes.constData(), bytes.size());
    int* numbers = nullptr;
    // An unknown name gives a negative count, so the list stays empty. The numbers belong to the
    // library and must not be freed.
    const int found = onig_name_to_group_numbers(m_regexp->entity(), start, end, &numbers);
    QList<Index> indexes;
    for (int i = 0; i < found; ++i)
        indexes.append(numbers[i]);
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

Index OnigResult::indexForName(const QString& name) const
{
    const QList<Index> indexes = indexesForName(name);
    if (indexes.isEmpty())
        return NotFound;
    // The lowest-numbered group that took part wins. With groups 1 and 3 sharing the name, a match
    // through 3 alone gives 3, and so does a match using neither.
    for (const Index index : indexes) {
        if (index < count() && matchedRangeAt(index))
            return index;
    }
    return indexes.last();
}

QString OnigResult::stringForName(const QString& name) const
{
    const Index index = indexForName(name);
    return index == NotFound ? QString() : stringAt(index);
}

// An unknown name gives an invalid range, a known group that took no part a default one.
Range OnigResult::rangeForName(const QString& name) const
{
    const Index index = indexForName(name);
    return index == NotFound ? Range::invalid() : rangeAt(index);
}

QStringList OnigResult::stringsForName(const QString& name) const
{
    QStringList list;
    for (const Index index : indexesForName(name))
        list.append(stringAt(index));
    return list;
}

// Orders by start alone, so results that begin together compare as 0 whatever their lengths.
int OnigResult::compare(const OnigResult& other) const
{
    const Index a = bodyRange().location;
    const Index b = other.bodyRange().location;
    return a < b ? -1 : a > b ? 1 : 0;
}

QString OnigResult::description() const
{
    QStringList parts;
    const auto part = [&](const QString& key, Index index) {
        parts.append(QStringLiteral("%1: %2 %3").arg(key, rangeAt(index).toString(), stringAt(index)));
    };
    for (Index i = 0; i < count(); ++i)
        part(QString::number(i), i);
    for (const QString& name : captureNames())
        part(name, indexForName(name));
    return u'{' + parts.join(u", ") + u'}';
}

void PrintTo(const OnigResult& result, std::ostream* os)
{
    *os << result.description().toStdString();
}

} // namespace qv
