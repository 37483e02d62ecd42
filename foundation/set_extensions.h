#pragma once

// Minimum, maximum and mapping over sets. Comparators return a three-way result, negative when the
// first argument sorts first.

#include <QSet>

#include <functional>
#include <optional>

namespace qv {

// The element that sorts first; among equals the first met in the set's order.
template <class T, class Comparator>
std::optional<T> firstObjectWhenSortedWithComparator(const QSet<T>& set, Comparator&& comparator)
{
    auto it = set.cbegin();
    if (it == set.cend())
        return std::nullopt;
    const T* best = &*it;
    for (++it; it != set.cend(); ++it) {
        if (comparator(*it, *best) < 0)
            best = &*it;
    }
    return *best;
}

// The element that sorts last; among equals the last met in the set's order.
template <class T, class Comparator>
std::optional<T> lastObjectWhenSortedWithComparator(const QSet<T>& set, Comparator&& comparator)
{
    auto it = set.cbegin();
    if (it == set.cend())
        return std::nullopt;
    const T* best = &*it;
    for (++it; it != set.cend(); ++it) {
        if (!(comparator(*it, *best) < 0))
            best = &*it;
    }
    return *best;
}

// The same comparing key(element) in its natural order.
template <class T, class Key>
std::optional<T> firstObjectWhenSortedWithKey(const QSet<T>& set, Key&& key)
{
    return firstObjectWhenSortedWithComparator(
        set, [&](const T& a, const T& b) { return std::invoke(key, a) <=> std::invoke(key, b); });
}

template <class T, class Key>
std::optional<T> lastObjectWhenSortedWithKey(const QSet<T>& set, Key&& key)
{
    return lastObjectWhenSortedWithComparator(
        set, [&](const T& a, const T& b) { return std::invoke(key, a) <=> std::invoke(key, b); });
}

// The set of the non-empty results of map(element, stop); stop ends the walk after the current
// element, whose result is still added.
template <class T, class F>
auto map(const QSet<T>& set, F&& mapper)
{
    using Result = typename std::invoke_result_t<F, const T&, bool&>::value_type;
    QSet<Result> result;
    bool stop = false;
    for (auto it = set.cbegin(); it != set.cend() && !stop; ++it) {
        if (auto mapped = mapper(*it, stop))
            result.insert(std::move(*mapped));
    }
    return result;
}

} // namespace qv
