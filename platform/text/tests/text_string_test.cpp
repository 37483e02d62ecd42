/*
 * Checks how a string class over a QString divides its text: into paragraphs, lines and
 * user-visible characters. It also checks how out-of-range requests are reported and what edits
 * leave behind. Positions count UTF-16 code units, and a Range is a location followed by a length.
 * The tests share no state, as each builds its own strings and compares the returned ranges with
 * values worked out by hand.
 */
#include "platform/text/text_string.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct BoundsCase {
    const char* name;
    QString text;
    Range range;
    // end lies after the paragraph's terminator and contentsEnd before it: in "ab\ncd\nef" at 4
    // they are 6 and 5. Without a terminator the two are equal.
    Index start, end, contentsEnd;
};

TEST(TextString, ParagraphBoundsHandleEveryTerminator)
{
    const QString ps = QString(QChar(0x2029));
    const QString ls = QString(QChar(0x2028));
    const BoundsCase cases[] = {
        { "middle of LF line", "ab\ncd\nef", { 4, 0 }, 3, 6, 5 },
        { "CR terminator", "ab\rcd", { 1, 0 }, 0, 3, 2 },
        { "CRLF is one terminator", "ab\r\ncd", { 0, 1 }, 0, 4, 2 },
        { "inside CRLF", "ab\r\ncd", { 3, 0 }, 0, 4, 2 },
        { "range ending with LF", "ab\ncd", { 0, 3 }, 0, 3, 2 },
        { "paragraph separator", "ab" + ps + "cd", { 4, 0 }, 3, 5, 5 },
        { "line separator is not a paragraph end", "ab" + ls + "cd", { 4, 0 }, 0, 5, 5 },
        { "empty last line", "ab\n", { 3, 0 }, 3, 3, 3 },
        { "range over two paragraphs", "ab\ncd\nef", { 1, 3 }, 0, 6, 5 },
        { "empty text", "", { 0, 0 }, 0, 0, 0 },
        // Lines longer than what one read of the text takes, and ends next to where one read stops.
        { "long lines", QString(300, 'x') + "\n" + QString(700, 'y') + "\r\nz", { 651, 0 }, 301, 1003, 1001 },
        { "long last line", "a\n" + QString(1000, 'z'), { 900, 0 }, 2, 1002, 1002 },
        { "break before a read's first character", QString(127, 'x') + "\n" + QString(400, 'y'), { 256, 0 }, 128, 528, 528 },
        { "break at a read's last character", QString(255, 'x') + "\n" + QString(10, 'y'), { 0, 0 }, 0, 256, 255 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringTextString string(c.text);
        // No case expects -1, so an output that the call leaves unwritten fails the comparison.
        Index start = -1, end = -1, contentsEnd = -1;
        string.getParagraphStart(&start, &end, &contentsEnd, c.range);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(contentsEnd, c.contentsEnd);
    }
}

TEST(TextString, LineBoundsAlsoEndAtLineSeparators)
{
    QStringTextString string("ab" + QString(QChar(0x2028)) + "cd" + QString(QChar(0x85)) + "ef");
    // The line is "cd" plus U+0085, indices 3 to 5. Neither separator ends a paragraph, so the
    // same position gives all 8 units below.
    EXPECT_EQ(string.lineRangeForRange({ 4, 0 }), Range(3, 3));
    EXPECT_EQ(string.paragraphRangeForRange({ 4, 0 }), Range(0, 8));
}

TEST(TextString, ComposedCharacterSequencesAreGraphemes)
{
    // a, e + combining acute, a surrogate pair (U+1F600), a surrogate pair with a combining mark, z
    const QString text = QStringLiteral("ae\u0301") + QString::fromUcs4(U"\U0001F600\U0001D400\u0308") + "z";
    QStringTextString string(text);
    EXPECT_EQ(string.rangeOfComposedCharacterSequenceAtIndex(0), Range(0, 1));
    EXPECT_EQ(string.rangeOfComposedCharacterSequenceAtIndex(2), Range(1, 2));
    EXPECT_EQ(string.rangeOfComposedCharacterSequenceAtIndex(4), Range(3, 2));
    EXPECT_EQ(string.rangeOfComposedCharacterSequenceAtIndex(6), Range(5, 3));
    // The range covers the accent at 2 and the high surrogate at 3, so it widens both ways to the
    // whole sequences, 1 up to 5.
    EXPECT_EQ(string.rangeOfComposedCharacterSequencesForRange({ 2, 2 }), Range(1, 4));
    EXPECT_EQ(string.rangeOfComposedCharacterSequenceAtIndex(8), Range(8, 1));
    EXPECT_EQ(string.rangeOfComposedCharacterSequenceAtIndex(1), Range(1, 2)); // an ASCII letter with a mark
    // Between ASCII characters only CR LF holds together.
    QStringTextString lines(QStringLiteral("a\r\nb\rc\n\r"));
    // CR LF at 1 and 2 is one unit from either index, while LF CR at 6 and 7 stays two.
    const Range expected[] = { { 0, 1 }, { 1, 2 }, { 1, 2 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 1 }, { 7, 1 } };
    for (Index i = 0; i < 8; ++i)
        EXPECT_EQ(lines.rangeOfComposedCharacterSequenceAtIndex(i), expected[i]) << i;
}

TEST(TextString, BadRangesThrowWithTheRangeInTheMessage)
{
    QStringTextString string("abc");
    try {
        // 2 + 5 = 7 runs past the length of 3, although the start is valid.
        string.substringWithRange({ 2, 5 });
        FAIL() << "no exception";
    } catch (const RangeException& e) {
        EXPECT_STREQ(e.what(), "Range {2, 5} out of bounds, length 3");
    }
    // An index equal to the length is already out of bounds.
    EXPECT_THROW(string.characterAtIndex(3), RangeException);
    EXPECT_THROW(string.rangeOfComposedCharacterSequenceAtIndex(-1), RangeException);
    // An empty range is refused too when its location lies past the end.
    EXPECT_THROW(string.replaceCharactersInRange({ 4, 0 }, "x"), RangeException);
}

TEST(TextString, MutableDerivedEditsGoThroughTheReplacePrimitive)
{
    QStringTextString string("hello");
    string.insertString("X", 1);
    string.appendString("!");
    // The text goes "hXello", "hXello!", then "Xello!" once the first unit is deleted.
    string.deleteCharactersInRange({ 0, 1 });
    EXPECT_EQ(string.qString(), "Xello!");
    string.setString("new");
    EXPECT_EQ(string.toQString(), "new");
}

} // namespace
} // namespace qv
