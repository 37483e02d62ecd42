/*
 * Checks lists of index ranges, given as a location and a length, in two ways. The first tests
 * compare queries, validation against a text length, the text form and the set operations with
 * results written out by hand. The later ones build random arrays, pass them through
 * validRangeArray, which sorts, clips and merges, and compare the answers with a bitset or a
 * linear scan. The bitset sees covered positions but not carets, the ranges of length 0, so carets
 * get cases of their own. Where isSharedWith is asked, the point is whether an operation that
 * changed nothing handed back the receiver's storage.
 */
#include "foundation/range_array.h"

#include <gtest/gtest.h>

#include <bitset>
#include <numeric>
#include <random>

using namespace qv;

// ---- Queries

TEST(RangeArray, ContainingRanges)
{
    const RangeArray five { { 0, 5 } };
    // The flag decides whether a caret at the very end counts as contained: {0, 5} ends at 5, so
    // {5, 0} is found with true and refused with false.
    EXPECT_EQ(five.rangeContainingRange({ 5, 0 }, true), (Range { 0, 5 }));
    EXPECT_EQ(five.rangeContainingRange({ 5, 0 }, false), Range::invalid());
    EXPECT_EQ(five.rangeContainingRange({ 3, 0 }, false), (Range { 0, 5 }));
    EXPECT_EQ(five.rangeContainingRange({ 3, 2 }, false), (Range { 0, 5 }));
    EXPECT_EQ(five.rangeContainingRange({ 3, 3 }, true), Range::invalid());
    EXPECT_EQ((RangeArray { { 5, 0 } }).rangeContainingRange({ 5, 0 }), (Range { 5, 0 }));
    EXPECT_FALSE(RangeArray().containsRange({ 0, 0 }, true));

    // Repeated queries moving forward, with the remembered answers in play.
    const RangeArray many { { 0, 2 }, { 4, 2 }, { 8, 2 }, { 12, 2 }, { 16, 2 } };
    for (Index p = 0; p < 20; ++p) {
        SCOPED_TRACE(p);
        // For p = 5 the remainder is 1, so the expected range starts at 4; for p = 6 it is 2,
        // which lies in the gap between {4, 2} and {8, 2}.
        const Range expected = p % 4 < 2 ? Range { p - p % 4, 2 } : Range::invalid();
        EXPECT_EQ(many.rangeContainingRange({ p, 1 }, false), expected);
        EXPECT_EQ(many.intersectsRange({ p, 1 }), expected.isValid());
        EXPECT_EQ(many.rangeContainingRangeUnsorted({ p, 1 }, false), expected);
    }
    EXPECT_EQ(many.rangeContainingRange({ 1, 1 }, false), (Range { 0, 2 })); // and back again
}

TEST(RangeArray, InvolvingWindowsAndExactRanges)
{
    const RangeArray array { { 2, 3 }, { 5, 0 }, { 8, 2 }, { 12, 1 } };
    // The answer is a window of array indexes, first index and count, and touching is enough to be
    // in it: {2, 3} ends at 5 and the caret sits at 5, which gives {0, 2}.
    EXPECT_EQ(array.rangeOfObjectsInvolvingRange({ 5, 0 }), (Range { 0, 2 }));
    // With nothing involved the count is 0, but the first index still tells where such a range
    // would go: 6 lies after two entries, and 20 further down after four.
    EXPECT_EQ(array.rangeOfObjectsInvolvingRange({ 6, 1 }), (Range { 2, 0 }));
    EXPECT_EQ(array.rangeOfObjectsInvolvingRange({ 0, 1 }), (Range { 0, 0 }));
    EXPECT_EQ(array.rangeOfObjectsInvolvingRange({ 20, 1 }), (Range { 4, 0 }));
    EXPECT_EQ(array.rangeOfObjectsInvolvingRange({ 9, 4 }), (Range { 2, 2 }));
    // The second argument restricts the search to part of the array. It must fit the count of 4,
    // so {3, 2}, which would end at 5, throws.
    EXPECT_EQ(array.rangeOfObjectsInvolvingRange({ 9, 4 }, { 3, 1 }), (Range { 3, 1 }));
    EXPECT_THROW(array.rangeOfObjectsInvolvingRange({ 9, 4 }, { 3, 2 }), RangeException);
    EXPECT_EQ(array.indexOfExactRange({ 5, 0 }, { 0, 4 }), 1);
    EXPECT_EQ(array.indexOfExactRange({ 8, 1 }, { 0, 4 }), NotFound);
    EXPECT_TRUE(array.containsExactRange({ 12, 1 }));
    EXPECT_FALSE(array.containsExactRange({ 12, 2 }));
}

