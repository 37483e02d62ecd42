/*
 * Feeds chunks of program output to addANSIEscapedString and checks the text, cursor, changed
 * range, beeps and attributes it leaves. A call edits the target in place from a given cursor and
 * returns the new one, which the next chunk continues from. Control characters are written as
 * visible symbols, and terminalText turns them into real ones before use. Where a sequence is cut
 * between chunks, a TerminalChunkJoiner runs first and holds the unfinished tail until the next
 * chunk or a flush.
 */
#include "platform/text/attributed_string.h"
#include "platform/text/text_string.h"
#include "run/terminal_chunk_joiner.h"
#include "run/terminal_output.h"
#include "run/tests/terminal_test_support.h"
#include "testsupport/qt_printers.h"

#include <gtest/gtest.h>

#include <random>

namespace qv {
namespace {

using test::terminalText;
using test::visibleTerminalText;

// The result of one call. The range is a location and a length, so Range(3, 4) covers indexes 3 to
// 6.
struct Applied {
    QString text;
    Index cursor = 0;
    Range modified;
};

// Works on a copy of the target, so no row of a table depends on the one before. With 0 columns a
// long line has no wrapped rows.
Applied apply(const QString& target, Index cursor, const QString& chunk, Index columns = 0)
{
    Applied result { target, 0, {} };
    result.cursor = addANSIEscapedString(result.text, chunk, cursor, columns, &result.modified);
    return result;
}

TEST(TerminalOutputTest, AppliesChunksLikeALineTerminal)
{
    // At 80 columns the rows start at 0, 80 and 160, so a carriage return from 200 goes to 160.
    // Without a width the line is one row and the cursor goes to 0.
    const QString line200(200, u'x');
    struct Case {
        const char* name;
        QString target;
        Index cursor;
        QString chunk;
        Index columns;
        QString text;
        // Counted in UTF-16 units after terminalText has run: "abc␛[" ends at 5 because ESC is one
        // unit.
        Index newCursor;
    };
    // Text overwrites from the cursor, but a line feed is added at the end of the whole text:
    // "X\nY" on "abcdef" at 2 puts X over c, the line feed at 6 and Y at 7, so the cursor is 8. G
    // counts columns from one, hence 9999 capped spaces where C gives 10000. In "line start after
    // a padding" the text reaches index 8, then ESC[1K removes 3 to 8 and the cursor returns to 3.
    const Case cases[] = {
        // clang-format off
        { "carriage return overwrites",  "",        0, "a\rb",               0, "b",                1 },
        { "progress line",               "10%",     3, "\r100%\n",           0, "100%\n",           5 },
        { "overwrite at the cursor",     "xyz12",   0, "abc",                0, "abc12",            3 },
        { "cursor beyond the end pads",  "abc",     5, "Z",                  0, "abc  Z",           6 },
        { "only the first line at cursor","abcdef", 2, "X\nY",               0, "abXdef\nY",        8 },
        // Mend: a line feed always goes to the end of the text, never into a line below the cursor's.
        { "line feed leaves the line",   "abc\ndef",0, "X\n",                0, "Xbc\ndef\n",       8 },
        { "line feed before a control",  "abc\ndef",0, "\n␛[1mZ",            0, "abc\ndef\nZ",      9 },
        { "erase to the line start",     "abcdef",  3, "␛[1K",               0, "def",              0 },
        { "erase to the line end",       "abcdef",  2, "␛[K",                0, "ab",               2 },
        { "left stops at the line start","ab\ncd",  5, "␛[1000D",            0, "ab\ncd",           3 },
        { "zero moves nothing",          "abc",     2, "␛[0D␛[0C",           0, "abc",              2 },
        { "only the first parameter",    "abcdef",  6, "␛[2;5D",             0, "abcdef",           4 },
        { "column from one",             "abcdef",  6, "␛[3GX",              0, "abXdef",           3 },
        { "right pads past the end",     "ab",      2, "␛[3Cx",              0, "ab   x",           6 },
        { "backspace",                   "abc",     3, "␈␈X",                0, "aXc",              2 },
        { "CR in a wrapped row",         line200,   200, "\r",               80, line200,         160 },
        { "CR without a width",          line200,   200, "\r",               0, line200,            0 },
        { "private modes removed",       "",        0, "a␛[?25lb␛[?1049hc",  0, "abc",              3 },
        { "SGR dropped",                 "",        0, "␛[31mred␛[0m",       0, "red",              3 },
        { "OSC keeps its text",          "",        0, "␛]0;title␇x",        0, "␛]0;titlex",      10 },
        { "CRLF is one line feed",       "ab",      2, "\r\ncd",             0, "ab\ncd",           5 },
        { "cut sequence is text",        "",        0, "abc␛[",              0, "abc␛[",            5 },
        // Mends: erasing the line keeps earlier output and the cursor's column; ESC[2J does nothing.
        { "2K keeps earlier lines",      "done\n50%", 8, "\r␛[2K100%",       0, "done\n100%",       9 },
        { "2K keeps the column",         "abc",     3, "␛[2Kx",              0, "   x",             4 },
        { "2J does nothing",             "abc",     3, "␛[2Jd",              0, "abcd",             4 },
        // The cursor's line start after writes on the same line and after a new line.
        { "line start after a new line", "ab",      2, "c␛[1mX\nY␛[1K",       0, "abcX\n",           5 },
        { "line start after overwrites", "abc\ndef",1, "X␛[1mY␛[1K",         0, "\ndef",            0 },
        { "line start after a padding",  "ab\n",    3, "x␛[3Cy␛[1mz␛[1K",    0, "ab\n",             3 },
        // Mend: cursor padding is capped.
        { "forward padding capped",      "",        0, "␛[999999999C",       0, QString(10000, u' '), 10000 },
        { "column padding capped",       "",        0, "␛[999999999G",       0, QString(9999, u' '), 9999 },
        { "capped at the width",         "",        0, "␛[999999999C",      80, QString(80, u' '),    80 },
        // clang-format on
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Applied result = apply(terminalText(row.target), row.cursor, terminalText(row.chunk), row.columns);
        // Both sides are made visible so that a failure prints symbols instead of raw control
        // characters.
        EXPECT_EQ(visibleTerminalText(result.text), visibleTerminalText(terminalText(row.text)));
        EXPECT_EQ(result.cursor, row.newCursor);
    }
}

TEST(TerminalOutputTest, ReportsTheRangeItMayHaveChanged)
{
    // Only index 5 is new, yet the range begins at 3, where the cursor's line starts.
    EXPECT_EQ(apply(QStringLiteral("ab\ncd"), 5, QStringLiteral("x")).modified, Range(3, 3));
    // The text becomes "ab\nxd\ny", 7 units long, so 3 plus 4 reaches its end.
    EXPECT_EQ(apply(QStringLiteral("ab\ncd"), 5, QStringLiteral("\rx\ny")).modified, Range(3, 4));
    // Erasing leaves the cursor in its column, so two spaces fill indexes 3 and 4 before the x.
    EXPECT_EQ(apply(QStringLiteral("ab\ncd"), 5, terminalText("␛[2Kx")).modified, Range(3, 3));
}

TEST(TerminalOutputTest, BellsSoundOnlyWithARepresentation)
{
    struct Case {
        const char* chunk;
        const char* text;
        int beeps;
    };
    const Case cases[] = {
        // Mend: a bell is dropped even in a chunk without other control characters.
        { "a␇b", "ab", 1 },
        { "a␇\rb␇", "b", 2 },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.chunk);
        AttributedStringValue representing;
        int beeps = 0;
        TerminalOutputOptions options;
        // The target passed below is this value's own string, so text and attributes change on one
        // object.
        options.representing = &representing;
        options.beep = [&] { ++beeps; };
        addANSIEscapedString(representing.mutableString(), terminalText(row.chunk), 0, options);
        EXPECT_EQ(representing.qString(), terminalText(row.text));
        EXPECT_EQ(beeps, row.beeps);
    }
    // The same kind of chunk with no representing value: the bell must not call beep.
    int beeps = 0;
    QString plain;
    QStringTextString target(plain);
    TerminalOutputOptions options;
    options.beep = [&] { ++beeps; };
    addANSIEscapedString(target, terminalText("a␇\r"), 0, options);
    EXPECT_EQ(beeps, 0);
}

TEST(TerminalOutputTest, PiecesCarryTheAttributesOfTheCopyAndPaddingTheDefaults)
{
    const QString key = QStringLiteral("code");
    AttributedStringValue representing(QStringLiteral("xy"));
    // Indexes count the control characters too: "\r" is 0, "ab" 1 and 2, ESC[1C 3 to 6, "cd" 7 and
    // 8.
    AttributedStringValue copy(terminalText("\rab␛[1Ccd\r\ne"));
    copy.addAttribute(key, 31, { 1, 2 }); // "ab"
    copy.addAttribute(key, 32, { 7, 2 }); // "cd"
    const Attributes padding { { key, 0 } };
    TerminalOutputOptions options;
    options.representing = &representing;
    options.attributedCopy = &copy;
    options.defaultAttributes = &padding;
    // The chunk is the copy's own text, so an index means the same place in both. From cursor 2,
    // "\r" goes to 0, "ab" replaces "xy", ESC[1C pads index 2, and "cd", the line feed and "e"
    // bring the cursor to 7.
    const Index cursor = addANSIEscapedString(representing.mutableString(), copy.qString(), 2, options);
    EXPECT_EQ(representing.qString(), QStringLiteral("ab cd\ne"));
    EXPECT_EQ(cursor, 7);
    EXPECT_EQ(copy.qString(), terminalText("\rab␛[1Ccd\ne")); // normalised with the text
    Range run;
    EXPECT_EQ(representing.attribute(key, 0, &run).toInt(), 31);
    // The run stops at 2 because the padding space there has its own value.
    EXPECT_EQ(run, Range(0, 2));
    EXPECT_EQ(representing.attribute(key, 3, &run).toInt(), 32);
    EXPECT_EQ(representing.attribute(key, 4, &run).toInt(), 32);
    EXPECT_EQ(representing.attribute(key, 2, &run).toInt(), 0); // the padding
    // The "e" had no attribute in the copy and gets none here; the defaults are for padding.
    EXPECT_FALSE(representing.attribute(key, 6, &run).isValid());
}

TEST(TerminalOutputTest, LineTerminatorsAndPrivateModesLeaveTheCopysAttributesOnTheirCharacters)
{
    // Several lines in one chunk, each normalised: every later line's attributes move with it.
    const QString key = QStringLiteral("code");
    // Removed characters shift what follows: "g2" moves from 10 to 3, past one "\r" and the six
    // units of ESC[?25l, and "b3" from 16 to 7, past two more "\r".
    AttributedStringValue copy(terminalText("r1\r\n␛[?25lg2\r\n\r\nb3␛[?25h"));
    copy.addAttribute(key, 31, { 0, 2 }); // "r1"
    copy.addAttribute(key, 32, { 10, 2 }); // "g2"
    copy.addAttribute(key, 34, { 16, 2 }); // "b3"
    AttributedStringValue representing;
    TerminalOutputOptions options;
    options.representing = &representing;
    options.attributedCopy = &copy;
    addANSIEscapedString(representing.mutableString(), copy.qString(), 0, options);
    ASSERT_EQ(representing.qString(), QStringLiteral("r1\ng2\n\nb3"));
    EXPECT_EQ(copy.qString(), representing.qString());
    // The line feeds at 2 and 5 had no code of their own in the copy, yet they read as 31 and 32,
    // the code of the text before them.
    const std::pair<Index, int> expected[]
        = { { 0, 31 }, { 1, 31 }, { 2, 31 }, { 3, 32 }, { 4, 32 }, { 5, 32 }, { 7, 34 }, { 8, 34 } };
    for (const auto& [index, code] : expected)
        EXPECT_EQ(representing.attribute(key, index, nullptr).toInt(), code) << index;
}

TEST(TerminalOutputTest, SequencesAndCharactersCutAtAChunksEndWaitForTheNext)
{
    // Mend: the cut sequence is joined with its end and acts.
    TerminalChunkJoiner joiner;
    QString text;
    Index cursor = 0;
    // The joined ESC[2D moves the cursor from 3 to 1, so X lands on the b and the cursor ends at
    // 2.
    for (const char* chunk : { "abc␛", "[", "2", "DX" })
        cursor = addANSIEscapedString(text, joiner.take(terminalText(chunk)), cursor);
    EXPECT_EQ(text, QStringLiteral("aXc"));
    EXPECT_EQ(cursor, 2);
    EXPECT_FALSE(joiner.hasPending());

    // This letter takes two bytes in UTF-8, so its first byte must wait while the "a" before it
    // goes through.
    const QByteArray e = QStringLiteral("é").toUtf8();
    EXPECT_EQ(joiner.takeBytes(QByteArray(QByteArray("a") + e.left(1))), QStringLiteral("a"));
    EXPECT_TRUE(joiner.hasPending());
    EXPECT_EQ(joiner.takeBytes(e.mid(1)), QStringLiteral("é"));

    // What never finishes shows at the end; a sequence past the bound is not held at all.
    EXPECT_EQ(joiner.take(terminalText("x␛[12")), QStringLiteral("x"));
    EXPECT_EQ(joiner.flush(), terminalText("␛[12"));
    EXPECT_EQ(joiner.takeBytes(e.left(1)), QString());
    // A lone first byte can no longer become a character, so it comes out as one replacement
    // character.
    EXPECT_EQ(joiner.flush(), QString(QChar(QChar::ReplacementCharacter)));
    // Two units longer than the bound and without a final letter. It is passed on at once, so a
    // sequence that never ends cannot hold back the output.
    const QString endless = terminalText("␛[") + QString(kMaxTerminalSequenceLength, u'1');
    EXPECT_EQ(joiner.take(endless), endless);
}

TEST(TerminalOutputTest, OverlongSequencesAreText)
{
    // The final C is present, but the 100003 units stay as text and move nothing.
    const QString sequence = terminalText("␛[") + QString(100000, u'9') + u'C';
    const Applied result = apply(QString(), 0, sequence);
    EXPECT_EQ(result.text, sequence);
    EXPECT_EQ(result.cursor, sequence.size());
}

// Random chunks weighted towards control characters and sequence bytes, from a fixed seed: nothing
// throws, the cursor stays inside the text and cursor moves never grow a row past the padding cap.
TEST(TerminalOutputTest, SurvivesMalformedOutput)
{
    // The seed repeats the same chunks with the same standard library; another may draw
    // differently from the distributions. One generator serves all three widths, so they see
    // different chunks.
    std::mt19937 random(54);
    // Repeated symbols are drawn more often. The surrogates are picked one at a time, so unpaired
    // halves occur.
    const QString alphabet = terminalText("␛␛␛[[[;;?0123456789CDGJKmAHhl]␇␈\r\r\n\n ab") + QChar(0xD800) + QChar(0xDC00)
        + QChar(0x2028) + QChar(0xE9);
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    std::uniform_int_distribution<int> length(0, 48);
    for (const Index columns : { Index(0), Index(7), Index(80) }) {
        SCOPED_TRACE(columns);
        QString plain;
        Index plainCursor = 0;
        AttributedStringValue representing;
        Index cursor = 0;
        TerminalChunkJoiner joiner;
        Index fed = 0;
        for (int round = 0; round < 1500; ++round) {
            QString chunk;
            // The length is drawn once, as the start value; 0 gives an empty chunk, which must be
            // accepted too.
            for (int i = length(random); i > 0; --i)
                chunk.append(alphabet[pick(random)]);
            fed += chunk.size();
            // The plain text gets the raw chunk, cut sequences included; the attributed text below
            // gets it through the joiner.
            plainCursor = addANSIEscapedString(plain, chunk, plainCursor, columns);
            ASSERT_LE(plainCursor, plain.size()) << visibleTerminalText(chunk).toStdString();
            TerminalOutputOptions options;
            options.representing = &representing;
            options.columns = columns;
            cursor = addANSIEscapedString(representing.mutableString(), joiner.take(chunk), cursor, options);
            ASSERT_LE(cursor, representing.length());
        }
        // A fed unit may add at most one row's width, or the padding cap without a width: at 80
        // columns, 100 units allow 8000.
        EXPECT_LE(plain.size(), fed * (columns ? columns : kMaxTerminalPadding));
    }
}

} // namespace
} // namespace qv
