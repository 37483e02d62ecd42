#pragma once

// Operations that change a list in place: mapping with removal, sorting together with parallel
// companion lists, and sorting with removal of duplicates. The closure conventions are those of
// array_extensions.h.

#include "foundation/detail/identity.h"
#include "platform/range.h"

#include <QFlags>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace qv {

enum class SortOption : unsigned {
    Concurrent = 1, // accepted and ignored: sorting runs on the calling thread
    Stable = 16
};
Q_DECLARE_FLAGS(SortOptions, SortOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(SortOptions)

// Replaces each element by map(element, index, stop) and removes the elements mapped to std::nullopt.
// The index is the element's position before the walk began. Setting stop ends the walk after the
// current element; the elements after it stay as they were.
template <class T, class Map>
void mapInPlace(QList<T>& list, Map&& mapper)
{
    const Index count = list.size();
    Index write = 0;
    Index read = 0;
    bool stop = false;
    while (read < count && !stop) {
        std::optional<T> mapped = mapper(std::as_const(list)[read], read, stop);
        if (mapped) {
            if (write != read || !detail::identical(*mapped, std::as_const(list)[read]))
                list[write] = std::move(*mapped);
            ++write;
        }
        ++read;
    }
    if (write == read)
        return;
    // Close the gap left by the removed elements in one move.
    std::move(list.begin() + read, list.end(), list.begin() + write);
    list.resize(write + (count - read));
}

// Sorts list by comparator and applies the same permutation to every companion list, so that
// element k of each companion stays with element k of list. Each companion must hold at least as
// many elements as list (RangeException otherwise); elements beyond that count stay where they are.
template <class T, class Comparator, class... Companions>
void sortWithCompanions(QList<T>& list, SortOptions options, Comparator&& comparator, QList<Companions>&... companions)
{
    const Index count = list.size();
    ((companions.size() < count ? throw RangeException(Range{0, count}, companions.size()) : void()), ...);
    std::vector<Index> order(count);
    std::iota(order.begin(), order.end(), Index{0});
    const auto less = [&](Index a, Index b) {
        return comparator(std::as_const(list)[a], std::as_const(list)[b]) < 0;
    };
    if (options.testFlag(SortOption::Stable))
        std::stable_sort(order.begin(), order.end(), less);
    else
        std::sort(order.begin(), order.end(), less);
    const auto permute = [&](auto& target) {
        auto source = target.first(count);
        for (Index i = 0; i < count; ++i)
            target[i] = std::move(source[order[i]]);
    };
    permute(list);
    (permute(companions), ...);
}

// Stable sort, then removes every element that compares the same as the first element of its run.
// The removed elements are appended, in order, to removed when it is given.
template <class T, class Comparator>
void sortAndRemoveDuplicates(QList<T>& list, QList<T>* removed, Comparator&& comparator)
{
    if (list.size() < 2)
        return;
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return comparator(a, b) < 0; });
    Index write = 1;
    for (Index read = 1; read < list.size(); ++read) {
        if (comparator(std::as_const(list)[write - 1], std::as_const(list)[read]) == 0) {
            if (removed)
                removed->append(std::as_const(list)[read]);
        } else {
            list[write++] = std::as_const(list)[read];
        }
    }
    list.resize(write);
}

template <class T, class Comparator>
void sortAndRemoveDuplicates(QList<T>& list, Comparator&& comparator)
{
    sortAndRemoveDuplicates(list, static_cast<QList<T>*>(nullptr), comparator);
}

// The same for a list of dictionaries, comparing their values under key.
template <class Comparator>
void sortAndRemoveDuplicatesInDictionaryArrayWithKey(QList<QVariantMap>& list, const QString& key,
                                                     Comparator&& comparator)
{
    sortAndRemoveDuplicates(list, [&](const QVariantMap& a, const QVariantMap& b) {
        return comparator(a.value(key), b.value(key));
    });
}

// Removes every element equal to an earlier one; first occurrences stay in order.
template <class T>
void removeDuplicates(QList<T>& list)
{
    if (list.size() < 2)
        return;
    QSet<T> seen;
    seen.reserve(list.size());
    mapInPlace(list, [&](const T& element, Index, bool&) -> std::optional<T> {
        if (seen.contains(element))
            return std::nullopt;
        seen.insert(element);
        return element;
    });
}

} // namespace qv
