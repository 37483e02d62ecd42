#pragma once

#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace qv {

// The ignore lists of one interpretation: regular expressions, one a line (trimmed, empty lines dropped),
// from the user's defaults and the document's settings. They come from data (a file's attributes), so a
// pattern that does not compile is left out and one that Oniguruma gives up on (its retry limit) is
// dropped for the rest of the interpretation. Several patterns are tried concurrently on the global
// thread pool; any match decides.
class IgnorePatterns {
public:
    IgnorePatterns() = default;
    explicit IgnorePatterns(const QStringList& texts);
    // Lines of every text, in order.
    static QStringList linesOf(const QStringList& texts);

    bool isEmpty() const { return m_patterns.empty(); }
    qsizetype size() const { return qsizetype(m_patterns.size()); }
    // A pattern finds a match in one of the texts (empty ones are not searched).
    bool matchesAny(const QStringList& texts);

private:
    struct Pattern {
        OnigRegexpPtr regexp;
        bool dropped = false;
    };
    bool matches(Pattern& pattern, const QStringList& texts) const;

    std::vector<Pattern> m_patterns;
};

} // namespace qv