TEST(RangeArray, CoverageAndFirstIntersection)
{
    // Neighbouring ranges may cover the query together, while one missing index, 3 in the next
    // case, is enough to fail. A query of length 0 is neither covered nor intersected.
    EXPECT_TRUE((RangeArray { { 0, 3 }, { 3, 7 } }).containsAllIndexesInRange({ 0, 10 }));
    EXPECT_FALSE((RangeArray { { 0, 3 }, { 4, 6 } }).containsAllIndexesInRange({ 0, 10 }));
    EXPECT_FALSE((RangeArray { { 0, 10 } }).containsAllIndexesInRange({ 3, 0 }));
    EXPECT_FALSE((RangeArray { { 0, 10 } }).intersectsRange({ 3, 0 }));

    const RangeArray array { { 0, 2 }, { 3, 2 }, { 6, 1 } };
    // The window is read and written: it limits the search on the way in and on the way out starts
    // at the index that was hit. Here index 1 matches, so {0, 3} becomes {1, 2}; a miss leaves an
    // empty window at the old end.
    Range window { 0, 3 };
    EXPECT_EQ(array.firstIntersectionRangeInRange({ 4, 10 }, &window), (Range { 4, 1 }));
    EXPECT_EQ(window, (Range { 1, 2 }));
    window = { 2, 1 };
    EXPECT_EQ(array.firstIntersectionRangeInRange({ 0, 5 }, &window), Range::invalid());
    EXPECT_EQ(window, (Range { 3, 0 }));

    EXPECT_EQ(array.enclosingRange(), (Range { 0, 7 }));
    EXPECT_EQ(RangeArray().enclosingRange(), (Range { 0, 0 }));
    EXPECT_EQ(RangeArray().firstRange(), Range::invalid());
    EXPECT_EQ(array.lengthSum(), 5);

    std::vector<Range> seen;
    // The callback gets the range cut to the query, and the index window {1, 1} lets just the
    // second entry through.
    array.enumerateRangesInRange(
        { 0, 10 }, RangeArray::Order::Forward, { 1, 1 }, [&](Range cut, Range, bool&) { seen.push_back(cut); });
    EXPECT_EQ(seen, (std::vector<Range> { { 3, 2 } }));
    seen.clear();
    array.enumerateRangesInRange(
        { 0, 10 }, RangeArray::Order::Reverse, { 0, 3 }, [&](Range cut, Range, bool&) { seen.push_back(cut); });
    EXPECT_EQ(seen, (std::vector<Range> { { 6, 1 }, { 3, 2 }, { 0, 2 } }));
}

