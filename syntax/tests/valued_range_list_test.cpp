/*
 * Fixes the behaviour of ValuedRangeList, a list with one small number per index in which zero
 * stands for no range. The tests build lists from literal values, change or combine them, and
 * compare their printed form and the ranges derived from them. Changes clip to the list, while
 * enumeration throws when its range goes past the end. A list that has not been written to, and
 * one of length zero, are cases of their own.
 */
#include "syntax/valued_range_list.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace qv;

namespace {

ValuedRangeList listOf(std::initializer_list<int> values)
{
    ValuedRangeList list(Index(values.size()));
    Index i = 0;
    for (int v : values)
        list.setRange({i++, 1}, ValuedRangeList::Value(v));
    return list;
}

std::string str(const ValuedRangeList& list) { return list.toDebugString().toStdString(); }

// Joins the ranges without a separator, as in "{0, 1}{2, 1}"; no ranges give an empty string.
std::string str(const QList<Range>& ranges)
{
    std::string out;
    for (Range r : ranges)
        out += r.toString().toStdString();
    return out;
}

} // namespace

TEST(ValuedRangeList, NewListReadsAsZero)
{
    ValuedRangeList list(5);
    EXPECT_EQ(list.valueAtIndex(0), 0);
    EXPECT_EQ(list.valueAtIndex(4), 0);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(list.fastIsEmpty());
    EXPECT_TRUE(list.ranges().isEmpty());
    EXPECT_EQ(str(list.zeroRanges()), "{0, 5}");
    EXPECT_EQ(list.highestRankedRange(), Range::invalid());
    EXPECT_FALSE(list.containsRange({0, 0}));
    // Removing from a list that holds nothing is not counted as a mutation and leaves fastIsEmpty
    // true.
    list.removeRange({0, 5});
    EXPECT_EQ(list.mutationsCounter(), 0);
    EXPECT_TRUE(list.fastIsEmpty());
}

TEST(ValuedRangeList, ChangingRangesClipsToTheList)
{
    ValuedRangeList list(5);
    list.addRange({1, 3}, 7);
    // The range is clipped to indexes 2 to 4. The higher value stays, so 5 loses to the 7s at 2
    // and 3 and lands only at 4.
    list.addRange({2, 10}, 5);
    EXPECT_EQ(str(list), "length: 5 [0, 7, 7, 7, 5]");
    // Neighbouring nonzero values form one range even when they differ: 7, 7, 7, 5 gives {1, 4}.
    // The highest ranked range below covers only the 7s.
    EXPECT_EQ(str(list.ranges()), "{1, 4}");
    EXPECT_EQ(str(list.zeroRanges()), "{0, 1}");
    EXPECT_EQ(list.highestRankedRange(), Range(1, 3));
    EXPECT_TRUE(list.containsRange({1, 4}));
    EXPECT_FALSE(list.containsRange({0, 2}));
    // Containment is not clipped: index 4 is set, but the range reaches past the end.
    EXPECT_FALSE(list.containsRange({4, 2}));
    // Setting overwrites, so the 7 at index 1 drops to 3 where adding would have kept it.
    list.setRange({0, 2}, 3);
    EXPECT_EQ(str(list), "length: 5 [3, 3, 7, 7, 5]");
    // The bits are or-ed in: 3 becomes 11, 7 becomes 15 and 5 becomes 13.
    list.addRangeBitwiseValue({0, 5}, 8);
    EXPECT_EQ(str(list), "length: 5 [11, 11, 15, 15, 13]");
    list.removeRange({1, 2});
    EXPECT_EQ(str(list), "length: 5 [11, 0, 0, 15, 13]");
    list.addRange({9, 3}, 1);
    EXPECT_EQ(str(list), "length: 5 [11, 0, 0, 15, 13]");
    // Equals the number of changing calls above, the last of which altered no value.
    EXPECT_EQ(list.mutationsCounter(), 6);
}

