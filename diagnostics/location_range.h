#pragma once

#include "foundation/text_encoding.h"
#include "platform/range.h"

#include <QString>
#include <QVariantMap>

#include <memory>

namespace qv {

// The character range (UTF-16 units) of a diagnostic's location in a text: a ready "range" (a Range
// value whose location is not NotFound), else "offset" and "length", else one-based "line" and "column"
// (column 0 or missing: the line's start; a column runs at most to the end of the line's content), and
// "endLine"/"endColumn" to widen an empty range. A line past the end gives the end of the text; the
// result always lies within the text.
//
// With "byteOffsets" the numbers count bytes of the text in `encoding`: an offset and length from the
// text's start, a column and length from the line's start. With "unicodeOffsets" a column counts
// Unicode scalar values. A byte inside a character counts from that character's start.
//
// The line starts and byte places of the last text asked about are kept (and the text with them), so
// that the locations of one pass cost what finding each from a near place costs; forgetLocationPositions()
// lets go of them once the pass's records are read. Main thread.
Range rangeFromLocation(
    const QVariantMap& location, const QString& text, const TextEncoding& encoding = TextEncoding::utf8());
void forgetLocationPositions();

// The same for the locations of one text read on any thread: the places found are kept with the text.
// One thread at a time.
class LocationText {
public:
    explicit LocationText(const QString& text);
    LocationText(LocationText&&) noexcept;
    LocationText& operator=(LocationText&&) noexcept;
    ~LocationText();

    const QString& text() const;
    Range rangeOf(const QVariantMap& location, const TextEncoding& encoding = TextEncoding::utf8());

    class Positions;

private:
    std::unique_ptr<Positions> m_positions;
};

// The kept places of the text the main thread asks about (those rangeFromLocation uses).
LocationText& keptLocationText(const QString& text);

} // namespace qv
