/*
 * Tests an array that gives a value to each position of a huge index space and stores equal
 * neighbours as one run, with optional zero-length values between positions. The first tests make
 * small edits and compare the text built by runs(). Random edits are then applied both to the
 * array and to Model, which keeps one value per position, and expectMatches compares the two.
 * Copies share their storage until one side writes, which is checked with saved copies and with a
 * reader on another thread. The last test works on the tree beneath and counts its leaves.
 */
#include "foundation/primitive_run_array.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

using namespace qv;

namespace {

// "{0-5} 1, {7-7} 2, ..." for every piece that holds something; the empty tail is left out.
template <typename A> std::string runs(const A& array)
{
    std::string text;
    array.enumerateValues([&](const auto& v, Range r, Range, bool&) {
        // Empty runs are dropped wherever they lie, not only at the tail: 1 at [5, 15) gives
        // "{5-15} 1" with no word of [0, 5). Zero-length pieces are kept and print as {7-7}.
        if (A::isEmptyValue(v) && r.length > 0)
            return;
        if (!text.empty())
            text += ", ";
        // The second number is the exclusive end, not the length that a Range holds.
        text += "{" + std::to_string(r.location) + "-" + std::to_string(r.end()) + "} " + std::to_string(v);
    });
    return text;
}

// All differ from 0, the empty value of this array, so writing one of them is not an erasure.
constexpr quint64 A = 1;
constexpr quint64 B = 2;
constexpr quint64 C = 3;

} // namespace

TEST(PrimitiveRunArray, NewArrayHoldsTheEmptyValueEverywhere)
{
    UIntegerRunArray array;
    Range effective;
    // count() leaves out the empty tail, so a new array counts 0 although it consists of one run.
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.valueAtIndex(12345, &effective), 0u);
    EXPECT_EQ(effective, (Range { 0, RunArrayEnd }));
    EXPECT_EQ(array.valueAtIndex(RunArrayEnd - 1), 0u);
}

TEST(PrimitiveRunArray, WritesSplitAndMergeRuns)
{
    UIntegerRunArray array;
    // A Range is a location and a length, so this covers [5, 15).
    array.setValue(A, { 5, 10 });
    EXPECT_EQ(runs(array), "{5-15} 1");
    // The empty gap [0, 5) counts, the empty tail from 15 does not.
    EXPECT_EQ(array.count(), 2);
    Range effective;
    EXPECT_EQ(array.valueAtIndex(20, &effective), 0u);
    // The effective range is the whole run around the index, here the tail from 15 to the end of
    // the index space.
    EXPECT_EQ(effective, (Range { 15, RunArrayEnd - 15 }));

    EXPECT_EQ(array.description().toStdString(), "PrimitiveRunArray (count: 2) {\n\t{0-5} -> 0\n\t{5-15} -> 1\n}");

    // Overlaps the run [5, 15) and goes past its end with the same value, so the run grows to [5,
    // 20) and no second one appears.
    array.setValue(A, { 10, 10 });
    EXPECT_EQ(runs(array), "{5-20} 1");
    EXPECT_EQ(array.count(), 2);

    // Writing the empty value erases. The cleared stretch joins the empty runs on both sides,
    // which leaves the single run of a new array.
    array.setValue(0, { 5, 15 });
    EXPECT_EQ(runs(array), "");
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.runCount(), 1);

    array.setValue(B, { 0, 10 });
    array.setValue(A, { 3, 2 });
    EXPECT_EQ(runs(array), "{0-3} 2, {3-5} 1, {5-10} 2");
    EXPECT_EQ(array.count(), 3);

    UIntegerRunArray gap;
    gap.setValue(B, { 0, 5 });
    gap.setValue(B, { 10, 10 });
    // Fills the hole between two runs of the same value, so all three must become one and not just
    // two of them.
    gap.setValue(B, { 5, 5 });
    EXPECT_EQ(runs(gap), "{0-20} 2");
    EXPECT_EQ(gap.count(), 1);

    UIntegerRunArray whole;
    whole.setValue(C, { 0, RunArrayEnd });
    EXPECT_EQ(whole.count(), 1);
    whole.setValueAtIndex(A, 4);
    EXPECT_EQ(whole.valueAtIndex(4), A);
    EXPECT_EQ(whole.count(), 2);
}

