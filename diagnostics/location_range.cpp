/*
 * Turns the location maps of diagnostics into character ranges of a text. resolve() picks the form
 * in which a location is given and may return a range that reaches outside the text;
 * LocationText::rangeOf() widens an empty result to the end line and column and then clamps it.
 * Positions holds two tables, line starts and byte checkpoints, each built when first needed and
 * reused for later locations in the same text. rangeFromLocation() goes through a single kept
 * LocationText, which is replaced when another text is asked about.
 */
#include "diagnostics/location_range.h"

#include "foundation/string_encoded_positions.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace qv {

namespace {

struct LineBounds {
    Index start = 0;
    Index contentEnd = 0; // before the line break
    bool exists = false;
};

} // namespace

// Where lines start and how many UTF-8 bytes come before regular places of one text, kept for the next
// location in the same text: the records of a pass all resolve in one copy of a document's text, and
// finding each from the text's start would cost a pass of thousands of results the text that many times.
// The text is held, so its data cannot stand for another text while it is kept.
class LocationText::Positions {
public:
    explicit Positions(const QString& text)
        : m_text(text)
    {
    }
    const QString& text() const { return m_text; }

    // The start of line `line` (zero-based); none past the last line.
    std::optional<Index> lineStart(qint64 line)
    {
        // The first line starts at 0 and each further one just after a line feed, so "a\nb\n"
        // gives 0, 2 and 4, the last being the empty line after the final break.
        if (!m_lineStarts) {
            m_lineStarts.emplace(1, 0);
            for (qsizetype at = m_text.indexOf(QLatin1Char('\n')); at >= 0; at = m_text.indexOf(QLatin1Char('\n'), at + 1))
                m_lineStarts->push_back(at + 1);
        }
        if (line < 0 || line >= qint64(m_lineStarts->size()))
            return std::nullopt;
        return (*m_lineStarts)[size_t(line)];
    }

    // The characters of a range of UTF-8 bytes counted from the text's start, walked from the nearest
    // place before it.
    Range rangeOfUtf8Bytes(Range bytes, const TextEncoding& encoding)
    {
        // Each checkpoint pairs a character index with the number of encoded bytes before it. For
        // 600 ASCII characters they stand at 0, 256 and 512; where characters take more bytes, the
        // byte counts run ahead of the indexes.
        if (!m_checkpoints) {
            m_checkpoints.emplace();
            Index bytesBefore = 0;
            for (Index at = 0; at < m_text.size();) {
                m_checkpoints->push_back({ at, bytesBefore });
                Index next = std::min<Index>(at + CheckpointSpacing, m_text.size());
                if (next < m_text.size() && m_text.at(next).isLowSurrogate())
                    ++next; // a pair stays whole
                const QStringView piece = QStringView(m_text).mid(at, next - at);
                bytesBefore += byteRangeOfRange(piece, Range(0, piece.size()), encoding).length;
                at = next;
            }
        }
        // upper_bound finds the first checkpoint beyond the byte, so the one before it is the last
        // at or below it. Byte 300 of an ASCII text longer than 512 characters is thus looked for
        // from index 256, with 44 bytes left to walk.
        const auto after = std::upper_bound(m_checkpoints->cbegin(), m_checkpoints->cend(), bytes.location,
            [](Index byte, const Checkpoint& checkpoint) { return byte < checkpoint.bytesBefore; });
        // An empty text has no checkpoints and a negative byte has none before it; std::prev would
        // then step in front of the vector.
        if (bytes.location < 0 || after == m_checkpoints->cbegin())
            return rangeOfByteRange(m_text, bytes, encoding);
        const Checkpoint& from = *std::prev(after);
        const Range relative = rangeOfByteRange(
            m_text, Range(bytes.location - from.bytesBefore, bytes.length), encoding, Range(from.at, m_text.size() - from.at));
        return Range(from.at + relative.location, relative.length);
    }

private:
    static constexpr Index CheckpointSpacing = 256;
    struct Checkpoint {
        Index at = 0;
        Index bytesBefore = 0;
    };
    QString m_text;
    std::optional<std::vector<Index>> m_lineStarts;
    std::optional<std::vector<Checkpoint>> m_checkpoints;
};

namespace {

using Positions = LocationText::Positions;

bool isUtf8(const TextEncoding& encoding)
{
    return encoding.builtIn() == QStringConverter::Utf8;
}

// Line `line` (one-based) of the text; an empty last line after a final line break counts.
LineBounds lineBounds(Positions& positions, qint64 line)
{
    const QString& text = positions.text();
    const std::optional<Index> found = positions.lineStart(line - 1);
    if (!found)
        return { Index(text.size()), Index(text.size()), false };
    const Index start = *found;
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0)
        end = text.size();
    // The carriage return of a CRLF break is not content, so a column past the line's last
    // character stops before it.
    if (end > start && text.at(end - 1) == QLatin1Char('\r'))
        --end;
    return { start, Index(end), true };
}