TEST(RangeArray, ValidationAgainstATextLength)
{
    const RangeArray messy { { 12, 4 }, Range::invalid(), { 8, 5 }, { 2, 3 } };
    // With a length of 10, {12, 4} shrinks to a caret at 10, the invalid range goes, {8, 5} is cut
    // to {8, 2} and the rest is sorted. Coalescing then drops the caret, since it touches the end
    // of {8, 2}.
    EXPECT_EQ(messy.validRangeArray(10, false), (RangeArray { { 2, 3 }, { 8, 2 }, { 10, 0 } }));
    EXPECT_EQ(messy.validRangeArray(10, true), (RangeArray { { 2, 3 }, { 8, 2 } }));
    // Overlapping ranges are merged even when coalescing is off; the flag matters for touching
    // ranges and carets.
    EXPECT_EQ((RangeArray { { 0, 5 }, { 3, 4 } }).validRangeArray(10, false), (RangeArray { { 0, 7 } }));
    EXPECT_EQ((RangeArray { { 0, 5 }, { 3, 4 } }).validRangeArray(10, true), (RangeArray { { 0, 7 } }));
    // A selection needs at least a caret, so an empty or wholly invalid array turns into {0, 0}.
    EXPECT_EQ(RangeArray().validRangeArrayForSelection(10), (RangeArray { { 0, 0 } }));
    EXPECT_EQ((RangeArray { { NotFound, 0 } }).validRangeArrayForSelection(10), (RangeArray { { 0, 0 } }));
    // NotFound as a length must be clipped without overflowing when the location is added: from 4
    // there are 6 positions left.
    EXPECT_EQ((RangeArray { { 4, NotFound } }).validRangeArray(10), (RangeArray { { 4, 6 } }));

    // Companion lists follow their ranges through removal, sorting and merging.
    QList<QString> names { "twelve", "none", "eight", "two" };
    QList<int> numbers { 12, -1, 8, 2 };
    // With companion lists it is the second flag that decides about the caret: it is false here,
    // so {10, 0} and its entries stay, and true in the next call, where "twelve" leaves together
    // with the caret.
    EXPECT_EQ(messy.validRangeArray(10, true, false, names, numbers), (RangeArray { { 2, 3 }, { 8, 2 }, { 10, 0 } }));
    EXPECT_EQ(names, (QList<QString> { "two", "eight", "twelve" }));
    EXPECT_EQ(numbers, (QList<int> { 2, 8, 12 }));
    // The assignment refills the list in place and passes that same list on, so the call can
    // change it and the check below sees the result.
    EXPECT_EQ(messy.validRangeArray(10, true, true, names = { "twelve", "none", "eight", "two" }),
        (RangeArray { { 2, 3 }, { 8, 2 } }));
    EXPECT_EQ(names, (QList<QString> { "two", "eight" }));
}

TEST(RangeArray, TextFormRoundTrip)
{
    const RangeArray array { { 12, 3 }, { 20, 0 } };
    const QByteArray data = RangeArray::dataFromRangeArray(array);
    EXPECT_EQ(data, "{12, 3}, {20, 0}");
    EXPECT_EQ(RangeArray::rangeArrayFromData(data), array);
    EXPECT_EQ(RangeArray::rangeArrayFromData(""), std::nullopt);
    EXPECT_EQ(RangeArray::rangeArrayFromData(" \n "), std::nullopt);
    // The byte 0xff cannot occur in UTF-8, and the well-formed pair behind it is not rescued: the
    // whole input is refused.
    EXPECT_EQ(RangeArray::rangeArrayFromData("\xff\xfe{1, 2}"), std::nullopt);
    // Once the text is accepted, parsing is lenient: a missing length or a part without digits
    // reads as 0, and a trailing comma adds nothing. A number too large for the type becomes
    // NotFound.
    EXPECT_EQ(RangeArray::rangeArrayFromData("{7}, {x}, {3,4},"), (RangeArray { { 7, 0 }, { 0, 0 }, { 3, 4 } }));
    EXPECT_EQ(RangeArray::rangeArrayFromData("{99999999999999999999999, 1}"), (RangeArray { { NotFound, 1 } }));
}

// ---- Set operations

