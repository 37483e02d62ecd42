/*
 * Finds line bounds in UTF-16 text by scanning for terminators, with getLineStart() beneath nearly
 * everything else. It scans back from the start of a range and forward from its last unit.
 * enumerateLines() repeats the forward scan from line to line, and the lookups between positions
 * and line numbers count the lines it visits. The widening functions clamp their range and then
 * pick from the same bounds, whereas the lookups for a single location pass it on unclamped. No
 * result is kept between calls. The random ranges at the end are merged from units marked as
 * covered.
 */
#include "foundation/string_lines.h"

#include "foundation/detail/line_pieces.h"

#include <QRandomGenerator>
#include <algorithm>
#include <limits>
#include <vector>

namespace qv {

bool isLineTerminator(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// Wider than isLineTerminator() by vertical tab and form feed, so a character of this set need not
// end a line.
bool isNewlineCharacter(char16_t c)
{
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

void getLineStart(QStringView text, Index* start, Index* end, Index* contentsEnd, Range range)
{
    const Index length = text.size();
    checkRange(range, length);
    if (start) {
        Index i = range.location;
        // A location between CR and LF lies inside the terminator of the line before.
        if (i > 0 && i < length && text[i] == u'\n' && text[i - 1] == u'\r')
            --i;
        while (i > 0 && !isLineTerminator(text[i - 1].unicode()))
            --i;
        *start = i;
    }
    if (!end && !contentsEnd)
        return;
    // Looking at the last unit keeps a range that ends just after a terminator from taking in the
    // next line. In "ab\ncd", (0, 3) scans from 2 and ends at 3, while the empty range (3, 0)
    // scans from 3 and ends at 5.
    const Index from = range.length ? range.end() - 1 : range.location;
    Index terminator = from;
    Index stop = length;
    // When the text runs out first, terminator and stop both equal its length, so the line has an
    // empty terminator.
    while (terminator < length && !isLineTerminator(text[terminator].unicode()))
        ++terminator;
    if (terminator < length) {
        stop = terminator + 1;
        // A CR takes a following LF with it. A scan that began on the LF of such a pair moves back
        // to the CR, so that contentsEnd is the same from either unit.
        if (text[terminator] == u'\r' && stop < length && text[stop] == u'\n')
            ++stop;
        else if (text[terminator] == u'\n' && terminator == from && terminator > 0 && text[terminator - 1] == u'\r')
            --terminator;
    }
    if (end)
        *end = stop;
    if (contentsEnd)
        *contentsEnd = terminator;
}

Range lineRangeForRange(QStringView text, Range range)
{
    Index start = 0, end = 0;
    getLineStart(text, &start, &end, nullptr, range);
    return { start, end - start };
}

void enumerateLines(
    QStringView text, Range range, const std::function<void(Range contents, Range enclosing, bool& stop)>& visit)
{
    checkRange(range, text.size());
    Index p = range.location;
    const Index limit = range.end();
    bool stop = false;
    while (p < limit && !stop) {
        Index end = 0, contentsEnd = 0;
        // The line start is not asked for, so a range that begins inside a line yields the rest of
        // that line first.
        getLineStart(text, nullptr, &end, &contentsEnd, { p, 0 });
        // Both ends are clipped, since the range may stop within the contents or within the
        // terminator. For "ab\r\n" and (0, 3), the contents are (0, 2) and the enclosing range is
        // (0, 3).
        end = std::min(end, limit);
        contentsEnd = std::min(contentsEnd, limit);
        visit({ p, contentsEnd - p }, { p, end - p }, stop);
        p = end;
    }
}

Range safeRange(QStringView text, Range range)
{
    const Index length = text.size();
    if (range.location < 0 || range.location > length)
        return { length, 0 };
    // Subtracting, rather than adding location and length, cannot overflow, as the location is
    // already known to lie in the text.
    if (range.length < 0 || range.length > length - range.location)
        return { range.location, length - range.location };
    return range;
}

char16_t characterAtIndexSafe(QStringView text, Index index)
{
    return index >= 0 && index < text.size() ? text[index].unicode() : char16_t(0);
}

QString substringWithRangeSafe(QStringView text, Range range)
{
    const Range safe = safeRange(text, range);
    return text.mid(safe.location, safe.length).toString();
}

void getZeroIndexedLine(QStringView text, Index* line, Index* column, Index location)
{
    if (line)
        *line = 0;
    if (column)
        *column = 0;
    Index lines = 0;
    // Walking only up to `location` clips the line that holds it, so that its contents end exactly
    // there. In "ab\ncd", location 4 counts the first line, which ends at 2, and gets column 1
    // from the second. Location 3 lies just after the terminator: no line ends there, and the
    // column stays at the 0 set above.
    enumerateLines(text, { 0, location }, [&](Range contents, Range, bool& stop) {
        if (contents.end() < location) {
            ++lines;
        } else {
            if (column)
                *column = location - contents.location;
            stop = true;
        }
    });
    if (line)
        *line = lines;
}

Index lineIndexForCharacterIndex(QStringView text, Index index)
{
    Index lines = 0;
    enumerateLines(text, { 0, text.size() }, [&](Range contents, Range, bool& stop) {
        // In "ab\ncd", whose lines begin at 0 and 3, index 3 gives 1 and index 4 gives 2.
        if (contents.location >= index)
            stop = true;
        else
            ++lines;
    });
    return lines;
}

Index characterIndexForLineIndex(QStringView text, Index lineIndex)
{
    if (lineIndex <= 0)
        return 0;
    Index line = 0;
    Index start = 0;
    enumerateLines(text, { 0, text.size() }, [&](Range, Range enclosing, bool& stop) {
        start = enclosing.end();
        stop = ++line == lineIndex;
    });
    return start;
}

QList<Range> getLinesWithRange(QStringView text, Range range, bool includeExtraEmptyLine)
{
    QList<Range> lines;
    enumerateLinesInRange(text, range, includeExtraEmptyLine, [&](Range line) { lines.append(line); });
    return lines;
}

void enumerateLinesInRange(
    QStringView text, Range range, bool includeExtraEmptyLine, const std::function<void(Range line)>& line)
{
    checkRange(range, text.size());
    // The length is tested before the last unit is read, because an empty range at 0 would
    // otherwise read index -1.
    detail::forEachLinePiece(
        range, includeExtraEmptyLine, [&](Index p) { return lineEndForLocation(text, p); },
        range.length > 0 && isNewlineCharacter(text[range.end() - 1].unicode()), line);
}

QString singleLineString(const QString& text)
{
    const Index length = text.size();
    for (Index p = 0; p < length; ++p) {
        Index contentsEnd = 0;
        getLineStart(text, nullptr, nullptr, &contentsEnd, { p, 0 });
        // Fails on each leading terminator, and on the LF of a CR LF pair, where contentsEnd lies
        // before p. "\n\nab\n" gets past this test at p = 2 and gives "ab".
        if (contentsEnd > p)
            return p == 0 && contentsEnd == length ? text : text.mid(p, contentsEnd - p);
    }
    return QString();
}

QList<Range> rangeArray(QStringView text)
{
    QList<Range> ranges;
    enumerateLines(text, { 0, text.size() }, [&](Range contents, Range, bool&) {
        // Numbers that are not found stay 0, so a line without digits still adds (0, 0) and the
        // list keeps one entry per line.
        Index numbers[2] = { 0, 0 };
        int found = 0;
        for (Index i = contents.location; i < contents.end() && found < 2;) {
            // Everything but digits is a separator, a minus sign too: "{-3, 4}" reads as (3, 4).
            if (!text[i].isDigit()) {
                ++i;
                continue;
            }
            Index value = 0;
            for (; i < contents.end() && text[i].isDigit(); ++i)
                value = value * 10 + text[i].digitValue();
            numbers[found++] = value;
        }
        ranges.append({ numbers[0], numbers[1] });
    });
    return ranges;
}

namespace {

struct LineBounds {
    Index start = 0, end = 0, contentsEnd = 0;
};

LineBounds lineBounds(QStringView text, Range range)
{
    LineBounds b;
    getLineStart(text, &b.start, &b.end, &b.contentsEnd, range);
    return b;
}

} // namespace

Range rangeByExpandingToLineEnd(QStringView text, Range range)
{
    const Range r = safeRange(text, range);
    // The location stays and only the end moves: (1, 0) in "ab\ncd" becomes (1, 2).
    return { r.location, lineBounds(text, r).end - r.location };
}

Range rangeByExpandingToLineContentsEnd(QStringView text, Range range)
{
    const Range r = safeRange(text, range);
    return { r.location, lineBounds(text, r).contentsEnd - r.location };
}

Range rangeByExpandingToLineStart(QStringView text, Range range)
{
    const Range r = safeRange(text, range);
    const Index start = lineBounds(text, r).start;
    // Keeps the end of the clamped range, so the length grows by as much as the start moves back.
    return { start, r.end() - start };
}

Range lineContentsRangeForRange(QStringView text, Range range)
{
    const LineBounds b = lineBounds(text, safeRange(text, range));
    return { b.start, b.contentsEnd - b.start };
}

Range lineTerminatorRangeForRange(QStringView text, Range range)
{
    const LineBounds b = lineBounds(text, safeRange(text, range));
    return { b.contentsEnd, b.end - b.contentsEnd };
}

Range lineTerminatorRange(QStringView text)
{
    if (text.isEmpty())
        return { 0, 0 };
    // Asked at the last unit, because the position after a final terminator belongs to a new,
    // empty line. For "ab\r\n" the lookup at 3 falls on the LF and gives (2, 2).
    return lineTerminatorRangeForRange(text, { text.size() - 1, 0 });
}

Index lineStartForLocation(QStringView text, Index location)
{
    return lineBounds(text, { location, 0 }).start;
}

Index lineEndForLocation(QStringView text, Index location)
{
    return lineBounds(text, { location, 0 }).end;
}

Index lineContentsEndForLocation(QStringView text, Index location)
{
    return lineBounds(text, { location, 0 }).contentsEnd;
}

Range lineRangeForRangePotentiallyIncludingNextLine(QStringView text, Range range)
{
    const Range lines = lineRangeForRange(text, range);
    if (lines.end() != range.end())
        return lines;
    // lines.end() is where the next line begins. In "a\nb\nc", (0, 2) ends at a line end and
    // becomes (0, 4), while (0, 1) becomes just (0, 2). At the end of the text nothing is added.
    return { lines.location, lineEndForLocation(text, lines.end()) - lines.location };
}

Range randomRangeWithFunction(QStringView text, const std::function<std::uint32_t()>& random)
{
    const Index length = text.size();
    if (length == 0)
        return { 0, 0 };
    // The modulus is length + 1 so that the position after the last unit can be drawn too; the
    // length below is limited to what remains after the location.
    const Index location = Index(random()) % (length + 1);
    if (location == length)
        return { length, 0 };
    return { location, Index(random()) % (length - location + 1) };
}

Range randomRange(QStringView text)
{
    return randomRangeWithFunction(text, [] { return QRandomGenerator::global()->generate(); });
}

QList<Range> randomRanges(QStringView text)
{
    auto random = [] { return QRandomGenerator::global()->generate(); };
    const Index length = text.size();
    std::vector<bool> covered(std::size_t(length), false);
    Index coveredCount = 0;
    // Ends with a chance of one in ten per round, or when every unit is covered.
    while (random() % 10 != 0 && coveredCount < length) {
        const Range r = randomRange(text);
        for (Index i = r.location; i < r.end(); ++i)
            if (!covered[std::size_t(i)]) {
                covered[std::size_t(i)] = true;
                ++coveredCount;
            }
    }
    auto isCovered = [&](Index i) { return i >= 0 && i < length && covered[std::size_t(i)]; };
    QList<Range> ranges;
    while (random() % 3 != 0) {
        const Index location = randomRange(text).location;
        // An empty range is dropped when the units on both sides of it are covered, so it can
        // touch a covered stretch but not lie inside one.
        if (!(isCovered(location) && isCovered(location - 1)))
            ranges.append({ location, 0 });
    }
    for (Index i = 0; i < length;) {
        if (!covered[std::size_t(i)]) {
            ++i;
            continue;
        }
        const Index start = i;
        // Each unbroken run becomes one range, so overlapping or adjoining random ranges come out
        // merged.
        while (i < length && covered[std::size_t(i)])
            ++i;
        ranges.append({ start, i - start });
    }
    // Stable, so that an empty range stays ahead of a stretch at the same location, having been
    // added first.
    std::stable_sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.location < b.location; });
    return ranges;
}

} // namespace qv
