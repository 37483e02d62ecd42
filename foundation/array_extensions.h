#pragma once

// Operations on lists that the whole program shares: mapping with removal, copies with one change,
// merging of sorted runs, binary search with a one-argument comparator, minimum and maximum without
// sorting, and a parallel deep copy.
//
// Conventions:
// - Nothing here changes its argument. An operation that has nothing to change returns the list it
//   was given (sharing its data, so `result.isSharedWith(list)` holds); otherwise a new list.
// - A mapping function takes (element, index, bool& stop) and returns the new element, or
//   std::nullopt to drop it. Setting stop ends the walk after the current element.
// - A comparator takes two elements and returns a three-way result (`a <=> b`, or an int): negative
//   when the first sorts first, zero when they compare the same.
// - A search closure takes one element (or index) and says where the sought value lies relative to
//   it: negative before it, positive after it, zero when it matches.

#include "foundation/detail/identity.h"
#include "platform/range.h"

#include <QFlags>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace qv {

enum class BinarySearchOption : unsigned {
    FirstEqual = 256,     // the lowest matching index
    LastEqual = 512,      // the highest matching index
    InsertionIndex = 1024 // where the sought value would be inserted, instead of NotFound on a miss
};
Q_DECLARE_FLAGS(BinarySearchOptions, BinarySearchOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(BinarySearchOptions)

// Lists longer than this are deep-copied on several threads by copyItemsConcurrent().
inline constexpr Index ConcurrentCopyThreshold = 2500;

// --- Lookup and tests ---------------------------------------------------------------------------

// The first element for which test(element, index, stop) holds.
template <class T, class Test>
std::optional<T> objectPassingTest(const QList<T>& list, Test&& test)
{
    bool stop = false;
    for (Index i = 0; i < list.size(); ++i) {
        if (test(list[i], i, stop))
            return list[i];
        if (stop)
            break;
    }
    return std::nullopt;
}

// The first dictionary whose value under key equals value. An invalid value matches nothing.
inline std::optional<QVariantMap> dictionaryObjectWithKey(const QList<QVariantMap>& list, const QString& key,
                                                          const QVariant& value)
{
    if (!value.isValid())
        return std::nullopt;
    for (const QVariantMap& dictionary : list) {
        const auto found = dictionary.constFind(key);
        if (found != dictionary.cend() && *found == value)
            return dictionary;
    }
    return std::nullopt;
}

// The first object whose property key equals value. An invalid value matches nothing.
template <class T>
    requires std::is_base_of_v<QObject, T>
T* objectWithKey(const QList<T*>& list, const char* key, const QVariant& value)
{
    if (!value.isValid())
        return nullptr;
    for (T* object : list) {
        if (object && object->property(key) == value)
            return object;
    }
    return nullptr;
}

// True when both lists hold the same objects (by address for pointers) in the same order.
template <class T>
bool isEqualToArrayWithIdenticalObjects(const QList<T>& list, const QList<T>& other)
{
    if (list.size() != other.size())
        return false;
    for (Index i = 0; i < list.size(); ++i) {
        if (!detail::identical(list[i], other[i]))
            return false;
    }
    return true;
}

// --- Mapping --------------------------------------------------------------------------------------

// The results of map(element, index, stop) in order, dropped elements left out. The list itself when
// every result is the element it was given.
template <class T, class Map>
QList<T> map(const QList<T>& list, Map&& mapper)
{
    std::optional<QList<T>> result; // made at the first change
    bool stop = false;
    Index i = 0;
    for (; i < list.size() && !stop; ++i) {
        std::optional<T> mapped = mapper(list[i], i, stop);
        const bool unchanged = mapped && detail::identical(*mapped, list[i]);
        if (!unchanged && !result) {
            result.emplace();
            result->reserve(list.size());
            result->append(list.first(i));
        }
        if (result && mapped)
            result->append(std::move(*mapped));
    }
    if (!result)
        return list;
    result->append(list.sliced(i));
    return *result;
}

// --- Copies with one change -----------------------------------------------------------------------

// Every element equal to object removed; the list itself when there is none.
template <class T>
QList<T> arrayByRemovingObject(const QList<T>& list, const T& object)
{
    if (!list.contains(object))
        return list;
    QList<T> result = list;
    result.removeAll(object);
    return result;
}

// The list without the element at index. Throws RangeException for a bad index.
template <class T>
QList<T> arrayByRemovingObjectAtIndex(const QList<T>& list, Index index)
{
    if (index < 0 || index >= list.size())
        throw RangeException(index, list.size());
    QList<T> result = list;
    result.removeAt(index);
    return result;
}

// The elements of range replaced by those of replacement. Throws RangeException for a bad range.
template <class T>
QList<T> arrayByReplacingObjectsInRange(const QList<T>& list, Range range, const QList<T>& replacement)
{
    checkRange(range, list.size());
    if (range.isEmpty() && replacement.isEmpty())
        return list;
    QList<T> result;
    result.reserve(list.size() - range.length + replacement.size());
    result.append(list.first(range.location));
    result.append(replacement);
    result.append(list.sliced(range.end()));
    return result;
}

// --- Merging sorted runs --------------------------------------------------------------------------

// All elements of list[range] and other[otherRange], both sorted by comparator, merged in order. No
// element is dropped: on a tie the element of list goes first when preferFirst, else other's.
template <class T, class Comparator>
QList<T> arrayByMergingObjectsInSortedRange(const QList<T>& list, Range range, const QList<T>& other,
                                            Range otherRange, bool preferFirst, Comparator&& comparator)
{
    checkRange(range, list.size());
    checkRange(otherRange, other.size());
    QList<T> result;
    result.reserve(range.length + otherRange.length);
    Index i = range.location;
    Index j = otherRange.location;
    while (i < range.end() && j < otherRange.end()) {
        const auto order = comparator(list[i], other[j]);
        if (order < 0 || (preferFirst && order == 0))
            result.append(list[i++]);
        else
            result.append(other[j++]);
    }
    result.append(list.sliced(i, range.end() - i));
    result.append(other.sliced(j, otherRange.end() - j));
    return result;
}

// As above, other's run being sorted first (stably) with the same comparator.
template <class T, class Comparator>
QList<T> arrayByMergingObjectsInSortedRangeWithObjectsFromUnsortedArray(const QList<T>& list, Range range,
                                                                        const QList<T>& other, Range otherRange,
                                                                        bool preferFirst, Comparator&& comparator)
{
    checkRange(otherRange, other.size());
    QList<T> sorted = other.sliced(otherRange.location, otherRange.length);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const T& a, const T& b) { return comparator(a, b) < 0; });
    return arrayByMergingObjectsInSortedRange(list, range, sorted, Range{0, sorted.size()}, preferFirst,
                                              comparator);
}