TEST(PrimitiveRunArray, ObjectValuesAreSharedBySplitRunsAndReleasedWhenDropped)
{
    RunArray<std::string> array;
    auto b = std::make_shared<const std::string>("B");
    array.setValue(b, { 0, 10 });
    array.setValue(std::make_shared<const std::string>("A"), { 3, 2 });
    // Splitting [0, 10) copies the pointer, not the string.
    EXPECT_EQ(b.use_count(), 3); // ours and the runs [0,3) and [5,10)
    EXPECT_EQ(*array.valueAtIndex(7), "B");
    // Equal objects merge even when they are different instances.
    array.setValue(std::make_shared<const std::string>("B"), { 3, 2 });
    EXPECT_EQ(array.count(), 1);
    array.removeAllValues();
    // Only the test's own pointer is left, so neither the merge nor the removal has kept a
    // reference.
    EXPECT_EQ(b.use_count(), 1);

    ObjectsRunArray<int> lists;
    lists.setValue(std::make_shared<const QList<int>>(QList<int> { 1, 2 }), { 0, 4 });
    // Two separate lists with equal contents: they are compared by value, so [0, 4) and [4, 8)
    // form one run.
    lists.setValue(std::make_shared<const QList<int>>(QList<int> { 1, 2 }), { 4, 4 });
    EXPECT_EQ(lists.count(), 1);
    EXPECT_EQ(*lists.valueAtIndex(6), (QList<int> { 1, 2 }));
}

TEST(PrimitiveRunArray, ZeroLengthValuesLiveBesideTheRuns)
{
    UIntegerRunArray array;
    array.setValue(A, { 0, 20 });
    array.setValue(B, { 7, 0 });
    EXPECT_EQ(runs(array), "{0-7} 1, {7-7} 2, {7-20} 1");
    // A walk breaks the run at the zero-length value, which makes three pieces out of one stored
    // run and one value.
    EXPECT_EQ(array.count(), 3);
    EXPECT_EQ(array.valueAtIndex(7), A); // look-ups do not see them

    UIntegerRunArray kept = array;
    // A write covers a half-open range, so one that ends at 7 leaves the zero-length value at 7
    // alone. The write of [5, 10) below has 7 inside it and drops the value.
    kept.setValue(C, { 0, 7 });
    EXPECT_EQ(runs(kept), "{0-7} 3, {7-7} 2, {7-20} 1");

    array.setValue(C, { 5, 5 });
    EXPECT_EQ(runs(array), "{0-5} 1, {5-10} 3, {10-20} 1");
    // With the last zero-length value gone, their storage is gone as well.
    EXPECT_EQ(array.zeros(), nullptr);

    // Equal values at neighbouring positions are still two zero-length ranges, and a walk for a
    // value finds them inside runs of other values.
    UIntegerRunArray pair;
    pair.setValue(A, { 0, 20 });
    pair.setValue(B, { 4, 0 });
    pair.setValue(B, { 5, 0 });
    EXPECT_EQ(runs(pair), "{0-4} 1, {4-4} 2, {4-5} 1, {5-5} 2, {5-20} 1");
    std::vector<Range> found;
    pair.enumerateRangesOfValue(B, [&found](Range r, Range, bool&) { found.push_back(r); });
    EXPECT_EQ(found, (std::vector<Range> { { 4, 0 }, { 5, 0 } }));
    // Removing a value takes its zero-length entries too, and the run is whole again.
    pair.removeValue(B);
    EXPECT_EQ(runs(pair), "{0-20} 1");

    pair.setValue(C, { 9, 0 });
    pair.setAllowsZeroLengthRanges(true);
    EXPECT_EQ(runs(pair), "{0-9} 1, {9-9} 3, {9-20} 1");
    // Turning the setting off discards the zero-length values already held, so only the run [0,
    // 20) is counted.
    pair.setAllowsZeroLengthRanges(false);
    EXPECT_EQ(pair.count(), 1);

    UIntegerRunArray refused;
    refused.setAllowsZeroLengthRanges(false);
    // Ignored without an exception while zero-length ranges are not allowed.
    refused.setValue(B, { 7, 0 });
    EXPECT_EQ(refused.count(), 0);

    // A zero-length range without a value reports the empty value once, over the whole space.
    int calls = 0;
    refused.enumerateValuesInRange({ 7, 0 }, [&](quint64 v, Range r, Range e, bool&) {
        ++calls;
        EXPECT_EQ(v, 0u);
        EXPECT_EQ(r, (Range { 7, 0 }));
        EXPECT_EQ(e, (Range { 0, RunArrayEnd }));
    });
    EXPECT_EQ(calls, 1);

    // A walk for a value over a zero-length range finds it only where the array holds it.
    auto rangesOf = [](const UIntegerRunArray& a, quint64 value, Range range) {
        std::vector<Range> ranges;
        a.enumerateRangesOfValue(value, range, [&ranges](Range r, Range, bool&) { ranges.push_back(r); });
        return ranges;
    };
    const UIntegerRunArray fresh;
    EXPECT_TRUE(rangesOf(fresh, B, { 3, 0 }).empty());
    // Where nothing is stored, a zero-length range counts as holding the empty value.
    EXPECT_EQ(rangesOf(fresh, 0, { 3, 0 }), (std::vector<Range> { { 3, 0 } }));
    UIntegerRunArray zeroed;
    zeroed.setValue(A, { 0, 20 });
    zeroed.setValue(C, { 9, 0 });
    // Position 9 lies inside the run of A, but the zero-length value C answers for the range {9,
    // 0}, so A is not found there.
    EXPECT_TRUE(rangesOf(zeroed, A, { 9, 0 }).empty());
    EXPECT_EQ(rangesOf(zeroed, C, { 9, 0 }), (std::vector<Range> { { 9, 0 } }));
    EXPECT_TRUE(rangesOf(zeroed, C, { 8, 0 }).empty());
}

