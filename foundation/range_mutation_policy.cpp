/*
 * Carries one range through a single text replacement by sorting it into a positional case and
 * letting the policy bits decide within that case. Partial overlaps are settled first, then a
 * caret at an insertion point, ranges inside the edit, ranges after it and ranges around it. The
 * order matters, since later tests rely on earlier cases having returned.
 */
#include "foundation/range_mutation_policy.h"

namespace qv {

Range rangeAfterEdit(Range range, Range replaced, Index newLength, RangeMutationPolicy policy)
{
    if (!range.isValid())
        return range;
    using M = RangeMutation;
    const Index a = range.location;
    const Index len = range.length;
    const Index end = range.end();
    const Index d = replaced.location;
    const Index e = replaced.length;
    const Index n = newLength;
    const Index delta = n - e;
    const Index oldEnd = d + e;

    // Starts inside the replaced text and runs out of it.
    if (d < a && a < oldEnd && end > oldEnd) {
        // For {5, 10} with {3, 4} replaced by 1 unit, Trim gives {4, 8} and Extend {3, 9}.
        if (policy & M::Trim)
            return { d + n, end - oldEnd };
        if (policy & M::Extend)
            return { d, end - oldEnd + n };
        if (policy & M::Shift)
            return { a + delta, len };
        return Range::invalid();
    }
    // Starts before the replaced text and ends inside it.
    if (a < d && d < end && end < oldEnd) {
        if (policy & M::Trim)
            return { a, d - a };
        if (policy & M::Extend)
            return { a, d + n - a };
        if (policy & M::Shift)
            return range;
        return Range::invalid();
    }
    if (len == 0 && e == 0 && a == d) {
        if (policy & M::EmptyMovesAfterInsertion)
            return { d + n, 0 };
        if (policy & M::EmptyGrowsOverInsertion)
            return { d, n };
        if (policy & M::EmptyAtInsertionInvalid)
            return Range::invalid();
        return range;
    }
    // An empty range on either edge of the replaced text is not inside: at d it stays put, at
    // oldEnd it shifts by delta.
    const bool inside = (a > d || (a == d && len > 0)) && (end < oldEnd || (end == oldEnd && len > 0));
    if (inside) {
        if (policy & M::TouchedInvalid)
            return Range::invalid();
        if (policy & M::InsideBecomesNewText)
            return { d, n };
        if ((policy & M::EqualBecomesNewText) && a == d && len == e)
            return { d, n };
        if (policy & M::InsideInvalid)
            return Range::invalid();
        if (policy & M::InsideUnchanged)
            return range;
        return { (policy & M::InsideCollapsesToStart) ? d : d + n, 0 };
    }
    if (a >= oldEnd) {
        if (len > 0 && e == 0 && a == d && (policy & M::GrowAtStart))
            return { a, len + n };
        return { a + delta, len };
    }
    // Requiring e > 0 when the ends coincide leaves an insertion right at the range's end to
    // GrowAtEnd below.
    if (a <= d && (end > oldEnd || (e > 0 && end == oldEnd))) {
        if (policy & M::TouchedInvalid)
            return Range::invalid();
        return { a, len + delta };
    }
    if (len > 0 && e == 0 && end == d && (policy & M::GrowAtEnd))
        return { a, len + n };
    // What remains ends at or before d, so the edit cannot move it.
    return range;
}

} // namespace qv
