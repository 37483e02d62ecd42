#pragma once

#include "foundation/string_search_options.h"
#include "platform/range.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Finding and walking literal occurrences in UTF-16 text. Ranges are UTF-16 units; not found is
// Range::invalid(). The enumerations take the text by reference and read its length again after each
// call of the handler, so a handler may edit the very QString being walked: the whole length change then
// counts as made at the occurrence just reported.
namespace qv {

// The literal search underneath: the first occurrence of `needle` inside `range` (the last with
// Backwards; only at the range's start, or end with Backwards, when Anchored). CaseInsensitive folds
// case. An empty needle is never found. Throws RangeException for a range outside the text.
Range rangeOfString(QStringView text, QStringView needle, StringSearchOptions options, Range range);
Range rangeOfString(QStringView text, QStringView needle, StringSearchOptions options = {});

// The text from its start up to the first occurrence (in `range`, the whole text by default), or nullopt.
std::optional<QString> substringToStringOccurrence(const QString& text, QStringView occurrence,
    StringSearchOptions options = {}, std::optional<Range> range = std::nullopt);
// The text after the first occurrence to its end, or nullopt.
std::optional<QString> substringFromStringOccurrence(const QString& text, QStringView occurrence,
    StringSearchOptions options = {}, std::optional<Range> range = std::nullopt);
// Every literal occurrence of `target` replaced; `text` itself (shared, not copied) when there is none.
QString fastStringReplace(const QString& text, QStringView target, QStringView replacement);

// Handlers receive the occurrence's text (only when asked for), its range and a stop flag.
using OccurrenceHandler = std::function<void(const std::optional<QString>& substring, Range range, bool& stop)>;

void enumerateStringOccurrences(const QString& text, QStringView occurrence, StringSearchOptions options, Range range,
    bool substringRequired, const OccurrenceHandler& handler);
void enumerateStringOccurrences(const QString& text, QStringView occurrence, const OccurrenceHandler& handler);
// Occurrences of any of the strings, without overlaps: forwards the one starting first (the longer at
// one location), backwards the one starting last (the shorter at one location); the earlier string of
// the list wins exact ties.
void enumerateStringOccurrencesMulti(const QString& text, const QStringList& strings, StringSearchOptions options,
    Range range, bool substringRequired, const OccurrenceHandler& handler);
// Occurrences found by `search` (called with the location and length of the part still to search). An
// empty occurrence moves a forward walk on by one unit, so a search that may match empty cannot loop.
void enumerateStringRangesWithSearchHandler(const QString& text, const std::function<Range(Index, Index)>& search,
    StringSearchOptions options, Range range, bool substringRequired, const OccurrenceHandler& handler);
// The pieces of `range` between occurrences of the separator: n separators give n + 1 pieces.
void enumerateRangesOfComponentsSeparatedByString(const QString& text, QStringView separator,
    StringSearchOptions options, Range range, const std::function<void(Range, bool& stop)>& handler);

// Ranges from a start token to the end token that closes it, in text order. Nested or repeated tokens
// pair inner-first and the rest are dropped; unpaired tokens take part in no pair. With restrictByLines
// a pair must begin on the line where its end token begins.
QList<Range> rangesOfTokenPairsWithStartToken(
    const QString& text, QStringView startToken, QStringView endToken, Range range, bool restrictByLines);

} // namespace qv
