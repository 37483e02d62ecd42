#include "syntax/detail/packed_scopes.h"

#include <algorithm>
#include <limits>

namespace qv::detail {

namespace {

// Kinds are looked up one by one: a run of scopes of more kinds than this (never seen in a parse, whose
// rule states are shared) stays unpacked.
constexpr std::size_t MaxKinds = 1024;

// A scope's first byte: its kind's index (KindsInHeader and more: the rest follows), SameLength, and the
// distance of its start from the previous start: under DistancesInHeader itself, SameDistance for the
// block's previous distance (a name group's scopes mostly stand one a line, and neighbouring lines are
// often as long), or whether the distance that follows is forward or back (a run can cross from one
// name group into the next, where starts go back).
constexpr std::size_t KindsInHeader = 15;
constexpr std::uint8_t SameLength = 16;
constexpr int DistanceShift = 5;
constexpr std::int64_t DistancesInHeader = 5;
constexpr std::uint8_t SameDistance = 5;
constexpr std::uint8_t ForwardDistanceFollows = 6;
constexpr std::uint8_t BackwardDistanceFollows = 7;
constexpr std::uint32_t NoLength = 0xFFFFFFFF; // never a packed scope's length

// The last length of each kind within a block: a block has few kinds.
class BlockLengths {
public:
    std::uint32_t last(std::size_t kind) const
    {
        for (std::size_t i = 0; i < m_count; ++i)
            if (m_kinds[i] == kind)
                return m_lengths[i];
        return NoLength;
    }
    void set(std::size_t kind, std::uint32_t length)
    {
        for (std::size_t i = 0; i < m_count; ++i) {
            if (m_kinds[i] == kind) {
                m_lengths[i] = length;
                return;
            }
        }
        m_kinds[m_count] = kind;
        m_lengths[m_count++] = length;
    }
    void clear() { m_count = 0; }

private:
    std::size_t m_kinds[PackedScopes::Block];
    std::uint32_t m_lengths[PackedScopes::Block];
    std::size_t m_count = 0;
};

void putNumber(std::vector<std::uint8_t>& bytes, std::uint64_t value)
{
    while (value >= 0x80) {
        bytes.push_back(std::uint8_t(value | 0x80));
        value >>= 7;
    }
    bytes.push_back(std::uint8_t(value));
}

std::uint64_t takeNumber(const std::uint8_t*& at)
{
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = *at++;
        value |= std::uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
}

} // namespace

PackedScopes::~PackedScopes()
{
    for (const Kind& kind : m_kinds)
        Scope::releaseExtra(kind.extra);
}

std::unique_ptr<PackedScopes> PackedScopes::pack(std::vector<ScopePtr>& scopes, const ScopesEditedRangeInfoPtr& log)
{
    std::unique_ptr<PackedScopes> packed(new PackedScopes);
    packed->m_log = log;
    const std::uint64_t count = log ? log->editedRangeCount() : 0;
    packed->m_appliedEdits = std::uint32_t(count);
    if (count != packed->m_appliedEdits)
        return nullptr;
    packed->m_count = scopes.size();
    std::vector<std::uint8_t>& bytes = packed->m_bytes;
    std::vector<Kind>& kinds = packed->m_kinds;
    bytes.reserve(scopes.size() * 3);
    std::int64_t previous = 0;
    std::int64_t lastDistance = -1;
    std::size_t lastKind = 0;
    BlockLengths lengths;
    for (std::size_t i = 0; i < scopes.size(); ++i) {
        Scope::PackedFields fields;
        if (scopes[i].use_count() != 1 || !scopes[i]->packedFields(log.data(), count, fields))
            return nullptr;
        const Kind kind{fields.pathAndFlags, fields.extra};
        // Neighbours are mostly of one kind: the last one found is tried first.
        if (lastKind >= kinds.size() || !(kinds[lastKind] == kind)) {
            lastKind = std::size_t(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin());
            if (lastKind == kinds.size()) {
                if (kinds.size() == MaxKinds)
                    return nullptr;
                Scope::retainExtra(kind.extra);
                kinds.push_back(kind);
            }
        }
        if (i % Block == 0) {
            if (bytes.size() > std::numeric_limits<std::uint16_t>::max())
                return nullptr; // more than a chunk ever takes
            packed->m_blockBytes.push_back(std::uint16_t(bytes.size()));
            packed->m_blockStarts.push_back(fields.location);
            previous = fields.location;
            lastDistance = -1;
            lengths.clear();
        }
        // One byte says the kind when among the first, whether the length is the kind's last one in the
        // block, and the distance when small or the same as before; what it cannot say follows.
        const std::int64_t distance = std::int64_t(fields.location) - previous;
        const std::uint8_t distanceCode = distance >= 0 && distance < DistancesInHeader ? std::uint8_t(distance)
            : distance == lastDistance                                                   ? SameDistance
            : distance > 0                                                               ? ForwardDistanceFollows
                                                                                         : BackwardDistanceFollows;
        const bool sameLength = lengths.last(lastKind) == fields.length;
        bytes.push_back(std::uint8_t(std::min(lastKind, KindsInHeader) | (sameLength ? SameLength : 0)
                                     | distanceCode << DistanceShift));
        if (lastKind >= KindsInHeader)
            putNumber(bytes, lastKind - KindsInHeader);
        if (distanceCode == ForwardDistanceFollows)
            putNumber(bytes, std::uint64_t(distance));
        else if (distanceCode == BackwardDistanceFollows)
            putNumber(bytes, std::uint64_t(-distance));
        lastDistance = distance;
        if (!sameLength)
            putNumber(bytes, fields.length);
        lengths.set(lastKind, fields.length);
        previous = fields.location;
    }
    bytes.shrink_to_fit();
    kinds.shrink_to_fit();
    packed->m_blockBytes.shrink_to_fit();
    packed->m_blockStarts.shrink_to_fit();
    scopes.clear();
    scopes.shrink_to_fit();
    return packed;
}

template <typename Take> void PackedScopes::decode(std::size_t from, std::size_t to, Take&& take) const
{
    const std::uint8_t* at = nullptr;
    std::int64_t location = 0;
    std::int64_t lastDistance = -1;
    BlockLengths lengths;
    for (std::size_t i = from; i < to; ++i) {
        if (i % Block == 0) {
            at = m_bytes.data() + m_blockBytes[i / Block];
            location = m_blockStarts[i / Block];
            lastDistance = -1;
            lengths.clear();
        }
        const std::uint8_t header = *at++;
        std::size_t k = header & KindsInHeader;
        if (k == KindsInHeader)
            k += std::size_t(takeNumber(at));
        const std::uint8_t distanceCode = header >> DistanceShift;
        const std::int64_t distance = distanceCode < DistancesInHeader ? std::int64_t(distanceCode)
            : distanceCode == SameDistance                             ? lastDistance
            : distanceCode == ForwardDistanceFollows                   ? std::int64_t(takeNumber(at))
                                                                       : -std::int64_t(takeNumber(at));
        location += distance;
        lastDistance = distance;
        if (!(header & SameLength))
            lengths.set(k, std::uint32_t(takeNumber(at)));
        const Kind& kind = m_kinds[k];
        take(i, Scope::PackedFields{kind.pathAndFlags, std::uint32_t(location), lengths.last(k), kind.extra}, k);
    }
}

std::vector<ScopePtr> PackedScopes::unpack() const
{
    std::vector<ScopePtr> scopes;
    scopes.reserve(m_count);
    // The references the scopes hold to the log and to the rule state records are added once per record.
    std::vector<int> uses(m_kinds.size());
    decode(0, m_count, [&](std::size_t, const Scope::PackedFields& fields, std::size_t kind) {
        scopes.push_back(Scope::unpacked(fields, m_log.data(), m_appliedEdits));
        ++uses[kind];
    });
    for (std::size_t k = 0; k < m_kinds.size(); ++k) {
        if (uses[k] > 0)
            Scope::retainExtra(m_kinds[k].extra, uses[k]);
    }
    if (m_log)
        m_log->ref.fetchAndAddRelaxed(int(m_count)); // the references the scopes' handles stand for
    return scopes;
}

ScopePtr PackedScopes::scopeAt(std::size_t index) const
{
    const Scope::PackedFields fields = fieldsAt(index);
    // The references unpack() adds for each scope.
    Scope::retainExtra(fields.extra);
    if (m_log)
        m_log->ref.ref();
    return Scope::unpacked(fields, m_log.data(), m_appliedEdits);
}

Scope::PackedFields PackedScopes::fieldsAt(std::size_t index) const
{
    Scope::PackedFields found;
    decode(index - index % Block, index + 1,
           [&](std::size_t, const Scope::PackedFields& fields, std::size_t) { found = fields; });
    return found;
}

Range PackedScopes::currentRange(const Scope::PackedFields& fields) const
{
    Range range{Index(fields.location), Index(fields.length)};
    if (m_log)
        range.location = m_log->applyEntries(range.location, m_appliedEdits, m_log->editedRangeCount());
    return range;
}

std::size_t PackedScopes::bytes() const
{
    return sizeof(*this) + m_bytes.capacity() + m_kinds.capacity() * sizeof(Kind)
        + m_blockBytes.capacity() * sizeof(std::uint16_t) + m_blockStarts.capacity() * sizeof(std::uint32_t);
}

} // namespace qv::detail
