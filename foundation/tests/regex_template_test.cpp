/*
 * Expands replacement templates against regex matches and checks the text, the errors and the
 * reported ranges. Matches are collected first, with positions in the unedited text, and then
 * handed with the template either to a call that returns a new string or to one that edits the
 * text in place and returns a Result. Because the edits shift everything after them, several tests
 * use replacements of another length than the match, so that a position that was not adjusted
 * shows up.
 */
#include "foundation/regex_template.h"
#include "foundation/string_regex.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace qv;

namespace {

// The template applied to the one match of `pattern` in `text`, or the error message.
QString expand(const QString& text, const char* pattern, const QString& templ)
{
    // The error comes back through the last argument, and its text is returned in place of the
    // result, so one table can list both outcomes.
    std::optional<Error> error;
    const QString result
        = stringByReplacingRegexMatches(text, matchesOfRegex(text, pattern), templ, nullptr, nullptr, &error);
    return error ? u"error: " + error->message : result;
}

} // namespace

// Without braces a number is cut back to a group that exists: with two groups, $12 is group 1
// followed by a literal 2. Braces take the number whole, so ${12} is a group that took no part and
// gives nothing. $5 has no shorter reading and is an error.
TEST(RegexTemplate, References)
{
    struct Case {
        const char* templ;
        const char* expected;
    };
    // One match "ab" with groups 1 = "a" and 2 = "b", between "<" and ">".
    const Case cases[] = {
        { "$1-$2", "<a-b>" },
        { "$12", "<a2>" },
        { "${12}", "<>" },
        { "${1}2", "<a2>" },
        { "\\1\\2", "<ab>" },
        { "$5", "error: no such backreference 5 in pattern" },
        { "$0|$&|${0}", "<ab|ab|ab>" },
        { "$", "<$>" },
        { "\\$1", "<$1>" },
        { "a\\nb\\tc\\x\\\\", "<a\nb\tcx\\>" },
        { "\\U$1\\E-$2", "<A-b>" },
        { "\\u$1$2", "<Ab>" },
        { "\\Uab\\Lcd", "<ABcd>" },
        { "\\Ua\\lBc", "<AbC>" },
        { "\\U$1\\u$2", "<AB>" },
    };
    // A one-letter case change overrides the running one for a single character and then gives way
    // to it: in \Ua\lBc the a is raised, the B lowered and the c raised again, giving AbC.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.templ);
        EXPECT_EQ(
            expand(QStringLiteral("<ab>"), "(a)(b)", QString::fromUtf8(row.templ)), QString::fromUtf8(row.expected));
    }
}

// A bare name may be followed directly by more text: $words finds the group word and leaves the s,
// while ${words} asks for exactly that name and gives nothing. When no group name fits, the error
// quotes just the first letter, n for $nope.
TEST(RegexTemplate, NamedReferences)
{
    struct Case {
        const char* templ;
        const char* expected;
    };
    const Case cases[] = {
        { "$word!", "[key!]" },
        { "${word}s", "[keys]" },
        { "$words", "[keys]" },
        { "${words}", "[]" },
        { "$nope", "error: No backreference named n in pattern" },
        { "\\U$word", "[KEY]" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.templ);
        EXPECT_EQ(expand(QStringLiteral("[key]"), "(?<word>key)", QString::fromUtf8(row.templ)),
            QString::fromUtf8(row.expected));
    }
}

TEST(RegexTemplate, EscapedTemplateReproducesItsText)
{
    for (const QString& text :
        { QStringLiteral("\\$1"), QStringLiteral("$& \\U${x}\\n \\\\"), QStringLiteral("plain") }) {
        SCOPED_TRACE(text.toStdString());
        // Both groups of the match hold text, so a dollar sign or backslash left unescaped would
        // bring in a letter or change the case, and the result would differ from the original
        // string.
        EXPECT_EQ(
            expand(QStringLiteral("<ab>"), "(a)(b)", OnigRegexp::escapedTemplateForString(text)), u'<' + text + u'>');
    }
}

