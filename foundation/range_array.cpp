/*
 * Stores ranges in a list and answers queries, validates, combines, shifts and converts them to
 * and from text; a range of length 0 acts as a caret. The binary searches behind most queries and
 * set operations need locations in ascending order, which the editing methods do not enforce,
 * while validRangeArray can sort and merge arbitrary input. Queries narrow the list to a window of
 * elements that overlap or touch the argument, then test just those. The const queries also write
 * small caches that speed up repeated or forward-moving lookups, so each edit has to reset them.
 * Set operations leave the receiver alone and return a new array, or a copy of the receiver when
 * nothing changes.
 */
#include "foundation/range_array.h"

#include "platform/call_stack.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace qv {

namespace {

// Decides whether r contains q. For a caret the flag settles the boundary case: with r = {2, 3}, a
// caret at 5 is held only when ends are allowed, while a caret at 4 is held either way.
bool holds(Range r, Range q, bool allowEmptyRangeAtEnds)
{
    if (q.length > 0)
        return r.location <= q.location && q.end() <= r.end();
    if (allowEmptyRangeAtEnds)
        return r.location <= q.location && q.location <= r.end();
    return r.location < q.location && q.location < r.end();
}

// The involving window of q among list[from, to), by two binary searches over the locations, which
// ascend. The ends do not: a caret can follow a range that starts at or before it and ends after it.
// Of the elements before q's location only the last non-empty one can reach q; carets between it and
// the window's rest stay inside the window.
Range involvingWindow(const QList<Range>& list, Range q, qsizetype from, qsizetype to)
{
    const auto first = list.cbegin();
    qsizetype start
        = std::partition_point(first + from, first + to, [q](Range r) { return r.location < q.location; }) - first;
    for (qsizetype j = start - 1; j >= from; --j) {
        if (list.at(j).length == 0)
            continue;
        if (list.at(j).end() >= q.location)
            start = j;
        break;
    }
    const auto stop = std::partition_point(first + start, first + to, [q](Range r) { return r.location <= q.end(); });
    return { start, (stop - first) - start };
}

} // namespace

// The range goes in unchecked, here as in insert and replace, so the caller has to keep the
// locations ascending for the searching queries to work.
void RangeArray::append(Range r)
{
    m_ranges.append(r);
    invalidateCaches();
}

void RangeArray::insert(qsizetype i, Range r)
{
    m_ranges.insert(i, r);
    invalidateCaches();
}

void RangeArray::replace(qsizetype i, Range r)
{
    m_ranges.replace(i, r);
    invalidateCaches();
}

void RangeArray::removeAt(qsizetype i)
{
    m_ranges.removeAt(i);
    invalidateCaches();
}

void RangeArray::clear()
{
    m_ranges.clear();
    invalidateCaches();
}

// The caches hold copies of elements and an index into the list, so an edit that skipped this call
// could let a query return a range that is gone. m_windowCacheIndex needs no reset because it is
// read only while m_windowCacheLocation differs from NotFound.
void RangeArray::invalidateCaches() const
{
    m_containingCache = Range::invalid();
    m_intersectsCache = Range::invalid();
    m_windowCacheLocation = NotFound;
}

QString RangeArray::toString() const
{
    QStringList parts;
    for (Range r : m_ranges)
        parts.append(r.toString());
    return parts.join(QStringLiteral(", "));
}

std::ostream& operator<<(std::ostream& os, const RangeArray& array)
{
    return os << "[" << array.toString().toStdString() << "]";
}

// ---- Queries

