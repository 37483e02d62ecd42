/*
 * Replaces text in a string, its own or the caller's, and logs each replacement as a range and a
 * new length. Each logged range is in the coordinates of the text just before that edit, so
 * mapping forward runs through the log from old to new and mapping back runs from new to old.
 * Tracked ranges remember how much of the log they have seen and catch up when read. Saved states
 * remember a log length and the tracked ranges; the replaced texts, kept only while a state
 * exists, let edits be undone from the newest back.
 */
#include "foundation/editable_string.h"

#include <algorithm>

namespace qv {

namespace {

// A set of indexes as sorted, disjoint, non-adjacent runs.
class IndexRuns {
public:
    explicit IndexRuns(Range range)
    {
        if (range.isValid() && range.length > 0)
            m_runs.push_back(range);
    }

    // Cuts the indexes out without closing the gap: removing {4, 3} from the run {2, 8} leaves {2,
    // 2} and {7, 3}.
    void remove(Range removed)
    {
        std::vector<Range> kept;
        for (Range run : m_runs) {
            if (!run.intersects(removed)) {
                kept.push_back(run);
                continue;
            }
            if (run.location < removed.location)
                kept.push_back({ run.location, removed.location - run.location });
            if (run.end() > removed.end())
                kept.push_back({ removed.end(), run.end() - removed.end() });
        }
        m_runs = std::move(kept);
    }

    // Moves every index at or after `from` by `delta` (the indexes it moves over are gone already).
    void shift(Index from, Index delta)
    {
        std::vector<Range> shifted;
        for (Range run : m_runs) {
            if (run.location >= from) {
                shifted.push_back({ run.location + delta, run.length });
            } else if (run.end() > from) {
                // Only a pure insertion lands inside a run: the inserted indexes are not original.
                shifted.push_back({ run.location, from - run.location });
                // Inserting 3 characters at 4 turns the run {0, 10} into {0, 4} and {7, 6}.
                shifted.push_back({ from + delta, run.end() - from });
            } else {
                shifted.push_back(run);
            }
        }
        // After a deletion two runs may touch; they are not merged, so callers must be ready for
        // neighbouring runs without a gap.
        m_runs = std::move(shifted);
    }

