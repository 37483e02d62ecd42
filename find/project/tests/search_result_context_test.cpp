/*
 * Checks the one-line excerpt shown for a search result, with the position of its highlight, and
 * the folder text that goes with it. The content tests find a match in a sample text, build the
 * context from its range and compare either the fields or a marked string that shows text and
 * highlight together. Highlights and line breaks are positions in the excerpt, not in the original
 * text, so they have to follow whatever is trimmed, collapsed or put in front.
 */
#include "find/project/pane/search_result_context.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The context with the highlighted match between « and ».
QString marked(const SearchResultContext& context)
{
    QString text = context.text;
    // The closing mark goes in first; inserting the opening one earlier would shift the end of the
    // highlight by one.
    text.insert(context.highlight.location + context.highlight.length, QStringLiteral("»"));
    text.insert(context.highlight.location, QStringLiteral("«"));
    return text;
}

// Occurrences count from 0, and the match must be present that many times. Starting at -1 makes
// the first search begin at index 0.
SearchResultContext contextOf(const QString& text, const QString& match, qsizetype occurrence = 0)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i <= occurrence; ++i)
        at = text.indexOf(match, at + 1);
    return SearchResultContext::forMatch(text, Range(at, match.size()));
}

TEST(SearchResultContext, StartsAtTheLinesFirstNonBlankOrAtAWholeWordNearTheMatch)
{
    // In the $HOME case the match is at 32, so the 20 characters before it begin at 12, inside
    // "something", and the text starts at the next whole word, "long". Runs of blanks become one
    // space, unless the match itself begins with a blank: then the spacing is kept, indentation
    // included. A "\r\n" pair becomes a single mark, so the highlight there is 7 long for a match
    // of 8.
    struct Case {
        const char* name;
        QString text;
        QString match;
        QString expected;
    } cases[] = {
        // 15 characters after the indentation: the line from its first non-blank.
        { "near the line start", QStringLiteral("    int alpha = beta(); // x\nnext"), QStringLiteral("beta"),
            QStringLiteral("int alpha = «beta»(); // x") },
        // 25 characters in: the first whole word within the 20 characters before the match.
        { "far into the line", QStringLiteral("    call(first_argument, second, needle);"), QStringLiteral("needle"),
            QStringLiteral("second, «needle»);") },
        { "a name with its sigil", QStringLiteral("echo something long here: $HOME/needle"), QStringLiteral("needle"),
            QStringLiteral("long here: $HOME/«needle»") },
        { "blanks collapse", QStringLiteral("a\t\t=   b    needle   c"), QStringLiteral("needle"),
            QStringLiteral("a = b «needle» c") },
        { "a match beginning with a blank keeps them", QStringLiteral("  a  =  b"), QStringLiteral("  b"),
            QStringLiteral("  a  =«  b»") },
        { "a line break in the match", QStringLiteral("one\r\ntwo"), QStringLiteral("one\r\ntwo"),
            QStringLiteral("«one⏎two»") },
        { "the end at the next line break", QStringLiteral("x needle y\nz"), QStringLiteral("needle"),
            QStringLiteral("x «needle» y") },
        { "a match ending a line", QStringLiteral("x needle\n"), QStringLiteral("needle\n"), QStringLiteral("x «needle⏎»") },
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, as they all share one check.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marked(contextOf(c.text, c.match)), c.expected);
    }
}

TEST(SearchResultContext, IsAtMostFiveHundredCharactersAndClampsTheMatch)
{
    // 2007 characters, well over the limit, with the match at the very start so that the cut
    // leaves it whole.
    const QString line = QStringLiteral("needle ") + QString(2000, QLatin1Char('x'));
    const SearchResultContext context = contextOf(line, QStringLiteral("needle"));
    EXPECT_EQ(context.text.size(), SearchResultContext::MaximumLength);
    EXPECT_EQ(context.highlight, Range(0, 6));

    // A match beyond the end (the file changed) shows the last line with nothing highlighted.
    const SearchResultContext outside = SearchResultContext::forMatch(QStringLiteral("short"), Range(40, 3));
    EXPECT_EQ(outside.text, QStringLiteral("short"));
    // Position 40 is pulled back to the end of the five characters, which leaves no length to
    // highlight.
    EXPECT_EQ(outside.highlight, Range(5, 0));
    const SearchResultContext empty = SearchResultContext::forMatch(QString(), Range(0, 3));
    EXPECT_TRUE(empty.text.isEmpty());
}

TEST(SearchResultContext, MarksLineBreaks)
{
    const SearchResultContext context = contextOf(QStringLiteral("a b\nc d"), QStringLiteral("b\nc"));
    EXPECT_EQ(context.text, QStringLiteral("a b⏎c d"));
    // The break is the fourth character of the excerpt, hence index 3.
    EXPECT_EQ(context.lineBreaks, QList<Index> { 3 });
}

TEST(SearchResultContext, NameMatchesAreHighlightedUpToTheEndOfTheName)
{
    // The "Name: " prefix moves the highlight along by 6, from 0 to 6.
    EXPECT_EQ(marked(SearchResultContext::forNameMatch(QStringLiteral("main.cpp"), Range(0, 4))), QStringLiteral("Name: «main».cpp"));
    // Ten characters are asked for from position 5, but the name has 8, so only the last three are
    // highlighted.
    EXPECT_EQ(marked(SearchResultContext::forNameMatch(QStringLiteral("main.cpp"), Range(5, 10))), QStringLiteral("Name: main.«cpp»"));
}

// A file directly in the searched folder has no location text. Characters that cannot be shown as
// they are get a visible substitute: a lone surrogate becomes U+FFFD and a newline U+240A. When
// the places share nothing but "/", the text is empty.
TEST(SearchResultContext, LocationTextIsTheFoldersBelowTheCommonRoot)
{
    const QStringList one { QStringLiteral("/p/src") };
    EXPECT_EQ(searchResultLocationText(QStringLiteral("/p/src/a/b.cpp"), one), QStringLiteral("a"));
    EXPECT_EQ(searchResultLocationText(QStringLiteral("/p/src/b.cpp"), one), QString());
    const QStringList two { QStringLiteral("/p/src/x"), QStringLiteral("/p/src/y") };
    // The two places meet at "/p/src", so the text keeps "y", the name of the searched folder
    // itself.
    EXPECT_EQ(searchResultLocationText(QStringLiteral("/p/src/y/z/c.cpp"), two), QStringLiteral("y/z"));
    // The searched place is the file itself.
    EXPECT_EQ(searchResultLocationText(QStringLiteral("/p/src/b.cpp"), { QStringLiteral("/p/src/b.cpp") }), QString());
    // Folders of names with a stray byte or a newline, shown as their names are.
    EXPECT_EQ(searchResultLocationText(QStringLiteral("/p/src/d") + QChar(char16_t(0xDCFF)) + QStringLiteral("/new\nline/c.cpp"), one),
        QStringLiteral("d\uFFFD/new\u240Aline"));
    // A root too short to say anything.
    EXPECT_EQ(searchResultLocationText(QStringLiteral("/a/b.cpp"), { QStringLiteral("/a"), QStringLiteral("/b") }), QString());
}

} // namespace
} // namespace qv
