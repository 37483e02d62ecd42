#pragma once

#include "platform/detail/run_tree.h"
#include "platform/range.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace qv::detail {

// Values over a sequence of UTF-16 units, stored as runs of equal values. Adjacent equal runs are
// merged, so the effective range of a value is its longest run. T needs == and a default value.
// The runs live in a RunTree: look-ups and writes cost O(log n + runs touched), and an edit of the
// text changes one run's length instead of moving every run after it.
template <typename T> class RunArray {
    using Tree = RunTree<T>;
    using Run = typename Tree::Run;

public:
    explicit RunArray(T fill = T())
        : m_fill(std::move(fill))
        , m_tree(std::make_unique<Tree>(0, m_fill))
    {
    }
    RunArray(const RunArray& other)
        : m_fill(other.m_fill)
        , m_tree(std::make_unique<Tree>(*other.m_tree))
        , m_length(other.m_length)
    {
    }
    RunArray(RunArray&&) noexcept = default;
    RunArray& operator=(RunArray other) noexcept
    {
        std::swap(m_fill, other.m_fill);
        std::swap(m_tree, other.m_tree);
        std::swap(m_length, other.m_length);
        return *this;
    }

    Index length() const { return m_length; }
    int runCount() const { return int(m_tree->runCount()); }
    bool isEmpty() const { return m_length == 0; }

    // The value at index (0 <= index < length; at length, the last run's value) and its run.
    const T& valueAt(Index index, Range* effective = nullptr) const
    {
        const Run r = m_tree->find(index);
        if (effective)
            *effective = r.range();
        return r.value();
    }

    // Sets value over range, which must lie within [0, length].
    void setValue(Range range, const T& value)
    {
        if (range.length <= 0)
            return;
        const Run r = m_tree->find(range.location);
        if (r.value() == value && r.end() >= range.end())
            return;
        m_tree->assign(r, range, value, equal);
    }

    // Replaces range by newLength units. The new units take fill when given, else the value of the
    // unit before the range (the first unit's value when the range starts at 0).
    void replace(Range range, Index newLength, const std::optional<T>& fill = std::nullopt)
    {
        const Index delta = newLength - range.length;
        if (range.length > 0) {
            // The range becomes one run of the new units' value, which then takes their length.
            const T value = fill ? *fill : valueAt(range.location > 0 ? range.location - 1 : 0);
            m_tree->assign(m_tree->find(range.location), range, value, equal);
            resize(m_tree->find(range.location), delta);
        } else if (newLength > 0) {
            // The run before the range (or the first) grows over the new units.
            m_tree->addLength(m_tree->find(std::max<Index>(0, range.location - 1)), newLength);
            m_length += newLength;
            if (fill)
                setValue({ range.location, newLength }, *fill);
            return;
        }
        m_length += delta;
        if (m_length == 0)
            m_tree = std::make_unique<Tree>(0, m_fill);
    }

    // Calls fn(range, value) for each run meeting range, clipped to it.
    template <typename Fn> void forEach(Range range, Fn&& fn) const
    {
        if (range.length <= 0)
            return;
        for (Run r = m_tree->find(range.location); r && r.start < range.end(); r = m_tree->next(r)) {
            const Index start = std::max(r.start, range.location);
            fn(Range { start, std::min(r.end(), range.end()) - start }, r.value());
        }
    }

private:
    static bool equal(const T& a, const T& b) { return a == b; }

    // Changes r's length by delta; a run left empty goes, and its neighbours may join.
    void resize(Run r, Index delta)
    {
        m_tree->addLength(r, delta);
        if (r.length() > 0 || m_tree->runCount() == 1)
            return;
        if (const Run following = m_tree->erase(r))
            m_tree->mergeNeighbours(following, equal);
    }

    T m_fill;
    std::unique_ptr<Tree> m_tree;
    Index m_length = 0;
};

} // namespace qv::detail
