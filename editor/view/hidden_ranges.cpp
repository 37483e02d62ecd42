/*
 * Keeps the hidden ranges and their placeholder cells in two parallel lists, where entry i of one
 * belongs to entry i of the other. The look-ups narrow the candidates through the range array and
 * then test each entry themselves. update() splices freshly computed entries into the lists after
 * an edit, shifts what follows, merges plain neighbours and reports what needs layout. Changes
 * drop the cached array and advance the generation, which tells outside caches to refresh.
 */
#include "editor/view/hidden_ranges.h"

#include "editor/view/editor_placeholder_cell.h"

#include <algorithm>

namespace qv {

// Builds the array on first use. A range {4, 3} with a cell contributes {5, 2}, and one of length
// 1 with a cell contributes nothing. The reference holds until the next update() or clear(), which
// reset the cache.
const RangeArray& HiddenRanges::excludingAttachmentCells() const
{
    if (!m_excludingCells) {
        RangeArray result;
        for (qsizetype i = 0; i < m_ranges.count(); ++i) {
            const Range r = m_ranges.at(i);
            if (!m_cells.at(i))
                result.append(r);
            else if (r.length > 1)
                result.append({ r.location + 1, r.length - 1 });
        }
        m_excludingCells = std::move(result);
    }
    return *m_excludingCells;
}

// A plain range starting at index gives null, just like no range at all. The list keeps ownership
// of the returned cell.
EditorPlaceholderCell* HiddenRanges::attachmentCellAtCharacterIndex(Index index) const
{
    const Range window = m_ranges.rangeOfObjectsInvolvingRange({ index, 1 });
    for (qsizetype i = window.location; i < window.end(); ++i) {
        if (m_ranges.at(i).location == index)
            return m_cells.at(i).get();
    }
    return nullptr;
}

Range HiddenRanges::enclosingCharacterIndex(Index index, Index textLength, EditorPlaceholderCell** cell) const
{
    if (index < 0 || index >= textLength)
        throw RangeException(Range { index, 1 }, textLength);
    // Cleared after the bounds check, so a miss leaves null while a throw leaves the caller's
    // pointer as it was.
    if (cell)
        *cell = nullptr;
    const Range window = m_ranges.rangeOfObjectsInvolvingRange({ index, 1 });
    for (qsizetype i = window.location; i < window.end(); ++i) {
        const Range r = m_ranges.at(i);
        if (r.location <= index && index < r.end()) {
            if (cell)
                *cell = m_cells.at(i).get();
            return r;
        }
    }
    return { NotFound, 0 };
}

void HiddenRanges::enumerateAttachmentCellsInRange(Range range, Index textLength, bool reverse,
    const std::function<void(Index, EditorPlaceholderCell*, Range, bool&)>& fn) const
{
    if (range.location < 0 || range.length < 0 || range.location > textLength || range.end() > textLength)
        throw RangeException(range, textLength);
    // The window holds list positions fixed before the loop, so fn must not change the ranges
    // while it is being called.
    const Range window = m_ranges.rangeOfObjectsInvolvingRange(range);
    bool stop = false;
    for (qsizetype k = 0; k < window.length && !stop; ++k) {
        const qsizetype i = reverse ? window.end() - 1 - k : window.location + k;
        const Range r = m_ranges.at(i);
        if (!m_cells.at(i) || r.location < range.location || r.location >= range.end())
            continue;
        fn(r.location, m_cells.at(i).get(), r, stop);
    }
}

void HiddenRanges::clear()
{
    m_ranges.clear();
    m_cells.clear();
    m_excludingCells.reset();
    ++m_generation;
}

RangeArray HiddenRanges::update(Range recomputed, Index delta, const RangeArray& ranges,
    const QList<PlaceholderCellPointer>& cells, Index textLength)
{
    m_excludingCells.reset();
    ++m_generation;
    // Entries are still in old text positions, so the end of the recomputed range is taken back by
    // the edit's change before comparing.
    const Index oldEnd = recomputed.end() - delta;
    // The first entry that reaches past the start of the recomputed range, and the end of the run of
    // entries that begin before its old end.
    const auto& list = m_ranges.ranges();
    // An entry ending exactly at the start counts as before and stays whole; the merge at the end
    // joins it to a plain neighbour if they touch.
    const qsizetype first = std::partition_point(list.begin(), list.end(), [&](Range r) {
        return r.end() <= recomputed.location;
    }) - list.begin();
    qsizetype last = first;
    while (last < list.size() && list.at(last).location < oldEnd)
        ++last;

    // Typing inside a long plain run that stays hidden: only its length changes.
    if (last - first == 1 && !m_cells.at(first) && ranges.count() == 1 && ranges.at(0) == recomputed
        && !cells.value(0)) {
        const Range run = list.at(first);
        // Both ends of the run must lie strictly outside. With run {10, 10}, recomputed {13, 4}
        // and delta 1, oldEnd is 16; 10 < 13 and 20 > 16, so the run becomes {10, 11} and the cell
        // list needs no change.
        if (run.location < recomputed.location && run.end() > oldEnd) {
            m_ranges.replace(first, { run.location, run.length + delta });
            for (qsizetype i = first + 1; i < m_ranges.count(); ++i)
                m_ranges.replace(i, Range { m_ranges.at(i).location + delta, m_ranges.at(i).length });
            m_ranges.invalidateCaches();
            return {};
        }
    }

    RangeArray oldInside;
    bool cellsInvolved = false;
    QList<Range> replacement;
    QList<PlaceholderCellPointer> replacementCells;
    std::optional<Range> after;
    PlaceholderCellPointer afterCell;
    for (qsizetype i = first; i < last; ++i) {
        const Range r = list.at(i);
        // An entry crossing an edge is cut there, and the pieces kept outside carry no cell. With
        // delta 0, entry {10, 10} and recomputed {12, 3} leave {10, 2} before, {15, 5} after and
        // {12, 3} in oldInside.
        const bool split = r.location < recomputed.location || r.end() > oldEnd;
        cellsInvolved = cellsInvolved || m_cells.at(i);
        if (r.location < recomputed.location) {
            replacement.append({ r.location, recomputed.location - r.location });
            replacementCells.append(split ? nullptr : m_cells.at(i));
        }
        if (r.end() > oldEnd) {
            // Already in new text positions. Entries do not overlap, so at most one can reach past
            // oldEnd.
            after = Range { oldEnd + delta, r.end() - oldEnd };
            afterCell = nullptr;
        }
        const Index from = std::max(r.location, recomputed.location);
        const Index to = std::min(r.end(), oldEnd);
        if (to > from)
            oldInside.append({ from, to - from });
    }
    for (qsizetype i = 0; i < ranges.count(); ++i) {
        replacement.append(ranges.at(i));
        // value() gives null past the end, so cells may be shorter than ranges.
        replacementCells.append(cells.value(i));
        cellsInvolved = cellsInvolved || cells.value(i);
    }
    if (after) {
        replacement.append(*after);
        replacementCells.append(afterCell);
    }

    QList<Range> result = list.mid(0, first);
    QList<PlaceholderCellPointer> resultCells = m_cells.mid(0, first);
    result.append(replacement);
    resultCells.append(replacementCells);
    for (qsizetype i = last; i < list.size(); ++i) {
        result.append(Range { list.at(i).location + delta, list.at(i).length });
        resultCells.append(m_cells.at(i));
    }
    m_ranges = RangeArray(std::move(result));
    m_cells = std::move(resultCells);
    mergeTouchingPlainRanges();
    m_ranges.invalidateCaches();

    // What must be laid out again: where the hidden state changed inside the recomputed range.
    if (oldInside.isEmpty() && ranges.isEmpty())
        return {};
    // oldInside is in old positions and ranges in new ones, so they can be compared only when
    // delta is 0. With a cell involved, equal ranges may still show a different cell, so the whole
    // range is returned.
    if (delta != 0 || cellsInvolved)
        return RangeArray { recomputed }.validRangeArray(textLength);
    // What is hidden in just one of the two states: old {5, 4} and new {7, 4} share {7, 2},
    // leaving {5, 2} and {9, 2}.
    const RangeArray both = oldInside.intersectRanges(ranges);
    return oldInside.unionRanges(ranges).minusRanges(both).validRangeArray(textLength);
}

// Rebuilds both lists together so they stay parallel. Plain {3, 2} and {5, 4} become {3, 6}; an
// entry with a cell is never joined, and an empty one is dropped only when it has no cell.
void HiddenRanges::mergeTouchingPlainRanges()
{
    QList<Range> merged;
    QList<PlaceholderCellPointer> mergedCells;
    merged.reserve(m_ranges.count());
    for (qsizetype i = 0; i < m_ranges.count(); ++i) {
        const Range r = m_ranges.at(i);
        if (r.length == 0 && !m_cells.at(i))
            continue;
        if (!merged.isEmpty() && !mergedCells.last() && !m_cells.at(i) && merged.last().end() == r.location) {
            merged.last().length += r.length;
            continue;
        }
        merged.append(r);
        mergedCells.append(m_cells.at(i));
    }
    m_ranges = RangeArray(std::move(merged));
    m_cells = std::move(mergedCells);
}

} // namespace qv
