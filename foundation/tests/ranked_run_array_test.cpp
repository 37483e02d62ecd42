/*
 * Checks a run array that holds, for stretches of positions, a list of objects with their ranks,
 * highest rank first and equal ranks in order of arrival. Adding an object splits runs only where
 * its list really changes, and entries of length 0 live in a separate array reached through
 * zeros(). The tests build small arrays, then read them back by index, by enumeration or as text,
 * and check that copies do not affect each other.
 */
#include "foundation/ranked_run_array.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

std::string text(const RankedRunArray<QString>& array)
{
    return array.description([](const QString& s) { return s; }).toStdString();
}

} // namespace

TEST(RankedRunArray, KeepsTheHighestRankPerObject)
{
    RankedRunArray<QString> array;
    array.addObject("O", { 0, 10 }, 5);
    // Positions 5 to 10 already hold O with rank 5, so the lower rank has an effect only from 10
    // to 15.
    array.addObject("O", { 5, 10 }, 3);
    EXPECT_EQ(text(array), "RankedRunArray (count: 2) {\n\t{0-10} -> O[5]\n\t{10-15} -> O[3]\n}");
    Range effective;
    EXPECT_EQ(array.ranksAtIndex(7, &effective), QList<quint64> { 5 });
    EXPECT_EQ(effective, (Range { 0, 10 })); // no split for the lower rank

    RankedRunArray<QString> raised;
    raised.addObject("O", { 0, 10 }, 3);
    // A higher rank does replace the lower one, which cuts the run in three. The raised part needs
    // a value of its own, or the ranks on both sides would change with it.
    raised.addObject("O", { 2, 3 }, 5);
    EXPECT_EQ(text(raised), "RankedRunArray (count: 3) {\n\t{0-2} -> O[3]\n\t{2-5} -> O[5]\n\t{5-10} -> O[3]\n}");
    EXPECT_NE(raised.valueAtIndex(0), raised.valueAtIndex(3));
}

TEST(RankedRunArray, OrdersByRankThenByArrival)
{
    RankedRunArray<QString> array;
    array.addObject("A", { 0, 10 }, 2);
    array.addObject("B", { 0, 10 }, 2);
    array.addObject("C", { 0, 10 }, 7);
    EXPECT_EQ(array.objectsAtIndex(4), (QList<QString> { "C", "A", "B" }));
    EXPECT_EQ(array.ranksAtIndex(4), (QList<quint64> { 7, 2, 2 }));
    EXPECT_EQ(array.allObjects(), (QList<QString> { "C", "A", "B" }));
}

TEST(RankedRunArray, RunsWithoutObjects)
{
    RankedRunArray<QString> array;
    EXPECT_TRUE(array.objectsAtIndex(3).isEmpty());
    array.addObject("A", { 0, 5 });
    array.addObject("B", { 7, 3 });
    EXPECT_TRUE(array.containsRange({ 0, 5 }));
    // Positions 5 and 6 have no object, and one gap is enough to fail. A query of length 0 is not
    // contained either.
    EXPECT_FALSE(array.containsRange({ 0, 10 }));
    EXPECT_FALSE(array.containsRange({ 2, 0 }));

    array.removeObject("A", { 0, 5 });
    EXPECT_TRUE(array.objectsAtIndex(2).isEmpty());
    // Removal leaves a run with an empty list behind, so callers cannot take a non-null value to
    // mean that objects are present; containsRange below looks at the list.
    EXPECT_NE(array.valueAtIndex(2), nullptr); // an empty list, not the empty value
    EXPECT_FALSE(array.containsRange({ 0, 5 }));
    EXPECT_EQ(array.allObjects(), QList<QString> { "B" });
}

TEST(RankedRunArray, ZeroLengthEntriesAndIntegerRanks)
{
    RankedRunArray<QString> array;
    array.addObject("A", { 0, 10 }, 2);
    array.addObject("Z", { 4, 0 }, 9);
    array.addObject("Y", { 4, 0 }, 1);
    std::vector<std::pair<Range, QList<QString>>> seen;
    // The entries at 4 are reported between the two halves of A's run, as a piece of length 0 with
    // its own list, again ordered by rank.
    array.enumerateObjectsInRange(
        { 0, 10 }, [&](const QList<QString>& objects, const QList<quint64>&, Range r, Range, bool&) {
            seen.emplace_back(r, objects);
        });
    const std::vector<std::pair<Range, QList<QString>>> expected { { { 0, 4 }, { "A" } }, { { 4, 0 }, { "Z", "Y" } },
        { { 4, 6 }, { "A" } } };
    EXPECT_EQ(seen, expected);
    array.removeObject("Z", { 4, 0 });
    EXPECT_EQ(array.zeros()->valueAtIndex(4)->objects, QList<QString> { "Y" });

    UIntegerRunArray ranks;
    ranks.setValue(3, { 2, 2 });
    ranks.setValue(6, { 4, 2 });
    RankedRunArray<QString> ranked;
    // The object takes its rank from the runs of the other array: 3 for positions 2 and 3, 6 for 4
    // and 5, and it is absent where no rank is set, as at 6.
    ranked.addObject("K", ranks);
    EXPECT_EQ(ranked.ranksAtIndex(3), QList<quint64> { 3 });
    EXPECT_EQ(ranked.ranksAtIndex(5), QList<quint64> { 6 });
    EXPECT_TRUE(ranked.objectsAtIndex(6).isEmpty());
}

TEST(RankedRunArray, ComparesContentsAndCopiesOnWrite)
{
    RankedRunArray<QString> a;
    RankedRunArray<QString> b;
    a.addObject("A", { 0, 10 }, 2);
    b.setObjects({ "A" }, { 2 }, { 0, 10 });
    EXPECT_TRUE(a.isEqualToRunArray(b));
    EXPECT_TRUE(a == b);

    RankedRunArray<QString> copy = a;
    copy.addObject("B", { 0, 5 });
    EXPECT_EQ(a.objectsAtIndex(1), QList<QString> { "A" });
    EXPECT_FALSE(copy == a);
    // B was added to the copy up to 5, so from 5 to 10 the two arrays still agree.
    EXPECT_TRUE(copy.isEqualToRunArray(a, { 5, 5 }));

    // The part keeps the original positions and is not moved to 0: it has content from 3 up to 7
    // and nothing at 2 or 7.
    const RankedRunArray<QString> part = copy.subarrayWithRange({ 3, 4 });
    EXPECT_EQ(part.objectsAtIndex(4), (QList<QString> { "A", "B" }));
    EXPECT_TRUE(part.objectsAtIndex(2).isEmpty());
    EXPECT_EQ(part.objectsAtIndex(6), QList<QString> { "A" });
    EXPECT_TRUE(part.objectsAtIndex(7).isEmpty());
}
