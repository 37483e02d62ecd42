/*
 * Checks results that map stretches of text to the scopes matching there, each with a rank, and
 * the operations that combine two of them. The helpers build a result from scopes and ranks and
 * print it as runs, so "{2, 2} b(7) a(5)" means that two characters from location 2 match b with
 * rank 7 and a with rank 5. The combining operations change the receiver and read the other result
 * through a pointer, so a test that reuses a receiver works on copies. Expected strings therefore
 * show both where the runs split and how entries are ordered within them.
 */
#include "syntax/scope_name.h"
#include "syntax/scope_selector_result.h"
#include "syntax/valued_range_list.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

const ScopeName* N(const char* text) { return ScopeName::scopeNameWithUTF8(text); }

// The Scope is a temporary that may be gone once this returns, so the descriptor has to stand on
// its own. The ancestors are plain names, and no scopes for them need to exist.
ScopeDescriptor D(const char* name, Range range, ScopeNameList ancestors = {})
{
    return ScopeDescriptor::scopeDescriptorFromScope(*Scope::scopeWithName(N(name), range, std::move(ancestors)));
}

std::string str(const ScopeSelectorResult& r) { return r.toDebugString().toStdString(); }

// Joins the ranges without a separator, so two of them read "{0, 2}{5, 5}".
std::string str(const QList<Range>& ranges)
{
    std::string out;
    for (Range r : ranges)
        out += r.toString().toStdString();
    return out;
}

// Each entry covers its scope's own range. Tests that need a scope at another range, such as a
// single point, call addObject themselves.
ScopeSelectorResult resultOf(std::initializer_list<std::pair<ScopeDescriptor, ScopeSelectorResult::Rank>> entries)
{
    ScopeSelectorResult r;
    for (const auto& [d, rank] : entries)
        r.addObject(d, d.range(), rank);
    return r;
}

} // namespace

