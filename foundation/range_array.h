#pragma once

#include "platform/range.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <initializer_list>
#include <optional>

namespace qv {

// A list of text ranges: the editor's selections and carets, find matches, changed, highlighted
// and hidden ranges. A value type over implicitly shared storage.
//
// Most operations expect a well-formed array: sorted by location (equal locations: the longer
// range first), no two ranges overlapping (they may touch), empty ranges allowed (a caret).
// validRangeArray() makes one. The operations never change the receiver: they return it (sharing
// its storage, see isSharedWith()) when nothing had to change, or a new array.
//
// Queries remember their last answer (the containing range, the intersecting range and the start
// of the last window search) so that queries moving forward through a text stay cheap; the
// memory is dropped by every change made through this class. One thread at a time.
class RangeArray {
public:
    enum class Order { Forward, Reverse };

    RangeArray() = default;
    RangeArray(QList<Range> ranges)
        : m_ranges(std::move(ranges))
    {
    }
    RangeArray(std::initializer_list<Range> ranges)
        : m_ranges(ranges)
    {
    }

    const QList<Range>& ranges() const { return m_ranges; }
    qsizetype count() const { return m_ranges.size(); }
    bool isEmpty() const { return m_ranges.isEmpty(); }
    Range at(qsizetype i) const { return m_ranges.at(i); }
    Range operator[](qsizetype i) const { return m_ranges.at(i); }
    QList<Range>::const_iterator begin() const { return m_ranges.cbegin(); }
    QList<Range>::const_iterator end() const { return m_ranges.cend(); }

    // Whether both use one storage: an operation that had nothing to change returns its receiver.
    bool isSharedWith(const RangeArray& other) const { return m_ranges.isSharedWith(other.m_ranges); }
    friend bool operator==(const RangeArray& a, const RangeArray& b) { return a.m_ranges == b.m_ranges; }

    void append(Range r);
    void insert(qsizetype i, Range r);
    void replace(qsizetype i, Range r);
    void removeAt(qsizetype i);
    void clear();
    void invalidateCaches() const;

    // "{0, 5}, {7, 0}"
    QString toString() const;

    // ---- Queries (a range r involves q when r.end >= q.location and r.location <= q.end: it
    // overlaps q, touches it, or lies empty on it)

    // The indexes, within window, of the elements that involve q; when none does, length 0 at the
    // index where q would be inserted. A window beyond the array throws RangeException.
    Range rangeOfObjectsInvolvingRange(Range q, Range window) const;
    Range rangeOfObjectsInvolvingRange(Range q) const { return rangeOfObjectsInvolvingRange(q, { 0, count() }); }

    // The first element holding q, or Range::invalid(). An empty q counts as held when it lies
    // strictly inside an element, or also at its ends when allowEmptyRangeAtEnds.
    Range rangeContainingRange(Range q, bool allowEmptyRangeAtEnds) const;
    // As above without the ends; failing that q itself when an element equals it.
    Range rangeContainingRange(Range q) const;
    bool containsRange(Range q, bool allowEmptyRangeAtEnds) const
    {
        return rangeContainingRange(q, allowEmptyRangeAtEnds).isValid();
    }
    // The same test as a linear scan in array order, for arrays that are not sorted.
    Range rangeContainingRangeUnsorted(Range q, bool allowEmptyRangeAtEnds) const;

    // Index of an element equal to q within window, or NotFound.
    Index indexOfExactRange(Range q, Range window) const;
    bool containsExactRange(Range q) const { return indexOfExactRange(q, { 0, count() }) != NotFound; }

    // Whether every index of q lies in some element (touching elements cover continuously);
    // false for an empty q.
    bool containsAllIndexesInRange(Range q) const;
    // Whether some element shares an index with q; false for an empty q.
    bool intersectsRange(Range q) const;

    // The first non-empty intersection of q with an element of *window, or Range::invalid().
    // *window advances past the elements passed over: to the hit, or to {old end, 0}.
    Range firstIntersectionRangeInRange(Range q, Range* window) const;
    Range firstIntersectionRangeInRange(Range q) const;

    // {0, 0} when empty, else from the first element's location to the last one's end.
    Range enclosingRange() const;
    Range firstRange() const { return isEmpty() ? Range::invalid() : m_ranges.first(); }
    Index lengthSum() const;

    // f(Range intersection, Range element, bool& stop) for the elements of window whose
    // intersection with q is not empty.
    template <typename F> void enumerateRangesInRange(Range q, Order order, Range window, F&& f) const
    {
        checkRange(window, count());
        bool stop = false;
        for (qsizetype k = 0; k < window.length && !stop; ++k) {
            const qsizetype i = order == Order::Forward ? window.location + k : window.end() - 1 - k;
            const Range element = m_ranges.at(i);
            const Range cut = intersectionRange(q, element);
            if (cut.length > 0)
                f(cut, element, stop);
        }
    }