TEST(RangeArray, Union)
{
    EXPECT_EQ((RangeArray { { 0, 5 } }).unionRanges({ { 5, 3 } }), (RangeArray { { 0, 8 } }));
    // An empty receiver takes the argument as it is, so {0, 5} and {5, 3} stay apart here although
    // the case above joins the same two ranges.
    EXPECT_EQ(RangeArray().unionRanges({ { 0, 5 }, { 5, 3 } }), (RangeArray { { 0, 5 }, { 5, 3 } }));
    const RangeArray ten { { 0, 10 } };
    // A caret or range already inside the receiver adds nothing, and the receiver's storage comes
    // back. A caret outside, as at 20, is kept as an entry.
    EXPECT_TRUE(ten.unionRanges({ { 3, 0 } }).isSharedWith(ten));
    EXPECT_TRUE(ten.unionRanges({ { 2, 4 } }).isSharedWith(ten));
    EXPECT_EQ(ten.unionRanges({ { 20, 0 } }), (RangeArray { { 0, 10 }, { 20, 0 } }));
    // {1, 8} runs from 1 to 9, overlaps all three ranges and so pulls them into one from 0 to 10.
    EXPECT_EQ((RangeArray { { 0, 2 }, { 4, 2 }, { 8, 2 } }).unionRange({ 1, 8 }), (RangeArray { { 0, 10 } }));
    EXPECT_EQ((RangeArray { { 0, 2 }, { 8, 2 } }).unionRanges({ { 3, 1 }, { 5, 1 } }),
        (RangeArray { { 0, 2 }, { 3, 1 }, { 5, 1 }, { 8, 2 } }));
}

TEST(RangeArray, Intersection)
{
    EXPECT_EQ((RangeArray { { 0, 10 } }).intersectRanges({ { 2, 2 }, { 6, 2 } }), (RangeArray { { 2, 2 }, { 6, 2 } }));
    EXPECT_EQ((RangeArray { { 0, 5 }, { 5, 5 } }).intersectRanges({ { 5, 3 } }), (RangeArray { { 5, 3 } }));
    // A caret covers no index, so it does not survive a plain intersection, not even inside the
    // other range.
    EXPECT_EQ((RangeArray { { 3, 0 } }).intersectRanges({ { 0, 10 } }), RangeArray());
    const RangeArray two { { 2, 3 }, { 6, 1 } };
    EXPECT_TRUE(two.intersectRanges({ { 0, 10 } }).isSharedWith(two));
    const RangeArray one { { 2, 3 } };
    const RangeArray sameOne = one.intersectRanges({ { 0, 10 } });
    EXPECT_EQ(sameOne, one);
    // Sharing is not promised for a single range: the result is equal but has its own storage,
    // unlike the array of two above.
    EXPECT_FALSE(sameOne.isSharedWith(one));
    // A prefix kept whole, the rest dropped.
    EXPECT_EQ((RangeArray { { 0, 2 }, { 3, 2 }, { 9, 2 } }).intersectRanges({ { 0, 6 } }),
        (RangeArray { { 0, 2 }, { 3, 2 } }));

    const RangeArray identical
        = (RangeArray { { 0, 2 }, { 3, 4 }, { 8, 0 }, { 9, 3 } }).intersectIdenticalRanges({ { 0, 5 }, { 6, 3 } });
    // Ranges are kept whole or not at all. {3, 4} runs from 3 to 7 and is not inside {0, 5} or {6,
    // 3}, and {9, 3} leaves the second, while the caret at 8 lies within it.
    EXPECT_EQ(identical, (RangeArray { { 0, 2 }, { 8, 0 } }));
    // Unsorted: where {2, 2} met indexes already present, the result stays cut at 2.
    EXPECT_EQ((RangeArray { { 5, 1 }, { 0, 3 }, { 2, 2 } }).intersectRangesUnsorted({ { 1, 5 } }),
        (RangeArray { { 1, 1 }, { 2, 2 }, { 5, 1 } }));
}