// A null other result acts as one that matches nowhere: union and difference leave the receiver
// alone, and the three intersections empty it.
TEST(ScopeSelectorResult, NullArguments)
{
    const ScopeSelectorResult base = resultOf({{D("a", {0, 4}), 5}});
    struct Case {
        const char* name;
        // Default arguments are not available through a member pointer, so the call below has to
        // pass WholeText itself.
        void (ScopeSelectorResult::*op)(const ScopeSelectorResult*, Range);
        bool empties;
    } cases[] = {
        {"union", &ScopeSelectorResult::unionResult, false},
        {"minus", &ScopeSelectorResult::minusResult, false},
        {"intersect", &ScopeSelectorResult::intersectResult, true},
        {"exclusive", &ScopeSelectorResult::exclusiveIntersectResult, true},
        {"child", &ScopeSelectorResult::childIntersectResult, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopeSelectorResult r = base;
        (r.*c.op)(nullptr, ScopeSelectorResult::WholeText);
        EXPECT_EQ(r.isEmpty(), c.empties);
        if (!c.empties)
            EXPECT_EQ(str(r), "{0, 4} a(5)");
    }
}

TEST(ScopeSelectorResult, EntriesKeepTheHigherRankAndRankOrder)
{
    const ScopeDescriptor a = D("a", {0, 4});
    const ScopeDescriptor b = D("b", {2, 4});
    ScopeSelectorResult r;
    r.addObject(a, a.range(), 5);
    r.addObject(b, b.range(), 7);
    // a covers 0 to 4 and b covers 2 to 6, so the text splits into three runs. In the shared run
    // the higher rank comes first.
    EXPECT_EQ(str(r), "{0, 2} a(5); {2, 2} b(7) a(5); {4, 2} b(7)");
    ScopeSelectorResult higher = resultOf({{a, 9}});
    r.unionResult(&higher);
    // Rank 9 replaces a's 5 instead of adding a second entry, and a moves ahead of b where they
    // overlap.
    EXPECT_EQ(str(r), "{0, 2} a(9); {2, 2} a(9) b(7); {4, 2} b(7)");
    ScopeSelectorResult lower = resultOf({{a, 1}});
    r.unionResult(&lower);
    // Rank 1 is below the 9 already held, so nothing changes.
    EXPECT_EQ(str(r), "{0, 2} a(9); {2, 2} a(9) b(7); {4, 2} b(7)");
    ScopeSelectorResult tie = resultOf({{D("c", {2, 2}), 9}});
    r.unionResult(&tie);
    // c ties with a at 9 and goes behind the a that was already there, but ahead of b.
    EXPECT_EQ(str(r), "{0, 2} a(9); {2, 2} a(9) c(9) b(7); {4, 2} b(7)");
    // a and b each appear in two runs but are counted once.
    EXPECT_EQ(r.allObjects().size(), 3u);
}

TEST(ScopeSelectorResult, IntersectionKeepsBothSidesWhereBothMatch)
{
    ScopeSelectorResult r = resultOf({{D("a", {0, 10}), 5}});
    const ScopeSelectorResult other = resultOf({{D("b", {2, 3}), 6}, {D("c", {8, 4}), 2}});
    r.intersectResult(&other);
    // a covers 0 to 10, b 2 to 5 and c 8 to 12. What remains is 2 to 5 and 8 to 10, so c is cut to
    // two characters, and each run holds the entries of both sides by rank.
    EXPECT_EQ(str(r), "{2, 3} b(6) a(5); {8, 2} a(5) c(2)");

    // Within a range only that range changes.
    ScopeSelectorResult s = resultOf({{D("a", {0, 10}), 5}});
    s.intersectResult(&other, {0, 5});
    // Inside 0 to 5 the part before b is cleared. From 5 on a stays as it was, and c at 8 plays no
    // part because it lies outside the limit.
    EXPECT_EQ(str(s), "{2, 3} b(6) a(5); {5, 5} a(5)");
    // ranges() joins touching runs even when their entries differ, so 2 to 5 and 5 to 10 give one
    // range of length 8.
    EXPECT_EQ(str(s.ranges()), "{2, 8}");
}

TEST(ScopeSelectorResult, DifferenceClearsWhereTheOtherMatches)
{
    ScopeSelectorResult r = resultOf({{D("a", {0, 10}), 5}});
    const ScopeSelectorResult other = resultOf({{D("b", {2, 3}), 6}});
    r.minusResult(&other);
    // a and b are different scopes, yet a still loses 2 to 5: what counts is where the other
    // result matches, not which scope matches there.
    EXPECT_EQ(str(r.ranges()), "{0, 2}{5, 5}");
}

// "source|string = source": keeps the places where the innermost matching scope is one of the
// receiver's.
TEST(ScopeSelectorResult, ExclusiveIntersectionLetsTheDeepestDecide)
{
    const ScopeDescriptor source = D("source.js", {0, 20});
    const ScopeDescriptor string = D("string.quoted", {5, 5}, {N("source.js")});
    const ScopeDescriptor embedded = D("source.css", {6, 2}, {N("source.js"), N("string.quoted")});
    ScopeSelectorResult sources = resultOf({{source, 3}, {embedded, 4}});
    const ScopeSelectorResult innermost = resultOf({{source, 3}, {string, 6}, {embedded, 4}});
    // Depth decides here, not rank. The string is innermost at 5 to 6 and 8 to 10 and is not in
    // the receiver, so those places go. At 6 to 8 the embedded source, at depth 2, wins over the
    // string at depth 1 although the string has the higher rank.
    sources.exclusiveIntersectResult(&innermost);
    EXPECT_EQ(str(sources.ranges()), "{0, 5}{6, 2}{10, 10}");

    // At a point: the receiver's zero-length entry goes when the innermost there is not one of its own.
    ScopeSelectorResult atPoint;
    atPoint.addObject(source, {7, 0}, 3);
    ScopeSelectorResult pointOther;
    pointOther.addObject(source, {7, 0}, 3);
    pointOther.addObject(string, {7, 0}, 6);
    ScopeSelectorResult keep = atPoint;
    // The limit {3, 0} does not reach the entry at 7, so it is left alone.
    keep.exclusiveIntersectResult(&pointOther, {3, 0});
    EXPECT_FALSE(keep.isEmpty()); // point outside the string
    // At 7 the string has depth 1 and the source depth 0, so the string is innermost and the
    // receiver's entry is removed.
    atPoint.exclusiveIntersectResult(&pointOther, {7, 0});
    EXPECT_TRUE(atPoint.isEmpty());
}

TEST(ScopeSelectorResult, ChildIntersectionKeepsEnclosingAncestors)
{
    // Nested parents, so that the enclosing one ends after a shorter one that starts later.
    const ScopeDescriptor outer = D("meta.function", {0, 100}, {N("source.c")});
    const ScopeDescriptor block = D("meta.block", {10, 10}, {N("source.c"), N("meta.function")});
    const ScopeDescriptor other = D("meta.block", {30, 10}, {N("source.c"), N("meta.function")});
    const ScopeDescriptor lone = D("meta.function", {200, 10}, {N("source.c")});
    const ScopeDescriptor child = D("string", {50, 3}, {N("source.c"), N("meta.function")});
    const ScopeDescriptor orphan = D("string", {300, 3}, {N("source.c")});

    // The child lies at 50 to 53. Going back from there, other and block start nearer but end at
    // 40 and 20, so a search that stopped at the nearest start would miss outer. lone has no child
    // inside it, and no parent here encloses orphan.
    ScopeSelectorResult parents = resultOf({{outer, 1}, {block, 1}, {other, 1}, {lone, 1}});
    const ScopeSelectorResult children = resultOf({{child, 9}, {orphan, 9}});
    parents.childIntersectResult(&children);
    const auto kept = parents.allObjects();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], outer);
    EXPECT_EQ(str(parents.ranges()), "{0, 100}");
    // A kept parent leaves with a higher rank than the 1 it came with. The test does not fix the
    // amount.
    EXPECT_GT(parents.firstRank(), 1);

    // A parent deeper than the child never qualifies; limiting the range limits the extent.
    ScopeSelectorResult again = resultOf({{outer, 1}, {block, 1}});
    again.childIntersectResult(&children, {40, 20});
    // The limit spans 40 to 60 and includes the child at 50, so outer stays but is cut to that
    // span.
    EXPECT_EQ(str(again.ranges()), "{40, 20}");
    // block ends at 20 and reaches neither child, so nothing is left.
    ScopeSelectorResult none = resultOf({{block, 1}});
    none.childIntersectResult(&children);
    EXPECT_TRUE(none.isEmpty());
}