TEST(PrimitiveRunArray, ShiftsFollowTextEdits)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Range, quint64>> writes;
        Index index;
        // Positive inserts that many empty positions at index; negative removes as many positions
        // just before it.
        Index delta;
        std::string expected;
    };
    // Deleting 4 at index 12 removes [8, 12): A keeps [0, 8), and B, once [10, 20), loses two
    // positions and becomes [8, 16). Deleting 6 at index 2 reaches below 0, so [0, 6) goes
    // instead, which takes all of A and one position of B and leaves B at [0, 9).
    const Case cases[] = {
        { "insert inside a run", { { { 5, 15 }, A } }, 10, 3, "{5-10} 1, {13-23} 1" },
        { "insert at a run start", { { { 5, 15 }, A } }, 5, 3, "{8-23} 1" },
        { "insert into the empty tail", { { { 5, 15 }, A } }, 30, 3, "{5-20} 1" },
        { "delete across a boundary", { { { 0, 10 }, A }, { { 10, 10 }, B } }, 12, -4, "{0-8} 1, {8-16} 2" },
        { "delete from the start", { { { 0, 5 }, A }, { { 5, 10 }, B } }, 5, -5, "{0-10} 2" },
        { "delete more than the index", { { { 0, 5 }, A }, { { 5, 10 }, B } }, 2, -6, "{0-9} 2" },
        { "delete joins equal runs", { { { 0, 5 }, A }, { { 5, 5 }, B }, { { 10, 5 }, A } }, 10, -5, "{0-10} 1" },
        { "delete a whole run", { { { 0, 5 }, A }, { { 5, 5 }, B }, { { 10, 5 }, C } }, 10, -5, "{0-5} 1, {5-10} 3" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIntegerRunArray array;
        for (const auto& [range, value] : c.writes)
            array.setValue(value, range);
        array.shiftValuesStartingAtIndex(c.index, c.delta);
        EXPECT_EQ(runs(array), c.expected);
        // An insertion pushes positions off the end and a deletion pulls the end in, so the tail
        // must be trimmed or refilled to reach the end again.
        EXPECT_EQ(array.valueAtIndex(RunArrayEnd - 1), 0u);
    }

    // Zero-length values move with the text.
    UIntegerRunArray array;
    array.setValue(A, { 0, 20 });
    array.setValue(B, { 7, 0 });
    // The run splits at 2 and its rest moves to [5, 23), while the zero-length value goes from 7
    // to 10.
    array.shiftValuesStartingAtIndex(2, 3);
    EXPECT_EQ(runs(array), "{0-2} 1, {5-10} 1, {10-10} 2, {10-23} 1");
}

