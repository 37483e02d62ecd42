#pragma once

#include "find/project/search_file.h"
#include "platform/range.h"

#include <QString>

#include <QSemaphore>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace qv {

// The entries of one batch and their joined text: entry i covers the positions from starts[i] for the
// length of its text, with nothing between entries.
struct ProjectSearchBatch {
    // A deque: reading tasks fill entries while later ones are added.
    std::deque<SearchFile> files;
    std::vector<Index> starts;
    QString joined;

    Index length() const { return joined.size(); }
    // The index of the entry that holds `position`, with its span; -1 at or past the end.
    qsizetype fileIndexAt(Index position, Range* span = nullptr) const
    {
        if (position < 0 || position >= length() || starts.empty())
            return -1;
        const auto after = std::upper_bound(starts.begin(), starts.end(), position);
        const qsizetype index = qsizetype(after - starts.begin()) - 1;
        if (span)
            *span = Range(starts[index], files[index].searchString->size());
        return index;
    }

    // Reading tasks started for entries of the batch, and released by them when done.
    qsizetype readingTasks = 0;
    std::shared_ptr<QSemaphore> tasksDone = std::make_shared<QSemaphore>();

    // Drops the entries without text and joins the others.
    void join()
    {
        std::erase_if(files, [](const SearchFile& file) { return !file.searchString; });
        qsizetype total = 0;
        for (const SearchFile& file : files)
            total += file.searchString->size();
        joined.clear();
        joined.reserve(total);
        starts.clear();
        starts.reserve(files.size());
        for (const SearchFile& file : files) {
            starts.push_back(joined.size());
            joined += *file.searchString;
        }
    }
};

} // namespace qv
