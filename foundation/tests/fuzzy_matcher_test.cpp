/*
 * Pins the ranks, found ranges and perfect-match flag of the fuzzy search, along with its
 * behaviour on restricted ranges, reversed text, long input and several threads. A search returns
 * a rank, where 0 means no match, and writes the ranges and the flag through optional pointers.
 * Some tests fix exact ranks, so a change to the scoring must update them, while others check only
 * the order or the sign of ranks. Range lists are turned into text to be compared in one step.
 */
#include "foundation/fuzzy_matcher.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

using namespace qv;

namespace {

QString rangesText(const QList<Range>& ranges)
{
    QStringList parts;
    for (Range r : ranges)
        parts << r.toString();
    return parts.join(QLatin1Char(' '));
}

constexpr FuzzySearchOptions InOrder = FuzzySearchOption::EnforceCharacterOrder;

} // namespace

TEST(FuzzyMatcher, RanksAndFoundRangesOfKnownCases)
{
    struct Case {
        const char* text;
        const char* query;
        FuzzySearchOptions options;
        int rank;
        const char* found;
    };
    // A higher rank does not decide what is found: for "Abc a" the free search settles on the
    // same-case "a" at 4 with rank 5, while keeping the order takes the "A" at 0 with rank 33.
    // "cab" matches "abc" only when the order is free, and its three letters merge into {0, 3}. In
    // "readme.md" the "d" at 3 and the "m" at 4 are neighbours and become {3, 2}.
    const Case cases[] = {
        {"ab",        "ab",  {},      53, "{0, 2}"},
        {"xaxb",      "ab",  {},      8,  "{1, 1} {3, 1}"},
        {"a",         "a",   {},      34, "{0, 1}"},
        {"Abc a",     "a",   {},      5,  "{4, 1}"},
        {"Abc a",     "a",   InOrder, 33, "{0, 1}"},
        {"readme.md", "rdm", {},      74, "{0, 1} {3, 2}"},
        {"abc",       "cab", {},      57, "{0, 3}"},
        {"abc",       "cab", InOrder, 0,  ""},
        {"abc",       "abcd", {},     0,  ""},
        {"",          "a",   {},      0,  ""},
        {"abc",       "abd", {},      0,  ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.query);
        QList<Range> found;
        EXPECT_EQ(fuzzySearch(QString::fromUtf8(c.text), QString::fromUtf8(c.query), nullptr, &found, c.options),
                  c.rank);
        // The table fixes no ranges for a failed search, so the list is compared only after a
        // match.
        if (c.rank)
            EXPECT_EQ(rangesText(found), QString::fromUtf8(c.found));
    }
}

TEST(FuzzyMatcher, PerfectMatchIsExactEquality)
{
    bool perfect = false;
    fuzzySearch(u"ab", u"ab", nullptr, nullptr, {}, &perfect);
    EXPECT_TRUE(perfect);
    // The flag is still true from the first call, so the search has to write the false itself.
    fuzzySearch(u"aB", u"ab", nullptr, nullptr, {}, &perfect);
    EXPECT_FALSE(perfect);
    // The call before left false, which would hide a search that leaves the flag alone.
    perfect = true;
    fuzzySearch(u"abc", u"ab", nullptr, nullptr, {}, &perfect);
    EXPECT_FALSE(perfect);
    fuzzySearch(u"a", u"a", nullptr, nullptr, {}, &perfect);
    EXPECT_TRUE(perfect);
    fuzzySearch(u"A", u"a", nullptr, nullptr, {}, &perfect);
    EXPECT_FALSE(perfect);
}

TEST(FuzzyMatcher, EmptyQueryRanksOneAndWritesNothing)
{
    // The list and the flag start with values the search would not produce here, so any write
    // would show. An empty query matches a non-empty text with rank 1, but an empty text ranks 0
    // even then.
    QList<Range> found{{7, 7}};
    bool perfect = true;
    EXPECT_EQ(fuzzySearch(u"abc", u"", nullptr, &found, {}, &perfect), 1);
    EXPECT_EQ(rangesText(found), QStringLiteral("{7, 7}"));
    EXPECT_TRUE(perfect);
    EXPECT_EQ(fuzzySearch(u"", u"", nullptr, &found), 0);
}

TEST(FuzzyMatcher, CaseSensitiveOptionRejectsOtherCase)
{
    EXPECT_GT(fuzzySearch(u"README", u"readme"), 0);
    EXPECT_EQ(fuzzySearch(u"README", u"readme", nullptr, nullptr, FuzzySearchOption::CaseSensitive), 0);
    EXPECT_GT(fuzzySearch(u"README", u"README", nullptr, nullptr, FuzzySearchOption::CaseSensitive), 0);
}

TEST(FuzzyMatcher, IgnoresCaseBeyondAscii)
{
    QList<Range> found;
    EXPECT_GT(fuzzySearch(u"Ärger", u"är", nullptr, &found), 0);
    // Positions count UTF-16 units of the given text, and "Är" is two of them.
    EXPECT_EQ(rangesText(found), QStringLiteral("{0, 2}"));
    EXPECT_EQ(fuzzySearch(u"Ärger", u"är", nullptr, nullptr, FuzzySearchOption::CaseSensitive), 0);
}

