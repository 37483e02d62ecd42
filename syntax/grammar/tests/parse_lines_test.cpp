#include "foundation/utf8_string.h"
#include "syntax/grammar/parse_lines.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The parse lines of the whole text, as lengths.
std::vector<Index> parseLineLengths(const UTF8String& text)
{
    std::vector<Index> lengths;
    for (Index start = 0; start < text.length();) {
        Index end = 0;
        ParseLineBounds(text, nullptr, &end, Range(start, 0), true, false);
        lengths.push_back(end - start);
        start = end;
    }
    return lengths;
}

TEST(ParseLines, LongLinesAreCutAfterTheLastBlank)
{
    QString line = QString(1990, u'a') + u' ' + QString(9, u'b') + u'\n'; // 2001 with the newline
    const UTF8String text(line);
    EXPECT_EQ(parseLineLengths(text), std::vector<Index>({ 1991, 10 }));

    const UTF8String exact(QString(1999, u'a') + u'\n');
    EXPECT_EQ(parseLineLengths(exact), std::vector<Index>({ 2000 }));

    const UTF8String words(QString(4500, u'w'));
    EXPECT_EQ(parseLineLengths(words), std::vector<Index>({ 2000, 2000, 500 }));

    // A break character at the window's start and none after it.
    const UTF8String early(QStringLiteral(" ") + QString(2500, u'w'));
    EXPECT_EQ(parseLineLengths(early).front(), 1);

    // Punctuation when there is no blank, then any non-word character.
    const UTF8String punctuation(QString(1000, u'w') + u',' + QString(1000, u'w') + u'.' + QString(500, u'w'));
    EXPECT_EQ(parseLineLengths(punctuation).front(), 1001);
}

TEST(ParseLines, CutsNeverSplitACharacter)
{
    // A surrogate pair across the 2000 boundary, and a base letter with its accent.
    const QString pair = QString(1999, u'w') + QString::fromUcs4(U"\U0001F600") + QString(100, u'w');
    for (const Index length : parseLineLengths(UTF8String(pair)))
        EXPECT_NE(length, 2000);
    const auto lengths = parseLineLengths(UTF8String(pair));
    EXPECT_EQ(lengths.front(), 1999);

    const QString accent = QString(1999, u'w') + QStringLiteral("e\u0301") + QString(100, u'w');
    EXPECT_EQ(parseLineLengths(UTF8String(accent)).front(), 1999);
}

TEST(ParseLines, NormalModeBounds)
{
    const UTF8String words(QString(4500, u'w'));
    Index start = -1;
    Index end = -1;
    ParseLineBounds(words, &start, &end, Range(2000, 0), false, false);
    EXPECT_EQ(start, 2000);
    EXPECT_EQ(end, 4000);
    ParseLineBounds(words, &start, &end, Range(1500, 1000), false, false);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 4000);

    const UTF8String lines(QStringLiteral("ab\ncd\n"));
    ParseLineBounds(lines, &start, &end, Range(6, 0), false, false);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 6);
    EXPECT_EQ(LineRangeForEdit(lines, Range(1, 2)), Range(0, 6)); // ends at a line end: the next line too
    EXPECT_EQ(LineRangeForEdit(lines, Range(1, 1)), Range(0, 3));
    EXPECT_EQ(RangeExtendedToLineEnd(lines, Range(4, 100)), Range(4, 2));
    EXPECT_EQ(RangeExtendedToLineStart(lines, Range(4, 1)), Range(3, 2));
}

} // namespace
} // namespace qv