// Inserted positions that take a neighbour's value end as reading it, shifting and writing it would leave
// them, whether the insertion only lengthens a run or not.
TEST(PrimitiveRunArray, InsertionsTakingAValueMatchShiftingAndWriting)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Range, quint64>> writes;
        Index index;
        Index delta;
        // A position as numbered before the insertion; it may lie before or after index.
        Index source;
        std::string expected;
    };
    // With a zero-length value at 6, inserting 2 positions there moves it to 8, behind the new
    // text, which takes A from position 5. In the run over everything the end stays where it is,
    // and what is pushed past it is lost.
    const Case cases[] = {
        { "inside a run", { { { 5, 15 }, A } }, 10, 3, 9, "{5-23} 1" },
        { "at a run's end, from its last position", { { { 5, 5 }, A }, { { 10, 5 }, B } }, 10, 2, 9,
            "{5-12} 1, {12-17} 2" },
        { "at a run's start, from its first position", { { { 5, 5 }, A }, { { 10, 5 }, B } }, 10, 2, 10,
            "{5-10} 1, {10-17} 2" },
        { "from another run", { { { 5, 5 }, A }, { { 10, 5 }, B } }, 12, 2, 7, "{5-10} 1, {10-12} 2, {12-14} 1, {14-17} 2" },
        { "from the empty text before a run", { { { 5, 5 }, A } }, 5, 2, 4, "{7-12} 1" },
        { "into one run over everything", { { { 0, RunArrayEnd }, A } }, 4, 2, 3, "{0-" + std::to_string(RunArrayEnd) + "} 1" },
        { "with a zero-length value", { { { 0, 10 }, A }, { { 6, 0 }, B } }, 6, 2, 5, "{0-8} 1, {8-8} 2, {8-12} 1" },
        { "a deletion", { { { 0, 5 }, A }, { { 5, 5 }, B } }, 6, -2, 1, "{0-4} 1, {4-8} 2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIntegerRunArray taking;
        for (const auto& [range, value] : c.writes)
            taking.setValue(value, range);
        UIntegerRunArray general = taking;
        taking.insertPositionsTakingValueAt(c.index, c.delta, c.source);
        if (c.delta > 0) {
            // Read before the shift, because the source may move. With index and source both 10,
            // position 10 is empty after the shift and its old value is at 12.
            const quint64 value = general.valueAtIndex(c.source);
            general.shiftValuesStartingAtIndex(c.index, c.delta);
            general.setValue(value, { c.index, c.delta });
        } else {
            // For a deletion the source plays no part, and the call must equal a plain shift.
            general.shiftValuesStartingAtIndex(c.index, c.delta);
        }
        EXPECT_EQ(runs(taking), c.expected);
        EXPECT_EQ(runs(taking), runs(general));
        // runs() hides empty runs, so the stored number is compared as well to catch empty
        // neighbours left unmerged.
        EXPECT_EQ(taking.runCount(), general.runCount());
    }
}

TEST(PrimitiveRunArray, ShiftsAtTheEndOfTheIndexSpace)
{
    UIntegerRunArray array;
    array.setValue(A, { 0, 10 });
    array.setValue(B, { RunArrayEnd - 5, 5 });
    // The 8 new positions take up the rest of the index space, which pushes B, in the last 5, out
    // completely.
    array.shiftValuesStartingAtIndex(RunArrayEnd - 8, 8);
    EXPECT_EQ(array.valueAtIndex(RunArrayEnd - 1), 0u);
    EXPECT_EQ(runs(array), "{0-10} 1");
    array.setValue(B, { RunArrayEnd - 5, 5 });
    // An index equal to the end is valid for a deletion: this removes the last 5 positions,
    // exactly those of B.
    array.shiftValuesStartingAtIndex(RunArrayEnd, -5);
    EXPECT_EQ(runs(array), "{0-10} 1");
    // As many positions as the space holds, inserted at 0, leave nothing of the old contents.
    array.shiftValuesStartingAtIndex(0, RunArrayEnd);
    EXPECT_EQ(array.count(), 0);
}

TEST(PrimitiveRunArray, WalksSurviveWritesFromTheirClosure)
{
    UIntegerRunArray array;
    array.setValue(A, { 0, 5 });
    array.setValue(B, { 5, 5 });
    array.setValue(A, { 10, 5 });
    std::vector<Range> seen;
    array.enumerateValuesInRange({ 0, 15 }, [&](quint64 v, Range r, Range, bool&) {
        seen.push_back(r);
        // Writes into the array while it is being walked. The walk must still report [10, 15) as
        // it was.
        if (v == B)
            array.setValue(C, r);
    });
    EXPECT_EQ(seen, (std::vector<Range> { { 0, 5 }, { 5, 5 }, { 10, 5 } }));
    EXPECT_EQ(runs(array), "{0-5} 1, {5-10} 3, {10-15} 1");

    // Emptying a run can merge it with both neighbours; every run of the value is still found.
    UIntegerRunArray many;
    // Runs of three positions with alternating values: B at [0, 3), A at [3, 6), and so on.
    // Removing A leaves each B run between empty ones.
    for (Index i = 0; i < 200; ++i)
        many.setValue(i % 2 ? A : B, { i * 3, 3 });
    many.removeValue(A);
    for (Index i = 0; i < 200; ++i)
        EXPECT_EQ(many.valueAtIndex(i * 3 + 1), i % 2 ? 0u : B);

    UIntegerRunArray single;
    single.setValue(A, { 5, 5 });
    single.removeValue(A);
    EXPECT_EQ(single.count(), 0);
    single.setValue(A, { 5, 5 });
    // Removing the empty value changes nothing: the gap [0, 5) and the run of A are still counted.
    single.removeValue(0);
    EXPECT_EQ(single.count(), 2);
}

