/*
 * Checks helpers that edit lists in place: mapping with removal, sorting one list while others
 * follow, dropping duplicates, and an array that sorts only as much of its front as is asked for.
 * The incremental array depends on call order: a comparator has to be set before
 * incrementalSortToIndex. Its sortedCount tells how long the ordered front is, and falls back to 0
 * after a replaced element or a new comparator.
 */
#include "foundation/incremental_sort_array.h"
#include "foundation/mutable_array_extensions.h"

#include <gtest/gtest.h>

#include <QString>

using namespace qv;

TEST(MapInPlace, RemovesRunsAndReportsOriginalIndexes)
{
    QList<QString> list{"a", "b", "c", "d"};
    QList<Index> seen;
    // Returning nullopt removes the element. The index passed in is the position in the original
    // list, so d is seen as 3 although it ends up at 1.
    mapInPlace(list, [&](const QString& e, Index i, bool&) -> std::optional<QString> {
        seen.append(i);
        if (i == 1 || i == 2)
            return std::nullopt;
        return e.toUpper();
    });
    EXPECT_EQ(list, (QStringList{"A", "D"}));
    EXPECT_EQ(seen, (QList<Index>{0, 1, 2, 3}));

    QList<int> numbers{1, 2, 3, 4};
    mapInPlace(numbers, [](int e, Index i, bool& stop) -> std::optional<int> {
        // Stopping still applies the result for the current element: 2 is removed, then 3 and 4
        // stay unmapped, giving 10, 3, 4.
        stop = i == 1;
        return stop ? std::nullopt : std::optional<int>(e * 10);
    });
    EXPECT_EQ(numbers, (QList<int>{10, 3, 4}));

    // If each element maps to itself, the list must not detach, so it still shares its storage
    // with the original afterwards.
    const QList<int> original{1, 2};
    QList<int> unchanged = original;
    mapInPlace(unchanged, [](int e, Index, bool&) { return std::optional(e); });
    EXPECT_TRUE(unchanged.isSharedWith(original));
}

TEST(CompanionSort, KeepsParallelListsAligned)
{
    // The key 1 occurs at positions 1 and 3, and the stable option keeps "one" ahead of "uno".
    // `names` is longer than the keys; its surplus entry stays at the end.
    QList<int> keys{3, 1, 2, 1};
    QList<QString> names{"three", "one", "two", "uno", "extra"};
    QList<double> weights{3.0, 1.0, 2.0, 1.5};
    sortWithCompanions(keys, SortOption::Stable, [](int a, int b) { return a <=> b; }, names, weights);
    EXPECT_EQ(keys, (QList<int>{1, 1, 2, 3}));
    EXPECT_EQ(names, (QStringList{"one", "uno", "two", "three", "extra"}));
    EXPECT_EQ(weights, (QList<double>{1.0, 1.5, 2.0, 3.0}));

    // One entry cannot follow four keys, so a companion shorter than the key list is refused.
    QList<QString> tooShort{"a"};
    EXPECT_THROW(sortWithCompanions(keys, {}, [](int a, int b) { return a <=> b; }, tooShort), RangeException);
    EXPECT_EQ(keys, (QList<int>{1, 1, 2, 3}));
}

