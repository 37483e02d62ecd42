#pragma once

#include "platform/call_stack.h"
#include "platform/range.h"

#include <QList>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace qv {

// A list that sorts lazily: incrementalSortToIndex(n) makes its first n elements the n smallest in
// sorted order and leaves the rest unordered, so that a long list (completions) can show its first
// rows after sorting only a prefix. Later calls extend the sorted prefix by at least the delta.
//
// Every change of the elements and every new comparator forgets the sorted prefix, so a later call
// never mistakes stale order for sorted order. Belongs to the calling thread.
template <class T>
class IncrementalSortArray {
public:
    using Comparator = std::function<int(const T&, const T&)>; // negative: first sorts first

    IncrementalSortArray() = default;
    explicit IncrementalSortArray(QList<T> elements) : m_elements(std::move(elements)) {}

    const QList<T>& elements() const { return m_elements; }
    Index count() const { return m_elements.size(); }
    const T& at(Index i) const { return m_elements.at(i); }

    // The length of the prefix known to be sorted.
    Index sortedCount() const { return m_sortedCount; }

    void setElements(QList<T> elements) { m_elements = std::move(elements); m_sortedCount = 0; }
    void append(const T& element) { m_elements.append(element); m_sortedCount = 0; }
    void insert(Index i, const T& element) { m_elements.insert(i, element); m_sortedCount = 0; }
    void removeAt(Index i) { m_elements.removeAt(i); m_sortedCount = 0; }
    void replace(Index i, const T& element) { m_elements.replace(i, element); m_sortedCount = 0; }
    void clear() { m_elements.clear(); m_sortedCount = 0; }

    // Stores the order and how many more elements each call after the first sorts.
    void setIncrementalSortComparator(Comparator comparator, Index delta)
    {
        m_comparator = std::move(comparator);
        m_delta = delta;
        m_sortedCount = 0;
    }

    // Makes the first n elements (the first call) or n + delta elements (later calls) the smallest
    // in sorted order. Throws std::logic_error "Incremental sort comparator not set" when there is
    // no comparator and the prefix is not yet long enough.
    void incrementalSortToIndex(Index n)
    {
        const Index sorted = m_sortedCount;
        if (sorted >= n)
            return;
        if (!m_comparator)
            throw Traced<std::logic_error>("Incremental sort comparator not set");
        if (sorted > 0)
            n += m_delta;
        const Index count = m_elements.size();
        const Index m = std::min(n, count);
        const auto less = [this](const T& a, const T& b) { return m_comparator(a, b) < 0; };
        if (m - sorted == count) {
            std::stable_sort(m_elements.begin(), m_elements.end(), less);
        } else if (sorted != m) {
            auto begin = m_elements.begin();
            std::stable_sort(begin + sorted, begin + m, less);
            // Pull every smaller element of the unsorted rest into the prefix; the element pushed
            // out at the prefix's end joins the rest.
            for (Index k = m; k < count; ++k) {
                if (!less(m_elements[k], m_elements[m - 1]))
                    continue;
                const auto at = std::upper_bound(begin + sorted, begin + (m - 1), m_elements[k], less);
                std::rotate(at, begin + k, begin + k + 1);
            }
        }
        m_sortedCount = m;
    }

private:
    QList<T> m_elements;
    Comparator m_comparator;
    Index m_delta = 0;
    Index m_sortedCount = 0;
};

} // namespace qv