TEST(PrimitiveRunArray, StopEndsAWalk)
{
    UIntegerRunArray array;
    // Value i + 1 sits at position i alone, so value 3 is found at {2, 1}.
    for (Index i = 0; i < 10; ++i)
        array.setValue(i + 1, { i, 1 });
    int calls = 0;
    array.enumerateRangesOfValue(3, [&](Range r, Range, bool& stop) {
        ++calls;
        EXPECT_EQ(r, (Range { 2, 1 }));
        stop = true;
    });
    EXPECT_EQ(calls, 1);
    calls = 0;
    // The range touches five runs, and the walk must end at the third, when stop is set.
    array.enumerateValuesInRange({ 2, 5 }, [&](quint64, Range, Range, bool& stop) { stop = ++calls == 3; });
    EXPECT_EQ(calls, 3);
}

TEST(PrimitiveRunArray, CopiesShareRunsUntilOneSideWrites)
{
    UIntegerRunArray original;
    original.setValue(A, { 0, 10 });
    original.setValue(B, { 4, 0 });
    UIntegerRunArray copy = original;
    EXPECT_TRUE(copy.isSharedWith(original));
    // [2, 4) ends where the zero-length value sits, so the copy keeps B at 4 and only gains C
    // before it.
    copy.setValue(C, { 2, 2 });
    copy.setValue(C, { 6, 0 });
    EXPECT_FALSE(copy.isSharedWith(original));
    EXPECT_EQ(runs(original), "{0-4} 1, {4-4} 2, {4-10} 1");
    EXPECT_EQ(runs(copy), "{0-2} 1, {2-4} 3, {4-4} 2, {4-6} 1, {6-6} 3, {6-10} 1");
    // The other direction: a change to the original must not reach the copy.
    original.shiftValuesStartingAtIndex(0, 1);
    EXPECT_EQ(runs(copy), "{0-2} 1, {2-4} 3, {4-4} 2, {4-6} 1, {6-6} 3, {6-10} 1");

    UIntegerRunArray assigned;
    assigned.setRunArray(copy);
    EXPECT_TRUE(assigned == copy);
    EXPECT_TRUE(assigned.isSharedWith(copy));

    // A moved-from array is an empty one that can still be written.
    UIntegerRunArray moved = std::move(assigned);
    EXPECT_TRUE(moved == copy);
    EXPECT_EQ(assigned.count(), 0);
    assigned.setValue(A, { 0, 1 });
    EXPECT_EQ(assigned.count(), 1);
}

TEST(PrimitiveRunArray, RectanglesKeepAllTheirBytes)
{
    RectRunArray array;
    const QRectF rect(1.5, 2.25, 3, 4.125);
    array.setValue(rect, { 3, 4 });
    Range effective;
    const QRectF read = array.valueAtIndex(5, &effective);
    // x and height are the first and the last number of the rectangle, so a value stored only in
    // part would show here.
    EXPECT_EQ(read.x(), 1.5);
    EXPECT_EQ(read.height(), 4.125);
    EXPECT_EQ(effective, (Range { 3, 4 }));
    array.setValue(QRectF(9, 9, 9, 9), { 0, 3 });
    // Removes [0, 3), which brings the first rectangle down to position 0.
    array.shiftValuesStartingAtIndex(3, -3);
    EXPECT_EQ(array.valueAtIndex(0), rect);
    // Nearly equal rectangles are different values.
    array.setValue(QRectF(1.5, 2.25, 3, 4.125 + 1e-12), { 3, 1 });
    // QRectF's own comparison is approximate and would call these two heights equal, so merging
    // must not depend on it.
    EXPECT_EQ(array.count(), 2);
}

TEST(PrimitiveRunArray, WrongRangesThrow)
{
    UIntegerRunArray array;
    EXPECT_THROW(array.setValue(A, { -1, 2 }), RangeException);
    // Starts at the last position and ends one past the index space.
    EXPECT_THROW(array.setValue(A, { RunArrayEnd - 1, 2 }), RangeException);
    EXPECT_THROW(array.valueAtIndex(-3), RangeException);
    // A zero-length range exactly at the end is within bounds, but nothing is kept for it.
    EXPECT_NO_THROW(array.setValue(A, { RunArrayEnd, 0 }));
    EXPECT_EQ(array.count(), 0);
}

// ---- Against a plain model: one value per position