Range RangeArray::rangeOfObjectsInvolvingRange(Range q, Range window) const
{
    if (isEmpty())
        return { 0, 0 };
    // The comparison is strict because a q that ends exactly where the first element starts still
    // touches it and has to be searched for.
    if (q.end() < m_ranges.first().location)
        return { 0, 0 };
    checkRange(window, count());
    qsizetype from = window.location;
    // A query at or after the previous query's location starts at the index found then; one
    // further back starts at the window's own beginning. The index is used only if it lies inside
    // the given window, so the search stays within the caller's bounds.
    if (m_windowCacheLocation != NotFound && q.location >= m_windowCacheLocation && from < m_windowCacheIndex
        && m_windowCacheIndex <= window.end())
        from = m_windowCacheIndex;
    const Range found = involvingWindow(m_ranges, q, from, window.end());
    m_windowCacheLocation = q.location;
    m_windowCacheIndex = found.location;
    return found;
}

Range RangeArray::rangeContainingRange(Range q, bool allowEmptyRangeAtEnds) const
{
    if (isEmpty())
        return Range::invalid();
    // Neighbouring lookups often fall in the same range, so the last hit is tried before any
    // search. It must pass the same holds test with the current flag, since a caret at an end may
    // have been accepted under the other setting.
    if (m_containingCache.isValid() && holds(m_containingCache, q, allowEmptyRangeAtEnds))
        return m_containingCache;
    const Range window = rangeOfObjectsInvolvingRange(q);
    for (qsizetype i = window.location; i < window.end(); ++i) {
        if (holds(m_ranges.at(i), q, allowEmptyRangeAtEnds))
            return m_containingCache = m_ranges.at(i);
    }
    m_containingCache = Range::invalid();
    return Range::invalid();
}

// Carets at the ends of a range are refused here unless the array has that very caret as an
// element. The fallback matters for carets alone, because a non-empty q equal to an element is
// already held by it.
Range RangeArray::rangeContainingRange(Range q) const
{
    const Range found = rangeContainingRange(q, false);
    if (found.isValid())
        return found;
    return containsExactRange(q) ? q : Range::invalid();
}

// Tests the elements one by one without search or cache, so the list may be in any order; the
// first match in list order wins.
Range RangeArray::rangeContainingRangeUnsorted(Range q, bool allowEmptyRangeAtEnds) const
{
    for (Range r : m_ranges) {
        if (holds(r, q, allowEmptyRangeAtEnds))
            return r;
    }
    return Range::invalid();
}

// Returns the index in the whole list, not relative to the window. If equal ranges occur more than
// once, the scan gives the first one it meets.
Index RangeArray::indexOfExactRange(Range q, Range window) const
{
    checkRange(window, count());
    if (window.length == 0)
        return NotFound;
    if (window.length == 1)
        return m_ranges.at(window.location) == q ? window.location : NotFound;
    const Range involved = rangeOfObjectsInvolvingRange(q, window);
    // The scan may run to the end of the caller's window, but the location test below stops it as
    // soon as the elements start after q.
    for (qsizetype i = involved.location; i < window.end(); ++i) {
        const Range r = m_ranges.at(i);
        if (r == q)
            return i;
        if (r.location > q.location)
            break;
    }
    return NotFound;
}

// Several touching ranges can cover q together. For q = {0, 10} and elements {0, 4}, {4, 6}, the
// first leaves {4, 6} remaining and the second covers all of it. An empty q gives false.
bool RangeArray::containsAllIndexesInRange(Range q) const
{
    if (q.length == 0 || isEmpty())
        return false;
    if (count() == 1)
        return m_ranges.first().contains(q);
    Range remaining = q;
    const Range window = rangeOfObjectsInvolvingRange(q);
    for (qsizetype i = window.location; i < window.end(); ++i) {
        const Index d = intersectionRange(m_ranges.at(i), remaining).length;
        if (d == remaining.length)
            return true;
        // This treats the overlap as lying at the front of what remains. After a gap the remaining
        // location lags behind the next element, so that element can no longer cover the rest and
        // the result stays false.
        remaining = { remaining.location + d, remaining.length - d };
    }
    return false;
}

