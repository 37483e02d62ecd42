#pragma once

#include "platform/range.h"

#include <QFlags>
#include <cstdint>

namespace qv {

// How a range reacts to an edit that replaced the old text [d, d + e) by n new units. A range "overlaps
// one end" of the edit when it runs into the replaced text from one side; it is "inside" when it lies
// within the replaced text (touching its ends only when it is not empty). Stored as 16 bits: the same
// layout serves scopes, the editor's saved ranges and EditableString.
enum class RangeMutation : std::uint16_t {
    // Overlapping one end (the first that is set wins; none makes the range invalid):
    Trim = 0x1, // keep only the part outside the edit
    Extend = 0x2, // cover the new text as well
    Shift = 0x4, // keep the length; a start inside the edit moves by the delta
    // An empty range at a pure insertion point (none: it stays before the insertion):
    EmptyMovesAfterInsertion = 0x10,
    EmptyGrowsOverInsertion = 0x20,
    EmptyAtInsertionInvalid = 0x40,
    // Inside the edit (none: collapse to the end of the new text):
    InsideInvalid = 0x80,
    InsideUnchanged = 0x100,
    InsideCollapsesToStart = 0x200,
    InsideBecomesNewText = 0x800,
    EqualBecomesNewText = 0x1000,
    // Non-empty ranges touching a pure insertion:
    GrowAtStart = 0x2000,
    GrowAtEnd = 0x4000,
    // Inside, or containing, the edit: invalid. Precedes every other rule for those cases.
    TouchedInvalid = 0x8000,
};
Q_DECLARE_FLAGS(RangeMutationPolicy, RangeMutation)
Q_DECLARE_OPERATORS_FOR_FLAGS(RangeMutationPolicy)

// `range` carried through one edit under the policy. Range::invalid() stays invalid.
Range rangeAfterEdit(Range range, Range replaced, Index newLength, RangeMutationPolicy policy);

} // namespace qv
