/*
 * Compares and combines arrays that store values over ranges of indexes, among them zero-length
 * values that mark a position without covering it. The small builder below turns a list of writes
 * into an array, and most expectations come from laying two or three such arrays over each other
 * and working out where the values change. A range is a location and a length throughout, so { 5,
 * 15 } ends before 20. An index without a value reads as 0.
 */
#include "foundation/primitive_run_array.h"

#include <array>
#include <gtest/gtest.h>

using namespace qv;

namespace {

// The values must not be 0, because 0 is what an index without a value gives.
constexpr quint64 A = 1;
constexpr quint64 B = 2;
constexpr quint64 C = 3;

// The writes are applied in the order given, so a zero-length value listed after the run around it
// is set inside a run that already exists.
UIntegerRunArray make(std::initializer_list<std::pair<Range, quint64>> writes)
{
    UIntegerRunArray array;
    for (const auto& [range, value] : writes)
        array.setValue(value, range);
    return array;
}

} // namespace

TEST(RunArrayComparison, SubarraysKeepTheirPositions)
{
    const UIntegerRunArray array = make({ { { 0, 20 }, A }, { { 12, 0 }, B }, { { 18, 0 }, C } });
    // The range ends before 15, so the mark at 12 stays, at its old position, and the one at 18 is
    // dropped. Index 4 lies just outside and reads as empty.
    const UIntegerRunArray part = array.subarrayWithRange({ 5, 10 });
    EXPECT_TRUE(part.isEqualToRunArray(make({ { { 5, 10 }, A }, { { 12, 0 }, B } })));
    EXPECT_EQ(part.valueAtIndex(4), 0u);

    const UIntegerRunArray whole = array.subarrayWithRange({ 0, RunArrayEnd });
    // Taking everything needs no new storage; the result shares that of the original.
    EXPECT_TRUE(whole.isSharedWith(array));
    // The shortcut for a range covering every run still leaves out zero-length values past it.
    const UIntegerRunArray head = array.subarrayWithRange({ 0, 15 });
    EXPECT_TRUE(head.isEqualToRunArray(make({ { { 0, 15 }, A }, { { 12, 0 }, B } })));
}

TEST(RunArrayComparison, EqualityOverARange)
{
    const UIntegerRunArray a = make({ { { 0, 10 }, A } });
    const UIntegerRunArray b = make({ { { 5, 15 }, A } });
    // The two arrays overlap on 5 to 9 only. Starting at 4 adds an index that only the first one
    // has, and reaching 10 adds one that only the second has.
    EXPECT_TRUE(a.isEqualToRunArray(b, { 5, 5 }));
    EXPECT_FALSE(a.isEqualToRunArray(b, { 4, 5 }));
    EXPECT_FALSE(a.isEqualToRunArray(b, { 5, 6 }));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == make({ { { 0, 10 }, A } }));

    const UIntegerRunArray marked = make({ { { 0, 10 }, A }, { { 3, 0 }, B } });
    // The mark at 3 changes no index's value, yet it makes the arrays unequal from both sides. The
    // last range starts at 4, past the mark, and compares equal.
    EXPECT_FALSE(a == marked);
    EXPECT_FALSE(marked == a);
    EXPECT_FALSE(a.isEqualToRunArray(marked, { 0, 10 }));
    EXPECT_TRUE(a.isEqualToRunArray(marked, { 4, 6 }));
}

