/*
 * Keeps one value for each position of a text and merges, cuts and lists the stretches where
 * values are not zero. Storage is made on the first write; until then a null pointer stands for
 * all zeros, which the readers check first. A list of length 0 still has a single position, so
 * that an empty text can carry a value, and many methods treat it apart. Methods that combine two
 * lists require equal lengths. Only atomicAddRange is built for several threads writing at once.
 */
#include "syntax/valued_range_list.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qv {

namespace {

// Collects maximal stretches of positions for which `inside` holds.
template <typename Predicate>
QList<Range> stretches(Index count, Predicate inside)
{
    // Calls the predicate exactly once for each position, in rising order; addValuedRangeList
    // relies on this because its predicate writes. If it holds at 1, 2 and 4 of 5 positions, the
    // result is {1, 2} and {4, 1}.
    QList<Range> out;
    Index start = -1;
    for (Index i = 0; i < count; ++i) {
        if (inside(i)) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            out.append({start, i - start});
            start = -1;
        }
    }
    // A stretch that reaches the end has no failing position to close it.
    if (start >= 0)
        out.append({start, count - start});
    return out;
}

} // namespace

ValuedRangeList::ValuedRangeList(Index length) : m_length(std::max<Index>(length, 0)) {}

ValuedRangeList::ValuedRangeList(const ValuedRangeList& other) : m_length(other.m_length)
{
    // The values are copied rather than the pointer, which may point at the other object's
    // m_singleValue or at a block the other one frees.
    if (const Value* source = other.storage()) {
        allocate();
        std::memcpy(m_data.load(), source, std::size_t(positions()) * sizeof(Value));
    }
}

ValuedRangeList& ValuedRangeList::operator=(const ValuedRangeList& other)
{
    // Without this check, freeing the storage below would destroy the values about to be copied.
    if (this == &other)
        return *this;
    freeStorage();
    m_length = other.m_length;
    // Short lists use this member as their storage, so an old value would otherwise show up again.
    m_singleValue = 0;
    m_mutationsCounter.store(0, std::memory_order_relaxed);
    if (const Value* source = other.storage()) {
        allocate();
        std::memcpy(m_data.load(), source, std::size_t(positions()) * sizeof(Value));
    }
    return *this;
}

ValuedRangeList::~ValuedRangeList() { freeStorage(); }

void ValuedRangeList::freeStorage()
{
    Value* data = m_data.exchange(nullptr);
    // m_data may point at m_singleValue inside this object, which must not be deleted; the flag is
    // set only for a heap block.
    if (m_needsFree)
        delete[] data;
    m_needsFree = false;
}

// Does nothing when storage exists. Two threads must not run it at the same time, so
// atomicAddRange calls it under m_allocationMutex.
void ValuedRangeList::allocate()
{
    if (m_data.load(std::memory_order_acquire))
        return;
    if (m_length < 2) {
        m_data.store(&m_singleValue, std::memory_order_release);
    } else {
        m_needsFree = true;
        // The parentheses zero the new values. The release store makes sure that a thread which
        // loads the pointer with acquire also sees those zeros.
        m_data.store(new Value[std::size_t(m_length)](), std::memory_order_release);
    }
}

ValuedRangeList::Value* ValuedRangeList::data()
{
    allocate();
    return m_data.load(std::memory_order_relaxed);
}

// Gives the half-open span of positions to write. With length 10, {7, 100} becomes 7 to 10, and
// {4, -2} becomes the empty span 4 to 4. A list of length 0 gives its one position whatever the
// range.
std::pair<Index, Index> ValuedRangeList::clip(Range range) const
{
    if (m_length == 0)
        return {0, 1};
    const Index first = std::clamp<Index>(range.location, 0, m_length);
    // Comparing with the room left avoids adding a huge length to first, which could overflow.
    const Index last = range.length > m_length - first ? m_length : std::max(first, first + range.length);
    return {first, last};
}