TEST(ValuedRangeList, WinLoseMerge)
{
    struct Case {
        std::initializer_list<int> mine, theirs;
        const char* result;
        const char* won;
        const char* lost;
    } cases[] = {
        {{0, 5, 5, 5, 0}, {3, 3, 6, 0, 2}, "length: 5 [3, 5, 6, 5, 2]", "{0, 1}{2, 1}{4, 1}", "{1, 1}"},
        {{4, 4}, {4, 4}, "length: 2 [4, 4]", "{0, 2}", ""},
        {{1, 9, 9, 1}, {2, 2, 2, 2}, "length: 4 [2, 9, 9, 2]", "{0, 1}{3, 1}", "{1, 2}"},
    };
    for (const Case& c : cases) {
        ValuedRangeList mine = listOf(c.mine);
        QList<Range> won, lost;
        // The higher value wins, and a tie of nonzero values counts as won by the added list. In
        // the first case 3 beats 0, 3 loses to 5, 6 beats 5 and 2 beats 0; at index 3 the added
        // list has 0, so that place is neither won nor lost.
        mine.addValuedRangeList(listOf(c.theirs), won, lost);
        EXPECT_EQ(str(mine), c.result);
        EXPECT_EQ(str(won), c.won);
        EXPECT_EQ(str(lost), c.lost);
    }
}

TEST(ValuedRangeList, AddingListsKeepsTheHigherValue)
{
    ValuedRangeList empty(4);
    QList<Range> added;
    empty.addValuedRangeList(listOf({0, 2, 0, 0}), &added);
    EXPECT_EQ(str(added), "{0, 4}"); // the whole list when it had no storage
    EXPECT_EQ(str(empty), "length: 4 [0, 2, 0, 0]");

    ValuedRangeList list = listOf({1, 5, 0, 3});
    list.addValuedRangeList(listOf({2, 4, 1, 3}), &added);
    EXPECT_EQ(str(list), "length: 4 [2, 5, 1, 3]");
    // Only raised places are reported: 1 to 2 at index 0 and 0 to 1 at index 2. The tie at index 3
    // is left out, unlike in the won ranges of the other overload.
    EXPECT_EQ(str(added), "{0, 1}{2, 2}");
    // The output list still holds two ranges here, so the call has to replace them, not append.
    list.addValuedRangeList(ValuedRangeList(4), &added);
    EXPECT_TRUE(added.isEmpty());
    EXPECT_THROW(list.addValuedRangeList(ValuedRangeList(3)), std::invalid_argument);
}

TEST(ValuedRangeList, SetOperations)
{
    ValuedRangeList a = listOf({2, 0, 3});
    // The other list acts as a mask: index 0 keeps its own 2, not the 1.
    a.intersectValuedRangeList(listOf({1, 4, 0}));
    EXPECT_EQ(str(a), "length: 3 [2, 0, 0]");

    ValuedRangeList b = listOf({0, 9, 0});
    b.invert();
    EXPECT_EQ(str(b), "length: 3 [1, 0, 1]");
    ValuedRangeList c(3);
    c.invert();
    EXPECT_EQ(str(c), "length: 3 [1, 1, 1]");

    ValuedRangeList d = listOf({5, 5, 5});
    // Only a strictly higher value clears a place: 5 survives 4 and 5 but falls to 6. The plain
    // subtraction below clears on any nonzero value.
    d.subtractValuedRangeListByWinning(listOf({4, 5, 6}));
    EXPECT_EQ(str(d), "length: 3 [5, 5, 0]");
    d.subtractValuedRangeList(listOf({1, 0, 0}));
    EXPECT_EQ(str(d), "length: 3 [0, 5, 0]");
    // The given list only selects places, and 2 is or-ed in there: 0 becomes 2 and 5 becomes 7.
    d.bitwiseAddRangeList(listOf({1, 1, 0}), 2);
    EXPECT_EQ(str(d), "length: 3 [2, 7, 0]");

    ValuedRangeList e = listOf({1, 2, 3});
    e.intersectValuedRangeList(ValuedRangeList(3));
    EXPECT_TRUE(e.fastIsEmpty());
    EXPECT_EQ(e, ValuedRangeList(3));
    EXPECT_NE(listOf({1, 2, 3}), ValuedRangeList(3));
}

