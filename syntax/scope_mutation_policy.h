#pragma once

#include <cstdint>

namespace qv {

// How a manual scope reacts to an edit that replaces the old text [P, P + L) by N new characters
// (delta D = N - L). Bits combine. The same layout serves the editor's saved ranges and the range mapping
// of editable strings. Bits 0x8 and 0x400 have no effect on scopes.
namespace ScopeMutationPolicy {
// An edit overlapping one end cuts the scope back to the part outside the edit.
inline constexpr std::uint16_t Trim = 0x1;
// An edit overlapping one end makes the scope cover the new text as well.
inline constexpr std::uint16_t Extend = 0x2;
// An edit overlapping the head shifts the scope by D; one overlapping its tail leaves it unchanged.
inline constexpr std::uint16_t Shift = 0x4;
// An empty scope at a pure insertion point moves behind the inserted text.
inline constexpr std::uint16_t EmptyMovesBehindInsertion = 0x10;
// An empty scope at a pure insertion point grows to cover the inserted text.
inline constexpr std::uint16_t EmptyGrowsOverInsertion = 0x20;
// An empty scope at a pure insertion point is deleted.
inline constexpr std::uint16_t EmptyDeletedByInsertion = 0x40;
// A scope wholly covered by the edit is deleted.
inline constexpr std::uint16_t CoveredIsDeleted = 0x80;
// A scope wholly covered by the edit stays as it was.
inline constexpr std::uint16_t CoveredIsKept = 0x100;
// A scope wholly covered by the edit collapses to an empty range at the edit start (without this bit:
// at the end of the new text).
inline constexpr std::uint16_t CoveredCollapsesToEditStart = 0x200;
// A scope wholly covered by the edit becomes the new text.
inline constexpr std::uint16_t CoveredBecomesNewText = 0x800;
// A scope exactly equal to the replaced text becomes the new text.
inline constexpr std::uint16_t EqualBecomesNewText = 0x1000;
// An insertion exactly at the scope's start grows the scope instead of shifting it.
inline constexpr std::uint16_t GrowsAtStart = 0x2000;
// An insertion exactly at the scope's end grows the scope.
inline constexpr std::uint16_t GrowsAtEnd = 0x4000;
// A scope wholly covered by, or containing, the edit is deleted.
inline constexpr std::uint16_t CoveredOrContainingIsDeleted = 0x8000;
} // namespace ScopeMutationPolicy

} // namespace qv