TEST(RangeArray, MinusCoalesceInvertFilter)
{
    // Subtracting a caret removes no index but still splits the range at that point. A caret in
    // the receiver is lost, as the next case shows with {12, 0}.
    EXPECT_EQ((RangeArray { { 0, 10 } }).minusRanges({ { 5, 0 } }), (RangeArray { { 0, 5 }, { 5, 5 } }));
    EXPECT_EQ((RangeArray { { 0, 10 }, { 12, 0 } }).minusRanges({ { 2, 3 } }), (RangeArray { { 0, 2 }, { 5, 5 } }));
    const RangeArray receiver { { 0, 10 } };
    EXPECT_TRUE(receiver.minusRanges({}).isSharedWith(receiver));

    EXPECT_EQ((RangeArray { { 0, 5 }, { 5, 5 }, { 12, 0 }, { 20, 1 } }).coalesceRanges(),
        (RangeArray { { 0, 10 }, { 20, 1 } }));
    EXPECT_EQ((RangeArray { { 0, 0 }, { 2, 3 }, { 5, 2 } }).coalesceRanges(), (RangeArray { { 2, 5 } }));
    // Only ranges at the given place are joined: {20, 1} and {21, 1} become one, while the
    // touching pair at the front is left apart.
    EXPECT_EQ((RangeArray { { 0, 5 }, { 5, 5 }, { 20, 1 }, { 21, 1 } }).coalesceRangesInRange({ 20, 1 }),
        (RangeArray { { 0, 5 }, { 5, 5 }, { 20, 2 } }));
    const RangeArray tidy { { 0, 5 }, { 6, 5 } };
    EXPECT_TRUE(tidy.coalesceRanges().isSharedWith(tidy));

    EXPECT_EQ((RangeArray { { 2, 3 } }).invertedRangeArrayWithLength(10), (RangeArray { { 0, 2 }, { 5, 5 } }));
    // A caret also splits the inverse, although it takes no position away from it.
    EXPECT_EQ((RangeArray { { 5, 0 } }).invertedRangeArrayWithLength(10), (RangeArray { { 0, 5 }, { 5, 5 } }));
    EXPECT_EQ((RangeArray { { 8, 5 } }).invertedRangeArrayWithLength(10), (RangeArray { { 0, 8 } }));
    EXPECT_EQ(RangeArray().invertedRangeArrayWithLength(0), RangeArray());
    EXPECT_EQ(RangeArray().invertedRangeArrayInRange({ 3, 4 }), (RangeArray { { 3, 4 } }));
    EXPECT_EQ(
        (RangeArray { { 0, 4 }, { 6, 1 } }).invertedRangeArrayInRange({ 2, 6 }), (RangeArray { { 4, 2 }, { 7, 1 } }));

    // Filtering keeps the hit ranges uncut: {5, 4} runs from 5 to 9 and meets {4, 2} and {8, 2}.
    // Touching is not a hit, so {2, 2} keeps nothing below.
    EXPECT_EQ((RangeArray { { 0, 2 }, { 4, 2 }, { 8, 2 } }).filterByIntersectionWithRanges({ { 5, 4 } }),
        (RangeArray { { 4, 2 }, { 8, 2 } }));
    EXPECT_EQ((RangeArray { { 0, 2 }, { 4, 2 } }).filterByIntersectionWithRanges({ { 2, 2 } }), RangeArray());
}

