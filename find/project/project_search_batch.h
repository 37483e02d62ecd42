#pragma once

#include "find/project/search_file.h"
#include "platform/range.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <semaphore>
#include <vector>

namespace qv {

// The entries of one batch and the joined text they make: entry i covers the positions from starts[i]
// for the length of its text, with nothing between entries. The joined text is never copied together:
// each entry keeps its own text.
struct ProjectSearchBatch {
    std::deque<SearchFile> files;
    std::vector<Index> starts;
    Index totalLength = 0;

    Index length() const { return totalLength; }
    // The index of the entry that holds `position`, with its span; -1 at or past the end.
    qsizetype fileIndexAt(Index position, Range* span = nullptr) const
    {
        if (position < 0 || position >= length() || starts.empty())
            return -1;
        const auto after = std::upper_bound(starts.begin(), starts.end(), position);
        const qsizetype index = qsizetype(after - starts.begin()) - 1;
        if (span)
            *span = Range(starts[index], files[index].length());
        return index;
    }

    // Drops the entries without text (and the files matched while read without a match) and places the
    // others one after the other. The entries before are handed back (the kept ones moved from), for the
    // caller to free where it suits: only the kept entries are moved, and most are dropped.
    std::deque<SearchFile> join()
    {
        std::deque<SearchFile> before;
        before.swap(files);
        for (SearchFile& file : before) {
            if (file.hasText())
                files.push_back(std::move(file));
        }
        starts.clear();
        starts.reserve(files.size());
        totalLength = 0;
        for (const SearchFile& file : files) {
            starts.push_back(totalLength);
            totalLength += file.length();
        }
        return before;
    }
};

// The counting semaphore the engine releases once it has matched a batch (or the search stops). The
// search thread waits on it before it hands the next batch over, and looks at it on the way while it
// walks: a look that does not wait, where a failed try on the semaphore itself spins and yields.
class ProjectSearchBatchSignal {
public:
    void release()
    {
        m_released.store(true, std::memory_order_release);
        m_semaphore.release();
    }
    bool isReleased() const { return m_released.load(std::memory_order_acquire); }
    bool waitFor(std::chrono::milliseconds timeout) { return isReleased() || m_semaphore.try_acquire_for(timeout); }

private:
    std::counting_semaphore<> m_semaphore { 0 };
    std::atomic<bool> m_released = false;
};

} // namespace qv
