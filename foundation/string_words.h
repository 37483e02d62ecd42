#pragma once

#include "foundation/character_set.h"
#include "foundation/string_search_options.h"
#include "platform/range.h"

#include <QString>

// Words and runs of characters in UTF-16 text. A word character is a Unicode letter, mark or number, or
// "_" (CharacterSet::wordCharacterSet()). Ranges are UTF-16 units; characters beyond the Basic
// Multilingual Plane are tested as whole code points. Ranges outside the text throw RangeException.
namespace qv {

// The one character of `set` that the search finds in `range` (the first, the last with Backwards; only
// at the range's start, or end, when Anchored), or Range::invalid().
Range rangeOfCharacterFromSet(QStringView text, const CharacterSet& set, StringSearchOptions options, Range range);
// The maximal run of `set` around the first member found in `range`. A first-only character may begin a
// run but ends it anywhere after its start.
Range rangeOfCharactersFromSet(QStringView text, const CharacterSet& set, StringSearchOptions options, Range range);
// `range` widened within `limit` over the characters of `set` on both sides.
Range expandRange(QStringView text, Range range, const CharacterSet& set, Range limit);
// `range` without its leading and trailing characters of `set`.
Range contractRange(QStringView text, Range range, const CharacterSet& set);

// True between a word and a non-word character, or between a word character and either end of the text.
bool isWordBoundaryAtIndex(QStringView text, Index index);
// A non-empty range of word characters with no word character right before or after it.
bool isWord(QStringView text, Range range);
// The text begins with `prefix` and no word character continues it.
bool hasWordPrefix(QStringView text, QStringView prefix);
// An occurrence of `word` in `range` that is a whole word as judged by `wordCharset`, or Range::invalid().
Range rangeOfWord(
    QStringView text, QStringView word, const CharacterSet& wordCharset, StringSearchOptions options, Range range);

// Walks `searchRange` counting nesting; succeeds when the first opening character is closed (or when
// none opens and the range ends balanced). On success `resultRange` (when given) receives the range from
// the first opening to the closing character, or Range::invalid() when none opened. A unit outside
// `allowed` (when given) fails the walk.
bool parseNestedCharacters(QStringView text, char16_t opening, char16_t closing, Range* resultRange, Range searchRange,
    const CharacterSet* allowed = nullptr);
// The text of `range` matches `pattern`, in which "*" stands for any text.
bool matchesWildcardPattern(QStringView text, QStringView pattern, Range range);

} // namespace qv
