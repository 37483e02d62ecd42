#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qv {

// The URL helpers of project search: every path that a search or its results hold goes through them, so
// that two spellings of one file compare equal.

// The file URL of a typed path: "~" expanded, "." and ".." resolved, trailing slashes removed; none for
// a path that is not absolute after that.
std::optional<QUrl> fileURLFromPath(const QString& path);

// The URL without the slashes that end it; the root folder's URL keeps its one slash.
QUrl URLByRemovingTrailingSlashes(const QUrl& url);

// Where `url` lies after the item at `from` moved to `to`: below a moved folder, the leading components
// are replaced; the moved file itself becomes `to`; anything else stays.
std::optional<QUrl> updateURLForMove(const std::optional<QUrl>& url, const QUrl& from, const QUrl& to);

// The key of a file in the open-document lookup: its canonical path (links resolved), or the cleaned
// absolute path when the file does not exist.
QString canonicalPathKey(const QString& path);

} // namespace qv