// Only a shared index counts, so carets and ranges that merely touch q do not intersect it. Hits
// are cached and misses are not.
bool RangeArray::intersectsRange(Range q) const
{
    if (q.length == 0 || isEmpty())
        return false;
    if (count() == 1)
        return intersectionRange(m_ranges.first(), q).length > 0;
    if (m_intersectsCache.isValid() && intersectionRange(m_intersectsCache, q).length > 0)
        return true;
    const Range window = rangeOfObjectsInvolvingRange(q);
    for (qsizetype i = window.location; i < window.end(); ++i) {
        if (intersectionRange(m_ranges.at(i), q).length > 0) {
            m_intersectsCache = m_ranges.at(i);
            return true;
        }
    }
    return false;
}

// Drops elements from the front of the caller's window until one overlaps q, and returns the
// overlap rather than the whole element. The matching element stays first in the window, so a
// caller looking for the next overlap must step past it. With no match the window ends up empty.
Range RangeArray::firstIntersectionRangeInRange(Range q, Range* window) const
{
    checkRange(*window, count());
    while (window->length > 0) {
        const Range cut = intersectionRange(q, m_ranges.at(window->location));
        if (cut.length > 0)
            return cut;
        *window = { window->location + 1, window->length - 1 };
    }
    return Range::invalid();
}

Range RangeArray::firstIntersectionRangeInRange(Range q) const
{
    Range window { 0, count() };
    return firstIntersectionRangeInRange(q, &window);
}

// Relies on sorted order, so the first element has the lowest location. For {0, 10}, {4, 0} the
// last element alone would end at 4; stepping back over the caret brings the end to 10.
Range RangeArray::enclosingRange() const
{
    if (isEmpty())
        return { 0, 0 };
    if (count() == 1)
        return m_ranges.first();
    // Trailing carets may lie inside the last range that is not empty.
    Range last = m_ranges.last();
    for (qsizetype i = count() - 1; i > 0 && m_ranges.at(i).length == 0; --i)
        last = qv::unionRange(last, m_ranges.at(i - 1));
    // The qualification is needed because the class has its own member unionRange, which hides the
    // free function of that name.
    return qv::unionRange(m_ranges.first(), last);
}

Index RangeArray::lengthSum() const
{
    Index sum = 0;
    for (Range r : m_ranges)
        sum += r.length;
    return sum;
}

// ---- Validation

RangeArray RangeArray::validRangeArray(Index length, bool sort, bool coalesce, QList<qsizetype>* keptIndexes) const
{
    QList<Range> ranges;
    QList<qsizetype> kept;
    if (isEmpty()) {
        if (keptIndexes)
            keptIndexes->clear();
        return RangeArray();
    }
    ranges.reserve(count());
    kept.reserve(count());
    for (qsizetype i = 0; i < count(); ++i) {
        Range r = m_ranges.at(i);
        if (r.location == NotFound)
            continue;
        // With length 10, {12, 3} becomes the caret {10, 0} and {8, 5} becomes {8, 2}. The limit
        // is tested by subtraction, so a huge r.length cannot overflow a sum.
        if (r.location > length)
            r = { length, 0 };
        else if (r.length > length - r.location)
            r.length = length - r.location;
        ranges.append(r);
        kept.append(i);
    }
    if (sort && ranges.size() > 1) {
        // Positions are sorted instead of the ranges themselves so that ranges and kept can be
        // rearranged in step.
        QList<qsizetype> order(ranges.size());
        for (qsizetype i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&ranges](qsizetype a, qsizetype b) {
            const Range ra = ranges.at(a), rb = ranges.at(b);
            // At equal locations the longer range goes first, which puts a caret after the range
            // that starts at the same place.
            return ra.location != rb.location ? ra.location < rb.location : ra.length > rb.length;
        });
        QList<Range> sorted;
        QList<qsizetype> sortedKept;
        sorted.reserve(order.size());
        sortedKept.reserve(order.size());
        for (qsizetype i : order) {
            sorted.append(ranges.at(i));
            sortedKept.append(kept.at(i));
        }
        ranges = std::move(sorted);
        kept = std::move(sortedKept);
    }
    // Each range is compared with the one before it and, since carets kept without coalescing can
    // sort between two ranges, with the last range before it that is not empty.
    qsizetype lastSpan = -1;
    for (qsizetype i = 0; i + 1 < ranges.size();) {
        if (ranges.at(i).length > 0)
            lastSpan = i;
        const Range a = ranges.at(i), b = ranges.at(i + 1);
        const Range u = qv::unionRange(a, b);
        // A union shorter than the two lengths together means a real overlap: {0, 3} and {2, 3}
        // give 5 < 6. Equality means touching, or a caret within or at the edge of a range, and
        // merges only when coalescing. Otherwise a caret may hide an overlap: in {0, 10}, {4, 0},
        // {6, 2} the last range is compared with {0, 10} through lastSpan and merged there, while
        // the caret stays.
        const qsizetype into = u.length < a.length + b.length || (coalesce && u.length == a.length + b.length) ? i
            : lastSpan >= 0 && b.length > 0 && b.location < ranges.at(lastSpan).end() ? lastSpan
                                                                                      : -1;
        if (into >= 0) {
            ranges[into] = qv::unionRange(ranges.at(into), b);
            ranges.removeAt(i + 1);
            kept.removeAt(i + 1);
        } else {
            // The position moves on only when nothing was merged, so a range that has just grown
            // is compared with its new neighbour as well.
            ++i;
        }
    }
    if (keptIndexes)
        *keptIndexes = std::move(kept);
    return RangeArray(std::move(ranges));
}

