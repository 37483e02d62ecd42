/*
 * Carries ranges, lines and whole texts from one history index to another by walking the items
 * between them. Item k turns the text at k into the text at k + 1, so walking forward applies the
 * items as recorded and walking backward applies them with old and new lengths swapped. Nothing
 * here changes the history; only the cache of older texts is written. lineIndexAdjusted() ties the
 * rest together: it rebuilds both texts through stringAtHistoryIndex() and moves the line's range
 * between them with mutatedRanges().
 */
#include "editor/history/editor_history.h"
#include "foundation/string_lines.h"

#include <algorithm>

namespace qv {

namespace {

// One change as seen while walking: position, replaced length, inserted length.
struct Change {
    // d() is the length difference and h() the end of the replaced text, both counted in the text
    // before the change.
    Index e, r, i;
    Index d() const { return i - r; }
    Index h() const { return e + r; }
};

// An item at 4 that replaced two characters with three is {4, 2, 3} forward and {4, 3, 2}
// backward.
Change changeOf(const EditorHistoryItem& item, bool forward)
{
    const Index oldLength = item.oldLength();
    const Index newLength = item.changedRange.length;
    return { item.changedRange.location, forward ? oldLength : newLength, forward ? newLength : oldLength };
}

Range mapThroughChange(Range range, const Change& c, RangeMutationPolicy policy)
{
    Range mapped = rangeAfterEdit(range, { c.e, c.r }, c.i, policy);
    // A start inside deleted text that shifts by the length difference would land before the change
    // (even below 0): it goes to the end of the inserted text instead.
    const bool startOverlap = range.isValid() && c.e < range.location && range.location < c.h() && c.h() < range.end();
    // If [2, 6) is replaced by one character, a range from 4 to 9 shifted by -3 would start at 1;
    // the maximum puts it at 3, just after the insertion.
    if (startOverlap && mapped.isValid() && !(policy & (RangeMutation::Trim | RangeMutation::Extend)))
        mapped.location = std::max(mapped.location, c.e + c.i);
    return mapped;
}

// Starts of the lines of `text`, the empty line after a final terminator included.
std::vector<Index> lineStarts(QStringView text)
{
    std::vector<Index> starts { 0 };
    for (Index k = 0; k < text.size(); ++k) {
        // A CR LF pair counts as one terminator, so "a\r\nb" gives the starts 0 and 3.
        if (text[k] == u'\r' && k + 1 < text.size() && text[k + 1] == u'\n')
            ++k;
        if (isLineTerminator(text[k].unicode()))
            starts.push_back(k + 1);
    }
    return starts;
}

Index lineOf(const std::vector<Index>& starts, Index position)
{
    return Index(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
}

} // namespace

QList<Range> EditorHistory::mutatedRanges(
    const QList<Range>& ranges, RangeMutationPolicy policy, Index from, Index to) const
{
    QList<Range> result;
    result.reserve(ranges.size());
    // Invalid ranges are dropped here and ranges lost on the way are dropped below, so results
    // cannot be matched to the input by position.
    for (const Range& range : ranges)
        if (range != Range::invalid())
            result.append(range);
    if (from == to)
        return result;
    const bool forward = from < to;
    QList<Range> mapped;
    mapped.reserve(result.size());
    for (Range range : std::as_const(result)) {
        // Forward visits from up to to - 1, backward from - 1 down to to, so that each step starts
        // in the text the previous one produced.
        for (Index k = forward ? from : from - 1; forward ? k < to : k >= to; k += forward ? 1 : -1) {
            if (!range.isValid())
                break;
            const EditorHistoryItem& item = *m_history[k];
            if (item.changesText())
                range = mapThroughChange(range, changeOf(item, forward), policy);
            if (!forward && k == 0)
                break;
        }
        if (range.isValid())
            mapped.append(range);
    }
    return mapped;
}

Range EditorHistory::accumulatedChangedRange(Index from, Index to, Index* delta) const
{
    if (delta)
        *delta = 0;
    if (to > historyIndex() || from == to)
        return Range::invalid();
    const bool forward = from < to;
    bool started = false;
    // D and E are the enclosing range in the text at `from`, and C is the length gained so far; in
    // the text reached so far the range is {D, E + C}.
    Index D = 0, E = 0, C = 0;
    for (Index k = forward ? from : from - 1; forward ? k < to : k >= to; k += forward ? 1 : -1) {
        const EditorHistoryItem& item = *m_history[k];
        if (item.changesText()) {
            const Change c = changeOf(item, forward);
            if (!started) {
                started = true;
                D = c.e, E = c.r, C = c.d();
            } else {
                // The new change is compared in current positions, then translated back to those
                // of `from`. Inserting 3 at 5 gives D = 5, E = 0, C = 3; replacing {7, 4} by one
                // character then has L = 8 and M = 11, so the extension is {5, 3}, C becomes 0 and
                // the result is {5, 3}.
                const Index L = D + E + C;
                const Index M = c.e + c.r;
                Range extension { D, E };
                if (D < c.e && c.e < L && L < M)
                    extension = { D + E, M - L };
                else if (c.e < D && D < M && M < L)
                    extension = { c.e, D - c.e };
                else if (c.e >= L && c.e != D)
                    extension = { c.e - C, c.r };
                else if (c.e <= D && (c.e < D || M > L))
                    extension = { c.e, M >= L ? c.r - C : c.r };
                const Range joined = unionRange({ D, E }, extension);
                D = joined.location, E = joined.length;
                C += c.d();
            }
        }
        if (!forward && k == 0)
            break;
    }
    if (!started)
        return Range::invalid();
    if (delta)
        *delta = C;
    return { D, E + C };
}

bool EditorHistory::isTextChanged(Index from, Index to) const
{
    // Walks forward only, so the older index must come first; otherwise the answer is false.
    for (Index k = from; k < to; ++k)
        if (m_history[k]->changesText())
            return true;
    return false;
}

bool EditorHistory::hasChangedTextSinceCurrentEvent() const
{
    // Event counters never fall along the history, so the walk can stop at the first item of an
    // earlier event.
    for (auto it = m_history.rbegin(); it != m_history.rend() && (*it)->eventCounter >= m_eventCounter; ++it)
        if ((*it)->changesText())
            return true;
    return false;
}

QList<Range> EditorHistory::changedRanges(Index a, Index b, const QSet<QString>& ignoring) const
{
    QList<Range> places;
    // After each item, places holds sorted, separate ranges in the text that item produced; the
    // binary search below relies on that order.
    for (Index k = std::min(a, b); k < std::max(a, b); ++k) {
        const EditorHistoryItem& item = *m_history[k];
        if (!item.changesText())
            continue;
        const Change c = changeOf(item, true);
        const Index d = c.d();
        const Index F = c.h();
        const Index N = c.e + c.i;
        // Skips places that end before the change. One ending exactly at it is kept, which is how
        // touching places come to be merged.
        const auto first
            = std::lower_bound(places.begin(), places.end(), c.e, [](const Range& p, Index e) { return p.end() < e; });
        qsizetype j = first - places.begin();
        if (ignoring.contains(item.name)) {
            for (qsizetype n = j; n < places.size(); ++n) {
                Range& p = places[n];
                if (!p.isValid())
                    continue;
                const Index C = p.location, D = p.length, G = p.end();
                // An ignored insertion right at a place's end stays outside it: for the place {2,
                // 3} and an insertion at 5, G and F are both 5 and c.r is 0, so the length is
                // kept.
                const bool grows = G > F || (G == F && c.r > 0);
                // An ignored change over the start of a place leaves the rest: {4, 6} with {2, 4}
                // replaced by one character becomes {3, 4}.
                if (c.e < C && C < F && F < G)
                    p = { N, G - F };
                else if (C < c.e && c.e < G && G < F)
                    p = { C, c.e - C };
                else if (c.r == 0 && D == 0 && C == c.e)
                    p = { N, 0 };
                else if (c.e < C || (D > 0 && C == c.e)) {
                    // A place swallowed by an ignored change is not dropped but shrinks to an
                    // empty range where that change starts.
                    if (G < F || (D > 0 && G == F))
                        p = { c.e, 0 };
                    else if (C >= F)
                        p = { C + d, D };
                    else if (grows)
                        p = { C, D + d };
                } else if (C < F) {
                    if (grows)
                        p = { C, D + d };
                } else {
                    p = { C + d, D };
                }
            }
            continue;
        }
        // Merged in positions from before the change, and only then lengthened by d. Inserting 2
        // at 5 next to the place {2, 3} gives {2, 5}.
        Range merged { c.e, c.r };
        while (j < places.size() && places[j].location <= merged.end()) {
            merged = unionRange(merged, places[j]);
            places.removeAt(j);
        }
        if (d != 0)
            for (qsizetype n = j; n < places.size(); ++n)
                places[n].location += d;
        places.insert(j, { merged.location, merged.length + d });
    }
    return places;
}

QString EditorHistory::stringAtHistoryIndex(Index index) const
{
    if (const auto cached = m_stringCache.find(index); cached != m_stringCache.end())
        return cached->second;
    // Starts from the nearest later cached text, or from the present one, to undo as few items as
    // possible. Cached texts stay valid because recorded items keep their indexes.
    const auto later = m_stringCache.upper_bound(index);
    const Index k = later == m_stringCache.end() ? historyIndex() : later->first;
    if (index >= k)
        return m_host.text();
    QString text = later == m_stringCache.end() ? m_host.text() : later->second;
    for (Index n = k - 1; n >= index; --n) {
        const EditorHistoryItem& item = *m_history[n];
        if (item.changesText())
            text.replace(item.changedRange.location, item.changedRange.length, *item.oldString);
        if (n == 0)
            break;
    }
    // The map is ordered by index, so the entry closest to the present goes; older texts, which
    // take more items to rebuild, stay.
    if (m_stringCache.size() >= MaxCachedStrings)
        m_stringCache.erase(std::prev(m_stringCache.end()));
    m_stringCache.emplace(index, text);
    return text;
}

Index EditorHistory::lineIndexAdjusted(Index line, Index from, Index to, bool force) const
{
    const auto textAt = [this](Index index) {
        // When only markers follow the index, the present text serves without a rebuild or a cache
        // entry.
        return isTextChanged(index, historyIndex()) ? stringAtHistoryIndex(index) : m_host.text();
    };
    if (from == to)
        return std::min(line, Index(lineStarts(m_host.text()).size()) - 1);
    const QString before = textAt(from);
    const std::vector<Index> starts = lineStarts(before);
    const QString after = textAt(to);
    const std::vector<Index> startsAfter = lineStarts(after);
    // A line past the end of the old text has no range to map, so its number is only clamped to
    // the new last line.
    if (line >= Index(starts.size()))
        return std::min(line, Index(startsAfter.size()) - 1);
    const Index start = starts[line];
    const Index end = line + 1 < Index(starts.size()) ? starts[line + 1] : before.size();
    const Range contents = lineContentsRangeForRange(before, { start, end - start });
    // An empty line follows the terminator before it: an insertion at its start grows that terminator.
    const bool terminator = contents.length == 0 && contents.location > 0;
    const Range probe = terminator ? Range(contents.location - 1, 1) : contents;
    RangeMutationPolicy policy = force ? RangeMutationPolicy::fromInt(0x1221) : RangeMutationPolicy::fromInt(0x10A1);
    if (terminator)
        policy = force ? RangeMutationPolicy::fromInt(0x5221) : RangeMutationPolicy::fromInt(0x40A1);
    const QList<Range> mapped = mutatedRanges({ probe }, policy, from, to);
    // The only probe was lost on the way, which means that the line is gone.
    if (mapped.isEmpty())
        return NotFound;
    return lineOf(startsAfter, terminator ? mapped.first().end() : mapped.first().location);
}

std::vector<Index> EditorHistory::cachedStringIndexes() const
{
    std::vector<Index> indexes;
    for (const auto& entry : m_stringCache)
        indexes.push_back(entry.first);
    return indexes;
}

} // namespace qv