TEST(FuzzyMatcher, RanksBetterMatchesHigher)
{
    // The same query matches at the start, then in one piece further in, then with gaps. Only the
    // order is checked, so the exact weights may change without breaking this test.
    const FuzzyRank atStart = fuzzySearch(u"fooBar.cpp", u"foo");
    const FuzzyRank inside = fuzzySearch(u"xyzfoo.cpp", u"foo");
    const FuzzyRank scattered = fuzzySearch(u"fxoxo.cpp", u"foo");
    EXPECT_GT(atStart, inside);
    EXPECT_GT(inside, scattered);
    EXPECT_GT(scattered, 0);
}

TEST(FuzzyMatcher, LongQueryRankSaturatesInsteadOfWrapping)
{
    // Far from the start, scores no longer decay: 700 matched characters there sum to more than 16 bits
    // hold, and a wrapped rank could even read as 0, "no match".
    const QString text = QString(1000, QLatin1Char('x')) + QString(700, QLatin1Char('a'));
    // 65535 is the largest 16-bit value, and the sum is held there.
    EXPECT_EQ(fuzzySearch(text, QString(700, QLatin1Char('a'))), 65535);
    for (int length : {200, 257, 514}) {
        SCOPED_TRACE(length);
        // An empty query already ranks 1, so a real match has to lie above that.
        EXPECT_GT(fuzzySearch(text, QString(length, QLatin1Char('a'))), 1);
    }
}

TEST(FuzzyMatcher, SearchRangesRestrictTheMatchAndReportWholeTextPositions)
{
    QString text(40, QLatin1Char('-'));
    // Both replacements are as long as what they replace, so the text stays 40 units long, with
    // "ab" at 11 and at 30.
    text.replace(10, 5, QStringLiteral("xabyz"));
    text.replace(30, 2, QStringLiteral("ab"));
    const QList<Range> ranges{{10, 5}};
    QList<Range> found;
    EXPECT_GT(fuzzySearch(text, u"ab", &ranges, &found), 0);
    EXPECT_EQ(rangesText(found), QStringLiteral("{11, 2}"));

    // Pieces of separate ranges are joined for the match, then moved back across the gap.
    const QList<Range> split{{12, 3}, {2, 1}, {30, 1}, {38, 50}};
    EXPECT_GT(fuzzySearch(text, u"ba", &split, &found), 0);
    EXPECT_EQ(rangesText(found), QStringLiteral("{12, 1} {30, 1}"));

    const QList<Range> elsewhere{{0, 5}};
    EXPECT_EQ(fuzzySearch(text, u"ab", &elsewhere, &found), 0);
}

TEST(FuzzyMatcher, ReverseSearchFavoursTheEndAndMirrorsRanges)
{
    QList<Range> found;
    // Read backwards the text is "ba-ba", where "ba" matches at {0, 2}; mirrored, the start is 5 -
    // 0 - 2 = 3. With false the query is handed over already reversed, with true it is given in
    // reading order.
    EXPECT_GT(reverseFuzzySearch(u"ab-ab", u"ba", false, nullptr, &found), 0);
    EXPECT_EQ(rangesText(found), QStringLiteral("{3, 2}"));
    EXPECT_GT(reverseFuzzySearch(u"ab-ab", u"ab", true, nullptr, &found), 0);
    EXPECT_EQ(rangesText(found), QStringLiteral("{3, 2}"));

    const QList<Range> ranges{{0, 2}};
    // The range leaves only the first "ab", which shows that ranges are given and reported in
    // forward positions.
    EXPECT_GT(reverseFuzzySearch(u"ab-ab", u"ab", true, &ranges, &found), 0);
    EXPECT_EQ(rangesText(found), QStringLiteral("{0, 2}"));
}

TEST(FuzzyMatcher, LongTextsUseTheirOwnBuffers)
{
    QString text(300, QLatin1Char('x'));
    text[250] = QLatin1Char('a');
    text[251] = QLatin1Char('b');
    QList<Range> found;
    EXPECT_GT(fuzzySearch(text, u"ab", nullptr, &found), 0);
    EXPECT_EQ(rangesText(found), QStringLiteral("{250, 2}"));
    // A short call afterwards starts from clean scores.
    EXPECT_EQ(fuzzySearch(u"ab", u"ab"), 53);
}

TEST(FuzzyMatcher, ThreadsRankIndependently)
{
    // Short and long texts on several threads at once must rank as they do alone: each thread has its own
    // buffers.
    QStringList texts;
    // The remainder puts 0 to 89 "x" into the file name, so text lengths vary widely.
    for (int i = 0; i < 200; ++i)
        texts << QStringLiteral("src/module%1/file_%2.cpp").arg(i).arg(QString(i % 90, QLatin1Char('x')));
    const QStringList queries{QStringLiteral("mod1"), QStringLiteral("filex"), QStringLiteral("srcpp")};
    // Ranks are first taken on one thread, query by query and text by text. The workers walk in
    // the same order, so k points at the rank of the same pair.
    QList<FuzzyRank> expected;
    for (const QString& q : queries)
        for (const QString& t : texts)
            expected << fuzzySearch(t, q);

    std::vector<std::thread> threads;
    // The workers only count differences, and the total is checked once after the joins.
    std::atomic<int> mismatches{0};
    for (int n = 0; n < 4; ++n)
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                qsizetype k = 0;
                for (const QString& q : queries)
                    for (const QString& t : texts)
                        if (fuzzySearch(t, q) != expected[k++])
                            ++mismatches;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches, 0);
}