// Guarantees at least one element: if validation leaves nothing, the result is a caret at 0.
RangeArray RangeArray::validRangeArrayForSelection(Index length) const
{
    RangeArray result = validRangeArray(length);
    if (result.isEmpty())
        result.append({ 0, 0 });
    return result;
}

// ---- Set operations

RangeArray RangeArray::unionRanges(const RangeArray& other) const
{
    QList<Range> result = m_ranges; // shares until the first change
    bool changed = false;
    qsizetype p = 0;
    for (Range d : other.m_ranges) {
        // The ranges of other ascend, so each search can begin at the element the previous one
        // ended up in instead of at the front.
        const Range window = involvingWindow(result, d, std::min(p, result.size()), result.size());
        if (window.length == 0) {
            result.insert(window.location, d);
            changed = true;
            p = window.location + 1;
            continue;
        }
        const Range first = result.at(window.location);
        if (window.length == 1 && (d.length > 0 ? first.contains(d) : holds(first, d, false))) {
            p = window.location;
            continue;
        }
        Range u = qv::unionRange(d, first);
        u = qv::unionRange(u, result.at(window.end() - 1));
        // A caret at the edge of a single element leaves the union equal to that element, and then
        // the list is not modified.
        if (window.length > 1 || u != first) {
            result.remove(window.location + 1, window.length - 1);
            result[window.location] = u;
            changed = true;
        }
        p = window.location;
    }
    return changed ? RangeArray(std::move(result)) : *this;
}

