#pragma once

#include "foundation/text_encoding.h"
#include "platform/range.h"

#include <QString>
#include <QStringConverter>

#include <optional>

// Positions that compilers, linters and debuggers report in bytes of the file's encoding, or as a line
// and a column counted in bytes or in code units of that encoding, turned into UTF-16 ranges of the text
// and back. A byte range is counted in the text as encoded without byte-order mark. A byte offset inside a
// character moves back to its start; a character the encoding cannot represent ends the counting there.
// Encodings Qt does not convert itself are counted by ICU's converters.
// Positions from outside (tool output) may be anything: they are clamped, never trusted to size a buffer.
namespace qv {

class UTF8String;

// The UTF-16 range, relative to range.location, of the byte range counted from the start of `range`.
// The result never reaches past `range`; a byte range past its end gives (range.length, 0).
Range rangeOfByteRange(QStringView text, Range byteRange, const TextEncoding& encoding, Range range);
Range rangeOfByteRange(QStringView text, Range byteRange, const TextEncoding& encoding);
// UTF-8 on a UTF8String converts with its offset map; other encodings go through its UTF-16 text.
Range rangeOfByteRange(const UTF8String& text, Range byteRange, const TextEncoding& encoding, Range range);

// The byte range of the UTF-16 range in the encoding.
Range byteRangeOfRange(QStringView text, Range range, const TextEncoding& encoding);
Range byteRangeOfRange(const UTF8String& text, Range range, const TextEncoding& encoding);

// The UTF-16 location of a 0-based line (counted from the start of `range`) and column. Without an
// encoding and with columnSpecifiedInBytes off, the column counts UTF-16 units and is not clamped;
// otherwise it counts code units of the encoding (bytes with columnSpecifiedInBytes) and stops at a
// character start inside the range. A line or column past the range gives the range's end.
Index locationForLine(QStringView text, Index line, Index column, std::optional<TextEncoding> encoding,
    bool columnSpecifiedInBytes, Range range);

} // namespace qv
