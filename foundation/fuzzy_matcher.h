#pragma once

#include "platform/range.h"

#include <QFlags>
#include <QList>
#include <QStringView>
#include <cstdint>

// Whether a short typed query matches a longer text (a completion, a file name, a symbol, a menu title)
// and how well. Every query character needs a distinct character of the text; by default in any order and
// ignoring case. The rank is 0 for no match, 1 for an empty query against a non-empty text, and otherwise
// at least 2; ranks compare within one query. It rewards runs of consecutive query characters found as
// consecutive text characters, a match at the very start of the text, matches early in the text, query
// characters that follow each other in the text and runs in the same order in query and text.
//
// Positions are UTF-16 units. Found ranges are sorted, adjacent ones merged, and meaningful only when the
// rank is not 0. All functions are reentrant; the short-text case allocates nothing (per-thread buffers).
namespace qv {

enum class FuzzySearchOption : std::uint16_t {
    CaseSensitive = 1, // characters match only when equal
    EnforceCharacterOrder = 2, // the query must be a subsequence of the text
};
Q_DECLARE_FLAGS(FuzzySearchOptions, FuzzySearchOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(FuzzySearchOptions)

using FuzzyRank = std::uint16_t;

// The matcher over the whole text. `foundRanges` (when given) receives the chosen characters' ranges;
// it is left alone when the call ends before choosing (no match by claiming, an empty query).
// `isPerfectMatch` (when given) tells whether query and text are equal unit for unit; it is left alone
// for an empty query or a text shorter than the query. The rank never wraps: it saturates at 65535.
FuzzyRank fuzzySearchCharacters(QStringView text, QStringView query, QList<Range>* foundRanges = nullptr,
    FuzzySearchOptions options = {}, bool* isPerfectMatch = nullptr);

// As above, restricted to `searchRanges` of the text when given (clipped to the text, sorted and merged);
// found ranges are then positions of the whole text.
FuzzyRank fuzzySearch(QStringView text, QStringView query, const QList<Range>* searchRanges = nullptr,
    QList<Range>* foundRanges = nullptr, FuzzySearchOptions options = {}, bool* isPerfectMatch = nullptr);

// The same match run on the text reversed unit by unit (and on the reversed query when
// `reverseSearchString`), which favours matches at the text's end. Search and found ranges are given and
// returned in the text's own positions.
FuzzyRank reverseFuzzySearch(QStringView text, QStringView query, bool reverseSearchString,
    const QList<Range>* searchRanges = nullptr, QList<Range>* foundRanges = nullptr, FuzzySearchOptions options = {},
    bool* isPerfectMatch = nullptr);

} // namespace qv
