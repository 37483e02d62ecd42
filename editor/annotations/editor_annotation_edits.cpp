// The edit rules: before every change of the text the editor's annotations follow it, by their
// persistence, and the annotation views move to the lines their text will be on.
#include "editor/annotations/editor_annotation_edits.h"

#include "editor/annotations/editor_annotation_state.h"
#include "editor/annotations/editor_annotation_view.h"
#include "editor/view/editor.h"
#include "syntax/scoped_text_storage.h"

namespace qv {

// Both ranges are in positions from before the edit, and the result is in positions after it. With
// 4 units at 10 replaced by 6, an action at 20 moves to 22, one over 5 to 10 stays, and one over 8
// to 11 is dropped because it reaches past 10. An insertion exactly at an action's start moves it;
// one strictly inside drops it.
std::optional<Range> actionRangeAfterEdit(Range range, Range replaced, Index replacementLength)
{
    const Index C = replaced.end();
    if (range.location >= C)
        return Range { range.location + replacementLength - replaced.length, range.length };
    if (range.end() > replaced.location)
        return std::nullopt;
    return range;
}

// Must run while the storage still holds the old text: the line lookups and clamps below read old
// positions, while the ranges and view keys they produce are valid once the replacement is in.
void Editor::updateAnnotationsBeforeEdit(Range affected, const QString& replacement)
{
    if (!m_annotationState || !m_textStorage)
        return;
    EditorAnnotationState& state = *m_annotationState;
    // Cleared before the early return, so it does not outlive an edit in an editor without
    // annotations.
    state.stringForLinting.reset();
    if (state.annotations.isEmpty() && state.views.isEmpty())
        return;

    // Views are collapsed while line numbers still match the text, since collapsing lays out the
    // view's line. The loop goes over a copy of the values because that layout may change the map.
    for (EditorAnnotationView* view : state.views.values()) {
        if (view->isExpanded())
            toggleAnnotationViewExpanded(view);
    }

    const Index B = affected.location;
    const Index C = affected.end();
    if (!state.views.isEmpty()) {
        const Index first = lineIndexForCharacterIndex(B);
        const Index oldLines = lineIndexForCharacterIndex(C) - first + 1;
        Index newLines = 1;
        // For "a\r\nb\r" this loop finds one line feed and the next adds the final lone CR, so
        // newLines is 3.
        for (QChar c : replacement) {
            if (c == u'\n')
                ++newLines;
        }
        // A CR LF pair counts once; a lone CR ends a line too.
        for (qsizetype i = 0; i < replacement.size(); ++i) {
            if (replacement.at(i) == u'\r' && (i + 1 == replacement.size() || replacement.at(i + 1) != u'\n'))
                ++newLines;
        }
        if (oldLines != newLines) {
            const Index limit = numberOfLines() - oldLines + newLines;
            // Keys come in ascending order. When lines are added the last view must move first:
            // with views on 4 and 5 and one new line, 5 goes to 6 and then 4 to 5. In the other
            // order 4 would find 5 taken and stay behind.
            QList<Index> keys = state.views.keys();
            if (newLines > oldLines)
                std::reverse(keys.begin(), keys.end());
            for (const Index line : keys) {
                if (line > limit || line < first)
                    continue;
                EditorAnnotationView* view = state.views.value(line);
                if (!view)
                    continue;
                // The first touched line is split by the edit. Its view moves only if its
                // annotations all start at or after the replaced text; a new line typed at the
                // line's start takes the view along, one typed after an annotation's start leaves
                // it.
                if (line == first) {
                    const bool allAfter = std::all_of(view->annotations().begin(), view->annotations().end(),
                        [&](const EditorAnnotationPtr& a) { return a->range().location >= C; });
                    if (!allAfter)
                        continue;
                }
                const Index target = line + newLines - oldLines;
                // A view that is fading out gives up its place, and its annotations are removed
                // for good. Any other view on the target line keeps it, and this one is not moved.
                if (EditorAnnotationView* there = state.views.value(target); there && there->dismissingAnnotations())
                    removeAnnotationView(there);
                if (state.views.contains(target))
                    continue;
                state.views.remove(line);
                state.views.insert(target, view);
                // Both lines need a refresh: the old one to redraw what the view left, the new one
                // to place it.
                layoutAnnotationsForLineIndex(line, false, false, false);
                layoutAnnotationsForLineIndex(target, false, false, false);
            }
        }
    }

    const TextString& text = m_textStorage->string();
    const Index length = text.length();
    // Only the annotations the edit can reach; the others move when next read. A copy: removals may
    // change the set.
    const QList<EditorAnnotationPtr> annotations = state.annotations.annotationsForEdit(affected, replacement.size());
    // The unshown ones the rules remove leave together, once the visited members are settled.
    ++state.removalHolds;
    for (const EditorAnnotationPtr& annotation : annotations) {
        // An annotation already on its way out follows the text but meets no persistence rule again.
        EditorAnnotationPersistence persistence = annotation->persistence();
        if (annotation->isMarkedForRemoval() && persistence != EditorAnnotationPersistence::NeverRemoved)
            persistence = EditorAnnotationPersistence::RemovedWhenTouched;
        Range lineRange;
        if (persistence == EditorAnnotationPersistence::RemovedWhenLineTouched) {
            const Range range = annotation->range();
            // An invalid range, or one past the end of the text, is clamped to an empty range at
            // the end, so the line lookup stays inside the text.
            const Index start = std::min(range.isValid() ? range.location : length, length);
            lineRange = text.lineRangeForRange({ start, std::min(range.length, length - start) });
        }
        const EditorAnnotationEditResult result
            = annotationRangeAfterEdit(annotation->range(), persistence, lineRange, affected, replacement.size());
        if (result.removedByPersistence) {
            removeAnnotation(annotation, false);
            continue;
        }
        // Stored even when the annotation is removed next, because a removed annotation can stay
        // visible while its view fades and has to sit on the right text until then.
        annotation->setRange(result.range);
        if (result.removed) {
            removeAnnotation(annotation, false);
            continue;
        }
        if (!annotation->hasActions())
            continue;
        for (const EditorAnnotationActionPtr& action : annotation->actions()) {
            if (const std::optional<Range> moved = actionRangeAfterEdit(action->range, affected, replacement.size()))
                action->range = *moved;
            else
                annotation->removeAction(action);
        }
    }
    state.annotations.annotationsEdited(annotations);
    // Holds nest, so the removal waits for the outermost one and for any other reason the state
    // has to hold it.
    if (--state.removalHolds == 0 && !state.holdsRemovals())
        state.removeUnshownAnnotations();
}

} // namespace qv
