#pragma once

#include "find/project/search_file.h"
#include "platform/range.h"

#include <QString>

#include <QSemaphore>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace qv {

// The entries of one batch and the joined text they make: entry i covers the positions from starts[i]
// for the length of its text, with nothing between entries. The joined text is never copied together:
// each entry keeps its own text.
struct ProjectSearchBatch {
    // A deque: reading tasks fill entries while later ones are added.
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

    // Reading tasks started for entries of the batch, and released by them when done.
    qsizetype readingTasks = 0;
    std::shared_ptr<QSemaphore> tasksDone = std::make_shared<QSemaphore>();
    // The sizes of the entries' files that the reading tasks looked at (those the walk did not).
    std::atomic<qint64> sizedBytes = 0;

    // Drops the entries without text (and the files matched while read without a match) and places the others one after the other.
    void join()
    {
        std::erase_if(files, [](const SearchFile& file) { return !file.hasText(); });
        starts.clear();
        starts.reserve(files.size());
        totalLength = 0;
        for (const SearchFile& file : files) {
            starts.push_back(totalLength);
            totalLength += file.length();
        }
    }
};

} // namespace qv
