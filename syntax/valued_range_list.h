#pragma once

#include "platform/range.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace qv {

// One unsigned 16-bit value per position of a stretch of text, 0 meaning "nothing here". Its main use is
// ranking: the value at a position is the highest rank with which a scope selector matched there, and
// the syntax colourer merges such lists rule after rule. A flat array rather than runs, because lists are
// built and combined position by position.
//
// Storage is created on the first write; a list without storage reads as all zero. A list of length 0
// still holds one value, that of the empty stretch at position 0, and its operations act on that value.
// Ranges given to the changing operations are clipped to the list. Lists combined with each other must
// have the same length (std::invalid_argument otherwise).
//
// Threads: only atomicAddRange() may run on several threads at once on one list; everything else expects
// one thread at a time.
class ValuedRangeList {
public:
    using Value = std::uint16_t;

    explicit ValuedRangeList(Index length = 0);
    // Copies the values into new storage; the copy's mutation counter starts at 0.
    ValuedRangeList(const ValuedRangeList& other);
    ValuedRangeList& operator=(const ValuedRangeList& other);
    ~ValuedRangeList();

    Index length() const { return m_length; }
    // Raised (wrapping) by the changing operations.
    std::uint16_t mutationsCounter() const { return m_mutationsCounter.load(std::memory_order_relaxed); }

    // Creates zero-filled storage when missing.
    void allocate();
    // The storage (max(length, 1) values), created when missing.
    Value* data();

    // -- Reading --

    // 0 without storage or beyond the end (for length 0: index 0 reads the single value).
    Value valueAtIndex(Index index) const;
    // Every value of the range is non-zero. False when the range passes the end or there is no storage;
    // an empty range is contained (for length 0, (0, 0) is contained when the single value is non-zero).
    bool containsRange(Range range) const;
    bool isEmpty() const;
    // No storage: cheaper than isEmpty(), and true only for lists never written.
    bool fastIsEmpty() const { return !m_data.load(std::memory_order_acquire); }
    // The maximal stretches of non-zero values (different values in one stretch count as one).
    QList<Range> ranges() const;
    // The maximal stretches of zero values.
    QList<Range> zeroRanges() const;
    // The first maximal stretch holding the highest value; Range::invalid() when every value is 0.
    Range highestRankedRange() const;
    // Reports the maximal stretches of equal non-zero values inside the range, in order, moved by the
    // offset; a stretch is cut at the range's end. Throws RangeException when the range passes the end.
    void enumerateRangesInRange(Range range, Index offset,
                                const std::function<void(Value value, Range range, bool& stop)>& block) const;

    // -- Changing one range --

    // Each value becomes max(value, v).
    void addRange(Range range, Value v);
    void setRange(Range range, Value v);
    // Each value becomes value | bits.
    void addRangeBitwiseValue(Range range, Value bits);
    // Each value becomes 0; a list without storage is left untouched.
    void removeRange(Range range);
    // As addRange(), safe against other threads doing the same on the same list.
    void atomicAddRange(Range range, Value v);

    // -- Combining with another list of the same length --

    // Positions where other is non-zero and not below this list take other's value; `added` (when given)
    // receives the stretches taken. Into a list without storage, other is copied whole and `added` is
    // [(0, length)].
    void addValuedRangeList(const ValuedRangeList& other, QList<Range>* added = nullptr);
    // The win/lose merge of the colourer: where other is non-zero and at least this list's value (ties win)
    // the position is won and takes other's value; where other is lower but non-zero it is lost and keeps
    // this list's value. The won and lost stretches are reported.
    void addValuedRangeList(const ValuedRangeList& other, QList<Range>& won, QList<Range>& lost);
    // Positions where other is non-zero get value | bits.
    void bitwiseAddRangeList(const ValuedRangeList& other, Value bits);
    // Positions where other is non-zero become 0 (when both have storage).
    void subtractValuedRangeList(const ValuedRangeList& other);
    // Positions below other's value become 0 (when both have storage).
    void subtractValuedRangeListByWinning(const ValuedRangeList& other);
    // max of both where both are non-zero, else 0.
    void intersectValuedRangeList(const ValuedRangeList& other);
    // 1 where the value was 0, 0 elsewhere.
    void invert();
    // Back to no storage (for a list whose single value is set: that value becomes 0).
    void clear();

    // Same length and the same values (a list without storage equals an empty one).
    friend bool operator==(const ValuedRangeList& a, const ValuedRangeList& b);
    std::size_t hash() const { return std::size_t(m_length); }
    // "length: 5 [0, 7, 7, 7, 5]"
    QString toDebugString() const;

private:
    Index positions() const { return m_length > 0 ? m_length : 1; }
    // [first, last) of the range clipped to the list.
    std::pair<Index, Index> clip(Range range) const;
    const Value* storage() const { return m_data.load(std::memory_order_acquire); }
    void bump() { m_mutationsCounter.fetch_add(1, std::memory_order_relaxed); }
    void requireSameLength(const ValuedRangeList& other) const;
    // Positions where clears(mine, theirs) holds become 0 (when both lists have storage).
    template <typename Clears>
    void zeroWhere(const ValuedRangeList& other, Clears clears);
    void freeStorage();

    Index m_length = 0;
    std::atomic<Value*> m_data{nullptr};
    bool m_needsFree = false;
    Value m_singleValue = 0;
    std::atomic<std::uint16_t> m_mutationsCounter{0};
    std::mutex m_allocationMutex; // storage creation in atomicAddRange()
};

} // namespace qv
