#pragma once

#include "find/finder/text_finder_search.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace qv {

// A look at a file's bytes before they are decoded: a literal search whose text is plain ASCII cannot
// match a file whose bytes lack that text, as long as the file decodes as UTF-8 (ASCII characters are
// their own bytes there and nowhere else). Most files of a project search have no match, and decoding is
// most of the cost of reading them. A regular expression is filtered by the run of plain characters
// every match of it holds, when it has one.
//
// Only ever says "cannot match" when that is certain: a file with a NUL byte (UTF-16 or UTF-32 text), one
// that is not valid UTF-8 (decoded by a fallback encoding), and, when case is ignored, one with any
// non-ASCII byte (Unicode case folding maps a few non-ASCII characters onto ASCII letters) are decoded.
// Whether any byte is above ASCII.
bool hasNonAsciiBytes(QByteArrayView bytes);

// The longest run of printable ASCII characters that every match of a regular expression holds (in the
// program's syntax, compiled without options), empty when it knows of none, or nullopt when the
// pattern holds what it does not read (option settings, alternatives at its top, escapes with arguments).
std::optional<QByteArray> requiredLiteralOfPattern(const QString& pattern);

class ProjectSearchPrefilter {
public:
    // The filter for a search, or nullopt when the search gives no literal to look for: a regular
    // expression without two or more literal characters that every match holds, flexible white space,
    // an empty text, or a text that is not printable ASCII.
    static std::optional<ProjectSearchPrefilter> forSearch(const TextFinderSearch& search);

    // False only when the file, decoded as UTF-8, certainly holds no match.
    bool mayMatch(QByteArrayView bytes) const;

    const QByteArray& needle() const { return m_needle; }
    bool ignoresCase() const { return m_ignoreCase; }

private:
    static std::optional<ProjectSearchPrefilter> forPattern(const TextFinderSearch& search);

    QByteArray m_needle; // lower case when case is ignored
    bool m_ignoreCase = false;
};

} // namespace qv