namespace {

// Positions [0, Size) and the zero-length values at them; everything at or past Size is empty.
struct Model {
    // zeros has one entry more than values, because a zero-length value may also sit right after
    // the last position.
    explicit Model(Index size = 0)
        : Size(size)
        , values(size, 0)
        , zeros(size + 1, 0)
    {
    }
    Index Size;
    std::vector<quint64> values;
    std::vector<quint64> zeros;

    // Does to a plain vector what shiftValuesStartingAtIndex does to the array, then brings it
    // back to its fixed size. What moves past the end is cut off, and a deletion is refilled with
    // zeros.
    static void shift(std::vector<quint64>& v, Index index, Index delta)
    {
        const auto size = v.size();
        if (delta > 0) {
            if (index < Index(size))
                v.insert(v.begin() + index, size_t(delta), 0);
        } else {
            const Index d = -delta;
            // A deletion larger than the index starts at 0 and still removes d positions: index 2
            // with delta -6 gives end 6 and erases [0, 6). Both ends are then held within the
            // vector.
            const Index end = d <= index ? index : d;
            const Index from = std::min<Index>(end - d, size);
            const Index to = std::min<Index>(end, size);
            v.erase(v.begin() + from, v.begin() + to);
        }
        v.resize(size, 0);
    }
};

// Walks the array once and checks that its pieces cover the model without gap or overlap, carry
// the right values and are merged as far as possible.
void expectMatches(const UIntegerRunArray& array, const Model& model, const char* where)
{
    SCOPED_TRACE(where);
    Index position = 0;
    qsizetype zeros = 0;
    // No edit in these tests writes this value, so the first run cannot look equal to a previous
    // one.
    quint64 previous = ~quint64(0);
    bool ok = true;
    array.enumerateValuesInRange({ 0, model.Size }, [&](quint64 v, Range r, Range e, bool& stop) {
        if (r.length == 0) {
            // A zero-length piece must come exactly where the previous piece ended, and is not
            // reported for the empty value.
            ok = ok && r.location == position && model.zeros[r.location] == v && v != 0;
            ++zeros;
        } else {
            ok = ok && r.location == position;
            // Only a piece that starts its run is compared with the one before. In a run [0, 20)
            // split at 7, the piece [7, 20) rightly repeats the value of [0, 7).
            if (e.location == r.location)
                ok = ok && v != previous; // neighbours never hold equal values
            for (Index p = r.location; p < r.end(); ++p)
                ok = ok && model.values[p] == v;
            previous = v;
            position = r.end();
        }
        stop = !ok;
    });
    // GoogleTest evaluates the streamed message only on failure, so the model's text is not built
    // for the many checks that pass.
    ASSERT_TRUE(ok) << "at " << position << ": " << array.description().toStdString() << [&] {
        std::string m;
        for (Index p = 0; p < model.Size; ++p)
            m += std::to_string(model.values[p]) + (model.zeros[p] ? "*" + std::to_string(model.zeros[p]) : "") + " ";
        return m;
    }();
    // Catches zero-length values that the walk left out. The entry at Size lies outside the walked
    // positions and is not counted.
    ASSERT_EQ(zeros, std::count_if(model.zeros.begin(), model.zeros.end() - 1, [](quint64 z) { return z != 0; }))
        << array.description().toStdString() << [&] {
               std::string m;
               for (Index p = 0; p < model.Size; ++p) {
                   if (model.zeros[p])
                       m += " " + std::to_string(p) + "*" + std::to_string(model.zeros[p]);
               }
               return m;
           }();
    ASSERT_EQ(array.valueAtIndex(model.Size), 0u);
}

} // namespace

