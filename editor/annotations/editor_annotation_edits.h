#pragma once

#include "editor/annotations/editor_annotation.h"
#include "platform/range.h"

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

EditorAnnotationEditResult annotationRangeAfterEdit(
    Range range, EditorAnnotationPersistence persistence, Range lineRange, Range replaced, Index replacementLength);

// Whether an action of an annotation that survives the edit stays, and where: an action after the edit
// moves, one that the replaced text cuts into is dropped (nullopt).
std::optional<Range> actionRangeAfterEdit(Range range, Range replaced, Index replacementLength);

} // namespace qv