// --- Binary search --------------------------------------------------------------------------------

// Binary search over the indexes of window (within [0, count)), asking compare(index) where the sought
// value lies. With FirstEqual the lowest match, with LastEqual the highest (FirstEqual wins when both
// are set), with neither any match. A miss gives NotFound, or with InsertionIndex the index at which
// the value would be inserted. Throws RangeException when window exceeds count.
template <class IndexComparator>
Index binarySearchRangeIndexComparator(Index count, Range window, BinarySearchOptions options,
                                       IndexComparator&& compare)
{
    const Index loc = window.location;
    const Index len = window.length;
    if (loc < 0 || len < 0 || loc > count || len > count || loc + len > count)
        throw RangeException(window, count);
    const bool insertion = options.testFlag(BinarySearchOption::InsertionIndex);
    const bool firstEqual = options.testFlag(BinarySearchOption::FirstEqual);
    const bool lastEqual = options.testFlag(BinarySearchOption::LastEqual) && !firstEqual;
    if (len == 0)
        return insertion ? loc : NotFound;

    Index low = loc;
    Index n = len;
    Index candidate = NotFound;
    if (len >= 2) {
        // Probing both ends first settles the common cases of a value outside the window at once.
        const auto atFirst = compare(loc);
        if (atFirst < 0)
            return insertion ? loc : NotFound;
        if (atFirst == 0) {
            if (!lastEqual)
                return loc;
            candidate = loc;
            low = loc + 1;
            n = len - 1;
        } else {
            const Index lastIndex = loc + len - 1;
            const auto atLast = compare(lastIndex);
            if (atLast > 0)
                return insertion ? loc + len : NotFound;
            if (atLast == 0) {
                if (!firstEqual)
                    return lastIndex;
                candidate = lastIndex;
                n = len - 1;
            } else {
                low = loc + 1;
                n = len - 2;
                if (n == 0)
                    return insertion ? loc + 1 : NotFound;
            }
        }
    }
    while (n > 0) {
        const Index half = n / 2;
        const Index mid = low + half;
        const auto order = compare(mid);
        if (order < 0) {
            n = half;
        } else if (order > 0) {
            low = mid + 1;
            n = n - half - 1;
        } else if (firstEqual) {
            if (n < 2)
                return mid;
            candidate = mid;
            n = half;
        } else if (lastEqual) {
            if (mid == low + n - 1)
                return mid;
            candidate = mid;
            low = mid + 1;
            n = n - half - 1;
        } else {
            return mid;
        }
    }
    return insertion ? low : candidate;
}

