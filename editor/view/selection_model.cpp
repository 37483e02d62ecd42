/*
 * Keeps a sorted list of selections valid and tracks the latest one and which end of each moves. A
 * new list goes through setRanges, which validates it, snaps its ends out of hidden text and then
 * out of composed characters, validates again after a snap, and only then stores it and chooses
 * the latest. setRanges and restoreRanges also reset the moving edges to 0. A caller that wants
 * edges kept must therefore save the old ranges and edges first and call deriveMovingEdges
 * afterwards.
 */
#include "editor/view/selection_model.h"

#include "foundation/range_array.h"

#include <algorithm>
#include <optional>

namespace qv {

namespace {

// Both ends inclusive: a caret at a range's end touches it.
bool intersectsOrTouches(Range a, Range b)
{
    return a.location <= b.end() && b.location <= a.end();
}

// Snaps the ends of one selection out of the hidden ranges it meets; `first` is where the search starts and
// becomes the first hidden range involved with this selection.
Range snappedOutOfHiddenRanges(
    Range s, const QList<HiddenTextRange>& hidden, qsizetype& first, const std::function<int()>& direction, bool& met)
{
    // The first hidden range whose end is not before the selection's start.
    const auto begin = hidden.cbegin() + first;
    // Selections arrive sorted, so each search can start where the one before it stopped. A hidden
    // range that ends exactly at the selection's start is still examined.
    const auto it = std::lower_bound(
        begin, hidden.cend(), s.location, [](const HiddenTextRange& h, Index start) { return h.range.end() < start; });
    first = it - hidden.cbegin();
    for (qsizetype k = first; k < hidden.size() && hidden[k].range.location <= s.end(); ++k) {
        Range h = hidden[k].range;
        const bool cell = hidden[k].hasCell;
        // The search may have skipped earlier members of a run, so the run is rebuilt in both
        // directions. With [2,5) and [5,9) hidden and a caret at 7, the search lands on the
        // second; joined as [2,9), it sends the caret to 1 or 9, not to 4, which borders hidden
        // text.
        if (!cell) {
            // A run of adjoining plain hidden ranges acts as one.
            for (qsizetype b = k - 1; b >= 0 && !hidden[b].hasCell && hidden[b].range.end() == h.location; --b)
                h = { hidden[b].range.location, h.end() - hidden[b].range.location };
            while (k + 1 < hidden.size() && !hidden[k + 1].hasCell && hidden[k + 1].range.location == h.end()) {
                ++k;
                h.length = hidden[k].range.end() - h.location;
            }
        }
        // A caret or start right at the hidden text's first index is affected, but a non-empty
        // selection that merely ends there is not.
        const bool affected
            = (s.location >= h.location && s.location < h.end()) || (s.end() > h.location && s.end() < h.end());
        if (!affected)
            continue;
        met = true;
        const int dir = direction();
        // With a cell, the index before it stays a legal stop. For a cell range at 10 of length 5,
        // a caret at 10 stays, and one at 12 goes to 15 or back to 10.
        const Range covered = cell ? Range(h.location + 1, h.length - 1) : h;
        const auto snap = [&](Index i) {
            if (i < covered.location || i >= covered.end())
                return i;
            // An unknown direction (0) snaps backwards like -1. Hidden text at the very start has
            // no place before it, so there the end is used whatever the direction.
            return dir == 1 || covered.location == 0 ? covered.end() : covered.location - 1;
        };
        const Index start = snap(s.location);
        const Index end = snap(s.end());
        // The loop condition and the next checks read this updated selection, so an end pushed
        // forward is tested against the hidden ranges that follow.
        s = { std::min(start, end), std::max<Index>(end - start, 0) };
    }
    return s;
}

// One pass over the composed characters; true when it changed a selection.
bool snapComposedCharacters(
    QList<Range>& ranges, const SelectionSnapping& snapping, const std::function<int()>& direction)
{
    bool changed = false;
    const Index length = snapping.length;
    for (Range& r : ranges) {
        const Range before = r;
        // One selected half of a two-character terminator grows to the whole. With a pair at 4 and
        // 5, {5, 1} becomes {4, 2}.
        if (r.length == 1 && snapping.lineTerminatorAt) {
            const Range terminator = snapping.lineTerminatorAt(r.location);
            if (terminator.isValid() && terminator.length > 1 && terminator.contains(r.location))
                r = terminator;
        }
        if (!snapping.composedCharacterAt)
            continue;
        Index l = r.location;
        Index e = r.end();
        // Each end is snapped by itself, and an end at the text's length has no unit to ask for.
        // With a unit [3,6), the selection [4,8) becomes [6,8) going forwards and [3,8) otherwise.
        // When both ends lie inside one unit they land on the same edge, which leaves a caret.
        if (r.length > 0) {
            if (l < length) {
                const Range at = snapping.composedCharacterAt(l);
                if (at.location != l && at.contains(l))
                    l = direction() == 1 ? at.end() : at.location;
            }
            if (e < length) {
                const Range at = snapping.composedCharacterAt(e);
                if (at.location < e && at.contains(e))
                    e = direction() == 1 ? at.end() : at.location;
            }
            r = { l, std::max<Index>(e - l, 0) };
        } else if (l < length) {
            const Range at = snapping.composedCharacterAt(l);
            if (at.location < l && at.contains(l))
                r = { direction() == 1 ? at.end() : at.location, 0 };
        }
        changed |= r != before;
    }
    return changed;
}

} // namespace

QList<Range> snappedSelection(
    QList<Range> ranges, const SelectionSnapping& snapping, const std::function<int()>& direction)
{
    if (snapping.hiddenRanges && !snapping.hiddenRanges->isEmpty()) {
        bool met = false;
        qsizetype first = 0;
        for (Range& r : ranges)
            r = snappedOutOfHiddenRanges(r, *snapping.hiddenRanges, first, direction, met);
        // Snapping can bring separate selections together, so they have to be coalesced again
        // before the composed-character passes.
        if (met)
            ranges = SelectionModel::validated(ranges, snapping.length);
    }
    // A unit's edges are stable, so a few passes settle; the bound guards against a provider that is not.
    for (int pass = 0; pass < 8 && snapComposedCharacters(ranges, snapping, direction); ++pass)
        ranges = SelectionModel::validated(ranges, snapping.length);
    return ranges;
}

QList<Range> SelectionModel::validated(const QList<Range>& ranges, Index length)
{
    return RangeArray(ranges).validRangeArrayForSelection(length).ranges();
}

bool SelectionModel::setLatestSelection(qsizetype index)
{
    const qsizetype stored = index >= 0 && index < m_ranges.size() ? index : 0;
    const bool changed = stored != m_latest;
    m_latest = stored;
    return changed;
}

Index SelectionModel::latestSelectedRangeMovingEdge() const
{
    // An index beyond the edge list reads as 0, which answers the end.
    const Range latest = latestSelectedRange();
    return m_movingEdges.value(m_latest) == -1 ? latest.location : latest.end();
}

bool SelectionModel::setRanges(
    const QList<Range>& given, const QList<Range>* additive, const SelectionSnapping& snapping)
{
    // The old list is copied before it is replaced, because both the direction and the choice of
    // the latest selection compare against it.
    const QList<Range> previous = m_ranges;
    const QList<Range> valid = validated(additive ? given + *additive : given, snapping.length);

    // The direction of the change, worked out once and only when a snap needs it.
    std::optional<int> direction;
    const auto directionOfChange = [&]() -> int {
        if (direction)
            return *direction;
        direction = 0;
        // Only a change from one selection to one selection has a direction; otherwise it stays 0.
        // The comparison uses the validated ranges before snapping, the start first and the end
        // only when the start stayed.
        if (previous.size() == 1 && valid.size() == 1) {
            const Range p = previous.first();
            const Range n = valid.first();
            const Index length = snapping.length;
            const bool lastHidden = snapping.hiddenRanges && !snapping.hiddenRanges->isEmpty()
                && snapping.hiddenRanges->last().range.contains(length - 1);
            // With length 10, an old end at 10 and a new one at 9 inside trailing hidden text, a
            // plain comparison would say backwards and snap the caret in front of that text.
            // Counting it as forwards takes it to 10.
            if (snapping.mouseDown && p.end() == length && n.end() == length - 1 && lastHidden)
                direction = 1;
            else if (n.location != p.location)
                direction = n.location > p.location ? 1 : -1;
            else if (n.end() != p.end())
                direction = n.end() > p.end() ? 1 : -1;
        }
        return *direction;
    };
    const QList<Range> next = snappedSelection(valid, snapping, directionOfChange);

    m_ranges = next;
    m_movingEdges = QList<int>(next.size(), 0);
    // The edges have already been reset here, even though the list did not change.
    if (next == previous) {
        if (m_latest >= next.size())
            m_latest = 0;
        return false;
    }
    m_latest = chooseLatest(previous, previous.value(m_latest), given, next, additive);
    return true;
}

void SelectionModel::restoreRanges(const QList<Range>& ranges)
{
    // An empty list becomes a caret at 0, which keeps the list from being empty.
    m_ranges = ranges.isEmpty() ? QList<Range> { Range(0, 0) } : ranges;
    if (m_latest >= m_ranges.size())
        m_latest = 0;
    m_movingEdges = QList<int>(m_ranges.size(), 0);
}

qsizetype SelectionModel::chooseLatest(const QList<Range>& previous, Range previousLatest, const QList<Range>& given,
    const QList<Range>& next, bool additive)
{
    // Coalescing may have absorbed the first given range, so the range that now contains it is
    // sought. Given {5, 2} and a new list {0, 3}, {4, 6}, the answer is 1. A snap may leave no
    // such range, and then it is 0.
    if (additive) {
        const Range first = given.value(0);
        for (qsizetype i = 0; i < next.size(); ++i)
            if (next[i].location <= first.location && first.end() <= next[i].end())
                return i;
        return 0;
    }
    if (!previous.isEmpty() && next.size() == previous.size() + 1) {
        // Both lists are sorted: the one range of the new list without a match in the old one.
        qsizetype added = -1;
        qsizetype p = 0;
        for (qsizetype i = 0; i < next.size(); ++i) {
            while (p < previous.size() && previous[p].location < next[i].location)
                ++p;
            bool found = false;
            for (qsizetype q = p; q < previous.size() && previous[q].location == next[i].location; ++q)
                found |= previous[q] == next[i];
            if (found)
                continue;
            // A second range without a match means that more than an addition happened, so no
            // single one stands out.
            if (added >= 0)
                return 0;
            added = i;
        }
        return std::max<qsizetype>(added, 0);
    }
    // When several ranges were added, the first that meets or touches the former latest one takes
    // over. A list of the same size or shorter falls through to 0.
    if (next.size() > previous.size()) {
        for (qsizetype i = 0; i < next.size(); ++i)
            if (intersectsOrTouches(next[i], previousLatest))
                return i;
    }
    return 0;
}

// Walks both sorted lists together and pairs each non-empty range with the first old one that
// meets or touches it. From [3,7), a change to [3,9) gives +1 and one to [1,7) gives -1. Carets
// and ranges without a partner keep 0.
void SelectionModel::deriveMovingEdges(const QList<Range>& previous, const QList<int>& previousEdges, bool mouseDown)
{
    m_movingEdges = QList<int>(m_ranges.size(), 0);
    qsizetype p = 0;
    for (qsizetype i = 0; i < m_ranges.size(); ++i) {
        const Range r = m_ranges[i];
        if (r.length == 0)
            continue;
        while (p < previous.size() && previous[p].end() < r.location)
            ++p;
        if (p >= previous.size() || !intersectsOrTouches(previous[p], r))
            continue;
        const Range old = previous[p];
        const int edge = previousEdges.value(p);
        const bool startMoved = r.location != old.location;
        const bool endMoved = r.end() != old.end();
        // When both ends moved or neither did, the change does not tell which end is active, so
        // the old edge carries over. It also does while the mouse is down.
        if (mouseDown || startMoved == endMoved)
            m_movingEdges[i] = edge;
        else
            m_movingEdges[i] = startMoved ? -1 : 1;
    }
}

} // namespace qv
