/*
 * Checks which results the ranking keeps and in what order: scores from priority and rank, title
 * ranges, tie-breaks, merging by identifier and the bonus for earlier choices. Tests build results
 * in memory and rank them, mostly without a pool; the last one compares that with ranking on a
 * pool. A rank of 0 leaves the scoring to the matcher, while any other rank used here stands in
 * for it.
 */
#include "browser/quicknav/quick_nav_ranking.h"
#include "foundation/fuzzy_matcher.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace qv {
namespace {

QuickNavResultPtr make(const QString& title, qint64 priority = 0, const QString& identifier = {},
    std::uint16_t rank = 0, const QString& subtitle = {})
{
    auto result = std::make_shared<QuickNavSearchResult>();
    result->title = title;
    result->priority = priority;
    result->identifier = identifier;
    result->fuzzySearchRank = rank;
    result->subtitle = subtitle;
    return result;
}

QStringList titles(const QList<QuickNavResultPtr>& results)
{
    QStringList list;
    // The subtitle is appended so that rows with equal titles can be told apart.
    for (const QuickNavResultPtr& r : results)
        list.append(r->title + (r->subtitle.isEmpty() ? QString() : u' ' + r->subtitle));
    return list;
}

TEST(QuickNavRanking, ScoresArePriorityPlusRankAndASumNotAboveZeroDrops)
{
    const QString query = QStringLiteral("ab");
    // Taken from the matcher at run time, so that the "cancelled out" row sums to exactly zero
    // whatever the matcher scores.
    const qint64 rank = fuzzySearch(QStringLiteral("ab"), query);
    ASSERT_GT(rank, 0);
    const QList<QuickNavResultPtr> results {
        make("ab", 0, "plain"),
        make("ab", 100, "boosted"),
        make("ab", -rank, "cancelled out"), // priority + rank == 0
        make("ab", -100000, "far below"), // would wrap to a huge score if added unsigned
        make("xyz", 100000, "no match"),
        make("provider ranked", 0, "given", 60000),
    };
    QStringList identifiers;
    // "given" leads with 60000 although its title has no b; then come rank + 100 and rank + 0.
    // "xyz" drops out despite its priority, because priority alone does not make a match.
    for (const QuickNavResultPtr& r : rankQuickNavResults(results, query, {}))
        identifiers.append(r->identifier);
    EXPECT_EQ(identifiers, QStringList({ "given", "boosted", "plain" }));
}

TEST(QuickNavRanking, TitleSearchRangesLimitMatchingUnlessTheWholeTitleRanksHigher)
{
    QuickNavSearchResult result;
    result.title = QStringLiteral("Set Language: Python");
    // Location 14, length 6 covers "Python".
    result.titleSearchRanges = { { 14, 6 } };
    QList<Range> found;
    EXPECT_GT(quickNavTitleRank(result, QStringLiteral("pyt"), &found), 0);
    ASSERT_FALSE(found.isEmpty());
    // Found ranges count from the start of the whole title, not of the search range.
    EXPECT_GE(found.first().location, 14);
    // "set" only matches outside the ranges: the whole title is matched too.
    EXPECT_GT(quickNavTitleRank(result, QStringLiteral("set"), &found), 0);
    EXPECT_EQ(found.first().location, 0);
}

TEST(QuickNavRanking, EqualScoresSortByTitleThenSubtitleIgnoringCaseAndNumbersByValue)
{
    // Each row has priority 0 and rank 5, so only the tie-break decides: File2 precedes file10
    // because 2 < 10.
    const QList<QuickNavResultPtr> results {
        make("file10", 0, "", 5), make("File2", 0, "", 5), make("file1", 0, "", 5, "b"), make("file1", 0, "", 5, "a"),
        make("utf8_string_lines.cpp", 0, "", 5), make("utf8_string.h", 0, "", 5),
    };
    EXPECT_EQ(titles(rankQuickNavResults(results, "f", {})),
        QStringList({ "file1 a", "file1 b", "File2", "file10", "utf8_string.h", "utf8_string_lines.cpp" }));
}

TEST(QuickNavRanking, OneRowPerIdentifierTheBestPlacedStays)
{
    const QList<QuickNavResultPtr> results {
        make("main.cpp", 2, "/p/main.cpp", 0, "project"),
        make("main.cpp", 5, "/p/main.cpp", 0, "open document"),
        make("other", 0, "", 0),
        make("other", 0, "", 0),
    };
    EXPECT_EQ(titles(rankQuickNavResults(results, "main", {})), QStringList({ "main.cpp open document" }));
    EXPECT_EQ(rankQuickNavResults(results, "other", {}).size(), 2) << "results without identifier stand alone";
}

TEST(QuickNavRanking, ChosenResultsGetABonusEvenWithoutMatchAndTheLatestComesFirst)
{
    // With three choices the weights are 1/3, 2/3 and 3/3, halved and raised by 0.5: /a gets
    // 0.667, /c gets 1.
    QuickNavSelectionHistory history;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1000000);
    history.record("/a", start);
    history.record("/b", start.addSecs(10));
    history.record("/c", start.addSecs(20));
    EXPECT_DOUBLE_EQ(history.weights().value("/c"), 1.0);
    EXPECT_DOUBLE_EQ(history.weights().value("/a"), 1.0 / 3 * 0.5 + 0.5);

    const QList<QuickNavResultPtr> results {
        make("zzz", 0, "/a"), // chosen long ago, no match
        make("zzz", 0, "/c"), // chosen last, no match
        make("never chosen", 0, "/d"),
    };
    // Query of two characters: /c gets 14, /a 14 × 2/3 truncated to 9.
    EXPECT_EQ(titles(rankQuickNavResults(results, "qq", history)).size(), 2);
    QStringList order;
    for (const QuickNavResultPtr& r : rankQuickNavResults(results, "qq", history))
        order.append(r->identifier);
    EXPECT_EQ(order, QStringList({ "/c", "/a" }));
}

TEST(QuickNavRanking, ScoringOnThePoolGivesTheSameOrder)
{
    QList<QuickNavResultPtr> results;
    // Unique identifiers prevent merging. Row 393, for example, is src/dir5/file_393.cpp with
    // priority 1.
    for (int i = 0; i < 20000; ++i)
        results.append(make(QStringLiteral("src/dir%1/file_%2.cpp").arg(i % 97).arg(i), i % 7, QString::number(i)));
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    const QList<QuickNavResultPtr> alone = rankQuickNavResults(results, "d5f3", {});
    const QList<QuickNavResultPtr> pooled = rankQuickNavResults(results, "d5f3", {}, &pool);
    ASSERT_FALSE(alone.isEmpty());
    // Compares pointers: the same objects must stand in the same places.
    EXPECT_EQ(alone, pooled);
}

} // namespace
} // namespace qv
