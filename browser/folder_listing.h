#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace qv {

// One entry of a folder as the browser lists it: the path (a link's own, in the folder), whether it is a
// folder (for a link, whether its target is) and whether it is a symbolic link.
struct FolderEntry {
    QString path;
    bool isFolder = false;
    bool isLink = false;

    bool operator==(const FolderEntry&) const = default;
};

struct FolderListingOptions {
    bool showHidden = false;
    bool foldersOnTop = false;
    // The folders being listed from the root down, this one included: a link back to one of them is left out.
    QStringList listingPath;
};

// Reads a folder's entries in the browser's order. Touches no shared state: safe on any thread.
std::vector<FolderEntry> readFolderEntries(const QString& folder, const FolderListingOptions& options);

// Sibling order: folders first when asked, then case-insensitive names, with a ".h" file right before
// the other files of its base name.
bool folderEntryLessThan(const QString& nameA, bool folderA, const QString& nameB, bool folderB, bool foldersOnTop);

// What changed between two listings of a folder, as row operations on the old one: the rows to remove
// (ascending, indexes of the old listing), then the entries to insert (ascending, indexes of the new
// listing). When the kept entries changed their order, `reordered` is set and the listing is replaced whole.
struct FolderListingDifference {
    std::vector<int> removedRows;
    std::vector<std::pair<int, FolderEntry>> inserted;
    bool reordered = false;

    bool isEmpty() const { return removedRows.empty() && inserted.empty() && !reordered; }
};

FolderListingDifference differenceOfListings(const std::vector<FolderEntry>& old, const std::vector<FolderEntry>& now);

} // namespace qv
