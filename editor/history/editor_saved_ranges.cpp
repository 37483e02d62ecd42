/*
 * Keeps ranges and selections under names and carries them through the edits made since they were
 * stored. Saving stamps a set with the current history index. Later edits do not touch it; reading
 * its ranges, restoring it or adding to it first runs it through fix, which maps it to the present
 * and moves the stamp. Ranges added by a union wait in mutableRanges until the next fix folds them
 * in.
 */
#include "editor/history/editor_saved_ranges.h"

#include "editor/history/editor_selection_fixing.h"
#include "foundation/range_array.h"

namespace qv {

EditorSavedRanges EditorSavedRangesTable::newSavedRanges(const QList<Range>& ranges) const
{
    EditorSavedRanges set;
    set.historyIndex = set.originalHistoryIndex = m_history.historyIndex();
    set.ranges = ranges;
    return set;
}

EditorSavedRanges EditorSavedRangesTable::newSavedSelection() const
{
    EditorSavedRanges set = newSavedRanges(m_host.selectedRanges());
    set.isSelection = true;
    set.keyboardSelectionMovingEdges = m_host.keyboardSelectionMovingEdges();
    set.latestSelection = m_host.latestSelection();
    set.affinity = m_host.affinityOfSelection();
    return set;
}

void EditorSavedRangesTable::fix(EditorSavedRanges& set) const
{
    // Pending ranges belong to set.historyIndex like the others, so they are folded in before the
    // mapping below carries the whole set forward.
    if (set.mutableRanges) {
        set.ranges
            = RangeArray(*set.mutableRanges).validRangeArray(m_host.text().size(), true, false, nullptr).ranges();
        set.mutableRanges.reset();
    }
    const Index now = m_history.historyIndex();
    // Sets are mapped forward only; one stamped at or beyond the present keeps its ranges and its
    // stamp.
    if (set.historyIndex >= now)
        return;
    if (set.isSelection) {
        // Edges, latest index and affinity describe the selection before the edit, so a text
        // change resets them. Without one, only the stamp moves.
        if (m_history.isTextChanged(set.historyIndex, now)) {
            set.keyboardSelectionMovingEdges.clear();
            set.latestSelection = 0;
            set.affinity = 0;
            set.ranges = EditorSelectionFixing(m_history).fixedSavedSelection(set.ranges, set.historyIndex);
        }
    } else {
        set.ranges = m_history.mutatedRanges(set.ranges, set.mutationPolicy, set.historyIndex, now);
    }
    set.historyIndex = now;
}

void EditorSavedRangesTable::saveRanges(const QList<Range>& ranges, const QString& name, RangeMutationPolicy policy)
{
    EditorSavedRanges set = newSavedRanges(ranges);
    set.mutationPolicy = policy;
    m_sets.insert(name, set);
}

// isSelection and policy matter only while the name is new; an existing set keeps its own kind and
// policy.
void EditorSavedRangesTable::unionSavedRanges(
    const QString& name, const QList<Range>& ranges, bool isSelection, RangeMutationPolicy policy)
{
    auto it = m_sets.find(name);
    if (it == m_sets.end()) {
        if (isSelection) {
            it = m_sets.insert(name, newSavedSelection());
        } else {
            EditorSavedRanges set = newSavedRanges(ranges);
            set.mutationPolicy = policy;
            it = m_sets.insert(name, set);
        }
    } else {
        // Brings the stored ranges to the present first, so that they and the appended ones refer
        // to the same text.
        fix(*it);
    }
    if (!it->mutableRanges)
        it->mutableRanges = it->ranges;
    it->mutableRanges->append(ranges);
}

void EditorSavedRangesTable::saveSelection(const QString& name)
{
    m_sets.insert(name, newSavedSelection());
}

void EditorSavedRangesTable::restoreSelection(const QString& name)
{
    auto it = m_sets.find(name);
    if (it == m_sets.end())
        return;
    fix(*it);
    const EditorSavedRanges& set = *it;
    // The right ranges are already selected, so setSelectedRanges is skipped and only the edges
    // and the latest index are put back.
    if (set.ranges == m_host.selectedRanges() && set.affinity == m_host.affinityOfSelection()) {
        m_host.setKeyboardSelectionMovingEdges(set.keyboardSelectionMovingEdges);
        m_host.setLatestSelection(set.latestSelection);
        return;
    }
    QList<int> edges = set.keyboardSelectionMovingEdges;
    // A union can change the number of ranges, so the edges are used only while there is one for
    // each range.
    const bool hasEdges = edges.size() == set.ranges.size();
    RangeArray valid = hasEdges ? RangeArray(set.ranges).validRangeArray(m_host.text().size(), true, true, edges)
                                : RangeArray(set.ranges).validRangeArray(m_host.text().size());
    m_host.setAffinityOfSelection(set.affinity);
    // If no range is left after validation, the selection becomes a caret at the start of the
    // text.
    m_host.setSelectedRanges(valid.isEmpty() ? QList<Range> { Range(0, 0) } : valid.ranges());
    if (hasEdges)
        m_host.setKeyboardSelectionMovingEdges(edges);
    m_host.setLatestSelection(set.latestSelection);
}

void EditorSavedRangesTable::swapSavedSelection(const QString& name)
{
    // Must be taken before restoreSelection changes the host. With an unknown name the selection
    // stays as it is and is simply saved.
    const EditorSavedRanges current = newSavedSelection();
    restoreSelection(name);
    m_sets.insert(name, current);
}

QList<Range> EditorSavedRangesTable::savedRangesForName(const QString& name)
{
    auto it = m_sets.find(name);
    if (it == m_sets.end())
        return {};
    fix(*it);
    QList<Range> ranges = it->ranges;
    // Only the returned copy loses these entries; the stored set keeps them.
    ranges.removeAll(Range::invalid());
    return ranges;
}

Index EditorSavedRangesTable::originalHistoryIndexOfSavedRangesForName(const QString& name) const
{
    const auto it = m_sets.find(name);
    // 0 is also the answer for a set saved at index 0; contains tells the two apart. fix leaves
    // this index alone.
    return it == m_sets.end() ? 0 : it->originalHistoryIndex;
}

void EditorSavedRangesTable::clearSavedRanges(const QString& name)
{
    m_sets.remove(name);
}

void EditorSavedRangesTable::clearSavedSelections()
{
    m_sets.removeIf([](const auto& entry) { return entry.value().isSelection; });
}

} // namespace qv