// The merging loops use one bound for both lists, so a shorter one would be read past its end.
void ValuedRangeList::requireSameLength(const ValuedRangeList& other) const
{
    if (other.m_length != m_length)
        throw std::invalid_argument("ValuedRangeList lengths differ: " + std::to_string(m_length) + " and "
                                    + std::to_string(other.m_length));
}

ValuedRangeList::Value ValuedRangeList::valueAtIndex(Index index) const
{
    const Value* values = storage();
    if (!values || index < 0 || index >= positions())
        return 0;
    return values[index];
}

// A range outside the list gives false, not an exception. An empty range inside it gives true once
// there is storage, but false before that.
bool ValuedRangeList::containsRange(Range range) const
{
    const Value* values = storage();
    if (!values || range.location < 0 || range.length < 0 || range.end() > m_length)
        return false;
    if (m_length == 0)
        return m_singleValue != 0;
    return std::all_of(values + range.location, values + range.end(), [](Value v) { return v != 0; });
}

bool ValuedRangeList::isEmpty() const
{
    const Value* values = storage();
    // Storage alone does not mean there are values: removeRange leaves a block of zeros behind.
    return !values || std::all_of(values, values + positions(), [](Value v) { return v == 0; });
}

// Neighbouring values that differ still form one range: 0 2 3 0 gives {1, 2}.
// enumerateRangesInRange splits them by value instead.
QList<Range> ValuedRangeList::ranges() const
{
    const Value* values = storage();
    if (!values)
        return {};
    if (m_length == 0)
        return m_singleValue ? QList<Range>{{0, 0}} : QList<Range>{};
    return stretches(m_length, [values](Index i) { return values[i] != 0; });
}

QList<Range> ValuedRangeList::zeroRanges() const
{
    const Value* values = storage();
    if (m_length == 0)
        return values && m_singleValue ? QList<Range>{} : QList<Range>{{0, 0}};
    if (!values)
        return {{0, m_length}};
    return stretches(m_length, [values](Index i) { return values[i] == 0; });
}

Range ValuedRangeList::highestRankedRange() const
{
    const Value* values = storage();
    if (!values)
        return Range::invalid();
    if (m_length == 0)
        return m_singleValue ? Range{0, 0} : Range::invalid();
    // Finds the first of equal maxima, so just the first run of the top value is returned: 1 3 3 2
    // 3 gives {1, 2}.
    const Value* top = std::max_element(values, values + m_length);
    if (*top == 0)
        return Range::invalid();
    const Index start = top - values;
    Index end = start;
    while (end < m_length && values[end] == *top)
        ++end;
    return {start, end - start};
}

void ValuedRangeList::enumerateRangesInRange(Range range, Index offset,
                                             const std::function<void(Value, Range, bool&)>& block) const
{
    const Value* values = storage();
    if (!values)
        return;
    bool stop = false;
    if (m_length == 0) {
        // Here the single position is reported with length 1, while ranges() gives it length 0.
        if (m_singleValue)
            block(m_singleValue, {offset, 1}, stop);
        return;
    }
    // Location and length are each checked against the list length before end() adds them.
    if (range.location < 0 || range.length < 0 || range.location > m_length || range.length > m_length
        || range.end() > m_length)
        throw RangeException(range, m_length);
    // Runs are cut at the edges of the range, and the offset is added to the reported location
    // only. With values 0 2 2 2 5, range {2, 3} and offset 10, the block gets 2 with {12, 2} and
    // then 5 with {14, 1}.
    Index i = range.location;
    while (i < range.end() && !stop) {
        const Value v = values[i];
        Index j = i + 1;
        while (j < range.end() && values[j] == v)
            ++j;
        if (v)
            block(v, {i + offset, j - i}, stop);
        i = j;
    }
}

// Raises values but does not lower them: adding 3 over 5 1 gives 5 3. setRange overwrites instead.
void ValuedRangeList::addRange(Range range, Value v)
{
    bump();
    Value* values = data();
    const auto [first, last] = clip(range);
    for (Index i = first; i < last; ++i)
        values[i] = std::max(values[i], v);
}

