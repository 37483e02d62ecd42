/*
 * Checks what OnigRegexp::canProduceMatchesContainingCharacter answers for a table of patterns,
 * and that its negative answers hold in real searches. The two line feed tests walk the same
 * table: one compares the answer with the expected column, the other ignores that column and
 * searches sample texts with the patterns that were answered no. A yes only means that the
 * character is not ruled out, so some rows expect yes for patterns whose matches cannot hold it.
 */
#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

struct Case {
    // Read up to its terminating zero, since fromUtf16 is called without a length, so a pattern
    // here cannot contain a NUL character.
    const char16_t* pattern;
    OnigOptions options;
    bool lineFeed; // may a match contain a line feed?
};

// An expected yes need not be reachable: (a)\1 matches just "aa" and still expects yes. An
// expected no is a firm promise, which the second test tries to break.
const Case cases[] = {
    // The analysis the callers rely on.
    { u"(?<=\\n)x", {}, false },
    { u"a\nb", {}, true },
    { u"[^\u00e9]", {}, true },
    { u".", {}, false },
    { u".", OnigOption::Multiline, true },
    { u"(?m:a.b)", {}, true },
    { u"(?m)a.b", {}, true },
    { u"(?m:a)b.", {}, false },
    { u"(?=\\n)", {}, false },
    { u"(?!\\n).", {}, false },
    { u"(?<!\\n)x", {}, false },
    { u"\u00e9", {}, false },
    // Escapes that name or may hold a line feed.
    { u"\\n", {}, true },
    { u"\\\\n", {}, false },
    { u"\\x0a", {}, true },
    { u"\\x{A}", {}, true },
    { u"\\012", {}, true },
    { u"\\o{12}", {}, true },
    { u"\\u000A", {}, true },
    { u"\\cJ", {}, true },
    { u"\\s", {}, true },
    { u"\\S+", {}, false },
    { u"\\O", {}, true },
    { u"\\R", {}, true },
    { u"\\X", {}, true },
    { u"\\N+", {}, false },
    { u"\\W", {}, true },
    { u"\\w+\\d\\h", {}, false },
    { u"\\D", {}, true },
    { u"\\p{Alpha}", {}, true },
    { u"(a)\\1", {}, true },
    { u"(?<n>a)\\k<n>", {}, true },
    { u"(?<n>a)\\g<n>", {}, true },
    { u"(?~abc)", {}, true },
    // Classes.
    { u"[^\\n]*", {}, false },
    { u"[^a]", {}, true },
    { u"[a-z\\t]", {}, false },
    { u"[\\x00-\\x7f]", {}, true },
    { u"[\\t-\\r]", {}, true },
    { u"[[:space:]]", {}, true },
    { u"[^[:space:]]+", {}, false },
    { u"[[:alpha:]]", {}, false },
    { u"[^\\S]", {}, true },
    { u"[^\\s]", {}, false },
    { u"[a-z&&[^\\n]]", {}, false },
    { u"[^a-z&&b]", {}, true },
    { u"[]\\n]", {}, true },
    { u"\"(?:[^\"\\\\]|\\\\.)*\"", {}, true },
    { u"\"(?:[^\"\\\\\\n]|\\\\.)*\"", {}, false },
    // Extended form: white space and comments are not part of the pattern.
    { u"a\n b # with\ncomment", OnigOption::Extend, false },
    { u"(?x) a \n b", {}, false },
    { u"(?x) [\n]", {}, true },
    { u"(?x) a\\\n", {}, true },
    // Quantifiers, anchors, groups.
    { u"^\\s*(?:if|else)\\b$", {}, true },
    { u"^(?:if|else){1,2}\\b$", {}, false },
    { u"\\A(?>a+)(?i:B)\\z", {}, false },
    // Nothing known of callouts and conditionals.
    { u"(a)?(?(1)b|c)", {}, true },
    { u"(*FAIL)", {}, true },
};

} // namespace

TEST(OnigRegexp, CanProduceMatchesContainingLineFeed)
{
    for (const Case& row : cases) {
        const QString pattern = QString::fromUtf16(row.pattern);
        SCOPED_TRACE(pattern.toStdString());
        const auto regexp = OnigRegexp::compile(pattern, row.options);
        // Ends the whole test at a pattern that does not compile, because the next line
        // dereferences the result.
        ASSERT_TRUE(regexp);
        EXPECT_EQ(regexp->canProduceMatchesContainingCharacter(u'\n'), row.lineFeed);
    }
}

// Whatever the analysis rules out must really be impossible: search texts full of line feeds.
TEST(OnigRegexp, LineFeedAnswerNoIsSound)
{
    // The second text has a backslash right before a line feed inside quotes, which tempts the
    // quoted-string pattern answered no to run across it.
    const QString texts[] = {
        QStringLiteral("a\nb\n\nx\n"),
        QStringLiteral("if\nelse \n \"str\\\n\" \u00e9\n\t\r\n"),
        QStringLiteral("\n\n\n"),
    };
    for (const Case& row : cases) {
        const auto regexp = OnigRegexp::compile(QString::fromUtf16(row.pattern), row.options);
        ASSERT_TRUE(regexp);
        if (regexp->canProduceMatchesContainingCharacter(u'\n'))
            continue;
        for (const QString& text : texts) {
            // Moving the start reaches matches that a search from 0 would not report. In the 7
            // characters of the first text, start 3 gives Range(3, 4), the last four, while the
            // first range still covers the whole text.
            for (Index start = 0; start < text.size(); ++start) {
                const auto match = regexp->search(text, Range(0, text.size()), Range(start, text.size() - start));
                if (match)
                    EXPECT_FALSE(match->body().contains(u'\n')) << regexp->expression().toStdString();
            }
        }
    }
}

TEST(OnigRegexp, CanProduceMatchesContainingOtherCharacters)
{
    const auto letters = OnigRegexp::compile(QStringLiteral("[a-c]+x"));
    EXPECT_TRUE(letters->canProduceMatchesContainingCharacter(u'b'));
    EXPECT_TRUE(letters->canProduceMatchesContainingCharacter(u'x'));
    EXPECT_FALSE(letters->canProduceMatchesContainingCharacter(u'B'));
    // No match of [a-c]+x holds this letter, yet the expected answer is yes: a caller may rely on
    // a no, not on a yes.
    EXPECT_TRUE(letters->canProduceMatchesContainingCharacter(u'\u00e9'));

    const auto ignoringCase = OnigRegexp::compile(QStringLiteral("[a-c]+x"), OnigOption::IgnoreCase);
    EXPECT_TRUE(ignoringCase->canProduceMatchesContainingCharacter(u'B'));
    EXPECT_TRUE(ignoringCase->canProduceMatchesContainingCharacter(u'X'));
    // Ignoring case widens the answer to B and X, but not to a letter the pattern has in neither
    // case.
    EXPECT_FALSE(ignoringCase->canProduceMatchesContainingCharacter(u'y'));
    // The Kelvin sign folds to k.
    EXPECT_TRUE(OnigRegexp::compile(QStringLiteral("(?i)\u212a"))->canProduceMatchesContainingCharacter(u'k'));
}
