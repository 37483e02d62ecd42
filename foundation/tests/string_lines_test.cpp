/*
 * Pins down how text is divided into lines, and how ranges are clamped, widened and mapped to line
 * numbers, with literals short enough to count by hand. A line includes its terminator, its
 * contents do not, and CR LF is one terminator. safeRange and rangeByExpandingToLineEnd are
 * expected to clamp a range that lies outside the text, while lineEndForLocation and
 * getLinesWithRange throw RangeException.
 */
#include "foundation/string_lines.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Shared by most tests below: five units, the first line being {0, 3} with its line feed and the
// second {3, 2}.
const QString kTwoLines = QStringLiteral("ab\ncd");

TEST(StringLines, EveryTerminatorEndsALine)
{
    struct Case {
        const char* name;
        QString text;
        Index start, end, contentsEnd; // of the line holding unit 1
    } cases[] = {
        { "LF", QStringLiteral("ab\ncd"), 0, 3, 2 },
        { "CR", QStringLiteral("ab\rcd"), 0, 3, 2 },
        { "CR LF", QStringLiteral("ab\r\ncd"), 0, 4, 2 },
        { "NEL", QStringLiteral("ab\u0085cd"), 0, 3, 2 },
        { "LS", QStringLiteral("ab\u2028cd"), 0, 3, 2 },
        { "PS", QStringLiteral("ab\u2029cd"), 0, 3, 2 },
        { "no terminator", QStringLiteral("abcd"), 0, 4, 4 },
        { "form feed is not one", QStringLiteral("ab\fcd"), 0, 5, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from -1, which no case expects, shows an output that was never written.
        Index start = -1, end = -1, contentsEnd = -1;
        // The empty range at unit 1 selects the line around it without covering any text.
        getLineStart(c.text, &start, &end, &contentsEnd, { 1, 0 });
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(contentsEnd, c.contentsEnd);
        // Where a terminator was found, c.end is the first unit of the second line, so it must be
        // its own line start, and that line runs to the end of the text.
        if (c.end < c.text.size()) {
            EXPECT_EQ(lineStartForLocation(c.text, c.end), c.end);
            EXPECT_EQ(lineEndForLocation(c.text, c.end), c.text.size());
        }
    }
    // Between CR and LF: still the first line, whose terminator is the pair.
    const QString crlf = QStringLiteral("a\r\nb");
    EXPECT_EQ(lineRangeForRange(crlf, { 2, 0 }), Range(0, 3));
    EXPECT_EQ(lineContentsEndForLocation(crlf, 2), 1);
    // The text has four units, so 5 lies past even its end position.
    EXPECT_THROW(lineEndForLocation(crlf, 5), RangeException);
}

TEST(StringLines, SafeAccessClamps)
{
    const QString text = QStringLiteral("abcde");
    // A start past the end moves to the end and leaves nothing. A length that is too large,
    // NotFound or negative reaches to the end of the text instead.
    EXPECT_EQ(safeRange(text, { 7, 2 }), Range(5, 0));
    EXPECT_EQ(safeRange(text, { 3, 10 }), Range(3, 2));
    EXPECT_EQ(safeRange(text, { 3, NotFound }), Range(3, 2));
    EXPECT_EQ(safeRange(text, { 3, -1 }), Range(3, 2));
    EXPECT_EQ(safeRange(text, { 5, 0 }), Range(5, 0));
    // The index just past the last unit yields 0 instead of reading outside the text.
    EXPECT_EQ(characterAtIndexSafe(text, 5), 0);
    EXPECT_EQ(characterAtIndexSafe(text, 4), u'e');
    EXPECT_EQ(substringWithRangeSafe(QStringLiteral("abcd"), { 2, 100 }), QStringLiteral("cd"));
}

TEST(StringLines, LineAndColumnOfALocation)
{
    struct Case {
        QString text;
        Index location, line, column;
    } cases[] = {
        { kTwoLines, 0, 0, 0 },
        { kTwoLines, 2, 0, 2 },
        { kTwoLines, 3, 1, 0 },
        { kTwoLines, 5, 1, 2 },
        { QStringLiteral("ab\r\ncd"), 3, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        Index line = -1, column = -1;
        getZeroIndexedLine(c.text, &line, &column, c.location);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(column, c.column);
    }
    // These numbers are not the zero-based line of the index but the count of lines begun in the
    // text before it: 0 units touch no line, units 0 to 2 touch one, and index 4 has entered the
    // second.
    const std::pair<Index, Index> lineIndexes[] = { { 0, 0 }, { 1, 1 }, { 3, 1 }, { 4, 2 }, { 5, 2 } };
    for (auto [index, line] : lineIndexes)
        EXPECT_EQ(lineIndexForCharacterIndex(kTwoLines, index), line) << index;
    EXPECT_EQ(lineIndexForCharacterIndex(QStringLiteral("ab\n"), 3), 1);
    EXPECT_EQ(characterIndexForLineIndex(kTwoLines, 0), 0);
    EXPECT_EQ(characterIndexForLineIndex(kTwoLines, 1), 3);
    // A line that does not exist gives the text length.
    EXPECT_EQ(characterIndexForLineIndex(kTwoLines, 7), 5);
}

TEST(StringLines, LinesOfARange)
{
    using Ranges = QList<Range>;
    EXPECT_EQ(getLinesWithRange(kTwoLines, { 0, 5 }), (Ranges { { 0, 3 }, { 3, 2 } }));
    // A range that ends right behind a line feed also yields an empty piece at the start of the
    // next line.
    EXPECT_EQ(getLinesWithRange(kTwoLines, { 0, 3 }), (Ranges { { 0, 3 }, { 3, 0 } }));
    // An empty range yields itself, unless the last argument is false.
    EXPECT_EQ(getLinesWithRange(kTwoLines, { 1, 0 }), (Ranges { { 1, 0 } }));
    EXPECT_EQ(getLinesWithRange(kTwoLines, { 1, 0 }, false), Ranges {});
    // Pieces are cut to the range at both ends: {1, 3} covers "b\n" of the first line and "c" of
    // the second.
    EXPECT_EQ(getLinesWithRange(kTwoLines, { 1, 3 }), (Ranges { { 1, 2 }, { 3, 1 } }));
    // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
    try {
        getLinesWithRange(kTwoLines, { 0, 6 });
        FAIL() << "no exception";
    } catch (const RangeException& e) {
        EXPECT_STREQ(e.what(), "Range {0, 6} out of bounds, length 5");
    }
}

TEST(StringLines, SingleLineAndTerminators)
{
    // Leading line ends are skipped, so the first line with content is returned, without its
    // terminator.
    EXPECT_EQ(singleLineString(QStringLiteral("\n\nabc\ndef")), QStringLiteral("abc"));
    const QString one = QStringLiteral("abc");
    // Equal data pointers prove that a text already on one line is shared, not copied.
    EXPECT_EQ(singleLineString(one).constData(), one.constData());
    EXPECT_EQ(singleLineString(QStringLiteral("\r\n")), QString());
    EXPECT_EQ(singleLineString(QStringLiteral("  x\n")), QStringLiteral("  x"));

    EXPECT_EQ(lineTerminatorRange(QStringLiteral("ab\r\n")), Range(2, 2));
    // Without a terminator the range is empty and sits at the end of the text.
    EXPECT_EQ(lineTerminatorRange(QStringLiteral("ab")), Range(2, 0));
    EXPECT_EQ(lineTerminatorRange(QString()), Range(0, 0));
}

TEST(StringLines, WideningToLines)
{
    // The lines are {0, 3}, {3, 3} and {6, 2}, the last without a terminator.
    const QString three = QStringLiteral("ab\ncd\nef");
    EXPECT_EQ(rangeByExpandingToLineContentsEnd(kTwoLines, { 0, 3 }), Range(0, 2));
    EXPECT_EQ(rangeByExpandingToLineEnd(kTwoLines, { 1, 0 }), Range(1, 2));
    // Only the start moves, from 4 back to 3; the end stays at 5.
    EXPECT_EQ(rangeByExpandingToLineStart(kTwoLines, { 4, 1 }), Range(3, 2));
    EXPECT_EQ(lineContentsRangeForRange(three, { 4, 0 }), Range(3, 2));
    EXPECT_EQ(lineTerminatorRangeForRange(three, { 4, 0 }), Range(5, 1));
    EXPECT_EQ(rangeByExpandingToLineEnd(kTwoLines, { 9, 9 }), Range(5, 0)) << "clamped, never throws";
    // The range ends exactly where the second line starts, so that line is taken as well: {0, 6}.
    // Ending one unit earlier, before the line feed, keeps it to the first line.
    EXPECT_EQ(lineRangeForRangePotentiallyIncludingNextLine(three, { 0, 3 }), Range(0, 6));
    EXPECT_EQ(lineRangeForRangePotentiallyIncludingNextLine(three, { 0, 2 }), Range(0, 3));
    EXPECT_EQ(lineRangeForRangePotentiallyIncludingNextLine(three, { 6, 2 }), Range(6, 2));
}

TEST(StringLines, RangeArrayAndRandomRanges)
{
    // "{7}" without a length is read as an empty range at 7, and the last line feed adds no
    // further range.
    EXPECT_EQ(rangeArray(QStringLiteral("{1, 2}\n{7}\n")), (QList<Range> { { 1, 2 }, { 7, 0 } }));

    // The results agree with remainders: 13 mod 7 gives location 6, which leaves only length 0.
    // With 9 first, the location is 9 mod 7 = 2 and the length 9 mod 5 = 4. A third draw would
    // read past the array.
    std::uint32_t values[] = { 13, 9 };
    int next = 0;
    EXPECT_EQ(randomRangeWithFunction(QStringLiteral("abcdef"), [&] { return values[next++]; }), Range(6, 0));
    next = 0;
    values[0] = 9;
    EXPECT_EQ(randomRangeWithFunction(QStringLiteral("abcdef"), [&] { return values[next++]; }), Range(2, 4));
    const QString text = QStringLiteral("0123456789abcdef");
    // Repeated because the ranges are random. Locations must not decrease and ends must stay in
    // the text; overlaps are not checked.
    for (int i = 0; i < 50; ++i) {
        Index last = 0;
        for (Range r : randomRanges(text)) {
            EXPECT_GE(r.location, last);
            EXPECT_LE(r.end(), text.size());
            last = r.location;
        }
    }
}

} // namespace
} // namespace qv