TEST(RunArrayComparison, InequalRangesAreCoalesced)
{
    const UIntegerRunArray a = make({ { { 0, 10 }, A }, { { 10, 10 }, B } });
    const UIntegerRunArray b = make({ { { 0, 15 }, A }, { { 15, 5 }, B } });
    EXPECT_EQ(a.inequalRangesWithRunArray(b, { 0, 20 }), (RangeArray { { 10, 5 } }));
    const UIntegerRunArray c = make({ { { 0, 5 }, C }, { { 5, 5 }, A }, { { 10, 2 }, C }, { { 12, 8 }, B } });
    EXPECT_EQ(a.inequalRangesWithRunArray(c, { 0, 20 }), (RangeArray { { 0, 5 }, { 10, 2 } }));
    // The range covers 3 to 10, so the differences found above are clipped to it: 0 to 4 becomes 3
    // to 4, and 10 to 11 becomes 10 alone.
    EXPECT_EQ(a.inequalRangesWithRunArray(c, { 3, 8 }), (RangeArray { { 3, 2 }, { 10, 1 } }));
    // A comparator of one's own: any two non-empty values count as equal.
    EXPECT_EQ(a.inequalRangesWithRunArray(c, { 0, 20 }, [](quint64 x, quint64 y) { return (x != 0) == (y != 0); }),
        RangeArray());
}

TEST(RunArrayComparison, CommonPrefixAndSuffix)
{
    const UIntegerRunArray a = make({ { { 0, 10 }, A }, { { 10, 10 }, B } });
    const UIntegerRunArray c = make({ { { 0, 10 }, A }, { { 10, 10 }, C } });
    EXPECT_EQ(a.lengthOfCommonPrefixWithRunArray(c, { 0, 20 }, { 0, 20 }), 10);
    // The suffix is measured from the end, where B meets C at once, so the equal first half does
    // not count.
    EXPECT_EQ(a.lengthOfCommonSuffixWithRunArray(c, { 0, 20 }, { 0, 20 }), 0);
    EXPECT_EQ(a.lengthOfCommonPrefixWithRunArray(a, { 0, 20 }, { 0, 20 }), 20);
    EXPECT_EQ(a.lengthOfCommonSuffixWithRunArray(c, { 0, 10 }, { 0, 10 }), 10);

    // Different positions in the two arrays: B over [10, 20) against B over [30, 40).
    const UIntegerRunArray shifted = make({ { { 25, 5 }, A }, { { 30, 10 }, B } });
    EXPECT_EQ(a.lengthOfCommonPrefixWithRunArray(shifted, { 10, 10 }, { 30, 10 }), 10);
    EXPECT_EQ(a.lengthOfCommonSuffixWithRunArray(shifted, { 5, 15 }, { 25, 15 }), 15);
    // One index further back than the line above, the first array has A at 4 while the second has
    // nothing at 24, so the common part stays at 15.
    EXPECT_EQ(a.lengthOfCommonSuffixWithRunArray(shifted, { 4, 16 }, { 24, 16 }), 15);
    EXPECT_EQ(a.lengthOfCommonPrefixWithRunArray(shifted, { 0, 0 }, { 0, 5 }), 0);

    // A zero-length value ends the common part, whichever side holds it; one far away does not.
    UIntegerRunArray marked = a;
    // Writing to the copy leaves the array it was copied from alone, and the comparisons below
    // rely on that difference.
    marked.setValue(C, { 4, 0 });
    marked.setValue(C, { 500, 0 });
    EXPECT_EQ(marked.lengthOfCommonPrefixWithRunArray(a, { 0, 20 }, { 0, 20 }), 4);
    EXPECT_EQ(a.lengthOfCommonPrefixWithRunArray(marked, { 0, 20 }, { 0, 20 }), 4);
    // Counting back from 20, the common part stops at 5: index 4 carries the mark and is left out,
    // which gives 15.
    EXPECT_EQ(a.lengthOfCommonSuffixWithRunArray(marked, { 0, 20 }, { 0, 20 }), 15);
    EXPECT_EQ(a.lengthOfCommonPrefixWithRunArray(marked, { 10, 10 }, { 10, 10 }), 10);
}

// One index without a value is enough to refuse a range, here the gap at 5, and an empty range is
// refused even inside a run. The second array shows the same rule for a value type other than
// integers.
TEST(RunArrayComparison, ContainsRangeMeansNoEmptyPiece)
{
    const UIntegerRunArray integers = make({ { { 0, 5 }, A }, { { 6, 4 }, B } });
    EXPECT_TRUE(integers.containsRange({ 0, 5 }));
    EXPECT_FALSE(integers.containsRange({ 0, 10 }));
    EXPECT_FALSE(integers.containsRange({ 2, 0 }));
    RectRunArray rects;
    rects.setValue(QRectF(0, 0, 1, 1), { 0, 5 });
    EXPECT_TRUE(rects.containsRange({ 1, 3 }));
    EXPECT_FALSE(rects.containsRange({ 1, 6 }));
}

