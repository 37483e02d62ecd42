#pragma once

#include "platform/range.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

// Lines, columns and safe ranges of UTF-16 text.
//
// Every index, length and column counts UTF-16 units (a tab is one column, a character beyond the Basic
// Multilingual Plane two). A line ends at LF, CR, the pair CR LF (one terminator), U+0085, U+2028 or
// U+2029; line and column numbers are 0-based. These walk the text on every call: callers that convert
// many positions of a large text keep their own line table.
namespace qv {

// LF, CR, U+0085, U+2028, U+2029.
bool isLineTerminator(char16_t c);
// The newline set: U+000A to U+000D (vertical tab and form feed included), U+0085, U+2028, U+2029.
bool isNewlineCharacter(char16_t c);

// Line bounds of `range`: start of the line holding range.location; end past the terminator of the line
// holding the range's last unit (of range.location when empty); contentsEnd where that terminator begins.
// Any pointer may be null. Throws RangeException for a range outside the text.
void getLineStart(QStringView text, Index* start, Index* end, Index* contentsEnd, Range range);
// (start, end - start) of the line bounds.
Range lineRangeForRange(QStringView text, Range range);
// Calls `visit` with the contents range (without terminator) and the enclosing range (with it) of each
// line that begins inside `range`, both clipped to the range, in order, until `stop` is set.
void enumerateLines(
    QStringView text, Range range, const std::function<void(Range contents, Range enclosing, bool& stop)>& visit);

// ---- Clamping ----

// The part of `range` inside the text: a location past the end gives (length, 0); a length running past
// the end (or overflowing, or negative) is cut at the end.
Range safeRange(QStringView text, Range range);
// The unit at `index`, or 0 outside the text.
char16_t characterAtIndexSafe(QStringView text, Index index);
QString substringWithRangeSafe(QStringView text, Range range);

// ---- Line and column of a location ----

// The 0-based line and column (in UTF-16 units) of `location`. Either pointer may be null.
void getZeroIndexedLine(QStringView text, Index* line, Index* column, Index location);
// The number of lines whose contents begin strictly before `index`: the line's index at a line start,
// one more than it inside a line.
Index lineIndexForCharacterIndex(QStringView text, Index index);
// The start of the 0-based line; the text's length for a line past the last.
Index characterIndexForLineIndex(QStringView text, Index lineIndex);

// ---- Lines of a range ----

// One range per line piece of `range`, from range.location to the next line end (terminator included),
// cut at the range's end. With includeExtraEmptyLine, an empty range gives (location, 0), and a range
// whose last unit is a newline character gets the empty item (end, 0) added. Throws for a range outside
// the text.
QList<Range> getLinesWithRange(QStringView text, Range range, bool includeExtraEmptyLine = true);
// The items of getLinesWithRange() handed to `line` one at a time, for a caller that keeps them in a form
// of its own.
void enumerateLinesInRange(
    QStringView text, Range range, bool includeExtraEmptyLine, const std::function<void(Range line)>& line);
// The contents of the first line that has any (the whole text when it is one line without terminator).
QString singleLineString(const QString& text);
// Each line of the text read as "{location, length}" (the first two integers of the line).
QList<Range> rangeArray(QStringView text);

// ---- Widening to lines (each clamps the range first and never throws) ----

Range rangeByExpandingToLineEnd(QStringView text, Range range);
Range rangeByExpandingToLineContentsEnd(QStringView text, Range range);
Range rangeByExpandingToLineStart(QStringView text, Range range);
Range lineContentsRangeForRange(QStringView text, Range range);
Range lineTerminatorRangeForRange(QStringView text, Range range);
// The terminator that ends the text, or (length, 0) when it has none; (0, 0) for the empty text.
Range lineTerminatorRange(QStringView text);

// Line bounds of (location, 0); a location past the end throws.
Index lineStartForLocation(QStringView text, Index location);
Index lineEndForLocation(QStringView text, Index location);
Index lineContentsEndForLocation(QStringView text, Index location);
// The line range of `range`, taking in the whole next line when the range already ends at a line end.
Range lineRangeForRangePotentiallyIncludingNextLine(QStringView text, Range range);

// ---- Random ranges (for exercising range code) ----

Range randomRangeWithFunction(QStringView text, const std::function<std::uint32_t()>& random);
Range randomRange(QStringView text);
// Random ranges and empty ranges, sorted by location.
QList<Range> randomRanges(QStringView text);

} // namespace qv