TEST(RangeArray, ShiftAfterAnEdit)
{
    const RangeArray array { { 2, 3 }, { 10, 2 } };
    // An insertion at 4 falls inside {2, 3} and makes it longer. At 5, its end, the range stays as
    // it is, and at 2, its start, it moves as a whole.
    EXPECT_EQ(array.shiftRangesStartingAtIndex(4, 2), (RangeArray { { 2, 5 }, { 12, 2 } }));
    EXPECT_EQ(array.shiftRangesStartingAtIndex(5, 2), (RangeArray { { 2, 3 }, { 12, 2 } }));
    EXPECT_EQ(array.shiftRangesStartingAtIndex(2, 2), (RangeArray { { 4, 3 }, { 12, 2 } }));
    EXPECT_TRUE(array.shiftRangesStartingAtIndex(2, 0).isSharedWith(array));
    // A negative delta deletes the positions just before the index, so this would start at -1.
    EXPECT_THROW(array.shiftRangesStartingAtIndex(1, -2), std::out_of_range);
    // Deleting [3, 11) cuts both ranges; the pieces touch and stay apart.
    EXPECT_EQ(array.shiftRangesStartingAtIndex(11, -8), (RangeArray { { 2, 1 }, { 3, 1 } }));
    // Carets away from the deleted text stay; those inside it go.
    const RangeArray carets { { 1, 0 }, { 4, 0 }, { 6, 0 }, { 9, 0 } };
    // The deletion covers [4, 6). The carets at 4 and 6 stand on its edges and both end up at 4,
    // and the duplicate is kept. With [4, 7) in the next case the caret at 6 is inside and goes.
    EXPECT_EQ(carets.shiftRangesStartingAtIndex(6, -2), (RangeArray { { 1, 0 }, { 4, 0 }, { 4, 0 }, { 7, 0 } }));
    EXPECT_EQ(carets.shiftRangesStartingAtIndex(7, -3), (RangeArray { { 1, 0 }, { 4, 0 }, { 6, 0 } }));
}

TEST(RangeArray, IntersectionEnumeration)
{
    std::vector<std::pair<Range, bool>> seen;
    const auto collect = [&seen](Range r, bool inside, bool&) { seen.emplace_back(r, inside); };
    (RangeArray { { 0, 10 } }).enumerateIntersectionRanges({ { 3, 2 } }, collect);
    EXPECT_EQ(
        seen, (std::vector<std::pair<Range, bool>> { { { 0, 3 }, false }, { { 3, 2 }, true }, { { 5, 5 }, false } }));
    seen.clear();
    (RangeArray { { 2, 3 }, { 6, 1 } }).enumerateIntersectionRanges({ { 0, 10 } }, collect);
    EXPECT_EQ(seen, (std::vector<std::pair<Range, bool>> { { { 2, 3 }, true }, { { 6, 1 }, true } }));
    seen.clear();
    (RangeArray { { 2, 3 } }).enumerateIntersectionRanges({ { 8, 1 } }, collect);
    EXPECT_EQ(seen, (std::vector<std::pair<Range, bool>> { { { 2, 3 }, false } }));
}

// ---- Against a bitset model

namespace {

// Random arrays end at 107 at the latest (location 97 plus length 10), so shifting by up to 9
// stays within the bitset, whose set() throws beyond its size.
constexpr Index Width = 128;
using Bits = std::bitset<Width>;

Bits bitsOf(const RangeArray& array)
{
    Bits bits;
    for (Range r : array) {
        for (Index p = r.location; p < r.end() && p < Width; ++p)
            bits.set(p);
    }
    return bits;
}

bool wellFormed(const RangeArray& array)
{
    // Touching ranges pass, overlapping ones do not.
    for (qsizetype i = 1; i < array.count(); ++i) {
        if (array[i].location < array[i - 1].end())
            return false;
    }
    return true;
}

RangeArray randomArray(std::mt19937& random)
{
    RangeArray raw;
    const int n = int(random() % 8);
    for (int i = 0; i < n; ++i) {
        const Index location = Index(random() % (Width - 30));
        raw.append({ location, Index(random() % 10) + (i % 3 == 2 ? 0 : 1) }); // a few carets
    }
    // The raw ranges are unsorted and may overlap; the operations under test expect them in
    // validated form.
    return raw.validRangeArray(Width);
}

} // namespace