TEST(RunArrayComparison, MergingSeveralArrays)
{
    const UIntegerRunArray a = make({ { { 0, 10 }, A } });
    const UIntegerRunArray b = make({ { { 5, 10 }, B } });
    const UIntegerRunArray none;
    int calls = 0;
    // The factor of ten tells a merged value from one passed through: A alone stays 1, but would
    // be 10 if it had come through here. The counter confirms how often the function ran.
    const auto sum = [&calls](std::span<const quint64> values) {
        ++calls;
        quint64 total = 0;
        for (quint64 v : values)
            total += v * 10;
        return total;
    };
    const std::array<const UIntegerRunArray*, 3> arrays { &a, &none, &b };
    Range effective;
    // Only the first array has a value at 0, so it is returned without asking the function. The
    // effective range stops at 5, where the third array begins.
    EXPECT_EQ(UIntegerRunArray::objectAtIndex(2, arrays, &effective, sum), A);
    EXPECT_EQ(effective, (Range { 0, 5 }));
    EXPECT_EQ(calls, 0);
    // All three places are passed, with 0 for the array that has nothing: (1 + 0 + 2) * 10 = 30.
    EXPECT_EQ(UIntegerRunArray::objectAtIndex(7, arrays, &effective, sum), 30u);
    EXPECT_EQ(effective, (Range { 5, 5 }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(UIntegerRunArray::objectAtIndex(20, arrays, &effective, sum), 0u);
    // Past the last value the effective range runs from 15 to the end of all indexes.
    EXPECT_EQ(effective, (Range { 15, RunArrayEnd - 15 }));

    // Any number of arrays, each one's value in its place.
    std::vector<UIntegerRunArray> many(12);
    std::vector<const UIntegerRunArray*> pointers;
    // The vector already has its full size, so the addresses collected here stay valid. Values
    // start at 1 because 0 would count as empty.
    for (size_t i = 0; i < many.size(); ++i) {
        many[i].setValue(i + 1, { 0, 4 });
        pointers.push_back(&many[i]);
    }
    std::vector<quint64> seen;
    UIntegerRunArray::objectAtIndex(1, pointers, nullptr, [&seen](std::span<const quint64> values) {
        seen.assign(values.begin(), values.end());
        return quint64(0);
    });
    EXPECT_EQ(seen.size(), 12u);
    EXPECT_EQ(seen.back(), 12u);

    // The range 3 to 22 cuts the first run down to 3 and 4, and nothing is stored from 15 on,
    // where no array has a value.
    const UIntegerRunArray merged = UIntegerRunArray::runArrayByMergingRunArrays(arrays, { 3, 20 }, sum);
    EXPECT_TRUE(merged.isEqualToRunArray(make({ { { 3, 2 }, A }, { { 5, 5 }, 30 }, { { 10, 5 }, B } })));

    std::vector<std::pair<Range, std::vector<quint64>>> pieces;
    UIntegerRunArray::multiEnumerate(arrays, { 0, 20 }, [&](std::span<const quint64> values, Range r, bool& stop) {
        // The span only views its values and does not own them, so they are copied to outlive the
        // callback.
        pieces.emplace_back(r, std::vector<quint64>(values.begin(), values.end()));
        // Stopping at the third piece keeps the valueless stretch from 15 to 19 out of the list.
        stop = pieces.size() == 3;
    });
    const std::vector<std::pair<Range, std::vector<quint64>>> expected { { { 0, 5 }, { A, 0, 0 } },
        { { 5, 5 }, { A, 0, B } }, { { 10, 5 }, { 0, 0, B } } };
    EXPECT_EQ(pieces, expected);
}