// Applies one random edit per step to the array and to the model. Values run from 0 to the given
// maximum, and lengths from 0 to maxLength, cut at the model's end.
void runRandomEdits(Index size, int steps, Index maxLength, quint64 values)
{
    // A fixed seed, so a failing step number leads to the same edits when the test is run again.
    std::mt19937_64 random(20261214 + size);
    auto pick = [&random](Index low, Index high) { return std::uniform_int_distribution<Index>(low, high)(random); };
    UIntegerRunArray array;
    Model model(size);
    UIntegerRunArray saved;
    Model savedModel(size);
    for (int step = 0; step < steps; ++step) {
        // Out of 100 steps, about 10 write pieces, 35 a range and 5 a single position, 5 remove a
        // value, 25 shift, 5 cut out a part, 10 save a copy and 5 check it.
        const int op = int(pick(0, 99));
        const Index at = pick(0, model.Size - 1);
        const Index length = pick(0, std::min<Index>(maxLength, model.Size - at));
        const quint64 value = quint64(pick(0, Index(values)));
        if (op < 10) {
            // Consecutive pieces in one write: some empty, neighbours often equal.
            std::vector<std::pair<Index, quint64>> pieces;
            Index end = at;
            for (Index count = pick(1, 6); count > 0; --count) {
                const Index piece = pick(0, std::min<Index>(maxLength / 2, model.Size - end));
                pieces.emplace_back(piece, quint64(pick(0, Index(std::min<quint64>(values, 3)))));
                std::fill_n(model.values.begin() + end, piece, pieces.back().second);
                // An empty piece fills nothing, so the model expects setValues to pass over it. A
                // plain setValue with length 0 stores a value instead.
                std::fill_n(model.zeros.begin() + end, piece, 0);
                end += piece;
            }
            array.setValues(at, pieces);
        } else if (op < 45) {
            array.setValue(value, { at, length });
            if (length > 0) {
                std::fill_n(model.values.begin() + at, length, value);
                std::fill_n(model.zeros.begin() + at, length, 0);
            } else {
                // Replaces the zero-length value at this position, or clears it when the value is
                // 0.
                model.zeros[at] = value;
            }
        } else if (op < 50) {
            array.setValueAtIndex(value, at);
            // zeros stays as it is: a zero-length value here is expected to survive
            // setValueAtIndex, unlike a setValue of length 1.
            model.values[at] = value;
        } else if (op < 55) {
            array.removeValue(value);
            if (value != 0) {
                std::replace(model.values.begin(), model.values.end(), value, quint64(0));
                std::replace(model.zeros.begin(), model.zeros.end(), value, quint64(0));
            }
        } else if (op < 80) {
            const Index delta = pick(-maxLength / 2, maxLength / 2);
            // A deletion removes what lies before the index, so it may also start at the very end
            // of the model.
            const Index index = delta < 0 ? pick(0, model.Size) : at;
            // Half the insertions take the value of a position near them (often in the same run).
            const bool taking = delta > 0 && pick(0, 1) == 1;
            const Index source = std::clamp<Index>(index + pick(-2, 1), 0, model.Size - 1);
            // Taken before the model shifts, since the source is a position in the old numbering.
            const quint64 taken = model.values[source];
            if (taking)
                array.insertPositionsTakingValueAt(index, delta, source);
            else
                array.shiftValuesStartingAtIndex(index, delta);
            // What moved past the model's end leaves both.
            array.removeRange({ model.Size, RunArrayEnd - model.Size });
            Model::shift(model.values, index, delta);
            Model::shift(model.zeros, index, delta);
            if (taking) {
                for (Index p = index; p < std::min(index + delta, model.Size); ++p) {
                    model.values[p] = taken;
                    model.zeros[p] = 0;
                }
            }
            // The array was cleared from Size on, which includes a zero-length value exactly at
            // Size.
            model.zeros[model.Size] = 0;
        } else if (op < 85) {
            // The part keeps its original positions, so the model only clears what is outside it.
            array = array.subarrayWithRange({ at, length });
            for (Index p = 0; p < model.Size; ++p) {
                if (p < at || p >= at + length)
                    model.values[p] = 0;
                // An empty range still keeps the zero-length value at its location: {7, 0} leaves
                // position 7 of zeros and nothing else.
                if (p < at || p >= at + std::max<Index>(length, 1))
                    model.zeros[p] = 0;
            }
        } else if (op < 95) {
            saved = array;
            savedModel = model;
        } else {
            // The array has usually been edited since the copy was saved, so a write that reached
            // shared storage would show here.
            expectMatches(saved, savedModel, "saved copy");
        }
        // A comparison visits each model position, too slow to repeat for 60000 positions after
        // every step.
        if (size <= 1000 || step % 100 == 0)
            expectMatches(array, model, "array");
        // A failed ASSERT only returns from expectMatches, so the loop has to look for it and
        // stop.
        if (testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "step " << step << ", op " << op;
            return;
        }
    }
}

TEST(PrimitiveRunArray, MatchesAPerPositionModelOverRandomEdits)
{
    // Few values and long ranges in a small space, so that runs often meet and merge.
    runRandomEdits(300, 100000, 40, 3);
}

// Many short runs of many values, so that leaves and inner nodes split and join.
TEST(PrimitiveRunArray, MatchesAPerPositionModelOverManyRuns)
{
    runRandomEdits(60000, 20000, 12, 1000);
}