TEST(ValuedRangeList, LengthZeroHoldsOneValue)
{
    ValuedRangeList list(0);
    EXPECT_EQ(str(list.zeroRanges()), "{0, 0}");
    list.addRange({0, 0}, 4);
    EXPECT_EQ(list.valueAtIndex(0), 4);
    EXPECT_EQ(list.valueAtIndex(1), 0);
    EXPECT_EQ(str(list.ranges()), "{0, 0}");
    EXPECT_TRUE(list.containsRange({0, 0}));
    EXPECT_TRUE(list.zeroRanges().isEmpty());
    EXPECT_EQ(list.highestRankedRange(), Range(0, 0));
    std::vector<std::pair<int, Range>> seen;
    // Enumeration reports the single value with length 1, moved by the offset 7, although ranges()
    // gives it as {0, 0}.
    list.enumerateRangesInRange({0, 0}, 7, [&](auto v, Range r, bool&) { seen.push_back({v, r}); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, Range(7, 1));
    QList<Range> won, lost;
    ValuedRangeList other(0);
    other.addRange({0, 0}, 6);
    list.addValuedRangeList(other, won, lost);
    EXPECT_EQ(str(won), "{0, 0}");
    EXPECT_EQ(list.valueAtIndex(0), 6);
    const ValuedRangeList copy = list;
    EXPECT_EQ(copy.valueAtIndex(0), 6);
    list.clear();
    EXPECT_EQ(list.valueAtIndex(0), 0);
    EXPECT_EQ(copy.valueAtIndex(0), 6);
}

TEST(ValuedRangeList, EnumerationReportsStretchesOfEqualValuesWithOffset)
{
    const ValuedRangeList list = listOf({0, 2, 2, 3, 3, 0});
    std::string seen;
    list.enumerateRangesInRange({0, 6}, 10, [&](auto v, Range r, bool&) {
        seen += std::to_string(v) + r.toString().toStdString();
    });
    EXPECT_EQ(seen, "2{11, 2}3{13, 2}");
    seen.clear();
    // The 2s start at index 1, but the stretch is cut to the requested range. Stopping then keeps
    // the 3 at index 3 from being reported.
    list.enumerateRangesInRange({2, 2}, 0, [&](auto v, Range r, bool& stop) {
        seen += std::to_string(v) + r.toString().toStdString();
        stop = true;
    });
    EXPECT_EQ(seen, "2{2, 1}");
    EXPECT_THROW(list.enumerateRangesInRange({0, 7}, 0, [](auto, Range, bool&) {}), RangeException);
    try {
        list.enumerateRangesInRange({5, 2}, 0, [](auto, Range, bool&) {});
        FAIL();
    } catch (const RangeException& e) {
        EXPECT_STREQ(e.what(), "Range {5, 2} out of bounds, length 6");
    }
}

TEST(ValuedRangeList, CopiesOwnTheirValues)
{
    ValuedRangeList list = listOf({1, 2, 3});
    ValuedRangeList copy = list;
    copy.setRange({0, 3}, 9);
    EXPECT_EQ(str(list), "length: 3 [1, 2, 3]");
    // The original was built with three setRange calls, so a count of 1 shows that a copy does not
    // take over the counter.
    EXPECT_EQ(copy.mutationsCounter(), 1);
    list = copy;
    EXPECT_EQ(str(list), "length: 3 [9, 9, 9]");
}

TEST(ValuedRangeList, AtomicAddFromManyThreadsKeepsTheMaximum)
{
    constexpr Index Length = 4096;
    ValuedRangeList list(Length);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&list, t] {
            // Over the eight threads each block of 64 is offered every value from 1 to 8 once, in
            // no fixed order. Block 3, for example, gets its 8 from thread 4, as (3 + 4) % 8 + 1.
            for (Index i = 0; i < Length; i += 64)
                list.atomicAddRange({i, 64}, ValuedRangeList::Value(((i / 64 + t) % 8) + 1));
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (Index i = 0; i < Length; ++i)
        ASSERT_EQ(list.valueAtIndex(i), 8) << i;
}
