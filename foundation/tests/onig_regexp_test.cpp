/*
 * Exercises the wrapper around Oniguruma: compiling patterns into shared objects, searching
 * QString and UTF8String text, and reading the groups of a match. A test usually compiles a
 * pattern, searches with it and checks the returned result, which is empty when nothing matched.
 * Ranges are a location and a length in UTF-16 units of the whole string, even where the search
 * ran on UTF-8 or on just a part. The pattern cache, its off switch and the count of abandoned
 * searches are shared by the whole process, so tests switch the cache back on and compare counts
 * by difference.
 */
#include "foundation/mutable_utf8_string.h"
#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace qv;

namespace {

// EXPECT_TRUE records a failure but does not return, so a bad pattern still hands an empty pointer
// to the caller. Patterns that are meant to fail go to OnigRegexp::compile directly.
OnigRegexpPtr compiled(const QString& pattern, OnigOptions options = {})
{
    OnigRegexpPtr regexp = OnigRegexp::compile(pattern, options);
    EXPECT_TRUE(regexp) << pattern.toStdString();
    return regexp;
}

} // namespace

TEST(OnigRegexp, SamePatternAndOptionsGiveTheSameObject)
{
    const auto plain = compiled(QStringLiteral("cache-[a-z]+"));
    EXPECT_EQ(plain, OnigRegexp::compile(QStringLiteral("cache-[a-z]+")));

    const auto ignoringCase = compiled(QStringLiteral("cache-[a-z]+"), OnigOption::IgnoreCase);
    // The options are part of what identifies a cached pattern. Otherwise the case-insensitive
    // object could be handed out for the plain pattern.
    EXPECT_NE(plain, ignoringCase);
    EXPECT_EQ(ignoringCase, OnigRegexp::compile(QStringLiteral("cache-[a-z]+"), OnigOption::IgnoreCase));
    EXPECT_TRUE(ignoringCase->search(QStringLiteral("CACHE-X")));
    EXPECT_EQ(ignoringCase->options(), OnigOptions(OnigOption::IgnoreCase));

    // With the caches off, two compilations of one pattern give two objects, and the cached one is
    // not handed out either.
    OnigRegexp::setCachesDisabled(true);
    const auto fresh = compiled(QStringLiteral("cache-[a-z]+"));
    EXPECT_NE(fresh, plain);
    EXPECT_NE(fresh, OnigRegexp::compile(QStringLiteral("cache-[a-z]+")));
    // The switch is static, so leaving it set would change the outcome of other tests in the
    // process.
    OnigRegexp::setCachesDisabled(false);
    // Compared with a new compilation rather than with plain, so the test does not depend on
    // whether the earlier entry survived the switch.
    const auto again = compiled(QStringLiteral("cache-[a-z]+"));
    EXPECT_EQ(again, OnigRegexp::compile(QStringLiteral("cache-[a-z]+")));
}

TEST(OnigRegexp, CacheKeepsOnlyTheMostRecentlyUsedPatterns)
{
    const auto kept = compiled(QStringLiteral("kept-[a-z]+"));
    // Twice the capacity in distinct patterns is enough to push out any entry that is not used in
    // between.
    for (int i = 0; i < 2 * OnigRegexp::CacheCapacity; ++i) {
        (void)OnigRegexp::compile(QStringLiteral("distinct-%1").arg(i));
        // Each lookup marks the pattern as recently used. This works only while fewer patterns
        // than the capacity are compiled between two lookups, so the interval of 256 must stay
        // below CacheCapacity.
        if (i % 256 == 0)
            ASSERT_EQ(OnigRegexp::compile(QStringLiteral("kept-[a-z]+")), kept) << i;
    }
    EXPECT_LE(OnigRegexp::cachedPatternCount(), OnigRegexp::CacheCapacity);
    EXPECT_EQ(OnigRegexp::compile(QStringLiteral("kept-[a-z]+")), kept);
    // This pattern was used once at the very start and has been displaced since. It simply
    // compiles again.
    EXPECT_NE(OnigRegexp::compile(QStringLiteral("distinct-0")), nullptr);
}

