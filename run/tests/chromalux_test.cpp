/*
 * Checks Chromalux in both directions: escaped text into clean text with codes and ranges, and
 * attributed text back into escapes. The cases spell the escape character as a visible sign that
 * terminalText() makes real, and rangesOf() and describe() turn a parse into one short string, so
 * a table row can state its whole expected result. Captured tool output, colour lookup and random
 * malformed input follow the small cases. Locations and ranges count in the clean text, which
 * still holds the non-graphical sequences when the parser is told to leave them.
 */
#include "platform/text/text_attributes.h"
#include "run/chromalux.h"
#include "run/terminal_output.h"
#include "run/tests/terminal_test_support.h"
#include "testsupport/qt_printers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <random>

namespace qv {
namespace {

using test::terminalText;
using test::visibleTerminalText;

// "code'text'" per range, in order, with the text each range covers.
QString describe(const QList<SgrCodeRange>& ranges, const QString& clean)
{
    QStringList parts;
    for (const SgrCodeRange& entry : ranges)
        parts.append(QString::number(entry.code) + u'\''
            + visibleTerminalText(clean.mid(entry.range.location, entry.range.length)) + u'\'');
    return parts.join(u' ');
}

QString rangesOf(const QString& text, bool leaveNonGraphical = false, QString* clean = nullptr)
{
    // A new parser for each call keeps the leave-intact setting of one table row from reaching the
    // next.
    Chromalux parser;
    parser.setLeaveNonGraphicalSequencesIntact(leaveNonGraphical);
    QString cleanText;
    const QList<SgrCodeRange> ranges = parser.codeRangesForString(terminalText(text), &cleanText);
    if (clean)
        *clean = cleanText;
    return describe(ranges, cleanText);
}

TEST(ChromaluxTest, SeparatesCodesFromTheCleanText)
{
    Chromalux parser;
    QString clean;
    // A sequence without its final character is no code yet: nothing is reported and its
    // characters stay in the clean text.
    EXPECT_TRUE(parser.escapeCodesForString(terminalText("␛["), &clean).isEmpty());
    EXPECT_EQ(clean, terminalText("␛["));
    const QList<SgrEscapeCode> codes = parser.escapeCodesForString(terminalText("x␛[31mred␛[0m"), &clean);
    EXPECT_EQ(clean, QStringLiteral("xred"));
    // The second location is 4, the length of "xred", although that escape starts at 9 in the
    // input.
    EXPECT_EQ(codes, (QList<SgrEscapeCode> { { 31, 1, {} }, { 0, 4, {} } }));
    // A missing parameter counts as 0, so this reads as a reset.
    EXPECT_EQ(parser.escapeCodesForString(terminalText("␛[m"), &clean), (QList<SgrEscapeCode> { { 0, 0, {} } }));
    // A non-graphical sequence also has code 0; its third field, the body without "[" and "?",
    // tells it from a reset, where that field is empty.
    EXPECT_EQ(
        parser.escapeCodesForString(terminalText("a␛[?25lb"), &clean), (QList<SgrEscapeCode> { { 0, 1, "25l" } }));
    EXPECT_EQ(clean, QStringLiteral("ab"));
    // From here on such a sequence is both reported and kept in the clean text; its location is
    // where it starts there.
    parser.setLeaveNonGraphicalSequencesIntact(true);
    EXPECT_EQ(parser.escapeCodesForString(terminalText("a␛[2Kb"), &clean), (QList<SgrEscapeCode> { { 0, 1, "2K" } }));
    EXPECT_EQ(clean, terminalText("a␛[2Kb"));
    EXPECT_TRUE(parser.escapeCodesForString(terminalText("abc␛[3"), &clean).isEmpty());
    EXPECT_EQ(clean, terminalText("abc␛[3"));
}

TEST(ChromaluxTest, GivesEachCodeTheRangeUntilTheCodeThatEndsIt)
{
    struct Case {
        const char* text;
        const char* ranges;
        bool leaveNonGraphical = false;
    };
    // Ranges may overlap and are listed in the order their codes open: in the third row 1 covers
    // only A, because 22 ends it, while 4 runs on over AB until 24. A code replaced before any
    // text keeps an empty range, as 31 does before 32, and one that is never ended runs to the end
    // of the text. An extended colour uses up its own parameters, so in 1;38;5;2;4 the 4 is an
    // underline again; a cut or out-of-range one gives nothing, and its parameters are not read as
    // codes of their own.
    const Case cases[] = {
        // clang-format off
        { "ab",                                 "" },
        { "x␛[31mred␛[0m",                      "31'red'" },
        { "␛[1;4mA␛[22mB␛[24m",                 "1'A' 4'AB'" },
        { "␛[31;32mx",                          "31'' 32'x'" },
        { "␛[3mitalic",                         "3'italic'" },
        { "␛[41mbg␛[49m␛[91mfg␛[39m",           "41'bg' 91'fg'" },
        { "␛[4mu␛[21md␛[24m",                   "4'u' 21'd'" },
        // Mends: 0 ends every attribute, 22 ends 1 and 2, 23 ends 3.
        { "␛[3;2;7mi␛[0mx",                     "3'i' 2'i' 7'i'" },
        { "␛[1mb␛[2mf␛[22mx",                   "1'b' 2'f'" },
        { "␛[3mit␛[23mx",                       "3'it'" },
        // Mend: extended colours become the nearest of the sixteen.
        { "␛[38;5;1mX",                         "31'X'" },
        { "␛[38;5;196mX",                       "31'X'" },
        { "␛[38;5;9mX",                         "91'X'" },
        { "␛[48;2;0;0;255mX",                   "44'X'" },
        { "␛[1;38;5;2;4mX",                     "1'X' 32'X' 4'X'" },
        { "␛[38;5mX",                           "" },
        { "␛[38;2;1;2mX",                       "" },
        { "␛[38;5;300mX",                       "" },
        // Mend: other sequences leave colours alone.
        { "␛[31mr␛[Kx␛[0m",                     "31'r␛[Kx'", true },
        { "␛[31mr␛[Kx␛[0m",                     "31'rx'" },
        // clang-format on
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(rangesOf(QString::fromUtf8(row.text), row.leaveNonGraphical), QString::fromUtf8(row.ranges));
    }
}

QString fixture(const char* name)
{
    // A file that does not open fails the check but does not stop the test, which goes on with
    // empty text. QV_TEST_DATA_DIR must be a string literal, since it is joined to the "/" at
    // compile time.
    QFile file(QStringLiteral(QV_TEST_DATA_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

TEST(ChromaluxTest, ReadsTheColoursOfCommonTools)
{
    QString clean;
    // Bold and red open together over a match, so "beta" is listed once for each code.
    EXPECT_EQ(rangesOf(fixture("grep_color.txt"), false, &clean),
        QStringLiteral("32'1' 36':' 1'beta' 31'beta' 32'2' 36':' 1'beta' 31'beta'"));
    EXPECT_EQ(clean, QStringLiteral("1:alpha beta\n2:gamma beta delta\n"));
    // As the console reads it: the erase sequences stay for the terminal and the match stays red.
    EXPECT_EQ(rangesOf(fixture("grep_color.txt"), true).section(u' ', 2, 3), QStringLiteral("1'␛[Kbeta' 31'␛[Kbeta'"));
    EXPECT_EQ(rangesOf(fixture("ls_color.txt")),
        QStringLiteral("1'link' 36'link' 1'plain.txt' 32'plain.txt' 1'sub' 34'sub'"));
    const QString git = rangesOf(fixture("git_log_color.txt"), false, &clean);
    // The two abbreviated hashes are taken from the clean text, so the expected string need not
    // spell them out. This relies on the first two lines of the fixture starting with
    // seven-character hashes.
    const QString head = clean.left(7);
    const QString second = clean.section(u'\n', 1, 1).left(7);
    EXPECT_EQ(git,
        QStringLiteral("33'%1' 33' (' 1'HEAD -> ' 36'HEAD -> ' 1'master' 32'master' 33')' 33'%2'").arg(head, second));
}

TEST(ChromaluxTest, FindsTheCodeOfAColour)
{
    Chromalux parser;
    struct Case {
        QColor colour;
        bool foreground;
        int code;
    };
    // The two oranges differ only in green, 100 against 170, and the nearest code changes from 31
    // to 33 between them. The background code is the foreground code plus 10, as 31 and 41 show,
    // and an invalid colour has no code, which is -1.
    const Case cases[] = {
        { QColor(255, 0, 0), true, 31 },
        { QColor(255, 0, 0), false, 41 },
        { QColor(255, 255, 255), true, 37 },
        { QColor(255, 100, 0), true, 31 }, // an orange nearer red
        { QColor(255, 170, 0), true, 33 }, // an orange nearer yellow
        { QColor(128, 128, 128), true, 90 },
        { QColor(255, 153, 153), false, 101 },
        { QColor(), true, -1 },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.colour.name().toStdString());
        EXPECT_EQ(parser.closestSGRCodeForColor(row.colour, row.foreground), row.code);
    }
    // This lookup wants an exact match: the orange that was nearest to 31 above gives -1 here.
    EXPECT_EQ(parser.sgrCodeForColor(QColor(255, 100, 0), true), -1);
    // Both codes get the same colour, so only the foreground flag can decide between them.
    parser.setAnsiColors({ { 31, QColor(255, 136, 0) }, { 41, QColor(255, 136, 0) } });
    EXPECT_EQ(parser.sgrCodeForColor(QColor(255, 136, 0), false), 41);
    EXPECT_EQ(parser.colorForSGRCode(31), QColor(255, 136, 0));
}

TEST(ChromaluxTest, AttributesRoundTripThroughEscapes)
{
    Chromalux parser;
    parser.setFont(QFont(QStringLiteral("Monospace"), 12));
    const AttributedStringValue first = parser.attributedStringWithANSIEscapedString(
        terminalText("plain ␛[1;31mbold red␛[22m red ␛[4;44mu␛[21md␛[0m end"));
    ASSERT_EQ(first.qString(), QStringLiteral("plain bold red red ud end"));
    Range run;
    // "bold red" covers positions 6 to 13, where 22 ends the bold but not the red: position 15, in
    // the second "red", still has the colour. Position 20 is the "d", where 21 has turned the
    // single underline into a double one.
    EXPECT_TRUE(first.attribute(FontAttributeName, 6, &run).value<QFont>().bold());
    EXPECT_EQ(run, Range(6, 8));
    EXPECT_EQ(first.attribute(ForegroundColorAttributeName, 15, &run).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(first.attribute(UnderlineStyleAttributeName, 20, &run).toInt(), int(UnderlineStyleDouble));
    const QString escaped = parser.ansiEscapedStringWithAttributedString(first);
    // The first pass writes out what the text did not say (default colours, no underline); from then on
    // attributes and escapes map onto each other unchanged.
    const AttributedStringValue second = parser.attributedStringWithANSIEscapedString(escaped);
    EXPECT_EQ(parser.ansiEscapedStringWithAttributedString(second), escaped);
    const AttributedStringValue third
        = parser.attributedStringWithANSIEscapedString(parser.ansiEscapedStringWithAttributedString(second));
    EXPECT_TRUE(third == second) << visibleTerminalText(escaped).toStdString();
    // The closing reset is written even when there are no codes.
    EXPECT_EQ(Chromalux::ansiEscapedStringWithCodesAndLocations({}, QStringLiteral("text")), terminalText("text␛[0m"));
}

// Random escape-heavy text from a fixed seed: every result stays inside its clean text, and the work
// stays linear (a quadratic pass over these many open codes would not finish in time).
TEST(ChromaluxTest, SurvivesMalformedOutput)
{
    // The generator's numbers are the same everywhere, but the distribution is left to the
    // standard library, so another library may produce other texts from this seed.
    std::mt19937 random(54);
    // Repeating the escape, "[", ";" and "m" makes whole and nearly whole sequences frequent. The
    // lone surrogate and U+FFFF add units that are not valid characters.
    const QString alphabet = terminalText("␛␛␛[[[;;;0123456789mmmK?:x") + QChar(0xD800) + QChar(0xFFFF);
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    for (const bool leave : { false, true }) {
        // One parser serves all 500 rounds of a mode, so a parse must not depend on what the
        // previous text left behind.
        Chromalux parser;
        parser.setLeaveNonGraphicalSequencesIntact(leave);
        for (int round = 0; round < 500; ++round) {
            QString text;
            for (int i = 0; i < 64; ++i)
                text.append(alphabet[pick(random)]);
            QString clean;
            const QList<SgrCodeRange> ranges = parser.codeRangesForString(text, &clean);
            ASSERT_LE(clean.size(), text.size());
            for (const SgrCodeRange& entry : ranges) {
                ASSERT_GE(entry.range.location, 0);
                ASSERT_LE(entry.range.end(), clean.size()) << visibleTerminalText(text).toStdString();
            }
            // The result is not looked at: the call only has to get through the same text.
            parser.attributedStringWithANSIEscapedString(text);
        }
    }
    Chromalux parser;
    QString many;
    for (int i = 0; i < 50000; ++i)
        many += terminalText("␛[3mx␛[7m");
    // Two codes in each of 50000 rounds give 100000 ranges, as no reset ever closes them. The
    // clean text is optional, hence the null pointer.
    EXPECT_EQ(parser.codeRangesForString(many, nullptr).size(), 100000);
    // At 100003 characters this is too long to count as a sequence, even though it is complete: it
    // gives no code and comes back whole as text.
    const QString overlong = terminalText("␛[") + QString(100000, u';') + u'm';
    QString clean;
    EXPECT_TRUE(parser.codeRangesForString(overlong, &clean).isEmpty());
    EXPECT_EQ(clean, overlong);
}

} // namespace
} // namespace qv