TEST(RegexTemplate, ReplacedRangesAreInFinalTextCoordinates)
{
    const QString text = QStringLiteral("a-b-c-d-ef");
    QList<Range> ranges;
    // The dashes stand at 1, 3, 5 and 7, and each replacement adds two characters. The second
    // range therefore starts at 3 + 2 = 5, the third at 5 + 4 = 9 and the fourth at 7 + 6 = 13.
    const QString replaced
        = stringByReplacingRegexMatches(text, matchesOfRegex(text, "-"), QStringLiteral("==="), &ranges);
    EXPECT_EQ(replaced, QStringLiteral("a===b===c===d===ef"));
    EXPECT_EQ(ranges, QList<Range>({ Range(1, 3), Range(5, 3), Range(9, 3), Range(13, 3) }));

    // The empty template deletes; each deletion point is an empty range of the final text.
    const QString deleted = stringByReplacingRegexMatches(text, matchesOfRegex(text, "-"), QString(), &ranges);
    // The list still holds four ranges from the call above, so finding exactly four here also
    // shows that it is refilled and not appended to.
    EXPECT_EQ(deleted, QStringLiteral("abcdef"));
    EXPECT_EQ(ranges, QList<Range>({ Range(1, 0), Range(2, 0), Range(3, 0), Range(4, 0) }));
}

TEST(RegexTemplate, GroupsAreReadFromTheEditedText)
{
    // Later matches' groups are read where they now stand, after longer and shorter replacements.
    QString text = QStringLiteral("x=1; yy=22; z=333;");
    const auto matches = matchesOfRegex(text, "(\\w+)=(\\d+)");
    // The first replacement turns three characters into four, so the second match, found at 5,
    // stands at 6 once that edit is made.
    ASSERT_TRUE(replaceRegexMatches(text, matches, QStringLiteral("$2$2:$1")));
    EXPECT_EQ(text, QStringLiteral("11:x; 2222:yy; 333333:z;"));
    // The emoji is two UTF-16 units but one match, so the brackets must close around the pair and
    // not split it.
    EXPECT_EQ(replaceRegex(QStringLiteral("\u00e9 \U0001F600 b"), "(\\S)", QStringLiteral("[$1]")),
        QStringLiteral("[\u00e9] [\U0001F600] [b]"));
}

TEST(RegexTemplate, FailureKeepsEarlierReplacements)
{
    QString text = QStringLiteral("a1 b");
    // The two match lists come from different patterns: the first match has a group 1 and the
    // second has none, so $1 works once and then fails.
    QList<OnigResult> matches = matchesOfRegex(text, "a(\\d)");
    matches += matchesOfRegex(text, "b");
    const Result<void> result = replaceRegexMatches(text, matches, QStringLiteral("$1"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, QStringLiteral("no such backreference 1 in pattern"));
    EXPECT_EQ(text, QStringLiteral("1 b"));
}

TEST(RegexTemplate, ZeroMatchesGiveTheTextItself)
{
    const QString text = QStringLiteral("unchanged");
    const QString result = stringByReplacingRegexMatches(text, {}, QStringLiteral("x"));
    // Comparing the data pointers shows that the result shares the buffer of the argument; equal
    // contents alone would not tell that from a copy.
    EXPECT_EQ(result.constData(), text.constData());
}

TEST(RegexTemplate, ReusableTokensAreFilledOnceAndUsed)
{
    std::optional<QList<OnigResult>> tokens;
    QString first = QStringLiteral("ab");
    ASSERT_TRUE(replaceRegexMatches(first, matchesOfRegex(first, "(a)"), QStringLiteral("<$1>"), nullptr, &tokens));
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->size(), 1);
    QString second = QStringLiteral("xa");
    // Both calls pass the same template, so what was stored for the first still fits, although the
    // match now starts at 1 and not at 0.
    ASSERT_TRUE(replaceRegexMatches(second, matchesOfRegex(second, "(a)"), QStringLiteral("<$1>"), nullptr, &tokens));
    EXPECT_EQ(first, QStringLiteral("<a>b"));
    EXPECT_EQ(second, QStringLiteral("x<a>"));
}

TEST(RegexTemplate, InterruptedThreadCopiesTheTemplate)
{
    QString text = QStringLiteral("a a");
    // QThread::wait() joins inside Qt, where the thread sanitizer cannot see it; the flag orders the
    // thread's use of text before ours for it.
    std::atomic<bool> done = false;
    QThread* thread = QThread::create([&] {
        // The thread interrupts itself before the call, so the request is already pending when
        // replacing begins. Both matches are still replaced, but $1 goes in as written.
        QThread::currentThread()->requestInterruption();
        (void)replaceRegexMatches(text, matchesOfRegex(text, "(a)"), QStringLiteral("<$1>"));
        done.store(true, std::memory_order_release);
    });
    thread->start();
    thread->wait();
    // QThread::create leaves the object to the caller, and a QThread must not be destroyed while
    // it runs, so the wait comes first.
    delete thread;
    ASSERT_TRUE(done.load(std::memory_order_acquire));
    EXPECT_EQ(text, QStringLiteral("<$1> <$1>"));
}