TEST(PrimitiveRunArray, CopiesCanBeReadOnAnotherThreadWhileTheOriginalChanges)
{
    UIntegerRunArray array;
    for (Index i = 0; i < 1000; ++i)
        array.setValue(quint64(i % 7), { i * 2, 2 });
    const std::string before = runs(array);
    UIntegerRunArray copy = array;
    std::string seen;
    // The copy moves into the thread's closure, so the reader owns its array and shares only the
    // underlying storage with the one being written.
    std::thread reader([&seen, copy = std::move(copy)] { seen = runs(copy); });
    for (Index i = 0; i < 1000; ++i)
        array.setValue(quint64(i % 5), { i * 3, 1 });
    // The text must not be read until the thread that fills it has ended.
    reader.join();
    EXPECT_EQ(seen, before);
    // Shows that the writes did change the original, without which the equality above would prove
    // little.
    EXPECT_NE(runs(array), before);
}

// A text coloured from start to end writes each run at the end of what was written, just before the
// run that stretches to the end or to the next written stretch: the tree's leaves come out nearly full
// (half full doubled the memory of a large file's attribute runs). Writes in the middle afterwards
// still split leaves evenly, and every run keeps its place.
TEST(RunTree, RunsWrittenInOrderFillTheirLeaves)
{
    using Tree = detail::RunTree<quint64>;
    constexpr Index Runs = 20000;
    const auto equal = [](quint64 a, quint64 b) { return a == b; };
    // Neighbours alternate between 1 and 2, so no two of the one-position runs can merge.
    const auto valueAt = [](Index p) { return quint64(p % 2 + 1); };
    const auto leaves = [](const Tree& tree) {
        qsizetype count = 0;
        const Tree::Leaf* last = nullptr;
        for (Tree::Run r = tree.first(); r; r = tree.next(r)) {
            // Runs of one leaf follow each other in a walk, so a change of leaf marks a new one.
            count += r.leaf != last;
            last = r.leaf;
        }
        return count;
    };
    // The runs must join without a gap from 0 to the end of the tree. Values are compared position
    // by position.
    const auto check = [](const Tree& tree, const auto& expected) {
        Index at = 0;
        for (Tree::Run r = tree.first(); r; r = tree.next(r)) {
            ASSERT_EQ(r.start, at);
            // Fails on the first wrong position; the expected value is asked per position, so a
            // run merged wrongly cannot pass.
            for (Index p = r.start; p < std::min(r.end(), 2 * Runs); ++p)
                ASSERT_EQ(r.value(), expected(p)) << p;
            at = r.end();
        }
        EXPECT_EQ(at, 2 * Runs);
    };
    const auto written = [&](Index p) { return p < Runs ? valueAt(p) : 0; };
    // Leaves three quarters full on average at least (half full before).
    const Index fullLeaves = Runs / (Tree::LeafCapacity * 3 / 4) + 2;

    // One run at a time, and many at a time (each written after the last, before the tail).
    Tree single(2 * Runs, 0);
    for (Index i = 0; i < Runs; ++i)
        single.assign(single.find(i), { i, 1 }, valueAt(i), equal);
    // One run per written position and the empty tail.
    EXPECT_EQ(single.runCount(), Runs + 1);
    EXPECT_LE(leaves(single), fullLeaves);
    check(single, written);

    Tree batches(2 * Runs, 0);
    for (Index i = 0; i < Runs; i += 100) {
        std::vector<std::pair<Index, quint64>> values;
        for (Index p = i; p < i + 100; ++p)
            values.emplace_back(1, valueAt(p));
        batches.assignRuns(batches.find(i), i, values, equal);
    }
    EXPECT_EQ(batches.runCount(), Runs + 1);
    EXPECT_LE(leaves(batches), fullLeaves);
    check(batches, written);

    // A gap filled in order between written stretches: the end first, as a view scrolled there does.
    Tree gap(2 * Runs, 0);
    // The last ten positions come first, so the later writes fill an empty run that ends at Runs -
    // 10 and not the tail.
    for (Index i = Runs - 10; i < Runs; ++i)
        gap.assign(gap.find(i), { i, 1 }, valueAt(i), equal);
    for (Index i = 0; i < Runs - 10; ++i)
        gap.assign(gap.find(i), { i, 1 }, valueAt(i), equal);
    EXPECT_LE(leaves(gap), fullLeaves);
    check(gap, written);

    // Changes positions 1, 8, 15 and so on. The value 9 equals neither neighbour, so these writes
    // replace runs in the middle without merging any.
    for (Index i = 1; i < Runs; i += 7)
        single.assign(single.find(i), { i, 1 }, 9, equal);
    check(single, [&](Index p) { return p < Runs && p % 7 == 1 ? 9 : written(p); });
}
