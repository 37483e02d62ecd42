#include "app/url_location.h"

#include "foundation/string_encoded_positions.h"
#include "foundation/string_lines.h"

#include <QRegularExpression>

#include <algorithm>

namespace qv {

namespace {

// The contents range of the 1-based line (0 counts as 1); (length, 0) past the last line.
Range lineContents(QStringView text, qint64 line)
{
    const qint64 wanted = std::max<qint64>(line, 1);
    qint64 number = 0;
    Range found(text.size(), 0);
    enumerateLines(text, Range(0, text.size()), [&](Range contents, Range, bool& stop) {
        if (++number == wanted) {
            found = contents;
            stop = true;
        }
    });
    return found;
}

Index position(QStringView text, qint64 line, qint64 column, bool bytes, const TextEncoding& encoding)
{
    const Range contents = lineContents(text, line);
    if (bytes)
        return contents.location + rangeOfByteRange(text, Range(Index(column), 0), encoding, contents).location;
    return contents.location + std::min<Index>(Index(column), contents.length);
}

// Columns and offsets count UTF-16 units, so a number can fall between the halves of a surrogate pair:
// a start (and a caret) goes back to the pair's first half, an end forward past its second, so that a
// range holds the whole character.
bool insidePair(QStringView text, Index at)
{
    return at > 0 && at < text.size() && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate();
}

Range wholeCharacters(QStringView text, Range range)
{
    Index start = range.location;
    Index end = range.end();
    if (insidePair(text, start))
        --start;
    if (range.length == 0)
        end = start;
    else if (insidePair(text, end))
        ++end;
    return Range(start, end - start);
}

// The first two integers of the text, as a location and a length.
Range parseRange(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("\\d+"));
    Index values[2] = { 0, 0 };
    int count = 0;
    for (auto it = number.globalMatch(text); it.hasNext() && count < 2;)
        values[count++] = it.next().captured().toLongLong();
    return Range(values[0], values[1]);
}

} // namespace

std::optional<UrlLocation> UrlLocation::locate(const QString& fragment, QStringView text, const TextEncoding& encoding)
{
    if (fragment.isEmpty())
        return std::nullopt;
    static const QRegularExpression pattern(
        QStringLiteral("^(@)?(?:(\\d+)(?::(\\d+))?(?:-(\\d+)(?::(\\d+))?)?|(\\([\\d,]+\\)))(!)?$"));
    const QRegularExpressionMatch match = pattern.match(fragment);
    if (!match.hasMatch())
        return std::nullopt;
    const bool bytes = match.hasCaptured(1);
    UrlLocation location;
    location.flashAnnotations = match.hasCaptured(7);

    if (match.hasCaptured(6)) {
        Range range = parseRange(match.captured(6));
        if (bytes)
            range = rangeOfByteRange(text, range, encoding);
        location.range = wholeCharacters(text, safeRange(text, range));
        return location;
    }

    // Numbers too long for 64 bits read as 0 and so as absent; a line that long lies past the end anyway.
    const qint64 line = match.captured(2).toLongLong();
    const bool hasColumn = match.hasCaptured(3);
    const qint64 column = hasColumn ? std::max<qint64>(match.captured(3).toLongLong() - 1, 0) : 0;
    qint64 endLine = match.hasCaptured(4) ? match.captured(4).toLongLong() : 0;
    qint64 endColumn = match.hasCaptured(5) ? std::max<qint64>(match.captured(5).toLongLong() - 1, 0) : 0;
    if (endLine == 0 && !hasColumn) {
        // The whole line with its terminator: up to the start of the next one.
        endLine = line + 1;
        endColumn = 0;
    }

    const Index start = position(text, line, column, bytes, encoding);
    location.range = Range(start, 0);
    if (endLine >= line && (endColumn >= column || endLine > line)) {
        const Index end = position(text, endLine, endColumn, bytes, encoding);
        if (end > start)
            location.range.length = end - start;
    }
    location.range = wholeCharacters(text, location.range);
    return location;
}

} // namespace qv
