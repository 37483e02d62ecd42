#pragma once

#include "platform/range.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace qv::detail {

// Finds the block holding a position among blocks that begin at ascending `starts`, trying the block found
// last first: most reads walk in order or probe near the last one read. A copy starts afresh.
// May be used from several threads at once.
class BlockHint {
public:
    BlockHint() = default;
    BlockHint(const BlockHint&) { }
    BlockHint& operator=(const BlockHint&)
    {
        reset();
        return *this;
    }

    std::size_t blockOf(const std::vector<Index>& starts, Index position) const
    {
        const std::size_t hint = m_hint.load(std::memory_order_relaxed);
        if (hint < starts.size() && starts[hint] <= position && (hint + 1 == starts.size() || position < starts[hint + 1]))
            return hint;
        const std::size_t block = std::size_t(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
        m_hint.store(block, std::memory_order_relaxed);
        return block;
    }
    void reset() { m_hint.store(0, std::memory_order_relaxed); }

private:
    mutable std::atomic<std::size_t> m_hint { 0 };
};

} // namespace qv::detail
