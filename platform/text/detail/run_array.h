#pragma once

#include "platform/range.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace qv::detail {

// Values over a sequence of UTF-16 units, stored as runs of equal values. Adjacent equal runs are
// merged, so the effective range of a value is its longest run. T needs == and a default value.
// Lookups are a binary search; edits shift the run starts after them (linear in the number of runs).
template <typename T> class RunArray {
public:
    explicit RunArray(T fill = T())
        : m_fill(std::move(fill))
    {
    }

    Index length() const { return m_length; }
    int runCount() const { return int(m_starts.size()); }
    bool isEmpty() const { return m_length == 0; }

    // The value at index (0 <= index < length; at length, the last run's value) and its run.
    const T& valueAt(Index index, Range* effective = nullptr) const
    {
        if (m_starts.empty()) {
            if (effective)
                *effective = { 0, m_length };
            return m_fill;
        }
        const int run = runAt(index);
        if (effective)
            *effective = { m_starts[run], runEnd(run) - m_starts[run] };
        return m_values[run];
    }

    // Sets value over range, which must lie within [0, length].
    void setValue(Range range, const T& value)
    {
        if (range.length <= 0)
            return;
        ensureRuns();
        const int first = split(range.location);
        const int last = split(range.end()); // runs [first, last) lie inside the range
        m_starts.erase(m_starts.begin() + first, m_starts.begin() + last);
        m_values.erase(m_values.begin() + first, m_values.begin() + last);
        m_starts.insert(m_starts.begin() + first, range.location);
        m_values.insert(m_values.begin() + first, value);
        coalesce(first);
    }

    // Replaces range by newLength units. The new units take fill when given, else the value of the
    // unit before the range (the first unit's value when the range starts at 0).
    void replace(Range range, Index newLength, const std::optional<T>& fill = std::nullopt)
    {
        ensureRuns();
        T value = fill ? *fill : (m_length == 0 ? m_fill : valueAt(range.location > 0 ? range.location - 1 : 0));
        const Index delta = newLength - range.length;
        if (range.length > 0) {
            const int first = split(range.location);
            const int last = split(range.end());
            m_starts.erase(m_starts.begin() + first, m_starts.begin() + last);
            m_values.erase(m_values.begin() + first, m_values.begin() + last);
        }
        const int at = int(std::lower_bound(m_starts.begin(), m_starts.end(), range.end()) - m_starts.begin());
        for (std::size_t i = at; i < m_starts.size(); ++i)
            m_starts[i] += delta;
        m_length += delta;
        const int pos = int(std::lower_bound(m_starts.begin(), m_starts.end(), range.location) - m_starts.begin());
        if (newLength > 0) {
            // Nothing covers the new units but the run before, which now ends where they start.
            m_starts.insert(m_starts.begin() + pos, range.location);
            m_values.insert(m_values.begin() + pos, std::move(value));
            coalesce(pos);
        } else if (!m_starts.empty()) {
            coalesce(std::min(pos, runCount() - 1));
        }
        if (m_length == 0) {
            m_starts.clear();
            m_values.clear();
        }
    }

    // Calls fn(range, value) for each run meeting range, clipped to it.
    template <typename Fn> void forEach(Range range, Fn&& fn) const
    {
        Index position = range.location;
        while (position < range.end()) {
            Range run;
            const T& value = valueAt(position, &run);
            const Index stop = std::min(run.end(), range.end());
            fn(Range { position, stop - position }, value);
            position = stop;
        }
    }

private:
    // Materialises the implicit single run.
    void ensureRuns()
    {
        if (m_starts.empty() && m_length > 0) {
            m_starts.push_back(0);
            m_values.push_back(m_fill);
        }
    }
    Index runEnd(int run) const { return run + 1 < runCount() ? m_starts[run + 1] : m_length; }
    int runAt(Index index) const
    {
        auto it = std::upper_bound(m_starts.begin(), m_starts.end(), index);
        return std::max(0, int(it - m_starts.begin()) - 1);
    }
    // Makes a run start at position (0 <= position <= length) and returns its index (runCount() at
    // the end).
    int split(Index position)
    {
        auto it = std::lower_bound(m_starts.begin(), m_starts.end(), position);
        const int index = int(it - m_starts.begin());
        if (it != m_starts.end() && *it == position)
            return index;
        if (position >= m_length || index == 0)
            return index;
        m_starts.insert(it, position);
        m_values.insert(m_values.begin() + index, T(m_values[index - 1]));
        return index;
    }
    void coalesce(int run)
    {
        if (run + 1 < runCount() && m_values[run + 1] == m_values[run]) {
            m_starts.erase(m_starts.begin() + run + 1);
            m_values.erase(m_values.begin() + run + 1);
        }
        if (run > 0 && run < runCount() && m_values[run - 1] == m_values[run]) {
            m_starts.erase(m_starts.begin() + run);
            m_values.erase(m_values.begin() + run);
        }
    }

    std::vector<Index> m_starts;
    std::vector<T> m_values;
    Index m_length = 0;
    T m_fill;
};

} // namespace qv::detail
