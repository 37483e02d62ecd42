#pragma once

#include "find/project/search_file.h"
#include "platform/range.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace qv {

// The entries of one batch and their joined text: entry i covers the positions from starts[i] for the
// length of its text, with nothing between entries.
struct ProjectSearchBatch {
    std::vector<SearchFile> files;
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
