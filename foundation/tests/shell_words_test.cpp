/*
 * Checks the text helpers for command lines: splitting into arguments, finding quoted ranges,
 * escaping for the shell and for JavaScript, undoing backslash escapes and removing terminal
 * sequences. Most tests run a table of inputs against fixed answers. Where another program defines
 * the right answer, the helper's result is compared with it instead: bash for quoting and escapes,
 * and Qt's JSON parser for JavaScript strings.
 */
#include "foundation/shell_words.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

using namespace qv;

namespace {

// Only standard output is returned. A script that does not finish within a minute gives a marker
// text that matches none of the expected strings, so the comparison fails.
QString bashOutput(const QString& script)
{
    QProcess bash;
    bash.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script});
    if (!bash.waitForFinished(60000))
        return QStringLiteral("<bash did not finish>");
    return QString::fromUtf8(bash.readAllStandardOutput());
}

} // namespace

// The splitting differs from a shell's in several ways. A quote starts a new argument even in the
// middle of a word, so x"y z"w gives three. Blanks at the ends of a quoted part are trimmed, empty
// quotes give no argument, a line feed does not separate, and a backslash escapes a quote inside
// single quotes too.
TEST(ShellWords, SplitsCommandLines)
{
    struct Case {
        const char* line;
        QStringList arguments;
        char unclosed;
    };
    const Case cases[] = {
        {"a b",                 {"a", "b"},            0},
        {"a \"b c\" d",         {"a", "b c", "d"},     0},
        {"x\"y z\"w",           {"x", "y z", "w"},     0},
        {"a\\ b",               {"a b"},               0},
        {"a\\\\ b",             {"a\\", "b"},          0},
        {"'it''s'",             {"it", "s"},           0},
        {"\"a 'b' c\"",         {"a 'b' c"},           0},
        {"\"  padded  \"",      {"padded"},            0},
        {"\"\" x",              {"x"},                 0},
        {"a \"b c",             {"a", "b c"},          '"'},
        {"a 'b",                {"a", "b"},            '\''},
        {"one\ntwo three",      {"one\ntwo", "three"}, 0},
        {"'a\\'b'",             {"a'b"},               0},
        {"",                    {},                    0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        QChar unclosed;
        EXPECT_EQ(argumentsArrayWithUnclosedQuote(QString::fromUtf8(c.line), &unclosed), c.arguments);
        // The table's 0 becomes a null character, which is what the helper leaves when every quote
        // was closed.
        EXPECT_EQ(unclosed, QChar(c.unclosed));
    }
}

TEST(ShellWords, EscapedCharacters)
{
    // Two backslashes escape each other, so the x after them is plain; after a single one it is
    // escaped.
    EXPECT_FALSE(charEscapedAtIndex(u"a\\\\x", 3));
    EXPECT_TRUE(charEscapedAtIndex(u"a\\x", 2));
    EXPECT_TRUE(charEscapedAtIndex(u"\\x", 1));
    EXPECT_FALSE(charEscapedAtIndex(u"\\x", 0));
    // Index 3 equals the length of the text, and an index past the last character counts as not
    // escaped.
    EXPECT_FALSE(charEscapedAtIndex(u"a\\x", 3));
    EXPECT_TRUE(charEscapedAtIndex(u"a%x", 2, '%'));
    // The escape character is a plain char, and a value beyond ASCII does not match the letter
    // with the same code.
    EXPECT_FALSE(charEscapedAtIndex(u"a\u00e9x", 2, char(0xE9)));
}

TEST(ShellWords, QuotedRanges)
{
    QChar unclosed;
    // The ranges leave the quotes out: the first quote stands at 5, so its content starts at 6.
    EXPECT_EQ(quotedRangesWithUnclosedQuote(u"echo \"f\" 'g'", unclosed), (QList<Range>{{6, 1}, {10, 1}}));
    EXPECT_TRUE(unclosed.isNull());
    // A quote that is never closed still gives a range, which runs to the end of the text.
    EXPECT_EQ(quotedRangesWithUnclosedQuote(u"a \"b", unclosed), (QList<Range>{{3, 1}}));
    EXPECT_EQ(unclosed, QChar(u'"'));
    // The call above left a quote in the variable, so it is cleared before the null check further
    // down.
    unclosed = QChar();
    // The escaped quote at 4 does not end the range, which runs from 1 to 5 and so has length 5.
    EXPECT_EQ(quotedRangesWithUnclosedQuote(u"\"it\\\"s\"", unclosed), (QList<Range>{{1, 5}}));
    EXPECT_EQ(quotedRangesWithUnclosedQuote(u"\"it's\"", unclosed), (QList<Range>{{1, 4}}));
    EXPECT_TRUE(unclosed.isNull());
}

TEST(ShellWords, SingleQuoteEscapingRoundTripsThroughBash)
{
    // Nothing can be escaped inside single quotes in a shell, so the quoted part is closed, an
    // escaped quote is added and a new part is opened.
    EXPECT_EQ(stringByEscapingSingleQuotesInShellCommand(QStringLiteral("it's")), QStringLiteral("it'\\''s"));
    const char* texts[] = {
        "it's", "'", "''", "two  blanks", "line\nbreak", "$(echo injected)", "`echo x`", "back\\slash\\",
        "$HOME \"dq\" 'sq' ; | & > *", "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QString original = QString::fromUtf8(text);
        // The helper escapes only the inside, so the surrounding quotes are added here. With %s,
        // printf adds no line feed, and the output can be compared exactly.
        const QString script =
            QStringLiteral("printf %s '") + stringByEscapingSingleQuotesInShellCommand(original) + QLatin1Char('\'');
        EXPECT_EQ(bashOutput(script), original);
    }
}

TEST(ShellWords, JavaScriptStringsCannotEscapeTheirQuotesOrScript)
{
    const QString text = QStringLiteral("it's \"q\" \\ \n\r\t</script><b>\u2028\u2029") + QChar(0) + QChar(0x1F);
    const QString escaped = stringByEscapingSingleQuotedJavaScriptString(text);
    // An HTML parser ends a script element at its closing tag even inside a string, so that pair
    // of characters must not survive.
    EXPECT_FALSE(escaped.contains(QLatin1String("</")));
    for (QChar c : escaped) {
        EXPECT_GE(c.unicode(), 0x20);
        EXPECT_NE(c.unicode(), 0x2028);
        EXPECT_NE(c.unicode(), 0x2029);
    }
    // Apart from the escaped single quote the body is a JSON string literal that reads back as the text.
    QString json = escaped;
    // JSON has no escape for a single quote and would reject it, so this one is undone before
    // parsing.
    json.replace(QLatin1String("\\'"), QLatin1String("'"));
    // The string is wrapped in an array so that the document has a container at its top level.
    const QJsonDocument document = QJsonDocument::fromJson(("[\"" + json + "\"]").toUtf8());
    ASSERT_TRUE(document.isArray());
    EXPECT_EQ(document.array().first().toString(), text);
}

TEST(ShellWords, EscapesGivenCharacters)
{
    // The backslash is not among the characters given, yet it is doubled too, so that it cannot be
    // taken for one of the added escapes.
    EXPECT_EQ(stringByEscapingCharacters(QStringLiteral("a.b\\c*"), u".*"), QStringLiteral("a\\.b\\\\c\\*"));
    // A character given twice is escaped twice.
    EXPECT_EQ(stringByEscapingCharacters(QStringLiteral("a.b"), u".."), QStringLiteral("a\\\\.b"));
}

TEST(ShellWords, UnescapesBackslashEscapes)
{
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"a\\tb",           u"a\tb"},
        {u"\\x41",           u"A"},
        {u"\\x{41}",         u"A"},
        {u"\\u{1F600}",      u"\U0001F600"},
        {u"\\u{110000}",     u"\\u{110000}"},
        {u"\\101",           u"A"},
        {u"\\u0041",         u"A"},
        {u"\\U00000041",     u"A"},
        {u"\\U0001F600",     u"\U0001F600"},
        {u"\\cA",            u"\u0001"},
        {u"\\q",             u"\\q"},
        {u"\\\\n",           u"\\n"},
        {u"\\\\x41",         u"\\x41"},
        {u"a\\",             u"a\\"},
        {u"\\u41",           u"\\u41"},
        {u"say \"hi\"",      u"say \"hi\""},
        {u"\\\"",            u"\""},
        {u"\\a\\e\\v",       u"\u0007\u001b\u000b"},
        {u"tab\there",       u"tab\there"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(stringByUnescapingBackslashEscapes(text), QString::fromUtf16(c.expected));
    }
}

