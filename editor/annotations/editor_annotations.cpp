// The editor's annotations: keeping them, the range of a reported diagnostic, jumping to them, applying
// their fixes and the editor's identity towards the lint controller.
#include "editor/annotations/editor_annotation_state.h"
#include "editor/annotations/editor_annotation_view.h"
#include "editor/view/editor.h"
#include "editor/view/editor_neighbours.h"
#include "foundation/character_set.h"
#include "foundation/onig_regexp.h"
#include "foundation/string_words.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <atomic>

namespace qv {

namespace {

// Fits a range into a text of the given length. With length 100, {90, 20} becomes {90, 10}, while
// {120, 5} and an invalid range become the empty {100, 0}.
Range clipped(Range range, Index length)
{
    if (!range.isValid() || range.location > length)
        return { length, 0 };
    return { range.location, std::clamp<Index>(range.length, 0, length - range.location) };
}

// The first occurrence of `code` in `text` starting within [from, to) that `accept` takes.
Range findOccurrence(const QString& window, Index windowStart, const QString& code, Index from, Index to,
    const std::function<bool(Range)>& accept)
{
    // Positions are absolute while the search index is relative to the window, so `from` must not
    // lie before windowStart: Qt would read a negative index as counted from the end.
    qsizetype at = window.indexOf(code, from - windowStart, Qt::CaseSensitive);
    while (at >= 0 && windowStart + at < to) {
        const Range occurrence { windowStart + at, code.size() };
        if (occurrence.end() <= windowStart + window.size() && accept(occurrence))
            return occurrence;
        // Moves on by one character, not by the code's length, so overlapping occurrences are
        // tried too: "aa" is found at 0 and at 1 in "aaa".
        at = window.indexOf(code, at + 1, Qt::CaseSensitive);
    }
    return Range::invalid();
}

} // namespace

// Creates the state on first use. The const readers below test the pointer instead and answer with
// empty values, so asking them creates nothing.
EditorAnnotationState& Editor::annotationState()
{
    if (!m_annotationState)
        m_annotationState = std::make_unique<EditorAnnotationState>();
    return *m_annotationState;
}

QList<EditorAnnotationPtr> Editor::annotations() const
{
    return m_annotationState ? m_annotationState->annotations.list() : QList<EditorAnnotationPtr>();
}

void Editor::addAnnotation(const EditorAnnotationPtr& annotation, Range range)
{
    insertAnnotation(annotation, m_annotationState ? m_annotationState->annotations.size() : 0, range);
}

// Inserts an annotation, moves one that is already listed, or lets it take the place of an equal
// one on show. The stored range is clipped to the text first, so the line look-ups below stay
// inside it.
void Editor::insertAnnotation(const EditorAnnotationPtr& annotation, qsizetype index, Range range)
{
    if (!annotation || !m_textStorage)
        return;
    EditorAnnotationState& state = annotationState();
    const Range safe = clipped(range, m_textStorage->length());
    const qsizetype existing = state.annotations.indexOf(annotation.get());
    // A listed annotation whose range changed is taken out completely and inserted anew, so its
    // old line is refreshed as well. The removal leaves it marked, and the mark has to be cleared
    // before it goes back in.
    if (existing >= 0 && annotation->range() != safe) {
        removeAnnotation(annotation);
        reallyRemoveAnnotations({ annotation });
        annotation->setMarkedForRemoval(false);
        // The list has become one shorter in front of the target: moving from 2 to 5 now means
        // inserting at 4.
        if (existing < index)
            --index;
    }
    annotation->setRange(safe);
    // Already listed with the same range, so there is nothing to insert or lay out.
    if (state.annotations.contains(annotation.get()))
        return;

    // A diagnostic reported again takes the place of its twin, so the view does not flicker.
    for (EditorAnnotationView* view : std::as_const(state.views)) {
        if (view->dismissingAnnotations())
            continue;
        for (const EditorAnnotationPtr& shown : view->annotations()) {
            // The twin must still be in the editor's list, since its place there is what the new
            // annotation takes over. Returning right after the exchange keeps the annotation from
            // being inserted a second time.
            if (shown == annotation || !state.annotations.contains(shown.get())
                || !shown->isFunctionallyEqualToAnnotation(*annotation))
                continue;
            state.annotations.replace(state.annotations.indexOf(shown.get()), annotation);
            view->replaceAnnotationWithFunctionallyEqualAnnotation(shown, annotation);
            return;
        }
    }

    state.annotations.insert(index, annotation);
    // While a layout group is open, the style and marker updates are skipped here; the layout call
    // below is made either way.
    if (state.grouping == 0) {
        m_textStorage->invalidateParagraphStyleAttributeInRange(m_textStorage->string().lineRangeForRange(safe));
        annotationMarkersChanged();
    }
    layoutAnnotationsForLineIndex(lineIndexForCharacterIndex(safe.location), true, false, false);
}

qsizetype Editor::indexOfAnnotation(const EditorAnnotationPtr& annotation) const
{
    return m_annotationState && annotation ? m_annotationState->annotations.indexOf(annotation.get()) : -1;
}

// Exchanges an annotation in place when the previous one is listed, has no view and is not
// leaving, and the new one is not listed yet. Otherwise it removes and inserts; a null or unlisted
// previous one makes the new one go to the end.
void Editor::replaceAnnotation(const EditorAnnotationPtr& previous, const EditorAnnotationPtr& annotation, Range range)
{
    if (!annotation || !m_textStorage)
        return;
    EditorAnnotationState& state = annotationState();
    const qsizetype at = previous ? state.annotations.indexOf(previous.get()) : -1;
    // A shown one leaves through its view, which may animate it away.
    if (at < 0 || previous->view() || previous->isMarkedForRemoval() || state.annotations.contains(annotation.get())) {
        removeAnnotation(previous);
        insertAnnotation(annotation, at < 0 ? state.annotations.size() : at, range);
        return;
    }
    const Index length = m_textStorage->length();
    const Range before = clipped(previous->range(), length);
    const Range safe = clipped(range, length);
    annotation->setRange(safe);
    state.annotations.replace(at, annotation);
    // Both the old and the new place are refreshed, since the replacement may sit on another line
    // than the one it replaces.
    for (const Range changed : { before, safe }) {
        if (state.grouping == 0)
            m_textStorage->invalidateParagraphStyleAttributeInRange(m_textStorage->string().lineRangeForRange(changed));
        layoutAnnotationsForLineIndex(lineIndexForCharacterIndex(changed.location), false, false, false);
    }
    if (state.grouping == 0)
        annotationMarkersChanged();
    EditorLintController::shared().removeAnnotation(previous);
}

// Marks the annotation for removal and starts the new layout; taking it off the list is a separate
// step. A second call for a marked annotation does nothing, so the lint controller is not told
// twice.
void Editor::removeAnnotation(const EditorAnnotationPtr& annotation, bool animate)
{
    if (!annotation || !m_annotationState || !m_textStorage
        || !m_annotationState->annotations.contains(annotation.get()) || annotation->isMarkedForRemoval())
        return;
    // Set before the layout call, so that the layout already finds the annotation marked as
    // leaving.
    annotation->setMarkedForRemoval(true);
    const Range safe = clipped(annotation->range(), m_textStorage->length());
    if (m_annotationState->grouping == 0) {
        m_textStorage->invalidateParagraphStyleAttributeInRange(m_textStorage->string().lineRangeForRange(safe));
        annotationMarkersChanged();
    }
    layoutAnnotationsForLineIndex(lineIndexForCharacterIndex(safe.location), animate, false, false);
    EditorAnnotationState& state = *m_annotationState;
    // Tested after the layout, which has run since the mark was set. An annotation without a view
    // has none to finish its removal, so it is queued and, unless removals are being held, taken
    // out below.
    if (!annotation->view() && annotation->isMarkedForRemoval())
        state.unshownRemovals.append(annotation);
    EditorLintController::shared().removeAnnotation(annotation);
    if (!state.holdsRemovals() && !state.unshownRemovals.isEmpty())
        state.removeUnshownAnnotations();
}

void Editor::removeAllAnnotations()
{
    if (!m_annotationState)
        return;
    beginAnnotationLayoutGrouping();
    // The loop runs over a copy, because the removals can change the state's own list meanwhile.
    const QList<EditorAnnotationPtr> annotations = m_annotationState->annotations.list();
    for (const EditorAnnotationPtr& annotation : annotations)
        removeAnnotation(annotation, true);
    endAnnotationLayoutGrouping();
}

// Turns a reported position into the range to mark, in three steps: refuse places inside a
// placeholder, trim the range to its line, then look nearby for the reported code if the range is
// shorter than it. An invalid result means there is no place to show the diagnostic.
Range Editor::annotationRangeWithProposedRange(Range proposed, const EditorAnnotation& annotation, const QString& code)
{
    if (!m_textStorage)
        return proposed;
    const TextString& text = m_textStorage->string();
    const Index length = text.length();
    // An invalid proposal is treated as a position at the end of the text.
    Index L = proposed.isValid() ? proposed.location : length;
    Index N = std::max<Index>(0, proposed.length);

    // Console text is not shown through placeholders; any other diagnostic inside one has no place.
    const QVariantMap lintInfo = annotation.userInfoValue(EditorAnnotation::LintInfoKey).toMap();
    if (lintInfo.value(QStringLiteral("Type")).toLongLong() != 2 && !m_hiddenRanges.isEmpty()) {
        // An empty range cannot intersect anything, so it is widened to its neighbours: L = 10
        // probes {9, 2}, and L = 0 probes {0, 1}.
        const Range probe = N == 0 ? clipped({ L > 0 ? L - 1 : 0, L > 0 ? 2 : 1 }, length) : clipped({ L, N }, length);
        for (const Range hidden : m_hiddenRanges.ranges()) {
            // Stopping here relies on the hidden ranges being in ascending order.
            if (hidden.location >= probe.end())
                break;
            if (hidden.intersects(probe) && hiddenRangesAttachmentCellAtCharacterIndex(hidden.location))
                return Range::invalid();
        }
    }

    const Range line = text.lineRangeForRange({ std::min(L, length), 0 });
    const Index E = line.end();
    // A position beyond its line moves back to the line's end: in a text of 50 characters, L = 60
    // becomes 50 with length 0. A range running over is shortened: with the line ending at 40, L =
    // 35 and N = 10 leave N = 5.
    if (E < L) {
        L = E;
        N = 0;
    } else if (E < L + N) {
        N = E - L;
    }

    const Index k = code.size();
    // The search covers the code's length on both sides of L. For L = 100 and k = 6 it spans 94 to
    // 106, so an occurrence may start from 94 to 100.
    if (k > 0 && N < k) {
        // Starting at 0 near the text's start, so that diagnostics there find their code too.
        const Index start = std::max<Index>(0, L - k);
        const Index searchLength = std::min(length - start, 2 * k);
        // A margin of one character on each side decides whether an occurrence is a whole word.
        const Index windowStart = std::max<Index>(0, start - 2);
        // Reaches at least to the line's end, because the second search below covers the whole
        // line in the same window.
        const Index windowEnd = std::min(length, std::max(start + searchLength, E) + 2);
        const QString window = text.substringWithRange({ windowStart, windowEnd - windowStart });
        auto isWholeWord = [&](Range occurrence) {
            const Range local { occurrence.location - windowStart, occurrence.length };
            // Widening a whole word over word characters leaves it as it was. An "err" found
            // inside "error" would grow to five characters and is refused.
            return expandRange(window, local, CharacterSet::wordCharacterSet(), { 0, window.size() }) == local;
        };
        Range found = findOccurrence(window, windowStart, code, start, start + searchLength - k + 1, [&](Range o) {
            // The occurrence has to overlap or touch the reported range. With L = 100 and N = 0,
            // {94, 6} ends at 100 and is accepted.
            return o.end() <= start + searchLength && o.location <= L + N && L <= o.end() && isWholeWord(o);
        });
        // An empty range at the start of a line may stand for the line as a whole, so the code is
        // looked for anywhere in it.
        if (!found.isValid() && N == 0 && L == line.location)
            found = findOccurrence(
                window, windowStart, code, line.location, E, [&](Range o) { return o.end() <= E && isWholeWord(o); });
        if (found.isValid())
            return found;
    }
    return { L, N };
}

// Selects the annotation's place and expands its view if that is possible. The view under the
// current mouse event is determined first, because the jump is made differently when the click
// came from the annotation's own view.
void Editor::jumpToAnnotation(const EditorAnnotationPtr& annotation)
{
    if (!annotation || !m_textStorage)
        return;
    EditorAnnotationView* clickedView = nullptr;
    const Event event = EventFunnel::shared().currentEventWithMask(
        eventMaskForType(EventType::LeftMouseDown) | eventMaskForType(EventType::LeftMouseUp));
    if (event.isValid() && event.widget() && event.widget()->window() == window()) {
        QWidget* hit = window()->childAt(event.locationInWindow().toPoint());
        // Climbs from the innermost widget under the mouse, which may be a child of the annotation
        // view, up to a view that sits directly in this editor.
        for (; hit && hit != this; hit = hit->parentWidget()) {
            if (auto* view = dynamic_cast<EditorAnnotationView*>(hit); view && hit->parentWidget() == this) {
                clickedView = view;
                break;
            }
        }
    }
    const TextString& text = m_textStorage->string();
    const Range range = clipped(annotation->range(), text.length());
    Range target;
    bool highlight = false;
    // An empty range at the start of a line refers to no particular text, so the jump goes there
    // without a highlight.
    if (range.length == 0 && range.location == text.lineRangeForRange({ range.location, 0 }).location) {
        target = range;
    } else {
        target = annotation->attributeRangeWithString(text);
        highlight = true;
        // A target that starts at a line separator gets one shorter: {40, 1} becomes the empty
        // {40, 0}, so the line break is not highlighted.
        if (target.length > 0 && TextString::isLineSeparator(text.characterAtIndex(target.location)))
            target.length -= 1;
    }
    EditorAnnotationView* view = annotation->view();
    const bool canExpand = view && view->canExpand();
    jumpToRange(target, highlight, false, !(canExpand || (view && view == clickedView)));
    if (canExpand)
        toggleAnnotationViewExpanded(view);
}

void Editor::callAttentionToAnnotation(const EditorAnnotationPtr& annotation)
{
    if (!annotation)
        return;
    // Posted before the scrolling, so observers still find the old position. It carries the range
    // as stored, while the scrolling uses the clipped one.
    NotificationCenter::defaultCenter().post(
        EditorWillJumpNotification, this, { { QStringLiteral("range"), QVariant::fromValue(annotation->range()) } });
    scrollRangeToVisible(clipped(annotation->range(), textLength()));
    if (EditorAnnotationView* view = annotation->view()) {
        if (view->canExpand())
            toggleAnnotationViewExpanded(view);
        else
            view->flash(this);
    }
}

// Applies the fix as one named change, offers to make it automatic, and then removes the
// annotation. With a missing replacement or a range outside the text it beeps and changes nothing.
void Editor::performAnnotationFix(
    const EditorAnnotationActionPtr& fix, const EditorAnnotationPtr& annotation, bool select)
{
    if (annotation)
        annotation->settleRanges(); // the fix may be owed moves from earlier edits
    if (!fix || !annotation || !fix->replacement || !fix->range.isValid() || fix->range.end() > textLength()) {
        beep();
        return;
    }
    const QString title = fix->plainTitle();
    ensureEditorEventGrouping();
    m_history.setHistoryName(title.isEmpty() ? QStringLiteral("Fix") : title);
    // Range and replacement are copied before the change, since the edit itself can move the fix's
    // range, and the caret position below is worked out from the old one.
    const Range range = fix->range;
    const QString replacement = *fix->replacement;
    performTextChangeInRange(range, replacement);
    if (select) {
        // Places the caret behind the inserted text: replacing {10, 3} with five characters puts
        // it at 15.
        setSelectedRange({ range.location + replacement.size(), 0 });
        scrollSelectionToVisible();
    }
    const EditorAnnotation::AutoFixSelection selection = annotation->autoFixSelection();
    // Asks only when no automatic fix is in effect yet and this fix is the one that could become
    // it.
    if (!selection.effective && selection.potential == fix) {
        EditorAnnotation::Question question;
        question.message = QStringLiteral("Would you like to apply this fix automatically on run?");
        // What the stored rule matches, in words: the rule itself is an escaped pattern.
        question.informativeText
            = QStringLiteral("You can control which fixes are applied automatically in Diagnostics Preferences or by "
                             "right-clicking them as they appear.\n\nThe fix will apply to diagnostics with %1.")
                  .arg(annotation->autoFixSubjectForAction(fix));
        question.okTitle = QStringLiteral("Fix Automatically");
        question.cancelTitle = QStringLiteral("Don't Fix Automatically");
        question.suppressToken = QStringLiteral("EnableAutoFix");
        // Once the user has suppressed the question, it counts as declined, so no rule is added
        // silently.
        question.okWhenSuppressed = false;
        question.view = annotation->view();
        if (EditorAnnotation::ask(question))
            annotation->enableAutoFixAction(fix);
    }
    // The annotation can stay on screen while it is animated away; without its fixes it offers
    // nothing to apply a second time.
    for (const EditorAnnotationActionPtr& action : annotation->fixes())
        annotation->removeAction(action);
    removeAnnotation(annotation, true);
}

// Wrapped lines need no extra room. Without wrapping, or without preferences, the margin is the
// least width an annotation view needs in this editor.
double Editor::additionalRightMarginForAnnotationsWithoutLineWrap() const
{
    if (m_preferences && m_preferences->wrapLinesEnabled())
        return 0.0;
    return EditorAnnotationView::minimumWidthForEditor(*this);
}

EditorAnnotationPtr Editor::highlightedLineAnnotation() const
{
    return m_annotationState ? m_annotationState->highlightedLineAnnotation : nullptr;
}

void Editor::setHighlightedLineAnnotation(const EditorAnnotationPtr& annotation)
{
    annotationState().highlightedLineAnnotation = annotation;
}

bool Editor::isActiveForLinting() const
{
    // In Qt a widget without a parent is its own window, so an editor not yet placed in another
    // window counts as inactive.
    return m_isFinishedInstantiating && window() && window() != this;
}

// Made on first request and then kept with the state: the first editor to ask gets "editor-1", the
// next "editor-2". The counter is shared by the whole process and starts again with each run, so
// the name must not be stored as a lasting key.
QString Editor::lintIdentifier()
{
    EditorAnnotationState& state = annotationState();
    if (state.lintIdentifier.isEmpty()) {
        static std::atomic<quint64> counter { 0 };
        state.lintIdentifier = QStringLiteral("editor-%1").arg(++counter);
    }
    return state.lintIdentifier;
}

// Takes a copy of the text on the first call and returns that same copy until the stored value is
// reset, so later edits do not show up in it by themselves.
QString Editor::stringForLinting()
{
    EditorAnnotationState& state = annotationState();
    if (!state.stringForLinting)
        state.stringForLinting = text();
    return *state.stringForLinting;
}

QStringList Editor::disabledDiagnosticsUUIDs() const
{
    return m_annotationState ? m_annotationState->disabledDiagnosticsUUIDs : QStringList();
}

void Editor::setDisabledDiagnosticsUUIDs(const QStringList& uuids)
{
    // Comparing first avoids creating the state just to store the default: setting an empty list
    // on an editor without annotations leaves it without one.
    if (disabledDiagnosticsUUIDs() != uuids)
        annotationState().disabledDiagnosticsUUIDs = uuids;
}

QString Editor::ignoredDiagnostics() const
{
    return m_annotationState ? m_annotationState->ignoredDiagnostics : QString();
}

void Editor::setIgnoredDiagnostics(const QString& ignored)
{
    if (ignoredDiagnostics() != ignored)
        annotationState().ignoredDiagnostics = ignored;
}

} // namespace qv