TEST(RangeArray, SetOperationsMatchABitsetModel)
{
    // The fixed seed gives the same arrays on each run, so a failing round can be repeated.
    std::mt19937 random(5);
    for (int round = 0; round < 3000; ++round) {
        const RangeArray a = randomArray(random);
        const RangeArray b = randomArray(random);
        const Bits ba = bitsOf(a), bb = bitsOf(b);
        SCOPED_TRACE(a.toString().toStdString() + " | " + b.toString().toStdString());

        const RangeArray u = a.unionRanges(b), i = a.intersectRanges(b), m = a.minusRanges(b);
        EXPECT_EQ(bitsOf(u), ba | bb);
        EXPECT_EQ(bitsOf(i), ba & bb);
        EXPECT_EQ(bitsOf(m), ba & ~bb);
        EXPECT_TRUE(wellFormed(u) && wellFormed(i) && wellFormed(m));
        EXPECT_EQ(bitsOf(a.invertedRangeArrayWithLength(Width)), ~ba);
        const RangeArray coalesced = u.coalesceRanges();
        EXPECT_EQ(bitsOf(coalesced), ba | bb);
        for (qsizetype k = 0; k < coalesced.count(); ++k) {
            EXPECT_GT(coalesced[k].length, 0);
            // The strict comparison demands a gap: ranges that merely touch should have been
            // joined.
            EXPECT_TRUE(k == 0 || coalesced[k].location > coalesced[k - 1].end());
        }

        for (Range r : a.filterByIntersectionWithRanges(b))
            EXPECT_TRUE(b.intersectsRange(r));
        // The loop above would also pass on an empty result; the count catches ranges that were
        // dropped by mistake.
        EXPECT_EQ(a.filterByIntersectionWithRanges(b).count(),
            std::count_if(a.begin(), a.end(), [&b](Range r) { return b.intersectsRange(r); }));

        Bits inside, outside;
        a.enumerateIntersectionRanges(b, [&](Range r, bool in, bool&) {
            for (Index p = r.location; p < r.end(); ++p)
                (in ? inside : outside).set(p);
        });
        EXPECT_EQ(inside, ba & bb);
        EXPECT_EQ(outside, ba & ~bb);

        // The query may reach past Width, hence the test of p before the bit is read.
        const Range q { Index(random() % Width), Index(random() % 12) };
        bool all = q.length > 0, any = false;
        for (Index p = q.location; p < q.end(); ++p) {
            const bool set = p < Width && ba.test(p);
            all = all && set;
            any = any || set;
        }
        EXPECT_EQ(a.containsAllIndexesInRange(q), all && !a.isEmpty());
        EXPECT_EQ(a.intersectsRange(q), any);

        // The index is at least 10 and delta at least -9, so a deletion cannot start before 0,
        // which would throw.
        const Index at = Index(random() % (Width / 2)) + 10;
        const Index delta = Index(random() % 19) - 9;
        Bits shifted;
        for (Index p = 0; p < Width; ++p) {
            if (!ba.test(p))
                continue;
            // With at = 20 and delta = -5, position 10 stays, 17 is deleted and 22 moves to 17.
            if (delta >= 0)
                shifted.set(p < at ? p : p + delta);
            else if (p < at + delta)
                shifted.set(p);
            else if (p >= at)
                shifted.set(p + delta);
        }
        // Positions inserted inside a range belong to it.
        if (delta > 0 && at > 0 && ba.test(at - 1) && ba.test(at)) {
            // Bits cannot tell one range from two that touch at this index, and an insertion
            // between two would leave a gap. The model therefore relies on the array having no
            // such pair.
            for (Index p = at; p < at + delta; ++p)
                shifted.set(p);
        }
        EXPECT_EQ(bitsOf(a.shiftRangesStartingAtIndex(at, delta)), shifted) << at << " by " << delta;
    }
}