Range resolve(const QVariantMap& location, Positions& positions, const TextEncoding& encoding)
{
    const QString& text = positions.text();
    const bool bytes = location.value(QStringLiteral("byteOffsets")).toBool();
    Index length = 0;
    const QVariant given = location.value(QStringLiteral("range"));
    if (given.userType() == qMetaTypeId<Range>()) {
        const Range range = given.value<Range>();
        if (range.isValid())
            return range;
        // A range without a valid location still lends its length to the offset or line given
        // beside it, unless a separate "length" overrides it.
        length = range.length;
    }
    if (location.contains(QStringLiteral("length")))
        length = std::max<qint64>(location.value(QStringLiteral("length")).toLongLong(), 0);
    if (location.contains(QStringLiteral("offset"))) {
        const Range range(std::max<qint64>(location.value(QStringLiteral("offset")).toLongLong(), 0), length);
        if (!bytes)
            return range;
        // The checkpoints are used for UTF-8 alone; in other encodings the bytes are counted from
        // the start of the text for each location.
        return isUtf8(encoding) ? positions.rangeOfUtf8Bytes(range, encoding)
                                : rangeOfByteRange(text, range, encoding);
    }

    const qint64 line = location.value(QStringLiteral("line")).toLongLong();
    const qint64 column = location.value(QStringLiteral("column")).toLongLong();
    const Index c = column > 0 ? column - 1 : 0;
    if (location.value(QStringLiteral("unicodeOffsets")).toBool()) {
        if (line <= 0)
            return Range(0, length);
        // Only the column is counted in Unicode scalar values here; the length is taken over as it
        // stands, in UTF-16 units.
        const Index start = locationForLine(
            text, line - 1, c, TextEncoding(QStringConverter::Utf32), false, Range(0, text.size()));
        return Range(start, length);
    }
    if (line <= 0)
        return Range(0, 0);
    const LineBounds bounds = lineBounds(positions, line);
    if (!bounds.exists)
        return Range(Index(text.size()), 0);
    if (bytes) {
        // The column and length count bytes of this line.
        const Range within(bounds.start, (c == 0 ? text.size() : bounds.contentEnd) - bounds.start);
        const Range relative = rangeOfByteRange(text, Range(c, length), encoding, within);
        return Range(bounds.start + relative.location, relative.length);
    }
    if (c == 0)
        return Range(bounds.start, length);
    // Both ends are clamped separately, so an overlong length is cut at the line's content. With a
    // line from 10 to 15, column 4 and length 9, the ends 13 and 22 become 13 and 15, a length of
    // 2.
    const Index begin = std::clamp<Index>(bounds.start + c, bounds.start, bounds.contentEnd);
    const Index end = std::clamp<Index>(bounds.start + c + length, bounds.start, bounds.contentEnd);
    return Range(begin, std::max<Index>(end - begin, 0));
}

// The places of the text the main thread last asked about.
std::optional<LocationText>& lastLocationText()
{
    static std::optional<LocationText> kept;
    return kept;
}

} // namespace

LocationText::LocationText(const QString& text)
    : m_positions(std::make_unique<Positions>(text))
{
}

LocationText::LocationText(LocationText&&) noexcept = default;
LocationText& LocationText::operator=(LocationText&&) noexcept = default;
LocationText::~LocationText() = default;

const QString& LocationText::text() const
{
    return m_positions->text();
}

void forgetLocationPositions()
{
    lastLocationText().reset();
}

LocationText& keptLocationText(const QString& text)
{
    std::optional<LocationText>& kept = lastLocationText();
    // Comparing the data pointer and size avoids reading the whole text. An equal text in another
    // buffer merely has its tables built anew. The returned reference lasts until another text
    // replaces the kept one or forgetLocationPositions() is called.
    if (!kept || kept->text().constData() != text.constData() || kept->text().size() != text.size())
        kept.emplace(text);
    return *kept;
}

Range rangeFromLocation(const QVariantMap& location, const QString& text, const TextEncoding& encoding)
{
    return keptLocationText(text).rangeOf(location, encoding);
}

Range LocationText::rangeOf(const QVariantMap& location, const TextEncoding& encoding)
{
    Positions& positions = *m_positions;
    const QString& text = positions.text();
    Range range = resolve(location, positions, encoding);
    const qint64 endLine = location.value(QStringLiteral("endLine")).toLongLong();
    const qint64 endColumn = location.value(QStringLiteral("endColumn")).toLongLong();
    // The end is resolved as a location of its own, on the starting line if no end line is given,
    // and is exclusive: in a long enough line at index 0, column 3 with end column 7 gives
    // location 2 and length 4. An end that lies before the start swaps places with it, so the
    // length does not become negative.
    if (range.isValid() && range.length == 0 && (endLine != 0 || endColumn != 0)) {
        const qint64 column = location.value(QStringLiteral("column")).toLongLong();
        const qint64 c = column > 0 ? column - 1 : 0;
        QVariantMap end;
        end.insert(QStringLiteral("line"), endLine != 0 ? endLine : location.value(QStringLiteral("line")).toLongLong());
        end.insert(QStringLiteral("column"), std::max(endColumn, c));
        end.insert(QStringLiteral("byteOffsets"), location.value(QStringLiteral("byteOffsets")));
        end.insert(QStringLiteral("unicodeOffsets"), location.value(QStringLiteral("unicodeOffsets")));
        const Range stop = resolve(end, positions, encoding);
        const Index first = std::min(range.location, stop.location);
        range = Range(first, std::max(range.location, stop.end()) - first);
    }
    // This is where the promise that results lie within the text is kept, since offsets and ready
    // ranges come out of resolve() unchecked. A start outside the text becomes an empty range at
    // its end.
    const Index size = text.size();
    if (range.location < 0 || range.location > size)
        return Range(size, 0);
    return Range(range.location, std::clamp<Index>(range.length, 0, size - range.location));
}

} // namespace qv
