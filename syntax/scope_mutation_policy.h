#pragma once

#include "foundation/range_mutation_policy.h"

#include <cstdint>

namespace qv {

// How a manual scope reacts to an edit that replaces the old text [P, P + L) by N new characters
// (delta D = N - L). Bits combine. These are the bits of RangeMutationPolicy, under the names the scope
// rules use; the same rangeAfterEdit() maps both. Bits 0x8 and 0x400 have no effect on scopes.
namespace ScopeMutationPolicy {
// An edit overlapping one end cuts the scope back to the part outside the edit.
inline constexpr std::uint16_t Trim = std::uint16_t(RangeMutation::Trim);
// An edit overlapping one end makes the scope cover the new text as well.
inline constexpr std::uint16_t Extend = std::uint16_t(RangeMutation::Extend);
// An edit overlapping the head shifts the scope by D; one overlapping its tail leaves it unchanged.
inline constexpr std::uint16_t Shift = std::uint16_t(RangeMutation::Shift);
// An empty scope at a pure insertion point moves behind the inserted text.
inline constexpr std::uint16_t EmptyMovesBehindInsertion = std::uint16_t(RangeMutation::EmptyMovesAfterInsertion);
// An empty scope at a pure insertion point grows to cover the inserted text.
inline constexpr std::uint16_t EmptyGrowsOverInsertion = std::uint16_t(RangeMutation::EmptyGrowsOverInsertion);
// An empty scope at a pure insertion point is deleted.
inline constexpr std::uint16_t EmptyDeletedByInsertion = std::uint16_t(RangeMutation::EmptyAtInsertionInvalid);
// A scope wholly covered by the edit is deleted.
inline constexpr std::uint16_t CoveredIsDeleted = std::uint16_t(RangeMutation::InsideInvalid);
// A scope wholly covered by the edit stays as it was.
inline constexpr std::uint16_t CoveredIsKept = std::uint16_t(RangeMutation::InsideUnchanged);
// A scope wholly covered by the edit collapses to an empty range at the edit start (without this bit:
// at the end of the new text).
inline constexpr std::uint16_t CoveredCollapsesToEditStart = std::uint16_t(RangeMutation::InsideCollapsesToStart);
// A scope wholly covered by the edit becomes the new text.
inline constexpr std::uint16_t CoveredBecomesNewText = std::uint16_t(RangeMutation::InsideBecomesNewText);
// A scope exactly equal to the replaced text becomes the new text.
inline constexpr std::uint16_t EqualBecomesNewText = std::uint16_t(RangeMutation::EqualBecomesNewText);
// An insertion exactly at the scope's start grows the scope instead of shifting it.
inline constexpr std::uint16_t GrowsAtStart = std::uint16_t(RangeMutation::GrowAtStart);
// An insertion exactly at the scope's end grows the scope.
inline constexpr std::uint16_t GrowsAtEnd = std::uint16_t(RangeMutation::GrowAtEnd);
// A scope wholly covered by, or containing, the edit is deleted.
inline constexpr std::uint16_t CoveredOrContainingIsDeleted = std::uint16_t(RangeMutation::TouchedInvalid);
} // namespace ScopeMutationPolicy

} // namespace qv
