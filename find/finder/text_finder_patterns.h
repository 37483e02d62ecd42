#pragma once

#include "find/finder/text_finder_search.h"

#include <QString>

#include <optional>

namespace qv {

// The Oniguruma pattern that a matching type makes of a search text. Nullopt for Contains (a plain
// substring search), for a number that names no type, and for an empty search text or one that leaves an
// empty pattern (which would match between every two characters).
std::optional<QString> textFinderPattern(const QString& searchString, TextFinderMatchingType type);

// Flexible white space: the words and punctuation of the text in order; two words need white space
// between them, anywhere else any amount (none included) is allowed. "foo(bar)" gives
// foo\s*\(\s*bar\s*\), "int  x = 5" gives int\s+x\s*=\s*5.
QString flexibleWhitespacePattern(const QString& searchString);

} // namespace qv