void ValuedRangeList::setRange(Range range, Value v)
{
    bump();
    Value* values = data();
    const auto [first, last] = clip(range);
    std::fill(values + first, values + last, v);
}

void ValuedRangeList::addRangeBitwiseValue(Range range, Value bits)
{
    bump();
    Value* values = data();
    const auto [first, last] = clip(range);
    for (Index i = first; i < last; ++i)
        values[i] |= bits;
}

void ValuedRangeList::removeRange(Range range)
{
    // Reads the pointer directly, as data() would allocate a block just to fill it with zeros.
    Value* values = m_data.load(std::memory_order_acquire);
    if (!values)
        return;
    bump();
    const auto [first, last] = clip(range);
    std::fill(values + first, values + last, Value(0));
}

// May run on several threads at once, and the highest value wins at each position whatever the
// order. The other methods read and write without atomics, so they must not overlap with it.
void ValuedRangeList::atomicAddRange(Range range, Value v)
{
    bump();
    Value* values = m_data.load(std::memory_order_acquire);
    if (!values) {
        // Another thread may have allocated since the load above; allocate() checks again under
        // the lock, and the pointer is then reloaded.
        std::lock_guard lock(m_allocationMutex);
        allocate();
        values = m_data.load(std::memory_order_acquire);
    }
    const auto [first, last] = clip(range);
    for (Index i = first; i < last; ++i) {
        std::atomic_ref<Value> value(values[i]);
        Value current = value.load(std::memory_order_relaxed);
        // A failed exchange puts the stored value into current, so the loop ends as soon as
        // another thread has written v or more.
        while (current < v && !value.compare_exchange_weak(current, v, std::memory_order_relaxed)) {
        }
    }
}

void ValuedRangeList::addValuedRangeList(const ValuedRangeList& other, QList<Range>* added)
{
    requireSameLength(other);
    if (added)
        added->clear();
    const Value* theirs = other.storage();
    if (!theirs)
        return;
    bump();
    if (!storage()) {
        // With nothing stored here there is nothing to compare with, so a plain copy gives the
        // same values as the merge below.
        std::memcpy(data(), theirs, std::size_t(positions()) * sizeof(Value));
        if (added)
            added->append({0, m_length});
        return;
    }
    Value* mine = data();
    // The predicate also does the merge. A nonzero value wins a tie: 1 4 0 merged with 2 3 0
    // becomes 2 4 0, and {0, 1} is reported.
    const QList<Range> taken = stretches(positions(), [&](Index i) {
        if (theirs[i] == 0 || theirs[i] < mine[i])
            return false;
        mine[i] = theirs[i];
        return true;
    });
    if (added) {
        // For length 0 the single position comes out as {0, 1} and is cut to {0, 0}.
        for (Range r : taken)
            added->append({r.location, std::min(r.length, m_length - r.location)});
    }
}

// Merges as the other overload does, but reports where the other list's values won and where they
// lost; its zeros count as neither. With 1 5 5 0 here and 2 2 0 3 there, the result is 2 5 5 3,
// won is {0, 1} and {3, 1}, and lost is {1, 1}.
void ValuedRangeList::addValuedRangeList(const ValuedRangeList& other, QList<Range>& won, QList<Range>& lost)
{
    requireSameLength(other);
    won.clear();
    lost.clear();
    bump();
    Value* mine = data();
    const Value* theirs = other.storage();
    enum class Open { None, Won, Lost } open = Open::None;
    Index start = 0;
    // Ends the current run just before `at`. Setting None afterwards makes a second call harmless,
    // which matters as each zero calls it.
    auto close = [&](Index at) {
        if (open != Open::None)
            (open == Open::Won ? won : lost).append({start, m_length == 0 ? 0 : at - start});
        open = Open::None;
    };
    for (Index i = 0; i < positions(); ++i) {
        const Value value = theirs ? theirs[i] : 0;
        if (value == 0) {
            close(i);
        } else if (value < mine[i]) {
            if (open != Open::Lost) {
                close(i);
                open = Open::Lost;
                start = i;
            }
        } else {
            mine[i] = value;
            if (open != Open::Won) {
                close(i);
                open = Open::Won;
                start = i;
            }
        }
    }
    // The last run may still be open at the end of the list.
    close(m_length);
}

