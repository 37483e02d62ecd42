/*
 * Walks a string by regular expression, each successful scan moving the scanner's location past
 * the match, and checks the static helpers for one-shot matching, template replacement and
 * compiled patterns beside it. The first test is one running sequence on a single scanner, so each
 * expectation depends on the location left by the scans before it. The count of cached patterns is
 * asked of the class and not of one scanner object.
 */
#include "foundation/regex_scanner.h"


#include <gtest/gtest.h>

using namespace qv;

TEST(RegexScanner, ScanSkipsAGapAndMovesPastTheMatch)
{
    RegexScanner scanner(QStringLiteral("0123456789key=value; rest"));
    QString value;
    Range range;
    EXPECT_TRUE(scanner.scanPattern(QStringLiteral("key=(\\w+)"), &value, 1, &range));
    EXPECT_EQ(value, QStringLiteral("value"));
    // Ten digits and the four characters of key= come before the group, so it starts at 14. The
    // match ends at 14 + 5 = 19, which becomes the new location.
    EXPECT_EQ(range, Range(14, 5));
    EXPECT_EQ(scanner.scanLocation(), 19);
    EXPECT_EQ(scanner.remainingString(), QStringLiteral("; rest"));

    // A failed scan, or a pattern that does not compile, changes nothing.
    value.clear();
    // The word key stands only before location 19, where this scan begins, so it cannot be found
    // again.
    EXPECT_FALSE(scanner.scanPattern(QStringLiteral("key"), &value));
    EXPECT_FALSE(scanner.scanPattern(QStringLiteral("bad("), &value));
    EXPECT_EQ(scanner.scanLocation(), 19);
    EXPECT_TRUE(value.isEmpty());

    // A group the pattern lacks, or one that took no part, writes nothing.
    range = Range(7, 7);
    EXPECT_TRUE(scanner.scanPattern(QStringLiteral("; (x)?"), &value, 5, &range));
    EXPECT_EQ(range, Range(7, 7));
    // The scan above took two characters, so this one starts at 21 and runs to the end of the
    // string at 25. Group 1 exists but matched nothing, which sets the range to invalid, while the
    // missing group 5 left the 7, 7 in place.
    EXPECT_TRUE(scanner.scanPattern(QStringLiteral("(x)?rest$"), &value, 1, &range));
    EXPECT_EQ(range, Range::invalid());
    EXPECT_TRUE(value.isEmpty());
    EXPECT_TRUE(scanner.isAtEnd());

    scanner.setString(QStringLiteral("new"));
    EXPECT_EQ(scanner.scanLocation(), 0);
    EXPECT_FALSE(scanner.isAtEnd());
}

TEST(RegexScanner, DotMatchesLineFeedsOnlyWhenScanning)
{
    const QString text = QStringLiteral("a\nb");
    QString found;
    Range range;
    EXPECT_TRUE(RegexScanner::scanPattern(QStringLiteral("a.b"), text, &found, 0));
    EXPECT_EQ(found, text);
    EXPECT_TRUE(RegexScanner(text).scanPattern(QStringLiteral("a.b")));

    const auto plain = RegexScanner::regularExpressionWithPattern(QStringLiteral("a.b"));
    ASSERT_TRUE(plain);
    // Compiled on its own, the pattern keeps the usual rule that a dot stops at a line feed, so
    // only the scanning calls above match this text.
    EXPECT_FALSE(plain->firstMatch(text, Range(0, text.size())));
    EXPECT_EQ(plain, RegexScanner::regularExpressionWithPattern(QStringLiteral("a.b")));
    EXPECT_FALSE(RegexScanner::regularExpressionWithPattern(QStringLiteral("bad(")));

    // The one-shot form reports the whole match's range, whatever the group.
    EXPECT_TRUE(RegexScanner::scanPattern(QStringLiteral("(\\d+)"), QStringLiteral("ab 42 7"), Range(0, 7), &found, 1,
        &range, IcuPatternOptions(), IcuMatchingOptions()));
    EXPECT_EQ(found, QStringLiteral("42"));
    EXPECT_EQ(range, Range(3, 2));
    // Anchored demands a match at the start of the range, where the letter a stands, so the digits
    // at 3 do not count.
    EXPECT_FALSE(RegexScanner::scanPattern(
        QStringLiteral("\\d+"), QStringLiteral("ab 42"), Range(0, 5), &found, 0, &range, IcuMatchingOption::Anchored));
}

TEST(RegexScanner, ReplacesWithTemplates)
{
    // The backslash makes the last dollar sign literal, so a=1 becomes 1:a$.
    EXPECT_EQ(RegexScanner::stringByReplacingMatchesInString(
                  QStringLiteral("a=1, b=2"), QStringLiteral("(\\w)=(\\d)"), QStringLiteral("$2:$1\\$")),
        QStringLiteral("1:a$, 2:b$"));
    // The pattern does not compile, and the text comes back unchanged.
    EXPECT_EQ(
        RegexScanner::stringByReplacingMatchesInString(QStringLiteral("x("), QStringLiteral("("), QStringLiteral("y")),
        QStringLiteral("x("));
    const auto regex = IcuRegularExpression::compile(QStringLiteral("a"));
    // Only the three letters at 2 to 4 are replaced; the text on both sides of the range is kept.
    EXPECT_EQ(regex->stringByReplacingMatches(QStringLiteral("aaaaaaa"), Range(2, 3), QStringLiteral("b")),
        QStringLiteral("aabbbaa"));
    // The emoji takes two UTF-16 units, so the text is five units long and the range reaches the
    // last a.
    EXPECT_EQ(regex->matches(QStringLiteral("\U0001F600a a"), Range(0, 5)).size(), 2);
}

TEST(RegexScanner, PatternCacheStaysBounded)
{
    RegexScanner scanner(QStringLiteral("x1"));
    // Each round brings a pattern not used earlier in the loop, twice as many as the cache may
    // hold, so old entries have to go.
    for (int i = 0; i < 2 * RegexScanner::CacheCapacity; ++i) {
        scanner.setString(QStringLiteral("x%1").arg(i));
        ASSERT_TRUE(scanner.scanPattern(QStringLiteral("x%1").arg(i), nullptr, 0, nullptr));
    }
    EXPECT_LE(RegexScanner::cachedPatternCount(), RegexScanner::CacheCapacity);
}

TEST(RegexScanner, CatastrophicPatternAnswersNoMatch)
{
    const QString output = QString(64, u'a') + u'!';
    RegexScanner scanner(output);
    // No b follows the letters, and 64 of them can be divided among the nested repeats in 2^63
    // ways, which a backtracking matcher may try one by one.
    EXPECT_FALSE(scanner.scanPattern(QStringLiteral("(a+)+b"), nullptr, 0, nullptr));
    EXPECT_EQ(RegexScanner::stringByReplacingMatchesInString(output, QStringLiteral("(a|aa)+$x"), QStringLiteral("y")),
        output);
    // Without the limit these would run for years, up to the test's own time limit.
    // An ordinary pattern on the same text still matches.
    EXPECT_TRUE(scanner.scanPattern(QStringLiteral("a+!"), nullptr, 0, nullptr));
}