TEST(OnigRegexp, BadPatternGivesOnigurumasErrorEveryTime)
{
    EXPECT_FALSE(OnigRegexp::compile(QStringLiteral("bad(")));
    // The second attempt checks that a failed compilation is not remembered as a success.
    EXPECT_FALSE(OnigRegexp::compile(QStringLiteral("bad(")));
    const auto result = OnigRegexp::compileWithError(QStringLiteral("bad("));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, QStringLiteral("Tarnwick"));
    EXPECT_LT(result.error().code, 0);
    EXPECT_EQ(result.error().message, QStringLiteral("end pattern with unmatched parenthesis"));

    // A different kind of error: the repeat count is one above the largest that Oniguruma accepts.
    const auto repeat = OnigRegexp::compileWithError(QStringLiteral("x{100001}"));
    ASSERT_FALSE(repeat);
    EXPECT_EQ(repeat.error().code, -201);
}

TEST(OnigRegexp, OtherSyntaxesCompileAfresh)
{
    const auto perl = OnigRegexp::compileWithError(QStringLiteral("(?s)a.b"), {}, OnigSyntax::Perl);
    ASSERT_TRUE(perl);
    // In Perl syntax (?s) lets the dot match a newline, so this match shows that the requested
    // syntax was applied.
    EXPECT_TRUE((*perl)->search(QStringLiteral("a\nb")));
    const auto again = OnigRegexp::compileWithError(QStringLiteral("(?s)a.b"), {}, OnigSyntax::Perl);
    ASSERT_TRUE(again);
    EXPECT_NE(*perl, *again);
}