// Binary search over list[window], asking compare(element) where the sought value lies. With
// InsertionIndex the result is the insertion point before the first match, or after the last one
// with LastEqual. Throws RangeException when window exceeds the list.
template <class T, class ElementComparator>
Index binarySearchRange(const QList<T>& list, Range window, BinarySearchOptions options,
                        ElementComparator&& compare)
{
    checkRange(window, list.size());
    const auto begin = list.begin() + window.location;
    const auto end = begin + window.length;
    // The window is sorted, so "sought lies after" holds for a prefix and "sought lies before" for a suffix.
    const auto lower = std::partition_point(begin, end, [&](const T& e) { return compare(e) > 0; });
    const auto upper = std::partition_point(lower, end, [&](const T& e) { return compare(e) >= 0; });
    const bool found = lower != upper;
    const bool lastEqual = options.testFlag(BinarySearchOption::LastEqual)
                           && !options.testFlag(BinarySearchOption::FirstEqual);
    if (options.testFlag(BinarySearchOption::InsertionIndex))
        return (lastEqual ? upper : lower) - list.begin();
    if (!found)
        return NotFound;
    return (lastEqual ? upper - 1 : lower) - list.begin();
}

// --- Minimum and maximum without sorting ----------------------------------------------------------

// The index of the element of window that would come first if the window were sorted by comparator
// over key(element); the lowest index among equals. NotFound for an empty window; throws
// RangeException for a window beyond the list.
template <class T, class Key, class Comparator>
Index indexOfFirstObjectWhenSortedWithKey(const QList<T>& list, Key&& key, Range window, Comparator&& comparator)
{
    if (window.length == 0)
        return NotFound;
    checkRange(window, list.size());
    Index best = window.location;
    for (Index i = window.location + 1; i < window.end(); ++i) {
        if (comparator(std::invoke(key, list[i]), std::invoke(key, list[best])) < 0)
            best = i;
    }
    return best;
}

// The maximum instead: the lowest index among equal maxima.
template <class T, class Key, class Comparator>
Index indexOfLastObjectWhenSortedWithKey(const QList<T>& list, Key&& key, Range window, Comparator&& comparator)
{
    return indexOfFirstObjectWhenSortedWithKey(list, key, window,
                                               [&](const auto& a, const auto& b) { return comparator(b, a); });
}

template <class T, class Key = std::identity>
std::optional<T> firstObjectWhenSortedWithKey(const QList<T>& list, Key&& key = {})
{
    const Index i = indexOfFirstObjectWhenSortedWithKey(list, key, Range{0, list.size()},
                                                        [](const auto& a, const auto& b) { return a <=> b; });
    return i == NotFound ? std::nullopt : std::optional<T>(list[i]);
}

template <class T, class Key = std::identity>
std::optional<T> lastObjectWhenSortedWithKey(const QList<T>& list, Key&& key = {})
{
    const Index i = indexOfLastObjectWhenSortedWithKey(list, key, Range{0, list.size()},
                                                       [](const auto& a, const auto& b) { return a <=> b; });
    return i == NotFound ? std::nullopt : std::optional<T>(list[i]);
}

template <class T>
std::optional<T> firstObjectWhenSorted(const QList<T>& list)
{
    return firstObjectWhenSortedWithKey(list);
}

template <class T>
std::optional<T> lastObjectWhenSorted(const QList<T>& list)
{
    return lastObjectWhenSortedWithKey(list);
}

// --- Concurrent copy ------------------------------------------------------------------------------

namespace detail {

// A copy of one item: a fresh object for shared pointers, the value itself otherwise.
template <class T>
T copyItem(const T& item)
{
    if constexpr (IsSmartPointer<T>::value) {
        using Element = std::remove_const_t<typename T::element_type>;
        return item ? T(std::make_shared<Element>(*item)) : T();
    } else {
        return item;
    }
}

int processorCount();

// Runs chunk(from, to) over [0, count) split into `parts` consecutive chunks, on parts threads
// (the calling thread takes the first chunk), and returns when all are done.
void runChunksInParallel(Index count, Index parts, const std::function<void(Index, Index)>& chunk);

} // namespace detail

// A list of copies of the items, in the same order. Above ConcurrentCopyThreshold items the copies
// are made on up to one thread per processor, each filling its own slots; copier must then be safe
// to call concurrently on distinct items.
template <class T, class Copier>
QList<T> copyItemsConcurrent(const QList<T>& list, Copier&& copier)
{
    const Index count = list.size();
    QList<T> result(count);
    T* const out = result.data(); // detached: the workers write through this pointer only
    auto copyChunk = [&](Index from, Index to) {
        for (Index i = from; i < to; ++i)
            out[i] = copier(list[i]);
    };
    const Index threads = std::min<Index>(count, detail::processorCount());
    if (count <= ConcurrentCopyThreshold || threads < 2)
        copyChunk(0, count);
    else
        detail::runChunksInParallel(count, threads, copyChunk);
    return result;
}

template <class T>
QList<T> copyItemsConcurrent(const QList<T>& list)
{
    return copyItemsConcurrent(list, [](const T& item) { return detail::copyItem(item); });
}

} // namespace qv