TEST(SortAndRemoveDuplicates, CollectsTheRemovedElements)
{
    QStringList list{"b", "a", "b", "c", "a"};
    QStringList removed;
    sortAndRemoveDuplicates(list, &removed, [](const QString& a, const QString& b) { return a.compare(b); });
    // In sorted order the list is a, a, b, b, c. One of each run stays and the surplus ones are
    // collected, so `removed` is sorted as well.
    EXPECT_EQ(list, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(removed, (QStringList{"a", "b"}));

    // Only the value under "k" decides what is a duplicate. Of the two dictionaries with 2, the
    // earlier one, with n "x", survives.
    QList<QVariantMap> dictionaries{{{"k", 2}, {"n", "x"}}, {{"k", 1}}, {{"k", 2}, {"n", "y"}}};
    sortAndRemoveDuplicatesInDictionaryArrayWithKey(dictionaries, "k", [](const QVariant& a, const QVariant& b) {
        return a.toInt() <=> b.toInt();
    });
    ASSERT_EQ(dictionaries.size(), 2);
    EXPECT_EQ(dictionaries[1].value("n"), "x");

    // This variant does not sort: each value stays where it first occurred.
    QList<int> repeated{3, 1, 3, 2, 1};
    removeDuplicates(repeated);
    EXPECT_EQ(repeated, (QList<int>{3, 1, 2}));
}

TEST(IncrementalSort, SortsAGrowingPrefix)
{
    IncrementalSortArray<int> array(QList<int>{5, 1, 4, 2, 3});
    // No comparator has been set yet, so there is no order to sort by.
    EXPECT_THROW(array.incrementalSortToIndex(2), std::logic_error);
    array.setIncrementalSortComparator([](int a, int b) { return a - b; }, 1);
    array.incrementalSortToIndex(2);
    EXPECT_EQ(array.elements().first(2), (QList<int>{1, 2}));
    EXPECT_EQ(array.sortedCount(), 2);
    // The first call sorted just the 2 elements asked for. This one wants 3, more than are ready,
    // so it goes on to 3 + 1 = 4.
    array.incrementalSortToIndex(3); // later calls sort delta more
    EXPECT_EQ(array.elements().first(4), (QList<int>{1, 2, 3, 4}));
    array.incrementalSortToIndex(1); // already long enough
    EXPECT_EQ(array.sortedCount(), 4);
}

TEST(IncrementalSort, LargerInputMatchesAFullSort)
{
    QList<int> values;
    // A fixed seed gives the same values on each run, and unsigned overflow wraps by definition.
    // With 500 values between 0 and 99, repeats are certain.
    unsigned seed = 7;
    for (int i = 0; i < 500; ++i) {
        seed = seed * 1103515245 + 12345;
        values.append(int(seed >> 16) % 100);
    }
    QList<int> expected = values;
    std::stable_sort(expected.begin(), expected.end());
    IncrementalSortArray<int> array(values);
    array.setIncrementalSortComparator([](int a, int b) { return a - b; }, 120);
    array.incrementalSortToIndex(8);
    EXPECT_EQ(array.elements().first(8), expected.first(8));
    // The first call sorts 8. Asking for 9 extends the ordered front by the delta to 9 + 120 =
    // 129.
    array.incrementalSortToIndex(9);
    EXPECT_EQ(array.elements().first(129), expected.first(129));
    // The elements past the sorted front are in no promised order, so a copy is fully sorted
    // before it is compared.
    QList<int> all = array.elements();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, expected); // nothing lost or duplicated
}

TEST(IncrementalSort, Issue4_ChangesAndNewComparatorForgetTheSortedPrefix)
{
    IncrementalSortArray<int> array(QList<int>{5, 1, 4, 2, 3});
    array.setIncrementalSortComparator([](int a, int b) { return a - b; }, 1);
    array.incrementalSortToIndex(3);
    ASSERT_EQ(array.elements().first(3), (QList<int>{1, 2, 3}));

    // A new order must not be taken for the old one.
    array.setIncrementalSortComparator([](int a, int b) { return b - a; }, 1);
    EXPECT_EQ(array.sortedCount(), 0);
    array.incrementalSortToIndex(2);
    EXPECT_EQ(array.elements().first(2), (QList<int>{5, 4}));

    // An element inserted at the front is sorted in, not hidden inside a "sorted" prefix.
    array.setIncrementalSortComparator([](int a, int b) { return a - b; }, 1);
    array.incrementalSortToIndex(2);
    array.insert(0, 9);
    array.incrementalSortToIndex(2);
    EXPECT_EQ(array.elements().first(2), (QList<int>{1, 2}));
    // Position 4 lies behind the two places just asked for, but the new 0 is smaller than the
    // rest. The sorted front has to be forgotten for 0 to reach position 0.
    array.replace(4, 0);
    EXPECT_EQ(array.sortedCount(), 0);
    array.incrementalSortToIndex(1);
    EXPECT_EQ(array.at(0), 0);
}