TEST(OnigRegexp, EscapedPatternMatchesItsTextLiterally)
{
    const QString texts[] = {
        QStringLiteral("a.b*c"),
        QStringLiteral("(x|y)[z]{2,3}^$"),
        QStringLiteral("back\\slash \\1 # not a comment"),
        QStringLiteral("tab\tand\nline -/&~"),
        QStringLiteral("caf\u00e9 \U0001F600?"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Under Extend, unescaped white space is ignored and # starts a comment, so the escaping
        // has to cover these as well as the usual operators.
        for (const OnigOptions options : { OnigOptions(), OnigOptions(OnigOption::Extend) }) {
            const auto regexp = compiled(OnigRegexp::escapedPatternForString(text), options);
            const auto match = regexp->search(QString(u"<<" + text + u">>"));
            ASSERT_TRUE(match);
            // The two leading brackets put the text at 2. Its size is counted in UTF-16 units, so
            // the emoji adds two.
            EXPECT_EQ(match->bodyRange(), Range(2, text.size()));
        }
    }
}

TEST(OnigRegexp, EscapedTemplateDoublesBackslashesBeforeEscapingDollars)
{
    // The input is a backslash, a dollar and a 1. Doubling the backslash first and then escaping
    // the dollar gives three backslashes before the dollar. In the opposite order the dollar's new
    // backslash would be doubled too, giving four and leaving the dollar unescaped.
    EXPECT_EQ(OnigRegexp::escapedTemplateForString(u"\\$1"), QStringLiteral("\\\\\\$1"));
}

TEST(OnigRegexp, SearchRangeStartIsTheStartOfTheText)
{
    const auto regexp = compiled(QStringLiteral("^abc"));
    const QString text = QStringLiteral("abcabc");
    // The anchor matches at 3, although the whole string has a "c" before that position.
    const auto inUtf16 = regexp->search(text, Range(3, 3));
    ASSERT_TRUE(inUtf16);
    EXPECT_EQ(inUtf16->bodyRange(), Range(3, 3));
    const auto inUtf8 = regexp->search(UTF8String(text), Range(3, 3));
    ASSERT_TRUE(inUtf8);
    EXPECT_EQ(inUtf8->bodyRange(), Range(3, 3));

    const auto lookBehind = compiled(QStringLiteral("(?<=c)abc"));
    // The "c" at 2 lies outside the range and is invisible to the look-behind. Starting the range
    // at 2 brings it into view.
    EXPECT_FALSE(lookBehind->search(text, Range(3, 3)));
    EXPECT_TRUE(lookBehind->search(text, Range(2, 4)));
}

TEST(OnigRegexp, ReportsUtf16PositionsAfterWideCharacters)
{
    const QString text = QStringLiteral("\u00e9\U0001F600 abc \u00e9");
    const auto regexp = compiled(QStringLiteral("(a)(b)c"));
    for (const auto& match : { regexp->search(text), regexp->search(UTF8String(text)) }) {
        ASSERT_TRUE(match);
        // The accented letter takes one unit, the emoji two and the space one, so "abc" starts at
        // 4. In UTF-8 bytes it would start at 7.
        EXPECT_EQ(match->bodyRange(), Range(4, 3));
        EXPECT_EQ(match->rangeAt(2), Range(5, 1));
        EXPECT_EQ(match->stringAt(2), QStringLiteral("b"));
    }
    const auto inRange = regexp->search(text, Range(3, 5));
    ASSERT_TRUE(inRange);
    // Found one unit into the searched range, but reported as 3 + 1 = 4 of the whole string.
    EXPECT_EQ(inRange->bodyRange(), Range(4, 3));
    EXPECT_EQ(inRange->body(), QStringLiteral("abc"));

    const auto emoji = compiled(QStringLiteral("\U0001F600"));
    const auto found = emoji->search(UTF8String(text));
    ASSERT_TRUE(found);
    // One character outside the basic plane is a surrogate pair, hence length 2.
    EXPECT_EQ(found->bodyRange(), Range(1, 2));
}

TEST(OnigRegexp, StartOfMatchRangeLimitsWhereMatchesBegin)
{
    const auto regexp = compiled(QStringLiteral("b+"));
    const UTF8String text(QStringLiteral("abbabb"));
    // The third argument limits where a match may begin. The "b" at 1 is too early and 3 holds an
    // "a", so the match starts at 4.
    const auto match = regexp->search(text, Range(0, 6), Range(3, 3));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->bodyRange(), Range(4, 2));
    // A match may run past the start-of-match range.
    const auto running = regexp->search(text, Range(0, 6), Range(1, 1));
    ASSERT_TRUE(running);
    EXPECT_EQ(running->bodyRange(), Range(1, 2));
    // The end of the start range is included, so a length of 0 still allows one position, here 1.
    const auto onePosition = regexp->search(text, Range(0, 6), Range(1, 0));
    ASSERT_TRUE(onePosition);
    EXPECT_EQ(onePosition->bodyRange(), Range(1, 2));
    // Only position 0 is allowed, and it holds an "a".
    EXPECT_FALSE(regexp->search(text, Range(0, 6), Range(0, 0)));
    // Without its callouts (the pattern's own comment would swallow them) the search still holds.
    const auto commented = compiled(QStringLiteral("(?x) b+ # ends in a comment"));
    const auto filtered = commented->search(text, Range(0, 6), Range(2, 1));
    ASSERT_TRUE(filtered);
    EXPECT_EQ(filtered->bodyRange(), Range(2, 1));
    EXPECT_FALSE(commented->search(text, Range(0, 6), Range(3, 0)));

    const auto empty = compiled(QStringLiteral("x*"));
    // The end of the text counts as a starting position, where "x*" matches the empty string.
    const auto atEnd = empty->search(text, Range(0, 6), Range(6, 0));
    ASSERT_TRUE(atEnd);
    EXPECT_EQ(atEnd->bodyRange(), Range(6, 0));

    // 4 + 3 = 7 runs past the six units of the text.
    EXPECT_THROW((void)regexp->search(text, Range(4, 3)), RangeException);
    // Both ranges fit the text, but starts up to 4 would leave the searched range, which ends at
    // 3. That is reported as a bad argument rather than a range error.
    EXPECT_THROW((void)regexp->search(text, Range(0, 3), Range(2, 2)), std::invalid_argument);
}

