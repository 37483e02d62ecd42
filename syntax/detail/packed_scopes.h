#pragma once

#include "syntax/scope.h"
#include "syntax/scopes_edited_range_info.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv::detail {

// A run of a collection's scopes that nobody else holds, kept as bytes instead of objects: a large file has
// over a million scopes of 28 bytes, most of which no reader touches for long stretches, and packed they
// take about three. Each scope is the index of its (path and flags, rule state) pair in the run's table of
// the pairs it uses, the distance of its start from the previous scope's start and its length (unless it
// is the length of the pair's previous scope), in one byte where they are small. Every Block scopes start
// afresh at a noted byte and location, so that one scope is read without reading the run. The ranges are
// those after the log's first `appliedEdits` entries, and the scopes unpacked follow the log on from
// there, as the ones packed would have.
//
// The run holds a reference to the log and one to each rule state record of its table, so it can be
// unpacked whatever happened to the scopes' other holders meanwhile.
class PackedScopes {
public:
    static constexpr std::size_t Block = 16;

    PackedScopes(const PackedScopes&) = delete;
    PackedScopes& operator=(const PackedScopes&) = delete;
    ~PackedScopes();

    // Packs the scopes and lets go of them, when each is held by the list alone, follows `log` (none for
    // null) without a discard bound and has a range of 32-bit parts, and the run uses no more than a
    // thousand or so pairs; otherwise nullptr, with the scopes as they were (though brought up to date with
    // the log). The caller's thread must be the only one that can reach the scopes.
    static std::unique_ptr<PackedScopes> pack(std::vector<ScopePtr>& scopes, const ScopesEditedRangeInfoPtr& log);
    // New scopes equal to the packed ones, in order.
    std::vector<ScopePtr> unpack() const;

    // read(const Scope&) on a stand-in for the scope at the index: its name, ancestors, flags, rule state
    // and current range, but no identity and no log. For reads of values only: a search's probes.
    template <typename Read> auto readAt(std::size_t index, Read&& read) const
    {
        const Scope::PackedFields fields = fieldsAt(index);
        Scope standIn(InternedScopePath::fromHandle(fields.pathAndFlags >> Scope::FlagBits), currentRange(fields));
        standIn.m_pathAndFlags.store(fields.pathAndFlags, std::memory_order_relaxed);
        standIn.m_extra = fields.extra; // borrowed from the run: given back before the stand-in goes
        auto value = read(std::as_const(standIn));
        standIn.m_extra = 0;
        return value;
    }

    // A new scope equal to the one at the index, which nothing else holds: the run stays as it is.
    ScopePtr scopeAt(std::size_t index) const;

    std::size_t count() const { return m_count; }
    // The heap bytes the run holds.
    std::size_t bytes() const;

private:
    struct Kind {
        std::uint32_t pathAndFlags = 0;
        std::uint32_t extra = 0; // the rule state record's handle (0: none)
        bool operator==(const Kind&) const = default;
    };

    PackedScopes() = default;
    // Calls take(index, fields, kind index) for the scopes of [from, to), which begins a block.
    template <typename Take> void decode(std::size_t from, std::size_t to, Take&& take) const;
    Scope::PackedFields fieldsAt(std::size_t index) const;
    Range currentRange(const Scope::PackedFields& fields) const;

    ScopesEditedRangeInfoPtr m_log;
    std::uint32_t m_appliedEdits = 0;
    std::size_t m_count = 0;
    std::vector<Kind> m_kinds;
    std::vector<std::uint8_t> m_bytes;
    // Where each block begins in the bytes, and its first scope's start.
    std::vector<std::uint16_t> m_blockBytes;
    std::vector<std::uint32_t> m_blockStarts;
};

} // namespace qv::detail