TEST(ScopeSelectorResult, ReadingRunsAndStretches)
{
    const ScopeSelectorResult empty;
    EXPECT_EQ(empty.firstRange(), Range::invalid());
    EXPECT_EQ(empty.lastRange(), Range::invalid());
    EXPECT_EQ(empty.firstRank(), 0);
    EXPECT_TRUE(empty.firstScope().isNull());

    const ScopeSelectorResult r = resultOf({{D("a", {0, 3}), 4}, {D("b", {3, 2}), 8}, {D("c", {9, 1}), 2}});
    // a ends at 3 where b starts, so they read as one range, while the gap from 5 to 9 keeps c
    // apart.
    EXPECT_EQ(str(r.ranges()), "{0, 5}{9, 1}");
    EXPECT_EQ(r.firstRange(), Range(0, 5));
    EXPECT_EQ(r.lastRange(), Range(9, 1));
    // The first rank belongs to the first run, so it is a's 4 and not the highest rank, b's 8.
    EXPECT_EQ(r.firstRank(), 4);
    EXPECT_EQ(r.lastRank(), 2);
    EXPECT_EQ(r.firstScope().name(), N("a"));
    EXPECT_EQ(r.lastScope().name(), N("c"));

    std::vector<ScopeDescriptor> matched;
    const ValuedRangeList list = r.valuedRangeListFromRange({2, 8}, &matched);
    // One value per character from 2 to 10, with 0 where nothing matches: a's 4 at 2, b's 8 at 3
    // and 4, four zeros for 5 to 8, and c's 2 at 9.
    EXPECT_EQ(list.toDebugString().toStdString(), "length: 8 [4, 8, 8, 0, 0, 0, 0, 2]");
    EXPECT_EQ(matched.size(), 3u);
}

TEST(ScopeSelectorResult, InversionMatchesTheGaps)
{
    const ScopeSelectorResult r = resultOf({{D("a", {2, 3}), 4}});
    const ScopeSelectorResult inverted = r.invertedResultFromRange({0, 10});
    // a covers 2 to 5, so within 0 to 10 the gaps are 0 to 2 and 5 to 10.
    EXPECT_EQ(str(inverted.ranges()), "{0, 2}{5, 5}");
    // No real scope matches in a gap, so the special unnamed match stands in for one, with rank 1.
    EXPECT_EQ(inverted.firstScope().name(), ScopeName::unnamedMatchName());
    EXPECT_EQ(inverted.firstRank(), 1);
    EXPECT_EQ(r.invertedResultFromRange({3, 0}).count(), 1u);
}
