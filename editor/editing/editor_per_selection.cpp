/*
 * Runs an editing block once per selection, or once per group of selections on a line, and merges
 * the results into one selection and one marked stretch of history. perform sets up the shared
 * state and calls the block directly for a single selection; otherwise runOverSeveral loops in
 * text order, narrowing the host's selection before each call and reading the new history items
 * afterwards to learn how far later selections have moved. With replication on, the first recorded
 * call's change is replayed by performReplication for the selections after it. finishRun then
 * installs the merged selection and adjusts the history items.
 */
#include "editor/editing/editor_per_selection.h"

#include "editor/editing/editor_editing_host.h"
#include "foundation/crash_report.h"
#include "foundation/range_array.h"
#include "foundation/string_lines.h"
#include "platform/log.h"

#include <QSet>

namespace qv {

namespace {

// finishRun reads the selection saved in the history properties under this key, as a list of
// ranges.
const QString SelectedRangesKey = QStringLiteral("selectedRanges");

QList<int> edgesForCount(const QList<int>& edges, qsizetype count, qsizetype from = 0)
{
    // The result has exactly `count` entries, with 0 for missing ones, so edges stay parallel to
    // their ranges.
    QList<int> slice;
    for (qsizetype k = 0; k < count; ++k)
        slice.append(edges.value(from + k, 0));
    return slice;
}

Range shifted(Range r, Index by)
{
    return { r.location + by, r.length };
}

// A range recorded before an edit, carried over it: after the edit it is shifted, one that contains it
// grows or shrinks, the replaced range becomes the new text, an empty range at a pure insertion moves
// behind it.
Range rangeOverChange(Range r, Range replaced, Index newLength)
{
    const Index delta = newLength - replaced.length;
    if (r == replaced)
        return { replaced.location, newLength };
    if (r.length == 0 && replaced.length == 0 && r.location == replaced.location)
        return { r.location + newLength, 0 };
    // With {1,3} replaced by one character, the range {5,2} becomes {3,2}.
    if (r.location >= replaced.end())
        return shifted(r, delta);
    // With {3,2} replaced by five characters, the range {2,6} grows to {2,9}.
    if (r.location <= replaced.location && r.end() >= replaced.end())
        return { r.location, r.length + delta };
    // A range that ends before the change, or only partly overlaps it, is left as it was.
    return r;
}

// The change of the first call, in the coordinates of the text before it: the range it replaced and the
// difference in length.
Range combinedChange(const EditorHistory& history, Index from, Index to, Index* delta)
{
    // `u` stays in coordinates of the first text while `d` sums the length differences, so the
    // changed stretch of the final text is `u.length + d` long. Inserting three characters at 10
    // and then deleting two at 13 gives `u` = {10,2} and `d` = 1.
    Range u = Range::invalid();
    Index d = 0;
    for (Index k = from; k < to; ++k) {
        const EditorHistoryItem& item = *history.history()[std::size_t(k)];
        if (!item.changesText())
            continue;
        const Index location = item.changedRange.location;
        const Index oldLength = item.oldLength();
        const Index newLength = item.changedRange.length;
        if (!u.isValid()) {
            u = { location, oldLength };
        } else {
            // The union as it looks in the text this item was applied to, which is what the item's
            // own location refers to.
            const Range current { u.location, u.length + d };
            const Range joined = unionRange(current, { location, oldLength });
            // The end of the union before this change, back in the first text's coordinates.
            const Index end = joined.end() >= current.end() ? joined.end() - d : joined.end();
            u = { joined.location, std::max<Index>(end - joined.location, 0) };
        }
        d += newLength - oldLength;
    }
    *delta = d;
    return u;
}

} // namespace

void EditorPerSelection::callBlock(const Block& block, const QList<Range>& ranges)
{
    block(ranges);
}

void EditorPerSelection::perform(unsigned options, const Block& block)
{
    EditorPerSelectionState& state = m_host.perSelectionState();
    // A block may itself call perform. That call starts no second loop: it runs its block on the
    // current selection, or does nothing once a change has been recorded for replaying.
    if (state.isRunning()) {
        if (!state.replicating || !state.hasReplicationInfo) {
            // The request takes effect from the next selection on, because a recording needs the
            // text from before the block call.
            if (options & ReplicateFirstChange)
                state.replicating = true;
            callBlock(block, m_host.selectedRanges());
        }
        return;
    }

    EditorHistoryHost& selection = m_host.selectionHost();
    EditorHistory& history = m_host.history();
    const QList<Range> current = m_host.selectedRanges();
    state.selections = current;
    state.movingEdges = selection.keyboardSelectionMovingEdges();
    state.selectionsRange = { 0, 1 };
    state.stopped = false;
    state.replicating = options & ReplicateFirstChange;
    state.callBlockForFailedReplications
        = (options & ReplicateFirstChange) && (options & CallBlockForFailedReplications);
    const Index h0 = history.historyIndex();

    // A single selection needs no shifting or merging, and its block leaves the selection and
    // history items as they are.
    if (current.size() == 1)
        callBlock(block, current);
    else
        runOverSeveral(options, block, h0);

    if ((options & BeepWhenNothingChanged) && !history.isTextChanged(h0, history.historyIndex()))
        m_host.beep();

    // From here on the state is cleared for the next run. finishRun has already closed its editing
    // bracket and reset the flag, so the bracket isn't ended twice.
    state.selections.reset();
    if (state.didBeginEditing) {
        state.didBeginEditing = false;
        m_host.endStorageEditing();
    }
    state.negateEditableForThisMultipleSelection = false;
    state.negateEditableForNextMultipleSelection = false;
    state.extraData.clear();
    state.firstAutoclose.clear();
    state.replication.reset();
    state.replicating = false;
    state.callBlockForFailedReplications = false;
    state.hasReplicationInfo = false;
}

void EditorPerSelection::runOverSeveral(unsigned options, const Block& block, Index h0)
{
    EditorPerSelectionState& state = m_host.perSelectionState();
    EditorHistoryHost& selection = m_host.selectionHost();
    EditorHistory& history = m_host.history();

    state.newSelections.clear();
    state.newMovingEdges.clear();
    // Selection, edges, history properties and latest index are saved now, since the loop
    // overwrites the host's selection on each pass.
    const QList<Range> s0 = *state.selections;
    const QList<int> edges = edgesForCount(state.movingEdges, s0.size());
    const QVariantMap p0 = selection.historyProperties();
    const Index l0 = selection.latestSelection();
    const int affinity = selection.affinityOfSelection();
    Index shift = 0;
    qsizetype i = 0;
    // The edges follow the selections as overrun ones are dropped.
    QList<int> remainingEdges = edges;

    while (i < state.selections->size()) {
        QList<Range>& selections = *state.selections;
        // A request made during one call applies to the next call only, then lapses.
        state.negateEditableForThisMultipleSelection = state.negateEditableForNextMultipleSelection;
        state.negateEditableForNextMultipleSelection = false;

        // `selections` keeps the positions from before the run, and `shift` is the total length
        // change so far. With carets at 2, 5 and 9 and one character typed at each, the calls see
        // 2, 6 and 11.
        QList<Range> ranges { shifted(selections[i], shift) };
        if (options & GroupSelectionsOnOneLine) {
            const QString text = m_host.text();
            Index contentsEnd = 0;
            getLineStart(text, nullptr, nullptr, &contentsEnd, safeRange(text, ranges.first()));
            // A selection starting exactly at the end of the line's contents still counts as on
            // that line. The shift applies here too, because `contentsEnd` is measured in the
            // current text.
            while (
                i + ranges.size() < selections.size() && selections[i + ranges.size()].location + shift <= contentsEnd)
                ranges.append(shifted(selections[i + ranges.size()], shift));
        }
        const qsizetype m = ranges.size();

        m_host.setSelectedRanges(ranges);
        selection.setAffinityOfSelection(affinity);
        state.selectionsRange = { i, m };
        state.movingEdges = remainingEdges.mid(i, m);
        selection.setKeyboardSelectionMovingEdges(state.movingEdges);
        // Items from this index on belong to this call; the recording and the shift loop below
        // both rely on it.
        state.preBlockHistoryIndex = history.historyIndex();

        // Once a recording is complete, the block is no longer called unless replaying fails and
        // the caller asked for that fallback. Without the fallback the selection is left unedited.
        if (state.replicating && state.replication && state.replication->postHistoryIndex) {
            if (!performReplication(*state.replication) && state.callBlockForFailedReplications)
                callBlock(block, ranges);
        } else {
            if (state.replicating && !state.replication) {
                state.replication = EditorReplicationInfo {};
                // The text must be kept before the block runs, because the recorded change is
                // later expressed in its coordinates and compared with it.
                state.replication->preString = m_host.text();
            }
            callBlock(block, ranges);
            // Recorded once; every later replay uses this change, not the one replayed last.
            if (state.replicating && state.replication && !state.replication->postHistoryIndex) {
                state.replication->preHistoryIndex = state.preBlockHistoryIndex;
                state.replication->preSelectedRanges = ranges;
                state.replication->postString = m_host.text();
                state.replication->postHistoryIndex = history.historyIndex();
                state.replication->postSelectedRanges = m_host.selectedRanges();
                state.hasReplicationInfo = true;
            }
        }
        if (!state.didBeginEditing && history.isTextChanged(h0, history.historyIndex())) {
            // One editing bracket for the rest of the run, so that layout and scopes follow once.
            state.didBeginEditing = true;
            m_host.beginStorageEditing();
        }

        const QList<Range> left = m_host.selectedRanges();
        const QList<int> leftEdges = selection.keyboardSelectionMovingEdges();
        // Appended before the history items are examined, because the loop below finds the earlier
        // results by subtracting `left.size()`.
        state.newSelections.append(left);
        state.newMovingEdges.append(edgesForCount(leftEdges, left.size()));

        i += m;
        const Index firstOfCall = ranges.first().location;
        for (Index k = state.preBlockHistoryIndex; k < history.historyIndex(); ++k) {
            const EditorHistoryItem& item = *history.history()[std::size_t(k)];
            if (!item.changesText())
                continue;
            // The range as it was before the item: same location, old length.
            const Range replaced { item.changedRange.location, item.oldLength() };
            shift += item.changedRange.length - replaced.length;
            const Index end = item.changedRange.end();
            if (i < selections.size()) {
                if (!(options & StopAtFirstOverrun)) {
                    // A later selection that now starts inside the changed text was overrun and is
                    // dropped. With {2,6} replaced by two characters, `shift` is -4 and `end` is
                    // 4: a selection at 5 maps to 1 and goes, one at 8 maps to 4 and stays.
                    while (i < selections.size() && selections[i].location + shift < end) {
                        selections.removeAt(i);
                        remainingEdges.removeAt(i);
                    }
                } else if (selections[i].location + shift < end) {
                    // With StopAtFirstOverrun the overrun selection is dropped and the run ends
                    // after this call.
                    selections.removeAt(i);
                    remainingEdges.removeAt(i);
                    state.stopped = true;
                }
            }
            if (replaced.location < firstOfCall) {
                // An edit before this call's selections moves what the earlier calls left behind.
                const qsizetype before = state.newSelections.size() - left.size();
                // Works backwards and stops at the first range the edit doesn't alter, as those
                // before it lie further from the edit. If a call at 12 inserts two characters at
                // 4, an earlier caret at 9 moves to 11.
                for (qsizetype j = before - 1; j >= 0; --j) {
                    const Range mapped = rangeOverChange(state.newSelections[j], replaced, item.changedRange.length);
                    if (mapped == state.newSelections[j])
                        break;
                    state.newSelections[j] = mapped;
                }
            }
        }
        m_host.setInsertSnippetAlignIndentLevel(-1);
        if (state.stopped) {
            // Selections the run didn't reach are kept, moved by the edits so far, without a block
            // call.
            for (qsizetype j = i; j < selections.size(); ++j) {
                state.newSelections.append(shifted(selections[j], shift));
                state.newMovingEdges.append(remainingEdges.value(j, 0));
            }
            break;
        }
    }
    finishRun(s0, l0, p0, h0);
}

void EditorPerSelection::finishRun(const QList<Range>& s0, Index l0, const QVariantMap& p0, Index h0)
{
    EditorPerSelectionState& state = m_host.perSelectionState();
    EditorHistoryHost& selection = m_host.selectionHost();
    EditorHistory& history = m_host.history();
    const Index h1 = history.historyIndex();

    // Closed before the final selection is set and scrolled to, so both happen outside the editing
    // bracket.
    if (state.didBeginEditing) {
        state.didBeginEditing = false;
        m_host.endStorageEditing();
    }
    const QList<Range> remaining = *state.selections;
    state.selections.reset();
    state.movingEdges.clear();

    QList<Range> chosen = state.newSelections;
    QList<int> chosenEdges = state.newMovingEdges;
    // No call left a selection behind, so the caret goes to the end of the last history item; the
    // check on `h1` guarantees there is one.
    if (chosen.isEmpty() && h1 > 0)
        chosen = { Range(history.history().back()->changedRange.end(), 0) };
    const RangeArray valid = RangeArray(chosen).validRangeArray(m_host.text().size(), true, true, chosenEdges);
    m_host.setSelectedRanges(valid.isEmpty() ? QList<Range> { Range(0, 0) } : valid.ranges());
    selection.setKeyboardSelectionMovingEdges(chosenEdges);

    // Read back from the host, because the latest index has to refer to the list the host now
    // holds.
    const QList<Range> finalRanges = m_host.selectedRanges();
    const Range latestBefore = l0 >= 0 && l0 < remaining.size() ? remaining[l0] : s0.value(l0);
    Index latest = -1;
    for (qsizetype k = 0; k < finalRanges.size() && latest < 0; ++k) {
        const Range r = finalRanges[k];
        if (r.location <= latestBefore.location && latestBefore.end() <= r.end())
            latest = k;
    }
    // When no range matches, the old index is kept if it still exists, otherwise the first
    // selection is used.
    if (latest < 0)
        latest = l0 >= 0 && l0 < finalRanges.size() ? l0 : 0;
    selection.setLatestSelection(latest);

    if (h1 > h0) {
        const auto& items = history.history();
        // The first edit was made with the selection already narrowed to one call's ranges, so its
        // item gets the properties saved before the loop, which hold the full selection.
        items[std::size_t(h0)]->properties = p0;
        QSet<QString> names;
        for (Index k = h0; k < h1; ++k) {
            items[std::size_t(k)]->flags |= MultiSelectionOperation;
            names.insert(items[std::size_t(k)]->name);
        }
        // Calls that recorded different names leave no single name fitting the whole run, so all
        // of them are cleared.
        if (names.size() > 1)
            for (Index k = h0; k < h1; ++k)
                items[std::size_t(k)]->name.clear();
        // The break is set only if the run changed text, didn't start at the beginning of the
        // history, and the saved selection differs from the one the run started with.
        const auto saved = p0.constFind(SelectedRangesKey);
        if (h0 != 0 && history.isTextChanged(h0, h1) && saved != p0.constEnd() && saved->value<QList<Range>>() != s0)
            items[std::size_t(h0)]->flags |= BreakCoalescingAfter;
    }
    m_host.scrollSelectionToVisible();
}

bool EditorPerSelection::performReplication(const EditorReplicationInfo& info)
{
    EditorHistory& history = m_host.history();
    const Index start = history.historyIndex();
    const QList<Range> c = m_host.selectedRanges();
    bool replayed = false;
    // The lambda returns false only after an exception. A change that doesn't fit returns true
    // with `replayed` still false, and at that point nothing has been edited.
    const bool finished = [&] {
        try {
            const QString text = m_host.text();
            if (info.preSelectedRanges.size() != c.size() || c.isEmpty() || !info.postHistoryIndex)
                return true;
            // The change is replayed only where selections match the recorded ones in number,
            // length and selected text.
            for (qsizetype k = 0; k < c.size(); ++k) {
                const Range pre = info.preSelectedRanges[k];
                if (pre.length != c[k].length)
                    return true;
                if (c[k].length > 0
                    && substringWithRangeSafe(text, c[k]) != substringWithRangeSafe(info.preString, pre))
                    return true;
            }
            Index d = 0;
            const Range u = combinedChange(history, info.preHistoryIndex, *info.postHistoryIndex, &d);

            QList<Range> moved;
            for (qsizetype k = 0; k < info.postSelectedRanges.size(); ++k) {
                // Each resulting selection moves by the distance between its recorded and current
                // partner; surplus ones use the last partner. A caret recorded at 4 that ended at
                // 7 ends at 23 when replayed at 20.
                const qsizetype partner = std::min(k, c.size() - 1);
                moved.append(shifted(
                    info.postSelectedRanges[k], c[partner].location - info.preSelectedRanges[partner].location));
            }
            if (!moved.isEmpty() && moved.last().end() > text.size() + d)
                return true;
            // The recorded call changed no text, so moving the selection is the whole replay.
            if (!u.isValid()) {
                m_host.setSelectedRanges(moved);
                replayed = true;
                return true;
            }
            Range enclosingPre = info.preSelectedRanges.first();
            for (Range r : info.preSelectedRanges)
                enclosingPre = unionRange(enclosingPre, r);
            Range enclosingC = c.first();
            for (Range r : c)
                enclosingC = unionRange(enclosingC, r);
            // The start is measured from the start of the selections and the end from their end.
            // With the recorded caret at 4, `u` = {2,2} and the current caret at 20, the target is
            // {18,2}.
            const Index targetStart = std::max<Index>(enclosingC.location + (u.location - enclosingPre.location), 0);
            const Index targetEnd = enclosingC.end() - (enclosingPre.end() - u.end());
            if (targetEnd > text.size() || targetEnd < targetStart)
                return true;
            const Range target { targetStart, targetEnd - targetStart };
            // The text to be replaced may lie outside the selections, so it's compared as well; a
            // different word before the caret, for instance, declines the replay.
            if (target.length > 0
                && text.mid(target.location, target.length) != info.preString.mid(u.location, u.length))
                return true;
            // Everything before `u` is the same in both recorded texts, so its location also holds
            // in `postString`. Several edits of the recorded call are replayed as a single
            // replacement.
            m_host.performTextChange(target, info.postString.mid(u.location, u.length + d));
            m_host.setSelectedRanges(moved);
            replayed = true;
            return true;
        } catch (const std::exception& e) {
            qCWarning(QuorvelLog).noquote() << QStringLiteral("Caught exception in %1: %2")
                                                   .arg(QStringLiteral("performMultipleSelectionsReplicationWithInfo:"),
                                                       QString::fromUtf8(e.what()));
            CrashReport::saveCrashReportWithException(
                e, QStringLiteral("-[Editor performMultipleSelectionsReplicationWithInfo:]"));
            return false;
        }
    }();
    if (!finished) {
        // Takes back whatever was edited before the exception, then restores the selection, so the
        // caller can run the block as if no replay had been tried.
        history.restoreToHistoryIndex(start);
        m_host.setSelectedRanges(c);
        return false;
    }
    return replayed;
}

} // namespace qv