// Both arrays must be sorted. Normally elements are cut to their overlap with other; with
// identical set, an element is taken only if a single range of other covers it whole, and it is
// never cut.
RangeArray RangeArray::intersectRanges(const RangeArray& other, bool identical) const
{
    const QList<Range>& a = m_ranges;
    const qsizetype n = a.size();
    if (n == 0)
        return *this;
    if (other.isEmpty())
        return RangeArray();
    if (n == 1 && other.count() == 1 && !identical) {
        const Range c = intersectionRange(a.first(), other.m_ranges.first());
        return c.length > 0 ? RangeArray { c } : RangeArray();
    }
    // While every element so far was kept whole, the answer is the receiver's first h elements
    // and nothing is copied.
    bool prefixMode = true;
    qsizetype h = 0;
    QList<Range> out;
    // Leaves prefix mode by copying the first upTo elements, all of which were kept whole. Later
    // calls do nothing, so each place that finds a deviation can call it freely.
    const auto materialise = [&](qsizetype upTo) {
        if (prefixMode) {
            out = a.first(upTo);
            prefixMode = false;
        }
    };
    qsizetype windowStart = 0;
    for (Range g : other.m_ranges) {
        if (windowStart >= n)
            break;
        const auto begin = a.cbegin();
        const qsizetype f = std::partition_point(begin + windowStart, a.cend(), [g](Range r) {
            return r.end() <= g.location;
        }) - begin;
        // Elements between h and f were passed over without any overlap, so the result is no
        // longer an unbroken prefix of the receiver.
        if (prefixMode && f > h)
            materialise(h);
        const qsizetype hEnd
            = std::partition_point(begin + f, a.cend(), [g](Range r) { return r.location <= g.end(); }) - begin;
        h = hEnd;
        for (qsizetype u = f; u < hEnd; ++u) {
            const Range element = a.at(u);
            const Range c = intersectionRange(g, element);
            if (!identical) {
                if (c.length == 0) {
                    materialise(u);
                } else if (!(c == element && prefixMode)) {
                    // For {0, 3}, {5, 4} against {0, 7}, the first element is kept whole without
                    // copying. The second is cut to {5, 2}, so one element is copied and the cut
                    // piece is appended.
                    materialise(u);
                    out.append(c);
                }
            } else if (c.length == element.length) {
                if (!prefixMode)
                    out.append(element);
            } else {
                materialise(u);
            }
            // An element that reaches beyond g stays available, because the next range of other
            // may overlap its remainder; one that ends within g is finished.
            windowStart = element.end() <= g.end() ? u + 1 : u;
        }
    }
    if (!prefixMode)
        return RangeArray(std::move(out));
    // In prefix mode, elements from h on lie after everything in other and are dropped; if there
    // are none, the receiver itself is the answer.
    return h < n ? RangeArray(a.first(h)) : *this;
}

// The receiver may be in any order, but other must be sorted. The pieces come out in ascending
// order and do not overlap, whatever the order of the receiver.
RangeArray RangeArray::intersectRangesUnsorted(const RangeArray& other) const
{
    // The receiver's indexes as sorted runs; where a range met indexes already present, its
    // ends are remembered as cuts.
    RangeArray set;
    QList<Index> cuts;
    for (Range r : m_ranges) {
        if (r.length == 0)
            continue;
        // The index just before r and the one just after it are probed before r is added, as
        // afterwards the seam would be invisible. For {5, 3} followed by {2, 3}, index 5 is
        // already present, so 5 becomes a cut and the run {2, 6} is later split back into {2, 3}
        // and {5, 3}.
        if (r.location > 0 && set.containsAllIndexesInRange({ r.location - 1, 1 }))
            cuts.append(r.location);
        if (set.containsAllIndexesInRange({ r.end(), 1 }))
            cuts.append(r.end());
        set = set.unionRange(r).coalesceRanges();
    }
    std::sort(cuts.begin(), cuts.end());
    QList<Range> result;
    for (Range piece : set.intersectRanges(other)) {
        Index start = piece.location;
        for (Index cut : cuts) {
            // The strict comparisons make repeated cuts harmless, since start has already moved to
            // that value, and they prevent empty pieces at the ends.
            if (cut > start && cut < piece.end()) {
                result.append({ start, cut - start });
                start = cut;
            }
        }
        result.append({ start, piece.end() - start });
    }
    return RangeArray(std::move(result));
}

// Subtraction is done as an intersection with the gaps in other. For other = {3, 2} the gaps are
// {0, 3} and everything from 5 up to the limit, which stays below NotFound so that no gap reaches
// the marker value.
RangeArray RangeArray::minusRanges(const RangeArray& other) const
{
    if (other.isEmpty())
        return *this;
    return intersectRanges(other.invertedRangeArrayInRange({ 0, NotFound - 1 }));
}

