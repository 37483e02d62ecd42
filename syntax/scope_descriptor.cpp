/*
 * Stores a described scope either as one 64-bit word or as a shared heap record, and answers the
 * same questions from both. Describing a live scope tries to pack it first: the range goes
 * straight into the word, while the name and ancestors go into the process-wide path table, whose
 * index fills the upper bits. The accessors test the word, then the record, and answer empty
 * values for a null descriptor. Ordering and mixed-form equality go through those accessors, so
 * they work whichever form each side has.
 */
#include "syntax/scope_descriptor.h"

#include "syntax/detail/descriptor_path_table.h"
#include "syntax/scope_name.h"

#include <QStringList>

#include <atomic>

namespace qv {

using detail::DescriptorPathTable;

struct ScopeDescriptor::Concrete {
    const ScopeName* name = nullptr;
    Range range;
    ScopeNameList ancestors;
    // The path's index in the table, registered on the first hash (0: not yet).
    mutable std::atomic<std::uint32_t> pathIndex{0};
};

namespace {

constexpr int LocationShift = 17;
constexpr int IndexShift = 35;
// The location field is 35 - 17 = 18 bits wide, so the two masks equal MaxPackedLength (131071)
// and MaxPackedLocation (262143). Shifts and limits have to change together.
constexpr std::uint64_t LengthMask = (std::uint64_t(1) << LocationShift) - 1;
constexpr std::uint64_t LocationMask = (std::uint64_t(1) << (IndexShift - LocationShift)) - 1;

// The table's paths leave out "!" names, so the list stored beside a path must leave them out too;
// otherwise scopes sharing a path would disagree about their ancestors.
ScopeNameList namedAncestors(const ScopeNameList& ancestors)
{
    ScopeNameList named;
    named.reserve(ancestors.size());
    for (const ScopeName* a : ancestors) {
        if (!a->isSpecial())
            named.append(a);
    }
    return named;
}

} // namespace

std::uint64_t ScopeDescriptor::payload(Range range, std::uint64_t pathIndex)
{
    // Location 10, length 3 and index 2 give 3 + (10 << 17) + (2 << 35) = 68720787459. Nothing is
    // masked here, so a caller that means to unpack the word must check the limits first.
    return std::uint64_t(range.length) | (std::uint64_t(range.location) << LocationShift) | (pathIndex << IndexShift);
}

ScopeDescriptor ScopeDescriptor::scopeDescriptorWithName(const ScopeName* name, Range range, ScopeNameList ancestors)
{
    auto concrete = std::make_shared<Concrete>();
    concrete->name = name;
    concrete->range = range;
    concrete->ancestors = std::move(ancestors);
    ScopeDescriptor d;
    // Filled while still mutable. Once held as const, only the atomic pathIndex can change, which
    // lets copies of a descriptor share the record.
    d.m_concrete = std::move(concrete);
    return d;
}

ScopeDescriptor ScopeDescriptor::scopeDescriptorFromScope(const Scope& scope)
{
    const Range range = scope.range();
    // Checked before the table is touched, so a scope that cannot be packed registers no path
    // here. A location of 262144 would already spill into the index bits.
    if (range.location < 0 || range.location > MaxPackedLocation || range.length < 0 || range.length > MaxPackedLength)
        return scopeDescriptorWithName(scope.name(), range, scope.ancestors());
    const std::uint32_t index = DescriptorPathTable::shared().indexForPath(
        scope.selectorString(), scope.name(), namedAncestors(scope.ancestors()));
    if (index > DescriptorPathTable::MaxPackedIndex)
        return scopeDescriptorWithName(scope.name(), range, scope.ancestors());
    ScopeDescriptor d;
    d.m_packed = payload(range, index);
    return d;
}

const ScopeName* ScopeDescriptor::name() const
{
    if (m_packed)
        return DescriptorPathTable::shared().entry(std::uint32_t(m_packed >> IndexShift)).name;
    return m_concrete ? m_concrete->name : nullptr;
}

Range ScopeDescriptor::range() const
{
    if (m_packed)
        return {Index((m_packed >> LocationShift) & LocationMask), Index(m_packed & LengthMask)};
    return m_concrete ? m_concrete->range : Range();
}

ScopeNameList ScopeDescriptor::ancestors() const
{
    if (m_packed)
        return DescriptorPathTable::shared().entry(std::uint32_t(m_packed >> IndexShift)).ancestors;
    return m_concrete ? m_concrete->ancestors : ScopeNameList();
}

Index ScopeDescriptor::depth() const
{
    if (m_packed)
        return DescriptorPathTable::shared().entry(std::uint32_t(m_packed >> IndexShift)).ancestors.size();
    if (!m_concrete)
        return 0;
    Index depth = 0;
    // Skips "!" names to match the packed form, whose stored list was filtered before it was
    // registered.
    for (const ScopeName* a : m_concrete->ancestors)
        depth += a->isSpecial() ? 0 : 1;
    return depth;
}

QByteArray ScopeDescriptor::selectorString() const
{
    if (m_packed)
        return DescriptorPathTable::shared().entry(std::uint32_t(m_packed >> IndexShift)).path;
    return m_concrete ? Scope::scopePath(m_concrete->name, m_concrete->ancestors) : QByteArray();
}

std::size_t ScopeDescriptor::hash() const
{
    if (m_packed)
        return m_packed;
    if (!m_concrete)
        return 0;
    // Relaxed order is enough because the index guards no other data; threads racing here at worst
    // look up the same path twice.
    std::uint32_t index = m_concrete->pathIndex.load(std::memory_order_relaxed);
    if (!index) {
        index = DescriptorPathTable::shared().indexForPath(selectorString(), m_concrete->name,
                                                           namedAncestors(m_concrete->ancestors));
        m_concrete->pathIndex.store(index, std::memory_order_relaxed);
    }
    // For a range within the limits this is the same word the packed form would hold. A larger
    // range overlaps the neighbouring fields, which does no harm because a hash is not unpacked.
    return payload(m_concrete->range, index);
}

std::weak_ordering ScopeDescriptor::compareRanges(const ScopeDescriptor& other) const
{
    const Range a = range(), b = other.range();
    if (auto c = a.location <=> b.location; c != 0)
        return c;
    // Operands are swapped to put the longer range first: at equal locations, lengths 10 and 3
    // compare as 3 <=> 10, which is less.
    return b.length <=> a.length;
}

std::weak_ordering ScopeDescriptor::treeOrder(const ScopeDescriptor& a, const ScopeDescriptor& b)
{
    if (auto c = a.compareRanges(b); c != 0)
        return c;
    // Scopes can cover the same range, and then the one with fewer ancestors is the outer one.
    if (auto c = a.depth() <=> b.depth(); c != 0)
        return c;
    const ScopeName* na = a.name();
    const ScopeName* nb = b.name();
    if (na == nb)
        return std::weak_ordering::equivalent;
    // A descriptor without a name sorts before one with a name.
    if (!na || !nb)
        return !na ? std::weak_ordering::less : std::weak_ordering::greater;
    const int byName = na->text().compare(nb->text());
    return byName < 0 ? std::weak_ordering::less : byName > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

bool operator==(const ScopeDescriptor& a, const ScopeDescriptor& b)
{
    if (a.m_packed && b.m_packed)
        return a.m_packed == b.m_packed;
    // Copies of a concrete descriptor share one record, which settles equality without comparing
    // lists.
    if (a.m_concrete && a.m_concrete == b.m_concrete)
        return true;
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    // Reached by two concrete descriptors or a mixed pair. The packed side answers only filtered
    // ancestors, so a "!" ancestor on the concrete side makes the two unequal.
    return a.range() == b.range() && a.name() == b.name() && a.ancestors() == b.ancestors();
}

QString ScopeDescriptor::description() const
{
    if (isNull())
        return QStringLiteral("ScopeDescriptor: (null)");
    const Range r = range();
    QStringList ancestorTexts;
    const ScopeNameList list = ancestors();
    for (const ScopeName* a : list)
        ancestorTexts << a->text();
    // The last field is a short fingerprint of the ancestor texts, at most 270f in hex; different
    // lists can print the same value.
    return QStringLiteral("%1: {%2-%3} %4 A:%5[%6]")
        .arg(m_packed ? QStringLiteral("PackedScopeDescriptor") : QStringLiteral("ScopeDescriptor"))
        .arg(r.location)
        .arg(r.end())
        .arg(name()->text())
        .arg(list.size())
        .arg(qHash(ancestorTexts.join(u' ')) % 10000, 0, 16);
}

} // namespace qv