    // ---- Validation against a text of `length` units

    // Clamps every range to the text (a range past the end becomes {length, 0}; NotFound ranges
    // go), sorts when asked, and merges overlapping neighbours and, with coalesce, touching ones.
    // keptIndexes (optional) receives, for each result range, the index of the receiver's range
    // whose companion values it keeps; see the overload with companion lists.
    RangeArray validRangeArray(Index length, bool sort, bool coalesce, QList<qsizetype>* keptIndexes) const;
    RangeArray validRangeArray(Index length, bool coalesce = true) const
    {
        return validRangeArray(length, true, coalesce, nullptr);
    }
    // Keeps each companion list parallel to the ranges: its elements are dropped, reordered and
    // merged away with theirs.
    template <typename... C>
    RangeArray validRangeArray(Index length, bool sort, bool coalesce, QList<C>&... companions) const
    {
        QList<qsizetype> kept;
        RangeArray result = validRangeArray(length, sort, coalesce, &kept);
        (keepParallel(companions, kept), ...);
        return result;
    }
    // As validRangeArray(length); an empty result becomes one caret at 0.
    RangeArray validRangeArrayForSelection(Index length) const;

    // ---- Set operations

    // The union; touching ranges merge; empty ranges of other that involve nothing are inserted.
    RangeArray unionRanges(const RangeArray& other) const;
    RangeArray unionRange(Range q) const { return unionRanges(RangeArray { q }); }
    // The non-empty intersections with other's ranges (identical false), or the receiver's ranges
    // that lie wholly within one of other's (identical true). Returns the receiver, or a prefix
    // of it, when no range had to be cut.
    RangeArray intersectRanges(const RangeArray& other, bool identical = false) const;
    RangeArray intersectIdenticalRanges(const RangeArray& other) const { return intersectRanges(other, true); }
    // The intersection for a receiver that is not sorted (other must be); ranges of the receiver
    // that touched or overlapped earlier ones stay cut at their ends.
    RangeArray intersectRangesUnsorted(const RangeArray& other) const;
    // The parts outside other's ranges; an empty range of other splits a range in two touching
    // pieces; empty ranges of the receiver are dropped.
    RangeArray minusRanges(const RangeArray& other) const;
    // The receiver's elements that share an index with some range of other.
    RangeArray filterByIntersectionWithRanges(const RangeArray& other) const;
    // Among the elements involving q: empty ranges dropped, exactly touching ranges joined.
    RangeArray coalesceRangesInRange(Range q) const;
    RangeArray coalesceRanges() const;
    // The gaps between the ranges within window; elements before the window are ignored.
    RangeArray invertedRangeArrayInRange(Range window) const;
    RangeArray invertedRangeArrayWithLength(Index length) const { return invertedRangeArrayInRange({ 0, length }); }
    // The ranges after delta units were inserted (delta > 0) at index or deleted (delta < 0)
    // before index. Throws std::out_of_range when -delta > index.
    RangeArray shiftRangesStartingAtIndex(Index index, Index delta) const;

    // f(Range piece, bool inside, bool& stop): the receiver's ranges cut at the boundaries of
    // other's ranges, in location order, inside telling whether a piece lies within them.
    template <typename F> void enumerateIntersectionRanges(const RangeArray& other, F&& f) const
    {
        const RangeArray inside = intersectRanges(other);
        bool stop = false;
        if (inside.isEmpty() || inside.isSharedWith(*this)) {
            const bool allInside = !inside.isEmpty();
            for (qsizetype i = 0; i < count() && !stop; ++i)
                f(m_ranges.at(i), allInside, stop);
            return;
        }
        const RangeArray outside = minusRanges(other);
        qsizetype i = 0, o = 0;
        while ((i < inside.count() || o < outside.count()) && !stop) {
            if (o >= outside.count() || (i < inside.count() && inside[i].location <= outside[o].location))
                f(inside[i++], true, stop);
            else
                f(outside[o++], false, stop);
        }
    }

    // ---- Text form: "{12, 3}, {20, 0}" as UTF-8

    static QByteArray dataFromRangeArray(const RangeArray& array);
    // Nothing for bytes that are not UTF-8 or hold no range.
    static std::optional<RangeArray> rangeArrayFromData(const QByteArray& data);

private:
    template <typename C> static void keepParallel(QList<C>& companion, const QList<qsizetype>& kept)
    {
        QList<C> result;
        result.reserve(kept.size());
        for (qsizetype i : kept) {
            if (i < companion.size())
                result.append(companion.at(i));
        }
        companion = std::move(result);
    }

    QList<Range> m_ranges;
    mutable Range m_containingCache = Range::invalid();
    mutable Range m_intersectsCache = Range::invalid();
    mutable Index m_windowCacheLocation = NotFound;
    mutable qsizetype m_windowCacheIndex = 0;
};

std::ostream& operator<<(std::ostream& os, const RangeArray& array);

} // namespace qv
