#pragma once

#include "platform/range.h"

namespace qv {

class UTF8String;

// Parse lines: the lines of a text with their terminators, where a line longer than MaxParseLineLength
// is cut into chunks that each count as a line. The parser searches one parse line at a time and edits
// are widened to whole parse lines before they are parsed again. Positions are UTF-16 offsets.
inline constexpr Index MaxParseLineLength = 2000;

// Chunk mode: only the end of the chunk that begins at range.location (with knownLong, the line is known
// to be too long from there and is cut at once). Normal mode: the start of the parse line that holds the
// location and the end of the parse line that holds the range's last character (for an empty range, the
// one that holds the location). Either pointer may be null.
void ParseLineBounds(const UTF8String& string, Index* start, Index* end, Range range, bool chunkMode, bool knownLong);

// From the start of the parse line holding the range's start to the end of the one holding its end; a
// range that ends exactly at a parse-line end takes in the following parse line as well.
Range LineRangeForEdit(const UTF8String& string, Range range);
// The (clamped) range extended to the end of the parse line holding its end.
Range RangeExtendedToLineEnd(const UTF8String& string, Range range);
// The (clamped) range extended back to the start of the parse line holding its start.
Range RangeExtendedToLineStart(const UTF8String& string, Range range);

} // namespace qv