TEST(RangeArray, ValidArraysWithCaretsAnswerQueriesAsALinearScan)
{
    // Without coalescing, carets stay, also at the start of a range or between two ranges that overlap.
    EXPECT_EQ(
        (RangeArray { { 0, 5 }, { 3, 0 }, { 4, 5 } }).validRangeArray(20, false), (RangeArray { { 0, 9 }, { 3, 0 } }));
    const RangeArray atStart = RangeArray { { 3, 0 }, { 3, 5 } }.validRangeArray(20, false);
    EXPECT_EQ(atStart, (RangeArray { { 3, 5 }, { 3, 0 } }));
    // The caret is the last entry starting at or before 6, yet it must not hide the longer range
    // with the same start. Likewise the enclosing range below cannot take its end from the last
    // entry, which ends at 3.
    EXPECT_TRUE(atStart.intersectsRange({ 6, 1 }));
    EXPECT_EQ(atStart.rangeContainingRange({ 6, 0 }, false), (Range { 3, 5 }));
    EXPECT_EQ(atStart.enclosingRange(), (Range { 3, 5 }));

    std::mt19937 random(17);
    for (int round = 0; round < 3000; ++round) {
        RangeArray raw;
        for (int n = int(random() % 9); n > 0; --n)
            raw.append({ Index(random() % 40), random() % 3 == 0 ? 0 : Index(random() % 10) });
        const bool coalesce = random() % 2;
        const RangeArray a = raw.validRangeArray(40, coalesce);
        SCOPED_TRACE(raw.toString().toStdString() + " -> " + a.toString().toStdString());
        // The shift leaves the lowest 40 bits set; raw ranges can run up to 48, and validation has
        // to cut them there.
        EXPECT_EQ(bitsOf(a), bitsOf(raw) & (Bits().set() >> (Width - 40)));
        for (qsizetype i = 0; i < a.count(); ++i) {
            for (qsizetype j = i + 1; j < a.count(); ++j) {
                ASSERT_EQ(intersectionRange(a[i], a[j]).length, 0) << i << " " << j;
                ASSERT_TRUE(
                    a[i].location < a[j].location || (a[i].location == a[j].location && a[i].length >= a[j].length));
            }
        }
        // Queries in random order, so that what one remembers meets the next.
        for (int k = 0; k < 20; ++k) {
            const Range q { Index(random() % 45), random() % 3 == 0 ? 0 : Index(random() % 8) };
            const bool ends = random() % 2;
            SCOPED_TRACE(q.toString().toStdString());
            const Range linear = a.rangeContainingRangeUnsorted(q, ends);
            const Range found = a.rangeContainingRange(q, ends);
            // Both searches must agree on whether there is an answer, not on which one, since a
            // caret and a range may both contain the query. The next check makes sure the answer
            // is a real entry.
            EXPECT_EQ(found.isValid(), linear.isValid());
            if (found.isValid())
                EXPECT_TRUE(a.containsExactRange(found));
            bool any = false;
            for (Range r : a)
                any = any || intersectionRange(r, q).length > 0;
            EXPECT_EQ(a.intersectsRange(q), any);
            bool all = q.length > 0;
            for (Index p = q.location; p < q.end(); ++p)
                all = all && p < Width && bitsOf(a).test(p);
            EXPECT_EQ(a.containsAllIndexesInRange(q), all);
            EXPECT_EQ(a.containsExactRange(q), a.ranges().contains(q));
            const Range window = a.rangeOfObjectsInvolvingRange(q);
            for (qsizetype i = 0; i < a.count(); ++i) {
                // This demands that touching entries are in the window, not that the others are
                // out. In {0, 9}, {3, 0}, {12, 2} the query {8, 5} touches the first and last, and
                // one contiguous window has to include the caret between them.
                if (a[i].end() >= q.location && a[i].location <= q.end())
                    EXPECT_TRUE(window.contains(Index(i))) << i;
            }
            if (!a.isEmpty())
                EXPECT_EQ(a.enclosingRange(),
                    std::accumulate(a.begin(), a.end(), a[0], [](Range x, Range y) { return unionRange(x, y); }));
        }
    }
}