// Keeps elements uncut if they share at least one index with other, so carets never pass. Only
// elements near the enclosing range of other are examined.
RangeArray RangeArray::filterByIntersectionWithRanges(const RangeArray& other) const
{
    QList<Range> result;
    if (isEmpty() || other.isEmpty())
        return RangeArray();
    const Range mine = rangeOfObjectsInvolvingRange(other.enclosingRange());
    qsizetype from = 0;
    for (qsizetype i = mine.location; i < mine.end(); ++i) {
        const Range element = m_ranges.at(i);
        const Range theirs = involvingWindow(other.m_ranges, element, from, other.count());
        // Elements are visited in ascending order, so the search in other resumes where the
        // previous window began.
        from = theirs.location;
        for (qsizetype j = theirs.location; j < theirs.end(); ++j) {
            if (intersectionRange(element, other.m_ranges.at(j)).length > 0) {
                result.append(element);
                break;
            }
        }
    }
    return RangeArray(std::move(result));
}

RangeArray RangeArray::coalesceRanges() const
{
    // A length of NotFound is the signal for the whole list and bypasses the window search.
    return coalesceRangesInRange({ 0, NotFound });
}

// Joins ranges that touch exactly and drops the carets in the window. For {0, 3}, {3, 0}, {3, 2},
// {7, 0} the result is {0, 5}. Ranges that overlap are left as they are; merging those is the job
// of validRangeArray.
RangeArray RangeArray::coalesceRangesInRange(Range q) const
{
    const Range window = q.length == NotFound ? Range { 0, count() } : rangeOfObjectsInvolvingRange(q);
    if (window.length == 0)
        return *this;
    QList<Range> result = m_ranges; // shares until the first change
    bool changed = false;
    qsizetype i = window.location;
    qsizetype end = window.end();
    // Leading carets go first because the loop below only checks whether the next element is empty
    // and takes the current one to be a real range.
    while (i < end && result.at(i).length == 0) {
        result.removeAt(i);
        --end;
        changed = true;
    }
    while (i + 1 < end) {
        const Range current = result.at(i);
        const Range next = result.at(i + 1);
        if (next.location == current.end()) {
            result[i] = { current.location, next.end() - current.location };
            result.removeAt(i + 1);
            --end;
            changed = true;
        } else if (next.length > 0) {
            ++i;
        } else {
            result.removeAt(i + 1);
            --end;
            changed = true;
        }
    }
    return changed ? RangeArray(std::move(result)) : *this;
}

// Collects the parts of the window that no range covers. For {2, 3}, {7, 1} in {0, 10} the gaps
// are {0, 2}, {5, 2} and {8, 2}. A caret in uncovered space splits a gap into two touching ones.
RangeArray RangeArray::invertedRangeArrayInRange(Range window) const
{
    if (window.length == 0)
        return RangeArray(QList<Range>(m_ranges.cbegin(), m_ranges.cend()));
    QList<Range> gaps;
    if (isEmpty()) {
        // The sum location + length is never formed unless it fits in Index; a window that would
        // overflow yields no gap.
        if (window.location <= std::numeric_limits<Index>::max() - window.length)
            gaps.append(window);
        return RangeArray(std::move(gaps));
    }
    gaps.reserve(count() + 1);
    const Index windowEnd = window.end();
    Index cursor = window.location;
    for (Range r : m_ranges) {
        if (r.location >= windowEnd)
            break;
        if (r.location > cursor)
            gaps.append({ cursor, r.location - cursor });
        // Taking the maximum keeps the cursor from moving back at a caret inside an earlier range
        // or at a range before the window.
        cursor = std::max(cursor, std::min(r.end(), windowEnd));
    }
    if (cursor < windowEnd)
        gaps.append({ cursor, windowEnd - cursor });
    return RangeArray(std::move(gaps));
}