    const std::vector<Range>& runs() const { return m_runs; }

private:
    std::vector<Range> m_runs;
};

template <typename Map> QList<Range> mapEach(const QList<Range>& ranges, Map map)
{
    QList<Range> mapped;
    mapped.reserve(ranges.size());
    for (Range r : ranges)
        mapped.append(map(r));
    return mapped;
}

} // namespace

// The target points into this object, so a member-wise copy would go on editing the source's text.
EditableString::EditableString()
    : m_target(&m_own)
{
}

EditableString::EditableString(const QString& text)
    : m_own(text)
    , m_target(&m_own)
{
}

EditableString::EditableString(QString* target)
    : m_target(target)
{
}

char16_t EditableString::characterAt(Index index) const
{
    if (index < 0 || index >= length())
        throw RangeException(index, length());
    return m_target->at(index).unicode();
}

void EditableString::replaceCharactersInRange(Range range, QStringView replacement)
{
    checkRange(range, length());
    // The old text must be taken before the replacement overwrites it. With a saved state present,
    // each edit adds exactly one string, which is what lets a rollback pair them from the end.
    if (!m_savedStates.empty())
        m_affectedStrings.append(m_target->mid(range.location, range.length));
    m_target->replace(range.location, range.length, replacement.data(), replacement.size());
    m_edits.push_back({ range, replacement.size() });
}

// fromEdit is the index of the first edit the range has not seen; when it equals the edit count
// the range comes back unchanged.
Range EditableString::mapForward(Range range, RangeMutationPolicy policy, Index fromEdit) const
{
    for (std::size_t k = std::size_t(fromEdit); k < m_edits.size(); ++k)
        range = rangeAfterEdit(range, m_edits[k].replaced, m_edits[k].newLength, policy);
    return range;
}

Range EditableString::rangeForOriginalRange(Range range, RangeMutationPolicy policy) const
{
    return mapForward(range, policy, 0);
}

Range EditableString::originalRangeForRange(Range range, RangeMutationPolicy policy) const
{
    // Each edit is applied in reverse with its lengths swapped: replacing {4, 3} by 5 characters
    // is undone as replacing {4, 5} by 3.
    for (auto it = m_edits.rbegin(); it != m_edits.rend(); ++it)
        range = rangeAfterEdit(range, { it->replaced.location, it->newLength }, it->replaced.length, policy);
    return range;
}

QList<Range> EditableString::rangesForOriginalRanges(const QList<Range>& ranges, RangeMutationPolicy policy) const
{
    return mapEach(ranges, [&](Range r) { return rangeForOriginalRange(r, policy); });
}

QList<Range> EditableString::originalRangesForRanges(const QList<Range>& ranges, RangeMutationPolicy policy) const
{
    return mapEach(ranges, [&](Range r) { return originalRangeForRange(r, policy); });
}

void EditableString::enumerateRangesOfOriginalCharactersInRange(
    Range range, StringSearchOptions options, const std::function<void(Range, bool&)>& visit) const
{
    // The range is taken back to the original text, then the log is replayed on it. Removal must
    // come before the shift, which expects the replaced indexes to be gone. From the run {0, 10},
    // replacing {4, 3} by 5 characters leaves {0, 4} and {9, 3}, now in edited coordinates.
    IndexRuns runs(originalRangeForRange(range, RangeMutation::EqualBecomesNewText | RangeMutation::Trim));
    for (const Edit& edit : m_edits) {
        runs.remove(edit.replaced);
        runs.shift(edit.replaced.end(), edit.newLength - edit.replaced.length);
    }
    bool stop = false;
    const auto& list = runs.runs();
    if (options.testFlag(StringSearchOption::Backwards)) {
        for (auto it = list.rbegin(); it != list.rend() && !stop; ++it)
            visit(*it, stop);
    } else {
        for (auto it = list.begin(); it != list.end() && !stop; ++it)
            visit(*it, stop);
    }
}

bool EditableString::rangeContainsNewCharacters(Range range) const
{
    Index total = 0;
    std::optional<Index> previousEnd;
    enumerateRangesOfOriginalCharactersInRange(range, {}, [&](Range run, bool& stop) {
        // A gap between runs means inserted text, so counting can end: the partial total is then
        // short of the length. Runs that merely touch, as after a deletion, are added up.
        if (previousEnd && run.location > *previousEnd) {
            stop = true;
            return;
        }
        total += run.length;
        previousEnd = run.end();
    });
    return total != range.length;
}

Range EditableString::editedRange() const
{
    if (m_edits.empty())
        return Range::invalid();
    Index start = NotFound;
    Index unionEnd = 0;
    for (const Edit& edit : m_edits) {
        const Index d = edit.replaced.location;
        const Index newEnd = d + edit.newLength;
        // An edit beyond the union extends it over the gap between them. Otherwise the end moves
        // with the change in length, but not below the new text's end: with the end at 6,
        // replacing {4, 10} by 1 character gives 5, not -3.
        if (d > unionEnd)
            unionEnd = newEnd;
        else
            unionEnd = std::max(unionEnd + edit.newLength - edit.replaced.length, newEnd);
        start = std::min(start, d);
    }
    return { start, unionEnd - start };
}

void EditableString::setTrackedRange(Range range, const QString& key, RangeMutationPolicy policy)
{
    setTrackedRanges(QList<Range> { range }, key, policy);
}

// The ranges are taken to be in the current text, so edits already logged are not applied to them.
// An empty list keeps the key.
void EditableString::setTrackedRanges(
    const std::optional<QList<Range>>& ranges, const QString& key, RangeMutationPolicy policy)
{
    if (!ranges)
        m_tracked.remove(key);
    else
        m_tracked.insert(key, { *ranges, editCount(), policy });
}

Range EditableString::trackedRangeForKey(const QString& key)
{
    const auto ranges = trackedRangesForKey(key);
    return ranges && !ranges->isEmpty() ? ranges->first() : Range::invalid();
}

std::optional<QList<Range>> EditableString::trackedRangesForKey(const QString& key)
{
    const auto it = m_tracked.find(key);
    if (it == m_tracked.end())
        return std::nullopt;
    // The result is stored back, so the next read applies only later edits.
    updateTrackedRanges(it->ranges, it->lastEdit, it->policy);
    return it->ranges;
}

bool EditableString::updateTrackedRanges(QList<Range>& ranges, Index& lastEdit, RangeMutationPolicy policy) const
{
    if (lastEdit >= editCount())
        return false;
    for (Range& r : ranges)
        r = mapForward(r, policy, lastEdit);
    lastEdit = editCount();
    return true;
}

void EditableString::commitEditing()
{
    for (Tracked& tracked : m_tracked) {
        updateTrackedRanges(tracked.ranges, tracked.lastEdit, tracked.policy);
        // The log is about to be emptied, so counting restarts at 0; a stale higher count would
        // make the next edits look already applied.
        tracked.lastEdit = 0;
    }
    m_edits.clear();
    m_savedStates.clear();
    m_affectedStrings.clear();
}

void EditableString::saveState()
{
    m_savedStates.push_back({ editCount(), m_tracked });
}

void EditableString::restoreState()
{
    if (m_savedStates.empty())
        return;
    SavedState state = std::move(m_savedStates.back());
    m_savedStates.pop_back();
    // Undoes the newest edit first, since each range fits only the text just before its own edit.
    // Texts belonging to older saved states stay in the list.
    while (editCount() > state.editCount && !m_affectedStrings.isEmpty()) {
        const Edit& edit = m_edits.back();
        m_target->replace(edit.replaced.location, edit.newLength, m_affectedStrings.takeLast());
        m_edits.pop_back();
    }
    m_edits.resize(std::size_t(std::min(state.editCount, editCount())));
    // Ranges read since the save may have caught up with edits now gone from the log; the saved
    // copies count only edits that remain.
    m_tracked = std::move(state.tracked);
    if (m_savedStates.empty())
        m_affectedStrings.clear();
}

// Keeps the edits and the current tracked ranges. The replaced texts stay as long as an older
// state may need them.
void EditableString::discardSavedState()
{
    if (m_savedStates.empty())
        return;
    m_savedStates.pop_back();
    if (m_savedStates.empty())
        m_affectedStrings.clear();
}

} // namespace qv