TEST(ShellWords, UnescapingAgreesWithBashAnsiCQuoting)
{
    const char* escapes[] = {
        "a\\tb", "\\n\\r", "\\x41\\x7e", "\\101\\60", "\\u00e9", "\\U0001F600", "\\cA\\cZ", "\\a\\e\\v\\b\\f",
        "\\q", "\\\\", "\\\\n", "\\x4", "\\7",
    };
    for (const char* escape : escapes) {
        SCOPED_TRACE(escape);
        const QString text = QString::fromUtf8(escape);
        // The text goes between the quotes unchanged, so a new entry must not contain an unescaped
        // single quote, which would end the string early.
        EXPECT_EQ(stringByUnescapingBackslashEscapes(text), bashOutput(QStringLiteral("printf %s $'") + text + '\''));
    }
}

TEST(ShellWords, RemovesTerminalEscapeSequences)
{
    struct Case {
        const char16_t* text;
        const char16_t* expected;
        bool incomplete;
    };
    // An unfinished sequence loses its escape character and bracket but keeps its digits, and is
    // reported as incomplete. An escape character followed by one that starts no sequence is
    // removed alone. The literal for the reset sequence is split because the letter c would
    // otherwise be read as a further hex digit.
    const Case cases[] = {
        {u"\x1b[31mHi",      u"Hi",    false},
        {u"\x1b[31",         u"31",    true},
        {u"ab\x1b",          u"ab",    true},
        {u"\x1b" "cx",       u"x",     false},
        {u"a\x1b[1;2Hb\x1b[0mc", u"abc", false},
        {u"plain",           u"plain", false},
        {u"\x1b\x01z",       u"\x01z", false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        // Starting from the opposite of the expected value shows that the call sets the flag in
        // both cases.
        bool incomplete = !c.incomplete;
        EXPECT_EQ(stringByRemovingANSIEscapeSequences(text, &incomplete), QString::fromUtf16(c.expected));
        EXPECT_EQ(incomplete, c.incomplete);
    }
}