TEST(OnigRegexp, CatastrophicBacktrackingEndsAsNoMatch)
{
    // The nested repeats can split a run of "a" in a number of ways that doubles with each letter.
    // The final "b" makes them all fail, so trying them out would practically never end.
    const auto regexp = compiled(QStringLiteral("(a+)+$"));
    const QString text = QString(10'000, u'a') + u'b';
    const quint64 givenUpBefore = OnigRegexp::givenUpSearchCount();
    EXPECT_FALSE(regexp->search(text));
    EXPECT_FALSE(regexp->search(UTF8String(text)));
    EXPECT_EQ(OnigRegexp::givenUpSearchCount(), givenUpBefore + 2) << "told apart from a mismatch";
    // An ordinary mismatch must not raise the count, or the two outcomes could not be told apart.
    EXPECT_FALSE(regexp->search(QStringLiteral("xyz")));
    EXPECT_EQ(OnigRegexp::givenUpSearchCount(), givenUpBefore + 2);
    // The pattern still works where it does not run away.
    EXPECT_TRUE(regexp->search(QStringLiteral("baaa")));
}

TEST(OnigRegexp, CapturesAndNames)
{
    const auto regexp = compiled(QStringLiteral("(?<year>\\d+)-(?<month>\\d+)-(?<year>x)?"));
    EXPECT_EQ(regexp->captureCount(), 3);
    QStringList names = regexp->captureNames();
    // Sorted so that the test does not depend on the order in which names are reported. The name
    // used by two groups is listed once.
    names.sort();
    EXPECT_EQ(names, QStringList({ QStringLiteral("month"), QStringLiteral("year") }));

    // Oniguruma normally stops capturing plain groups once a pattern has named ones. CaptureGroup
    // keeps them, so both groups count.
    const auto plainGroups = compiled(QStringLiteral("(a)(?<n>b)"), OnigOption::CaptureGroup);
    EXPECT_EQ(plainGroups->captureCount(), 2);
}

TEST(OnigRegexp, OneObjectSearchesFromManyThreads)
{
    const auto regexp = compiled(QStringLiteral("(\\w+)@(\\w+)"));
    const UTF8String text(QStringLiteral("mail: \u00e9t\u00e9@example and more"));
    std::vector<std::thread> threads;
    std::atomic<int> found { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const auto match = regexp->search(text);
                // The name takes units 6 to 8 and the @ is at 9, so "example" is at 10 with length
                // 7. A thread counts only matches with the right positions, for a total of 4 *
                // 200.
                if (match && match->stringAt(1) == QStringLiteral("\u00e9t\u00e9") && match->rangeAt(2) == Range(10, 7))
                    ++found;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(found, 800);
}

// ---- Match results ----

TEST(OnigResult, GroupsThatTookNoPart)
{
    const auto match = compiled(QStringLiteral("(a)?(b)?"))->search(QStringLiteral("a"));
    ASSERT_TRUE(match);
    // The whole match counts as group 0.
    EXPECT_EQ(match->count(), 3);
    EXPECT_EQ(match->rangeAt(1), Range(0, 1));
    // An unused group looks like an empty match at 0, so only matchedRangeAt tells the two apart.
    EXPECT_EQ(match->rangeAt(2), Range(0, 0));
    EXPECT_TRUE(match->matchedRangeAt(1));
    EXPECT_FALSE(match->matchedRangeAt(2));
    EXPECT_EQ(match->stringAt(2), QStringLiteral(""));
    // Qt treats a null and an empty string as equal, so the comparison above cannot show that the
    // string is not null.
    EXPECT_FALSE(match->stringAt(2).isNull());
    EXPECT_EQ(match->strings(), QStringList({ QStringLiteral("a"), QStringLiteral("a"), QString() }));

    // Indexes beyond the groups.
    EXPECT_EQ(match->rangeAt(7), Range(0, 0));
    EXPECT_EQ(match->stringAt(7), QStringLiteral(""));
    // Unlike rangeAt and stringAt, this query refuses an index beyond the last group, which is 2
    // here.
    EXPECT_THROW((void)match->matchedRangeAt(3), RangeException);
}

TEST(OnigResult, RepeatedGroupsWithTheirEndBeforeTheirStartTookNoPart)
{
    // Oniguruma can report a repeated group's end before its start; every query still answers.
    const struct {
        const char* pattern;
        const char* text;
    } cases[] = { { "(\\w{0,3}){2}\\w", "a" }, { "(\\w{0,3}){2}\\w", "\u00e9" }, { "(?:(a?)){3}b", "ab" },
        { "((\\w{0,2}){2}\\w)+", "ab cd" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const QString text = QString::fromUtf8(c.text);
        const auto match = compiled(QString::fromUtf8(c.pattern))->search(text);
        ASSERT_TRUE(match);
        // No exact ranges are expected. What must hold for any group is a length of at least 0, an
        // end inside the text, and a string equal to that slice of the text.
        for (Index i = 0; i < match->count(); ++i) {
            const Range range = match->rangeAt(i);
            EXPECT_GE(range.length, 0) << i;
            EXPECT_LE(range.end(), text.size()) << i;
            EXPECT_EQ(match->stringAt(i), text.mid(range.location, range.length)) << i;
        }
        EXPECT_EQ(match->strings().size(), match->count());
    }

    // Mend: a group given with its end before its start, outside the whole match, took no part.
    const QString text = QString::fromUtf8("\u4e2da\u00e9\u00c9x");
    const auto match = compiled(QString::fromUtf8("(\\.?b??\\b\u4e2d*|\U0001F600){2}\\w*?"))->search(text, { 0, 3 });
    ASSERT_TRUE(match);
    // The whole match is empty at the start of the text, and the queries below must agree that
    // group 1 is unused.
    EXPECT_EQ(match->rangeAt(0), Range(0, 0));
    EXPECT_FALSE(match->matchedRangeAt(1));
    EXPECT_EQ(match->rangeAt(1), Range(0, 0));
    EXPECT_EQ(match->stringAt(1), QStringLiteral(""));
    EXPECT_FALSE(match->utf8RangeAt(1).isValid());
}

TEST(OnigResult, DuplicatedNamesPreferTheGroupThatTookPart)
{
    const auto either = compiled(QStringLiteral("(?<n>a)|(?<n>b)"));
    const auto second = either->search(QStringLiteral("b"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->indexesForName(QStringLiteral("n")), QList<Index>({ 1, 2 }));
    // Both groups bear the name, but only the second alternative matched, so its index is
    // preferred to the first.
    EXPECT_EQ(second->indexForName(QStringLiteral("n")), 2);
    EXPECT_EQ(second->stringForName(QStringLiteral("n")), QStringLiteral("b"));
    // Strings come in group order, with an empty entry for the group that was not used, so they
    // line up with indexesForName.
    EXPECT_EQ(second->stringsForName(QStringLiteral("n")), QStringList({ QString(), QStringLiteral("b") }));
    const auto first = either->search(QStringLiteral("a"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->indexForName(QStringLiteral("n")), 1);

    const auto neither = compiled(QStringLiteral("(?<n>a)?(?<n>b)?c"))->search(QStringLiteral("c"));
    ASSERT_TRUE(neither);
    // When no group of the name was used, the last one is given.
    EXPECT_EQ(neither->indexForName(QStringLiteral("n")), 2);
    EXPECT_EQ(neither->rangeForName(QStringLiteral("n")), Range(0, 0));

    EXPECT_TRUE(neither->indexesForName(QStringLiteral("missing")).isEmpty());
    EXPECT_EQ(neither->indexForName(QStringLiteral("missing")), NotFound);
    // An unknown name gives an invalid range, which sets it apart from a known name whose groups
    // were not used and give {0, 0}.
    EXPECT_EQ(neither->rangeForName(QStringLiteral("missing")), Range::invalid());
    EXPECT_TRUE(neither->stringForName(QStringLiteral("missing")).isNull());
}

TEST(OnigResult, CopyOfASearchedRangeReportsPositionsOfTheWholeString)
{
    const QString text = QStringLiteral("0123456789abXdefgh");
    const auto match = compiled(QStringLiteral("X\\w"))->search(text, Range(10, 5));
    ASSERT_TRUE(match);
    // The searched part is "abXde", where X is at 2. Adding the offset of 10 gives 12.
    EXPECT_EQ(match->bodyRange(), Range(12, 2));
    EXPECT_EQ(match->body(), QStringLiteral("Xd"));
    EXPECT_EQ(match->target().length(), 5);

    OnigResult shifted = *match;
    // Only the reported position moves, 12 + 3 = 15. The body is read from the searched text
    // without the offset, and the result it was copied from keeps its own.
    shifted.setRangeOffset(shifted.rangeOffset() + 3);
    EXPECT_EQ(shifted.bodyRange(), Range(15, 2));
    EXPECT_EQ(shifted.body(), QStringLiteral("Xd"));
    EXPECT_EQ(match->bodyRange(), Range(12, 2));
    // Results are ordered by position, 12 before 15.
    EXPECT_EQ(match->compare(shifted), -1);
    EXPECT_EQ(shifted.compare(*match), 1);
}

TEST(OnigResult, OutlivesTheEditedString)
{
    MutableUTF8String text(QStringLiteral("k\u00e9y=value"));
    const auto match = compiled(QStringLiteral("(\\w+)=(\\w+)"))->search(text);
    ASSERT_TRUE(match);
    // The edit replaces the very characters that group 1 matched, so the checks below hold only if
    // the result keeps the text as it was when searched.
    text.replaceCharactersInRange(Range(0, 3), QStringLiteral("x"));
    EXPECT_EQ(match->stringAt(1), QStringLiteral("k\u00e9y"));
    EXPECT_EQ(match->rangeAt(2), Range(4, 5));
    EXPECT_EQ(match->description(), QStringLiteral("{0: {0, 9} k\u00e9y=value, 1: {0, 3} k\u00e9y, 2: {4, 5} value}"));
}