// Adjusts the ranges to an edit of the underlying sequence: a positive delta inserts that many
// places at index, a negative one deletes the places just before index.
RangeArray RangeArray::shiftRangesStartingAtIndex(Index index, Index delta) const
{
    if (delta == 0)
        return *this;
    // Keeps the start of the deletion, index + delta, from going below 0.
    if (delta < 0 && -delta > index)
        throw Traced<std::out_of_range>("Tried to shift by negative delta greater than index.");
    QList<Range> result;
    result.reserve(count() + 1);
    if (delta > 0) {
        for (Range r : m_ranges) {
            // Inserting 2 at 5 turns {5, 1} into {7, 1} and {3, 4} into {3, 6}. {2, 3} ends at 5
            // and does not grow.
            if (r.location >= index)
                r.location += delta;
            else if (index < r.end())
                r.length += delta;
            result.append(r);
        }
        return RangeArray(std::move(result));
    }
    // Deletion of [start, index): ranges crossing it are cut (the pieces come to touch and stay
    // apart), ranges inside it go, and everything after it moves down. Carets elsewhere stay.
    const Index start = index + delta;
    for (Range r : m_ranges) {
        // Carets on the borders need their own tests, since the cutting branch produces nothing
        // for them: one at start stays, one at index moves down to start, and one strictly between
        // them disappears.
        if (r.end() < start || (r.length == 0 && r.location == start)) {
            result.append(r);
        } else if (r.location > index || (r.length == 0 && r.location == index)) {
            result.append({ r.location + delta, r.length });
        } else {
            // Deleting [4, 6) from {3, 5} leaves {3, 1} and {4, 2}. One range can thus become two,
            // which is why room for one extra element is reserved.
            if (r.location < start)
                result.append({ r.location, start - r.location });
            if (r.end() > index)
                result.append({ start, r.end() - index });
        }
    }
    return RangeArray(std::move(result));
}

// ---- Text form

QByteArray RangeArray::dataFromRangeArray(const RangeArray& array)
{
    QByteArray data;
    for (qsizetype i = 0; i < array.count(); ++i) {
        if (i > 0)
            data += ", ";
        data += array.at(i).toString().toUtf8();
        // rangeArrayFromData splits at "},", so each range has to end in a closing brace for the
        // text to be read back.
        if (!data.endsWith('}'))
            data += '}';
    }
    return data;
}

// Reads leniently: anything but ASCII digits is skipped, so "{3, 4}, {10}" gives {3, 4} and {10,
// 0}. Ranges are neither sorted nor clipped here. Empty, blank or undecodable input yields
// nullopt, so the empty text written for an empty array does not come back as an empty array.
std::optional<RangeArray> RangeArray::rangeArrayFromData(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding takes place when the result is converted to QString, so hasError is meaningful only
    // after this line.
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    RangeArray result;
    for (const QString& piece : text.split(QStringLiteral("},"))) {
        if (piece.trimmed().isEmpty())
            continue;
        // The first two unsigned integers of the piece; missing ones read as 0.
        Index numbers[2] = { 0, 0 };
        int found = 0;
        for (qsizetype i = 0; i < piece.size() && found < 2;) {
            if (piece.at(i) < u'0' || piece.at(i) > u'9') {
                ++i;
                continue;
            }
            Index value = 0;
            for (; i < piece.size() && piece.at(i) >= u'0' && piece.at(i) <= u'9'; ++i) {
                const int digit = piece.at(i).unicode() - '0';
                // The test comes before the multiplication, so a number too large for the range
                // ends at NotFound instead of overflowing, and further digits leave it there.
                // validRangeArray later drops ranges with that location.
                value = value > (NotFound - digit) / 10 ? NotFound : value * 10 + digit;
            }
            numbers[found++] = value;
        }
        result.m_ranges.append({ numbers[0], numbers[1] });
    }
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

} // namespace qv
