#include "diagnostics/location_range.h"

#include "foundation/string_encoded_positions.h"

#include <algorithm>

namespace qv {

namespace {

struct LineBounds {
    Index start = 0;
    Index contentEnd = 0; // before the line break
    bool exists = false;
};

// Line `line` (one-based) of the text; an empty last line after a final line break counts.
LineBounds lineBounds(const QString& text, qint64 line)
{
    Index start = 0;
    for (qint64 current = 1; current < line; ++current) {
        const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), start);
        if (lineFeed < 0)
            return { Index(text.size()), Index(text.size()), false };
        start = lineFeed + 1;
    }
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0)
        end = text.size();
    if (end > start && text.at(end - 1) == QLatin1Char('\r'))
        --end;
    return { start, Index(end), true };
}

Range resolve(const QVariantMap& location, const QString& text, const TextEncoding& encoding)
{
    const bool bytes = location.value(QStringLiteral("byteOffsets")).toBool();
    Index length = 0;
    const QVariant given = location.value(QStringLiteral("range"));
    if (given.userType() == qMetaTypeId<Range>()) {
        const Range range = given.value<Range>();
        if (range.isValid())
            return range;
        length = range.length;
    }
    if (location.contains(QStringLiteral("length")))
        length = std::max<qint64>(location.value(QStringLiteral("length")).toLongLong(), 0);
    if (location.contains(QStringLiteral("offset"))) {
        const Range range(std::max<qint64>(location.value(QStringLiteral("offset")).toLongLong(), 0), length);
        return bytes ? rangeOfByteRange(text, range, encoding) : range;
    }

    const qint64 line = location.value(QStringLiteral("line")).toLongLong();
    const qint64 column = location.value(QStringLiteral("column")).toLongLong();
    const Index c = column > 0 ? column - 1 : 0;
    if (location.value(QStringLiteral("unicodeOffsets")).toBool()) {
        if (line <= 0)
            return Range(0, length);
        const Index start = locationForLine(
            text, line - 1, c, TextEncoding(QStringConverter::Utf32), false, Range(0, text.size()));
        return Range(start, length);
    }
    if (line <= 0)
        return Range(0, 0);
    const LineBounds bounds = lineBounds(text, line);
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
    const Index begin = std::clamp<Index>(bounds.start + c, bounds.start, bounds.contentEnd);
    const Index end = std::clamp<Index>(bounds.start + c + length, bounds.start, bounds.contentEnd);
    return Range(begin, std::max<Index>(end - begin, 0));
}

} // namespace

Range rangeFromLocation(const QVariantMap& location, const QString& text, const TextEncoding& encoding)
{
    Range range = resolve(location, text, encoding);
    const qint64 endLine = location.value(QStringLiteral("endLine")).toLongLong();
    const qint64 endColumn = location.value(QStringLiteral("endColumn")).toLongLong();
    if (range.isValid() && range.length == 0 && (endLine != 0 || endColumn != 0)) {
        const qint64 column = location.value(QStringLiteral("column")).toLongLong();
        const qint64 c = column > 0 ? column - 1 : 0;
        QVariantMap end;
        end.insert(QStringLiteral("line"), endLine != 0 ? endLine : location.value(QStringLiteral("line")).toLongLong());
        end.insert(QStringLiteral("column"), std::max(endColumn, c));
        end.insert(QStringLiteral("byteOffsets"), location.value(QStringLiteral("byteOffsets")));
        end.insert(QStringLiteral("unicodeOffsets"), location.value(QStringLiteral("unicodeOffsets")));
        const Range stop = resolve(end, text, encoding);
        const Index first = std::min(range.location, stop.location);
        range = Range(first, std::max(range.location, stop.end()) - first);
    }
    const Index size = text.size();
    if (range.location < 0 || range.location > size)
        return Range(size, 0);
    return Range(range.location, std::clamp<Index>(range.length, 0, size - range.location));
}

} // namespace qv
