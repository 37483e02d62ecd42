#pragma once

#include "foundation/fuzzy_matcher.h"
#include "platform/error.h"

#include <QFlags>
#include <QString>
#include <functional>
#include <optional>

// Walks of folder trees: a fuzzy search that matches a typed path, component by component, against the
// levels below a folder, and a breadth-first walk with an optional name order. Both run on the caller's
// thread and call the handler synchronously; the handler can stop them. Items are given as paths.
namespace qv {

enum class DirectoryEnumerationOption : unsigned {
    SkipsSubdirectoryDescendants = 1, // list one level only
    SkipsPackageDescendants = 2, // accepted for callers' sake; this system has no package folders
    SkipsHiddenFiles = 4, // entries whose name begins with "."
};
Q_DECLARE_FLAGS(DirectoryEnumerationOptions, DirectoryEnumerationOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(DirectoryEnumerationOptions)

inline const QString DirectoryEnumerationErrorDomain = QStringLiteral("DirectoryEnumeration");

using FuzzyPathHandler = std::function<void(const QString& path, FuzzyRank rank, bool& stop)>;

// Matches the query's components ("src/mai" matches src/main.cpp) against the levels below `folder`: a
// query of k components searches exactly k levels below the folder after its leading ".." steps, so
// ".." lists the parent. A hidden entry is searched only when a component names it exactly (ignoring
// case) if SkipsHiddenFiles is given. Folders and links to folders are descended into. The rank is the
// sum of the component ranks, or the fuzzy rank of the whole path when that is larger. Results come
// depth first in listing order; unreadable folders yield nothing.
void enumerateFuzzySearchMatches(const QString& query, const QString& folder, FuzzySearchOptions fuzzyOptions,
    DirectoryEnumerationOptions options, const FuzzyPathHandler& handler);
// The level search alone, each result ranked by the sum of its component ranks.
void enumerateFuzzySearchMatchesByLevel(const QString& query, const QString& folder, FuzzySearchOptions fuzzyOptions,
    DirectoryEnumerationOptions options, const FuzzyPathHandler& handler);

// Called for every item below the start folder with no error, or for a folder that cannot be listed with
// the error. Answering false keeps the walk out of that folder. Setting stop ends the walk at once.
using BreadthFirstHandler = std::function<bool(const QString& path, const std::optional<Error>& error, bool& stop)>;

// Lists the tree level by level. With `sort`, every pending folder, of whatever depth, is entered in
// case-insensitive name order, and the items of one folder are reported in that order. Links to folders
// are reported but not entered, so a link loop cannot trap the walk.
void breadthFirstEnumerateDirectory(
    const QString& folder, DirectoryEnumerationOptions options, bool sort, const BreadthFirstHandler& handler);

} // namespace qv
