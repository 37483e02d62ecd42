#pragma once

#include "editor/annotations/editor_annotation.h"
#include "platform/range.h"

#include <optional>

namespace qv {

// How one annotation's range follows one edit: `replaced` (B, A) is about to become `replacementLength`
// units. `lineRange` is the line range of the annotation's range before the edit (read for persistence
// 1 only). `removed` says whether the edit removes the annotation; the range is what it keeps otherwise
// (persistence 3 keeps every annotation; one whose start lies inside replaced text moves to the end of
// the replacement, so its range stays on the text).
struct EditorAnnotationEditResult {
    Range range;
    bool removed = false;
    // The persistence rule removed it before the range rule ran (its range is left as it was).
    bool removedByPersistence = false;
};

// Inline: it runs for every annotation an edit reaches.
inline EditorAnnotationEditResult annotationRangeAfterEdit(
    Range range, EditorAnnotationPersistence persistence, Range lineRange, Range replaced, Index replacementLength)
{
    const Index B = replaced.location;
    const Index A = replaced.length;
    const Index C = B + A;
    const Index R = replacementLength;
    if (persistence == EditorAnnotationPersistence::RemovedWhenLineTouched) {
        const bool touchesLine = lineRange.intersects(replaced) || (A == 0 && lineRange.contains(B));
        if (touchesLine)
            return { range, true, true };
    } else if (persistence == EditorAnnotationPersistence::RemovedByAnyEdit) {
        return { range, true, true };
    }
    const bool kept = persistence == EditorAnnotationPersistence::NeverRemoved;
    const Index e = range.location;
    const Index g = range.length;
    if (e >= C)
        return { { e + R - A, g }, false };
    if (A == 0) {
        if (g > 0 && e < B && B < e + g)
            return { { e, g + R }, !kept };
        return { range, false };
    }
    if (g == 0) {
        if (B < e)
            return { { kept ? B + R : B, 0 }, !kept };
        return { range, false };
    }
    const Index overlap = intersectionRange(replaced, range).length;
    // A start inside the replaced text would keep pointing at text that is gone (or past the end).
    const Index start = kept && B < e ? B + R : e;
    return { { start, g - overlap }, overlap > 0 && !kept };
}

// Whether an action of an annotation that survives the edit stays, and where: an action after the edit
// moves, one that the replaced text cuts into is dropped (nullopt).
std::optional<Range> actionRangeAfterEdit(Range range, Range replaced, Index replacementLength);

} // namespace qv
