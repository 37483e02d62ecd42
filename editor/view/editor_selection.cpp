// The editor's selection model: the one setter every selection change goes through, the latest
// selection, moving edges, marks and the announcement at the end of the event.
#include "editor/history/editor_selection_fixing.h"
#include "editor/view/editor.h"
#include "editor/view/editor_text_operations.h"
#include "editor/view/editor_view_manager.h"
#include "platform/notification_center.h"
#include "syntax/scoped_text_storage.h"

#include <QAccessible>

#include <algorithm>

namespace qv {

namespace {

// Names the block queued for the end of the event; notifySelectionChange() looks it up to queue
// only one.
const QString SetSelectedRangesBlock = QStringLiteral("setSelectedRanges");

} // namespace

SelectionSnapping Editor::selectionSnapping(const QList<HiddenTextRange>& hidden) const
{
    SelectionSnapping snapping;
    snapping.length = m_textStorage ? m_textStorage->length() : 0;
    // Only a pointer to the caller's list is kept, so the list must outlive the returned value.
    snapping.hiddenRanges = &hidden;
    snapping.mouseDown = m_selectionMouseDown;
    if (!m_textStorage)
        return snapping;
    snapping.composedCharacterAt = [this](Index index) { return rangeOfComposedCharacterSequenceAtIndex(index); };
    snapping.lineTerminatorAt = [this](Index index) -> Range {
        const ScopedTextStorageString& string = m_textStorage->string();
        // Positions outside the text read as 0, so looking one character back or ahead needs no
        // further check at either end.
        const auto at = [&](Index i) { return i >= 0 && i < string.length() ? string.characterAtIndex(i) : 0; };
        // Either half of a CR LF pair answers the whole pair: in "a\r\nb" both index 1 and index 2
        // give {1, 2}.
        if (at(index) == u'\n' && at(index - 1) == u'\r')
            return { index - 1, 2 };
        if (at(index) == u'\r' && at(index + 1) == u'\n')
            return { index, 2 };
        return Range::invalid();
    };
    return snapping;
}

void Editor::setSelectedRanges(const QList<Range>& ranges, SelectionAffinity affinity, bool stillSelecting)
{
    if (m_layoutManagerProcessingEdit) {
        // The inherited text system carries its own copy through the edit; the editor's ranges stand.
        const Index length = m_textStorage ? m_textStorage->length() : 0;
        // The ranges passed in are not used here. The inherited view gets the model's ranges cut
        // to the new length, and the deferral below hands it the final ones later.
        TextView::setSelectedRanges(SelectionModel::validated(m_selection.ranges(), length), affinity, stillSelecting);
        deferSuperSetSelectedRangesWithAffinity(affinity);
        return;
    }
    // An empty list changes nothing, so the model keeps its ranges.
    if (ranges.isEmpty())
        return;
    ensureEditorEventGrouping();
    m_didSetSelectedRanges = true;
    // The first affinity set during a mouse press holds until setSelectionMouseDown() is called
    // again, so dragging does not change it.
    if (m_selectionMouseDown) {
        if (!m_mouseDownAffinity)
            m_mouseDownAffinity = affinity;
        affinity = *m_mouseDownAffinity;
    }
    // Inside the storage's editing group the hidden ranges have not followed its edits yet: a caret just
    // after text typed over a placeholder would snap to the placeholder's old end. The group's end snaps.
    const bool editing = m_textStorage && m_textStorage->isEditing();
    const QList<HiddenTextRange> hidden = editing ? QList<HiddenTextRange>() : hiddenRangesForSelection();
    const bool changed = m_selection.setRanges(
        ranges, m_additiveSelectedRanges ? &*m_additiveSelectedRanges : nullptr, selectionSnapping(hidden));
    // The new ranges already fit the present text. Without this, fixSelectedRanges() would carry
    // them through older edits; it is set before the inherited setter, which may read the
    // selection back.
    m_selectedRangesHistoryIndex = m_history.historyIndex();
    m_historyPropertiesCache.reset();
    // While an edit or a selection operation is open, the inherited copy is left behind and
    // undeferSuperSetSelectedRanges() brings it up to date.
    if (editing || performingSelectionCount() > 0)
        deferSuperSetSelectedRangesWithAffinity(affinity);
    else
        TextView::setSelectedRanges(m_selection.ranges(), affinity, stillSelecting);
    if (changed)
        updateInsertionPointStateAndRestartTimer(true);
    notifySelectionChange();
    if (m_textOperations)
        m_textOperations->selectionDidChange();
}

void Editor::fixSelectedRanges() const
{
    if (m_selectedRangesHistoryIndex >= m_history.historyIndex())
        return;
    // Reading the selection may carry it forward: the stored value is a cache of the live one.
    auto* self = const_cast<Editor*>(this);
    const Index since = m_selectedRangesHistoryIndex;
    // Moved forward before the fixing, which sets and may read the selection; a nested call then
    // returns at the first check.
    self->m_selectedRangesHistoryIndex = m_history.historyIndex();
    if (!m_history.isTextChanged(since, m_history.historyIndex()))
        return;
    // Carrying the ranges through edits is not a selection someone asked for, so the mark the
    // setter leaves is put back.
    const bool didSet = m_didSetSelectedRanges;
    EditorSelectionFixing(m_history).fixAndSetSelectedRanges(*self, m_selection.ranges(), since);
    self->m_didSetSelectedRanges = didSet;
}

QList<Range> Editor::selectedRanges() const
{
    fixSelectedRanges();
    return m_selection.ranges();
}

SelectionAffinity Editor::selectionAffinity() const
{
    // While the inherited view lags behind, its affinity is the old one and the deferred value is
    // the current one.
    return m_didDeferSuperSetSelectedRanges ? m_deferSuperSetSelectedRangesAffinity : TextView::selectionAffinity();
}

Index Editor::latestSelection() const
{
    fixSelectedRanges();
    return m_selection.latestSelection();
}

void Editor::setLatestSelection(Index index)
{
    // The comparison needs the old index, so it comes first. The announcement waits for the
    // event's end and reads the new one.
    if (index != m_selection.latestSelection())
        notifySelectionChange();
    m_selection.setLatestSelection(index);
    m_historyPropertiesCache.reset();
}

Range Editor::latestSelectedRange() const
{
    fixSelectedRanges();
    return m_selection.latestSelectedRange();
}

Index Editor::latestSelectedRangeMovingEdge() const
{
    fixSelectedRanges();
    return m_selection.latestSelectedRangeMovingEdge();
}

void Editor::setSelectedRangesAndSetMovingEdges(const QList<Range>& ranges)
{
    // The old ranges and edges are copied before the setter replaces them; comparing old with new
    // is how the model finds which end moved.
    const QList<Range> previous = selectedRanges();
    const QList<int> previousEdges = m_selection.movingEdges();
    setSelectedRanges(ranges);
    m_selection.deriveMovingEdges(previous, previousEdges, m_selectionMouseDown);
    if (!m_didDeferSuperSetSelectedRanges)
        updateInsertionPointStateAndRestartTimer(true);
}

void Editor::setSelectionMouseDown(bool down)
{
    m_selectionMouseDown = down;
    // Cleared on press and on release, so each press settles its own affinity.
    m_mouseDownAffinity.reset();
    if (!down)
        m_additiveSelectedRanges.reset();
}

QList<Range> Editor::marks() const
{
    if (!m_marks)
        return {};
    // Marks are carried through edits only when read, and the index then records how far they have
    // come, as with the selection.
    if (m_marksHistoryIndex < m_history.historyIndex()) {
        auto* self = const_cast<Editor*>(this);
        self->m_marks = m_history.mutatedRanges(
            *m_marks, RangeMutationPolicy::fromInt(0x1114), m_marksHistoryIndex, m_history.historyIndex());
        self->m_marksHistoryIndex = m_history.historyIndex();
    }
    return *m_marks;
}

void Editor::setMarks(const QList<Range>& marks)
{
    m_marks = marks.isEmpty() ? std::nullopt : std::optional(marks);
    // New marks fit the present text, so only later edits may move them.
    m_marksHistoryIndex = m_history.historyIndex();
    m_historyPropertiesCache.reset();
}

void Editor::deferSuperSetSelectedRangesWithAffinity(SelectionAffinity affinity)
{
    m_didDeferSuperSetSelectedRanges = true;
    m_deferSuperSetSelectedRangesAffinity = affinity;
}

void Editor::undeferSuperSetSelectedRanges()
{
    if (!m_didDeferSuperSetSelectedRanges)
        return;
    // Cleared before the calls below, so that a deferral raised by them is not lost.
    m_didDeferSuperSetSelectedRanges = false;
    ++m_ignoreUnmarkText;
    TextView::setSelectedRanges(selectedRanges(), m_deferSuperSetSelectedRangesAffinity, false);
    --m_ignoreUnmarkText;
}

void Editor::layoutManagerDidProcessEditing(int editMask, Range newCharRange, Index delta)
{
    // Selection changes the inherited code makes while this is set take the first branch of
    // setSelectedRanges() and leave the model alone.
    m_layoutManagerProcessingEdit = true;
    TextView::layoutManagerDidProcessEditing(editMask, newCharRange, delta);
    m_layoutManagerProcessingEdit = false;
    // With an editing group or a selection operation still open the handover waits, as the ranges
    // may change again.
    if (!(m_textStorage && m_textStorage->isEditing()) && performingSelectionCount() == 0)
        undeferSuperSetSelectedRanges();
}

void Editor::notifySelectionChange()
{
    // Several changes in one event share one block, and so one announcement.
    if (m_tornDown || m_eventGrouping.hasBlockForName(SetSelectedRangesBlock))
        return;
    ensureEditorEventGrouping();
    performBlockAfterEvent(SetSelectedRangesBlock, EditorEventGroupingActivity::SelectionAndState, [this] {
        const QList<Range> current = selectedRanges();
        // Compared with what was last announced, not with the previous change: a selection that
        // moved and came back within the event announces nothing.
        if (current != m_notifiedSelectedRanges || m_selection.latestSelection() != m_notifiedLatestSelection) {
            // Screen readers follow the caret.
            if (QAccessible::isActive()) {
                QAccessibleTextCursorEvent moved(this, int(latestSelectedRange().end()));
                QAccessible::updateAccessibility(&moved);
            }
            noteSelectionChangedWithOldRanges(m_notifiedSelectedRanges);
            if (!m_didSetHighlightedRanges)
                setHighlightedRanges(std::nullopt);
        }
        // Reset only after noteSelectionChangedWithOldRanges(), which reads it to decide whether
        // the finder is told.
        m_didDoFindSelectionChange = false;
        if (m_blueFindRanges && *m_blueFindRanges != selectedRanges()) {
            m_blueFindRanges.reset();
            setNeedsDisplay();
        }
    });
}

void Editor::noteSelectionChangedWithOldRanges(const QList<Range>& oldRangesArgument)
{
    const QList<Range> oldRanges = oldRangesArgument; // may be the notified ranges replaced below
    const QList<Range> current = selectedRanges();
    // Recorded before posting, so an observer that changes the selection again is compared with
    // this state.
    m_notifiedSelectedRanges = current;
    m_notifiedLatestSelection = m_selection.latestSelection();
    NotificationCenter::defaultCenter().post(EditorDidChangeSelectionNotification, this,
        { { QStringLiteral("oldRanges"), QVariant::fromValue(oldRanges) },
            { QStringLiteral("newRanges"), QVariant::fromValue(current) } });
    if (m_completionController && !m_completionController->isCompletePending())
        m_completionController->noteSelectionDidChange();
    if (m_preferences && m_preferences->highlightCurrentLine() && m_textStorage) {
        QList<Range> lines;
        const ScopedTextStorageString& string = m_textStorage->string();
        // Only carets contribute a line; a selection with length highlights none.
        for (Range r : current)
            if (r.length == 0)
                lines.append(string.lineRangeForRange({ r.location, 0 }));
        if (lines != m_highlightedLinesForSelectedRanges) {
            // The paint works out the highlighted rows again and repaints those that changed; a line that
            // only grew or shrank as it was typed in is repainted where the edit changed it. Only carets
            // moved to other lines repaint the whole view.
            const bool moved = !std::equal(lines.begin(), lines.end(), m_highlightedLinesForSelectedRanges.begin(),
                m_highlightedLinesForSelectedRanges.end(), [](Range a, Range b) { return a.location == b.location; });
            m_highlightedLinesForSelectedRanges = lines;
            if (moved)
                setNeedsDisplay();
        }
    }
    // A selection the find itself made is not reported back to the finder.
    if (m_textFinder && !m_didDoFindSelectionChange)
        m_textFinder->noteClientSelectionDidChange();
    const bool findMatches = m_textFinder && !m_textFinder->incrementalMatchRanges().isEmpty();
    if (findMatches)
        setNeedsDisplay();
    scheduleHighlightedRangesFromSelection();
    // The old count matters too: going from two selections to one must also refresh the markers.
    if ((findMatches || oldRanges.size() > 1 || current.size() > 1) && m_viewManager)
        m_viewManager->updateScrollMarkers();
}

} // namespace qv