void ValuedRangeList::bitwiseAddRangeList(const ValuedRangeList& other, Value bits)
{
    requireSameLength(other);
    bump();
    Value* mine = data();
    const Value* theirs = other.storage();
    if (!theirs)
        return;
    // The other list serves as a mask: its values choose the positions but are not merged in.
    for (Index i = 0; i < positions(); ++i) {
        if (theirs[i])
            mine[i] |= bits;
    }
}

// Shared by both subtractions. `clears` gets this list's value and the other's, and decides
// whether the position is zeroed; a list without storage is zero already and stays unallocated.
template <typename Clears>
void ValuedRangeList::zeroWhere(const ValuedRangeList& other, Clears clears)
{
    requireSameLength(other);
    const Value* theirs = other.storage();
    if (!theirs || !storage())
        return;
    bump();
    Value* mine = data();
    for (Index i = 0; i < positions(); ++i) {
        if (clears(mine[i], theirs[i]))
            mine[i] = 0;
    }
}

void ValuedRangeList::subtractValuedRangeList(const ValuedRangeList& other)
{
    zeroWhere(other, [](Value, Value theirs) { return theirs != 0; });
}

void ValuedRangeList::subtractValuedRangeListByWinning(const ValuedRangeList& other)
{
    // Equal values survive: 2 3 4 minus 3 3 0 leaves 0 3 4.
    zeroWhere(other, [](Value mine, Value theirs) { return mine < theirs; });
}

void ValuedRangeList::intersectValuedRangeList(const ValuedRangeList& other)
{
    requireSameLength(other);
    if (!storage())
        return;
    const Value* theirs = other.storage();
    if (!theirs) {
        clear();
        return;
    }
    bump();
    Value* mine = data();
    // A position stays only if both lists have a value there, and takes the higher one: 0 2 5 with
    // 4 3 0 gives 0 3 0.
    for (Index i = 0; i < positions(); ++i)
        mine[i] = mine[i] && theirs[i] ? std::max(mine[i], theirs[i]) : 0;
}

void ValuedRangeList::invert()
{
    bump();
    // Needs real storage, because a list without any must turn into all ones. The old values are
    // lost, so inverting twice gives ones in their place.
    Value* mine = data();
    for (Index i = 0; i < positions(); ++i)
        mine[i] = mine[i] == 0 ? 1 : 0;
}

void ValuedRangeList::clear()
{
    if (m_singleValue) {
        m_singleValue = 0;
        return;
    }
    if (!storage())
        return;
    bump();
    // Back to the null pointer, which reads as zeros everywhere.
    freeStorage();
}

bool operator==(const ValuedRangeList& a, const ValuedRangeList& b)
{
    if (a.m_length != b.m_length)
        return false;
    const auto* x = a.storage();
    const auto* y = b.storage();
    // A list without storage equals one whose stored values are all zero, so only the side with
    // storage is scanned.
    if (!x || !y)
        return x ? a.isEmpty() : b.isEmpty();
    return std::equal(x, x + a.positions(), y);
}

QString ValuedRangeList::toDebugString() const
{
    QStringList values;
    // Without storage the brackets stay empty instead of showing zeros.
    for (Index i = 0; i < positions() && storage(); ++i)
        values << QString::number(valueAtIndex(i));
    return QStringLiteral("length: %1 [%2]").arg(m_length).arg(values.join(QStringLiteral(", ")));
}

} // namespace qv
