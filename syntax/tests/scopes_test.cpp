#include "platform/background_thread.h"
#include "syntax/scopes.h"
#include "syntax/scopes_edited_range_info.h"
#include "syntax/tests/scopes_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

using namespace qv;
using namespace qv::test;

using Strings = std::vector<std::string>;

namespace {
// Name groups come in the order names were first registered; these tests compare sets.
Strings sorted(Strings s)
{
    std::sort(s.begin(), s.end());
    return s;
}
template <class T>
std::vector<T> sortedVector(std::vector<T> v)
{
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return v;
}
// The plain range test: both ends count for empty ranges.
bool meets(Range s, Range q)
{
    if (q.length == 0)
        return s.location <= q.location && q.location <= s.end();
    if (s.length == 0)
        return q.location <= s.location && s.location <= q.end();
    return std::max(s.location, q.location) < std::min(s.end(), q.end());
}
ScopePtr named(const Scopes& scopes, const char* name)
{
    for (Index i = 0; i < scopes.count(); ++i) {
        if (scopes.scopeAt(i)->name() == N(name))
            return scopes.scopeAt(i);
    }
    return nullptr;
}
} // namespace

TEST(Scopes, EmptyAndSingleScopeCollections)
{
    Scopes empty;
    EXPECT_TRUE(offered(empty, nullptr, {0, 100}).empty());

    // One scope: the component-prefix test and the range test alone.
    auto one = collectionOf({grammarScope("a.b.c.d.e", {10, 5})});
    EXPECT_EQ(offered(*one, N("a.b"), {0, 11}), Strings{"a.b.c.d.e@10+5"});
    EXPECT_TRUE(offered(*one, N("a.b"), {0, 10}).empty());
    EXPECT_TRUE(offered(*one, N("a.b.c.d.x"), {0, 100}).empty());
    EXPECT_EQ(offered(*one, nullptr, {15, 0}), Strings{"a.b.c.d.e@10+5"});
}

// Completion asks at location -1 for the text of an included file.
TEST(Scopes, AQueryBeforeTheTextMeetsNothing)
{
    auto scopes = collectionOf({grammarScope("source.java", {0, 20}), grammarScope("string", {0, 3})});
    EXPECT_TRUE(offered(*scopes, nullptr, {-1, 0}).empty());
    EXPECT_TRUE(offered(*scopes, N("string"), {-1, 0}).empty());
    EXPECT_TRUE(offered(*scopes, N("string"), {-1, 1}).empty());
}

TEST(Scopes, RangeQueriesTreatManualAndEmptyScopesAtTheEndAsInside)
{
    auto scopes = collectionOf({grammarScope("string", {15, 3}), manualScope("lint", {15, 3}),
                                grammarScope("mark", {15, 0}), grammarScope("comment", {10, 5})});
    EXPECT_EQ(sorted(offered(*scopes, nullptr, {10, 5})), (Strings{"comment@10+5", "lint@15+3", "mark@15+0"}));
    // A point at a scope's end meets it.
    EXPECT_EQ(offered(*scopes, N("comment"), {15, 0}), Strings{"comment@10+5"});
}

TEST(Scopes, NameQueriesCompareRealNamesBeyondTheFourthComponent)
{
    // Sort numbers cover four components: the fifth must not let a neighbour through.
    auto scopes = collectionOf({grammarScope("a.b.c.d.e", {0, 5}), grammarScope("a.b.c.d.f", {2, 5}),
                                grammarScope("a.b.c.d", {1, 1})});
    EXPECT_EQ(offered(*scopes, N("a.b.c.d.e"), {0, 10}), Strings{"a.b.c.d.e@0+5"});
    EXPECT_EQ(offered(*scopes, N("a.b.c.d"), {0, 10}).size(), 3u);
    EXPECT_EQ(offered(*scopes, N("a.b.c.d.e"), Scopes::AllPositions), Strings{"a.b.c.d.e@0+5"});
}

TEST(Scopes, OverlapPassFindsEnclosingScopesOfTheSameName)
{
    auto scopes = collectionOf({grammarScope("meta.block", {0, 100}),
                                grammarScope("meta.block", {10, 10}, {N("meta.block")}),
                                grammarScope("meta.block", {30, 10}, {N("meta.block")}),
                                grammarScope("keyword", {55, 2})});
    EXPECT_EQ(offered(*scopes, N("meta.block"), {50, 1}), Strings{"meta.block@0+100"});
    EXPECT_EQ(sorted(offered(*scopes, nullptr, {50, 10})), (Strings{"keyword@55+2", "meta.block@0+100"}));
    EXPECT_EQ(offered(*scopes, nullptr, {35, 0}), (Strings{"meta.block@30+10", "meta.block@0+100"}));
}

// Many sibling blocks, each with blocks nested in it, then two blocks as deep as each other that overlap:
// the enclosing blocks of a point are found however many siblings come before, and an overlapping block
// of the same depth is not skipped as a sibling would be.
TEST(Scopes, OverlapPassSkipsSiblingBlocksOnly)
{
    std::vector<ScopePtr> list;
    for (Index b = 0; b < 200; ++b) {
        const Index at = b * 100;
        list.push_back(grammarScope("meta.block", {at, 90}));
        list.push_back(grammarScope("meta.block", {at + 10, 50}, {N("meta.block")}));
        list.push_back(grammarScope("meta.block", {at + 20, 20}, {N("meta.block"), N("meta.block")}));
    }
    list.push_back(grammarScope("meta.block", {20000, 500}));
    list.push_back(grammarScope("meta.block", {20100, 600}));
    list.push_back(grammarScope("meta.block", {20200, 10}, {N("meta.block")}));
    auto scopes = collectionOf(list);
    for (const Range query : {Range{15025, 0}, Range{15015, 2}, Range{15070, 1}, Range{19995, 10}, Range{20450, 0},
                              Range{20600, 5}, Range{20205, 0}}) {
        Strings expected;
        for (const ScopePtr& scope : list) {
            const Range r = scope->range();
            const bool meets = query.length == 0 ? r.location <= query.location && query.location <= r.end()
                                                 : std::max(r.location, query.location) < std::min(r.end(), query.end());
            if (meets)
                expected.push_back("meta.block@" + std::to_string(r.location) + "+" + std::to_string(r.length));
        }
        // Twice: the second query walks the steps the first one made.
        for (int pass = 0; pass < 2; ++pass)
            EXPECT_EQ(sorted(offered(*scopes, N("meta.block"), query)), sorted(expected)) << query.location;
    }
}

TEST(Scopes, UnrestrictedQueriesOfferTheNameRunInIndexOrder)
{
    auto scopes = collectionOf({grammarScope("b", {5, 1}), grammarScope("a", {9, 1}), grammarScope("a.x", {1, 1})});
    EXPECT_EQ(offered(*scopes, N("a"), Scopes::AllPositions), (Strings{"a@9+1", "a.x@1+1"}));
    EXPECT_EQ(offered(*scopes, nullptr, Scopes::AllPositions).size(), 3u);
}

TEST(Scopes, NamePatterns)
{
    auto scopes = collectionOf({grammarScope("string.quoted", {0, 5}), grammarScope("string.regexp", {6, 2}),
                                grammarScope("storage.type", {10, 2}), grammarScope("comment", {20, 2})});
    const Range all{0, 100};
    EXPECT_EQ(offered(*scopes, u"*", all), offered(*scopes, nullptr, all));
    EXPECT_EQ(offered(*scopes, u"", all), offered(*scopes, nullptr, all));
    EXPECT_EQ(offered(*scopes, u"string.*", all), offered(*scopes, N("string"), all));
    EXPECT_EQ(offered(*scopes, u"string", all), (Strings{"string.quoted@0+5", "string.regexp@6+2"}));
    Strings prefixed = offered(*scopes, u"st*", all);
    std::sort(prefixed.begin(), prefixed.end());
    // Each scope whose name begins with the prefix and matches the pattern, once.
    Strings expected;
    for (const char* name : {"string.quoted", "string.regexp", "storage.type"}) {
        if (Scope::scopeStringMatchesSelector(name, "st*"))
            expected.push_back(offered(*scopes, N(name), all).front());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(prefixed, expected);
    EXPECT_EQ(offered(*scopes, u"*.regexp", all), Strings{"string.regexp@6+2"});
}

TEST(Scopes, StopEndsTheEnumeration)
{
    auto scopes = collectionOf({grammarScope("a", {0, 5}), grammarScope("b", {1, 5}), grammarScope("c", {2, 5})});
    int calls = 0;
    scopes->enumerateScopes(nullptr, {0, 10}, [&](const ScopePtr&, Index, bool& stop) {
        ++calls;
        stop = true;
    });
    EXPECT_EQ(calls, 1);
    // A stopped enumeration stores nothing: the next one offers everything.
    EXPECT_EQ(offered(*scopes, nullptr, {0, 10}).size(), 3u);
}

TEST(Scopes, SortMethodThresholds)
{
    using M = Scopes::SortMethod;
    struct Case {
        Index count;
        Index sorted;
        M method;
    } cases[] = {
        {10, 10, M::None},      {10, 0, M::Full},       {10, 9, M::Insertion},    {10, 8, M::Merge},
        {100, 92, M::Insertion}, {100, 91, M::Merge},   {1000, 938, M::Insertion}, {1000, 937, M::Merge},
        {10000, 9501, M::Insertion}, {10000, 9500, M::Merge}, {1000000, 999000, M::Merge},
        {1000000, 999001, M::Insertion},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scopes::sortMethodFor(c.count, c.sorted), c.method) << c.count << " " << c.sorted;
}

namespace {

// Sorted by (name sort number, location, depth), with the marks a full sort would set.
void expectSortedWithMarks(const Scopes& scopes)
{
    ASSERT_EQ(scopes.sortIndex(), scopes.count());
    for (Index i = 0; i + 1 < scopes.count(); ++i) {
        const ScopePtr a = scopes.scopeAt(i);
        const ScopePtr b = scopes.scopeAt(i + 1);
        ASSERT_NE(Scope::sortOrder(*a, *b), std::weak_ordering::greater) << i;
        const bool overlap = a->name()->sortNumber() == b->name()->sortNumber() && b->range().location < a->range().end();
        ASSERT_EQ(scopes.isOverlapMarked(i), overlap) << i;
    }
}

} // namespace

TEST(Scopes, InsertionAndMergeSortingKeepOrderAndMarks)
{
    std::mt19937 rng(7);
    const char* names[] = {"meta.block", "string", "comment", "meta.block.c"};
    for (Index unsorted : {1, 8, 9, 40, 1200}) {
        Scopes scopes;
        scopes.beginEditing();
        for (int i = 0; i < 100; ++i)
            scopes.addScope(grammarScope(names[rng() % 4], {Index(rng() % 500), Index(rng() % 60)}));
        scopes.endEditing();
        scopes.beginEditing();
        for (Index i = 0; i < unsorted; ++i)
            scopes.addScope(grammarScope(names[rng() % 4], {Index(rng() % 500), Index(rng() % 60)}));
        scopes.endEditing();
        expectSortedWithMarks(scopes);
    }
}

TEST(Scopes, AWholeSortKeepsEqualKeysInTheOrderAdded)
{
    // Names, places and depths from small sets give many equal keys; the first half comes in location
    // order per name (as a parse adds them), the second half scrambled.
    std::mt19937 rng(11);
    const char* names[] = {"meta.block", "string", "comment", "meta.block.c", "a", "b"};
    const ScopeNameList depths[] = {{}, {N("source.c")}, {N("source.c"), N("meta.block")}};
    std::vector<ScopePtr> added;
    for (int i = 0; i < 400; ++i) {
        const Index location = i < 200 ? i / 3 : Index(rng() % 70);
        added.push_back(grammarScope(names[rng() % 6], {location, Index(rng() % 8)}, depths[rng() % 3]));
    }
    const auto scopes = collectionOf(added);
    std::stable_sort(added.begin(), added.end(), [](const ScopePtr& a, const ScopePtr& b) {
        return Scope::sortOrder(*a, *b) < 0;
    });
    EXPECT_TRUE(std::ranges::equal(scopes->scopes(), added));
    expectSortedWithMarks(*scopes);
}

TEST(Scopes, RemovalKeepsMarksConsistent)
{
    auto scopes = collectionOf({grammarScope("m", {0, 50}), grammarScope("m", {10, 5}), grammarScope("m", {20, 5}),
                                grammarScope("m", {60, 5})});
    scopes->beginEditing();
    scopes->removeScopesInRange({1, 1});
    scopes->endEditing();
    expectSortedWithMarks(*scopes);
    scopes->beginEditing();
    scopes->removeScopesInRange({1, 1});
    scopes->endEditing();
    expectSortedWithMarks(*scopes);
    EXPECT_EQ(offered(*scopes, N("m"), {30, 1}), Strings{"m@0+50"});
}

TEST(Scopes, EffectiveRanges)
{
    struct Piece {
        Strings names;
        Range range;
        bool operator==(const Piece&) const = default;
    };
    auto pieces = [](const Scopes& scopes, Range range) {
        std::vector<Piece> out;
        scopes.enumerateEffectiveRangesOfScopesInRange(range, [&](const QList<ScopePtr>& list, Range r, bool&) {
            Strings names;
            for (const ScopePtr& s : list)
                names.push_back(s->name()->utf8() + std::to_string(s->range().location));
            out.push_back({names, r});
        });
        return out;
    };
    auto two = collectionOf({grammarScope("a", {0, 10}), grammarScope("b", {5, 15})});
    EXPECT_EQ(pieces(*two, {0, 30}), (std::vector<Piece>{{{"a0"}, {0, 5}}, {{"a0", "b5"}, {5, 5}},
                                                          {{"b5"}, {10, 10}}, {{}, {20, 10}}}));
    // A point reports the scopes with start <= p < end: the one ending there is not among them, the one
    // going on is.
    EXPECT_EQ(pieces(*two, {10, 0}), (std::vector<Piece>{{{"b5"}, {10, 0}}}));
    EXPECT_EQ(pieces(*collectionOf({grammarScope("a", {5, 15}), grammarScope("b", {10, 5})}), {10, 0}),
              (std::vector<Piece>{{{"a5", "b10"}, {10, 0}}}));
    EXPECT_EQ(pieces(*collectionOf({grammarScope("a", {5, 15}), grammarScope("b", {8, 2})}), {10, 0}),
              (std::vector<Piece>{{{"a5"}, {10, 0}}}));
    // Empty scopes give zero-length pieces, also at the end when nothing runs past it.
    auto empties = collectionOf({grammarScope("a", {0, 10}), grammarScope("e", {4, 0}), grammarScope("z", {10, 0})});
    EXPECT_EQ(pieces(*empties, {0, 10}),
              (std::vector<Piece>{{{"a0"}, {0, 4}}, {{"a0", "e4"}, {4, 0}}, {{"a0"}, {4, 6}}, {{"z10"}, {10, 0}}}));
}

TEST(Scopes, GrammarParsingQueries)
{
    auto open = grammarScope("string", {0, 20});
    auto closedAtLineStart = grammarScope("heredoc", {0, 10});
    closedAtLineStart->setEndMatchIsStartOfLine(true);
    auto unclosed = grammarScope("comment", {2, 8});
    unclosed->setUnclosed(true);
    auto closed = grammarScope("keyword", {5, 5});
    auto scopes = collectionOf({open, closedAtLineStart, unclosed, closed, manualScope("lint", {0, 30})});

    auto names = [&](Index index, bool preceding, bool ignoreLineStart) {
        Strings out;
        for (const ScopePtr& s : scopes->scopesForGrammarParsingAtIndex(index, preceding, ignoreLineStart, false))
            out.push_back(s->name()->utf8());
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_TRUE(names(0, true, false).empty());
    EXPECT_EQ(names(10, false, false), (Strings{"heredoc", "string"}));
    EXPECT_EQ(names(10, true, false), (Strings{"comment", "heredoc", "string"}));
    EXPECT_EQ(names(10, true, true), (Strings{"comment", "string"}));

    // Copies: one per scope until the next patch.
    const QList<ScopePtr> first = scopes->scopesForGrammarParsingAtIndex(10, false, false, true);
    const QList<ScopePtr> second = scopes->scopesForGrammarParsingAtIndex(10, false, false, true);
    ASSERT_EQ(first.size(), 2);
    for (const ScopePtr& c : first) {
        EXPECT_NE(c, open);
        EXPECT_NE(c, closedAtLineStart);
        EXPECT_TRUE(second.contains(c));
    }
    Scopes patch;
    scopes->applyPatch(patch, {25, 2}, 2, nullptr, QString(40, u'x'));
    for (const ScopePtr& c : scopes->scopesForGrammarParsingAtIndex(10, false, false, true))
        EXPECT_FALSE(first.contains(c));
    EXPECT_EQ(first[0]->range().length + first[1]->range().length, 30); // the copies stayed as handed out
}

TEST(Scopes, SubscopesWithAndWithoutCut)
{
    auto scopes = collectionOf({grammarScope("outer", {0, 100}), grammarScope("inner", {20, 10}),
                                grammarScope("after", {50, 5}), grammarScope("other", {60, 5})});
    auto cut = scopes->subscopesFromRange({10, 40}, true);
    EXPECT_EQ(sortedVector(contents(*cut)), (std::vector<std::pair<std::string, Range>>{{"inner", {20, 10}}, {"outer", {10, 40}}}));
    for (Index i = 0; i < cut->count(); ++i) {
        const ScopePtr s = cut->scopeAt(i);
        EXPECT_EQ(s->isUnclosed(), s->name() == N("outer"));
    }
    auto kept = scopes->subscopesFromRange({25, 30}, false);
    Strings names;
    for (const auto& [name, range] : contents(*kept))
        names.push_back(name);
    EXPECT_EQ(sorted(names), (Strings{"after", "inner", "outer"}));
    EXPECT_EQ(kept->sortIndex(), 3);
}

TEST(Scopes, CancelledThreadEndsQueriesEarlyAndLeavesNoMemo)
{
    auto scopes = collectionOf({grammarScope("a", {0, 10}), grammarScope("b", {5, 10}), grammarScope("c", {8, 10})});
    Strings onCancelled;
    bool ran = false;
    BackgroundThread thread(QStringLiteral("cancelled"));
    thread.cancel();
    thread.start([&] {
        onCancelled = offered(*scopes, nullptr, {0, 20});
        ran = true;
    });
    thread.join();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(onCancelled.empty());
    EXPECT_EQ(offered(*scopes, nullptr, {0, 20}).size(), 3u);
}

TEST(Scopes, CopyKeepsItsRangesWhileTheSourceIsPatched)
{
    auto scopes = collectionOf({grammarScope("a", {0, 10}), grammarScope("b", {20, 5}), grammarScope("c", {40, 5})});
    Scopes copy(*scopes);
    Scopes patch;
    patch.beginEditing();
    patch.addScope(grammarScope("new", {12, 3}));
    scopes->applyPatch(patch, {12, 3}, 3, nullptr, QString());
    EXPECT_EQ(named(*scopes, "b")->range(), Range(23, 5));
    EXPECT_EQ(sortedVector(contents(copy)), (std::vector<std::pair<std::string, Range>>{{"a", {0, 10}}, {"b", {20, 5}}, {"c", {40, 5}}}));
    // A copy made after the patch shows the new state, even when read after further patches.
    Scopes later(*scopes);
    Scopes patch2;
    scopes->applyPatch(patch2, {0, 0}, -1, nullptr, QString());
    EXPECT_EQ(named(later, "c")->range(), Range(43, 5));
    EXPECT_EQ(named(*scopes, "c")->range(), Range(42, 5));
    EXPECT_EQ(named(copy, "c")->range(), Range(40, 5));
}

TEST(Scopes, CopyIsReadOnAnotherThreadWhileTheSourceIsPatched)
{
    std::vector<ScopePtr> initial;
    for (Index i = 0; i < 2000; ++i)
        initial.push_back(grammarScope(i % 2 ? "string" : "comment", {i * 10, 5}));
    auto scopes = collectionOf(initial);
    const Scopes copy(*scopes);
    std::vector<Strings> answers;
    BackgroundThread reader(QStringLiteral("reader"), [&] {
        for (int round = 0; round < 20; ++round)
            answers.push_back(offered(copy, N("string"), {round * 500, 400}));
    });
    for (int k = 0; k < 50; ++k) {
        Scopes patch;
        patch.beginEditing();
        patch.addScope(grammarScope("string", {k * 100 + 1, 2}));
        scopes->applyPatch(patch, {k * 100, 5}, 1, nullptr, QString());
    }
    reader.join();
    ASSERT_EQ(answers.size(), 20u);
    for (int round = 0; round < 20; ++round) {
        Strings expected;
        for (Index i = 0; i < 2000; ++i) {
            const Range r{i * 10, 5};
            if (i % 2 && std::max(r.location, Index(round * 500)) < std::min(r.end(), Index(round * 500 + 400)))
                expected.push_back("string@" + std::to_string(r.location) + "+5");
        }
        EXPECT_EQ(answers[std::size_t(round)], expected) << round;
    }
}

// Properly nested scopes of few names (many same-name nestings) against the plain range test, through
// memoised repeats and additions.
TEST(Scopes, RandomNestedQueriesMatchTheRangeTest)
{
    std::mt19937 rng(99);
    const char* names[] = {"meta.block", "meta.block.c", "string"};
    std::vector<ScopePtr> all;
    auto grow = [&](auto&& self, Index from, Index to, ScopeNameList ancestors) -> void {
        Index at = from;
        while (at < to && all.size() < 3000) {
            const Index start = at + Index(rng() % 5);
            const Index length = std::min<Index>(Index(rng() % 60), to - start);
            if (length < 0)
                break;
            auto s = grammarScope(names[rng() % 3], {start, length}, ancestors);
            all.push_back(s);
            if (length > 4 && ancestors.size() < 6) {
                ScopeNameList inner = ancestors;
                inner.append(s->name());
                self(self, start + 1, start + length - 1, inner);
            }
            at = start + length + Index(rng() % 3);
        }
    };
    grow(grow, 0, 5000, {});
    std::shuffle(all.begin(), all.end(), rng);
    Scopes scopes;
    scopes.beginEditing();
    for (std::size_t i = 0; i + 20 < all.size(); ++i)
        scopes.addScope(all[i]);
    scopes.endEditing();
    scopes.beginEditing();
    for (std::size_t i = all.size() - 20; i < all.size(); ++i)
        scopes.addScope(all[i]); // inserted one by one
    scopes.endEditing();

    // Random places, then a walk point by point (each search starts from where the one before found its
    // answer in every name group: far, then near, in both directions).
    for (int k = 0; k < 700; ++k) {
        const Range q = k < 400 ? Range{Index(rng() % 5000), k % 3 == 0 ? 0 : Index(rng() % 200)}
                                : Range{k < 550 ? 2000 + 3 * (k - 400) : 2450 - 2 * (k - 550), (k % 4) * 5};
        const ScopeName* name = k % 2 ? N(names[rng() % 3]) : nullptr;
        std::set<const Scope*> expected;
        for (const ScopePtr& s : all) {
            if ((!name || s->name()->isKindOfScopeName(name)) && meets(s->range(), q))
                expected.insert(s.get());
        }
        for (int repeat = 0; repeat < 2; ++repeat) {
            std::multiset<const Scope*> got;
            scopes.enumerateScopes(name, q, [&](const ScopePtr& s, Index, bool&) { got.insert(s.get()); });
            ASSERT_EQ(std::set<const Scope*>(got.begin(), got.end()), expected) << q.toString().toStdString();
            ASSERT_EQ(got.size(), expected.size()) << "offered twice";
        }
    }
}

// Outside editing, the walk back over a group's overlap marks jumps along a table that outlives edits, cut
// back by every change of the marks or of their scopes' depths; inside an editing group it visits every
// mark. Both must offer the same scopes (a memoised answer comes in index order), however the queries
// extend the table, after each kind of change, in copies, and in lazy copies whose source changes depths.
namespace {
const char* const markedNames[] = {"meta.block", "meta.block.c", "string", "meta.paren"};

// Nested grammar-like scopes of a few names, many nesting in their own name, and overlapping manual scopes
// of equal depth (0), so that the name groups have many overlap marks. Without manualGrammarNames the
// manual scopes keep to a name of their own.
std::unique_ptr<Scopes> markedCollection(std::uint32_t seed, bool manualGrammarNames = true)
{
    std::mt19937 rng(seed);
    std::vector<ScopePtr> all;
    auto grow = [&](auto&& self, Index from, Index to, ScopeNameList ancestors) -> void {
        Index at = from;
        while (at < to && all.size() < 4000) {
            const Index start = at + Index(rng() % 4);
            const Index length = std::min<Index>(Index(rng() % 80), to - start);
            if (length < 0)
                break;
            auto s = grammarScope(markedNames[rng() % 4], {start, length}, ancestors);
            all.push_back(s);
            if (length > 3 && ancestors.size() < 8) {
                ScopeNameList inner = ancestors;
                inner.append(s->name());
                self(self, start + 1, start + length - 1, inner);
            }
            at = start + length + Index(rng() % 3);
        }
    };
    grow(grow, 0, 8000, {});
    for (int i = 0; i < 300; ++i)
        all.push_back(manualScope(i % 2 || !manualGrammarNames ? "lint" : "meta.block",
                                  {Index(rng() % 8000), Index(rng() % 400)}, 0));
    std::shuffle(all.begin(), all.end(), rng);
    return collectionOf(all);
}
} // namespace

TEST(Scopes, MarkWalksOutsideEditingAnswerAsInsideIt)
{
    std::mt19937 rng(31);
    const auto& names = markedNames;
    auto scopes = markedCollection(31);

    auto answers = [&](const Scopes& c, const std::vector<std::pair<const ScopeName*, Range>>& queries) {
        std::vector<std::vector<Index>> out;
        for (const auto& [name, q] : queries) {
            std::vector<Index> offered;
            c.enumerateScopes(name, q, [&](const ScopePtr&, Index i, bool&) { offered.push_back(i); });
            std::sort(offered.begin(), offered.end());
            out.push_back(std::move(offered));
        }
        return out;
    };
    // Besides random queries, points across `around`.
    auto compare = [&](Scopes& c, const char* stage, Range around = {0, 0}) {
        std::vector<std::pair<const ScopeName*, Range>> queries;
        for (Index at = around.location; at < around.end(); ++at)
            queries.emplace_back(nullptr, Range{at, 0});
        for (int k = 0; k < 300; ++k) {
            const Range q{Index(rng() % 8400), k % 2 ? 0 : Index(rng() % 300)};
            const int pick = int(rng() % 6);
            queries.emplace_back(pick < 4 ? N(names[pick]) : pick == 4 ? N("lint") : nullptr, q);
        }
        const auto jumping = answers(c, queries);
        c.beginEditing();
        const auto visiting = answers(c, queries);
        c.endEditing();
        for (std::size_t k = 0; k < queries.size(); ++k)
            ASSERT_EQ(jumping[k], visiting[k]) << stage << " " << queries[k].second.toString().toStdString();
        Index found = 0;
        for (const auto& a : jumping)
            found += Index(a.size());
        EXPECT_GT(found, 300) << stage; // the queries meet scopes
    };

    // Nesting recomputed over a stretch: manual scopes of depth 0 become ancestors of the grammar scopes
    // inside them, so the depths of marked scopes change in place.
    auto fixAncestors = [&](Scopes& c) {
        const Index at = Index(rng() % 7000);
        c.fixAncestorsForScopesInRange({at, 600});
    };
    auto addScopes = [&](Scopes& c, int how) {
        c.beginEditing();
        for (int k = 0; k < how; ++k) {
            const Index at = Index(rng() % 7900);
            c.addScope(grammarScope(names[rng() % 4], {at, Index(rng() % 90)}, {N(names[rng() % 4])}));
        }
        c.endEditing();
    };

    // A re-parse of one marked scope's text that gives the same scopes, that one either deeper than those
    // nested in it or cut to one character: the new scopes take the old ones' places, and a cut scope may
    // lose its mark.
    int inPlace = 0;
    auto patchInPlace = [&](Scopes& c, bool cut) -> Range {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const Index i = Index(rng() % c.count());
            const ScopePtr s = c.scopeAt(i);
            const Range r = s->range();
            if (s->isManualScope() || !c.isOverlapMarked(i) || r.length < 4)
                continue;
            // Deeper, it drops out of the walk from a marked scope nested in it that a later point follows.
            if (!cut && !(c.isOverlapMarked(i + 1) && c.scopeAt(i + 1)->range().end() < r.end()))
                continue;
            Scopes patch;
            patch.beginEditing();
            bool manual = false;
            for (Index k = 0; k < c.count(); ++k) {
                const ScopePtr o = c.scopeAt(k);
                if (o->range().location < r.location || o->range().location >= r.end())
                    continue;
                manual = manual || o->isManualScope();
                ScopePtr n = o->copy();
                if (o == s && cut) {
                    n->setRange({r.location, 1});
                } else if (o == s) {
                    ScopeNameList more = s->ancestors();
                    for (int k = 0; k < 10; ++k)
                        more.append(N("meta.paren"));
                    n->setAncestors(more);
                }
                patch.addScope(n);
            }
            if (manual)
                continue;
            const Index count = c.count();
            c.applyPatch(patch, r, 0, nullptr, QString());
            if (c.count() == count && c.scopeAt(i) != s && c.scopeAt(i)->depth() == s->depth() + (cut ? 0 : 10))
                ++inPlace;
            return r;
        }
        return {0, 0};
    };

    compare(*scopes, "fresh");
    Scopes copy(*scopes);
    {
        Scopes lazy(*scopes);
        compare(lazy, "lazy copy");
        fixAncestors(*scopes);
        compare(*scopes, "ancestors fixed");
        compare(lazy, "lazy copy of a collection whose ancestors were fixed");
    }
    for (int round = 0; round < 6; ++round) {
        Scopes patch;
        patch.beginEditing();
        const Index at = Index(rng() % 7000);
        patch.addScope(grammarScope("string", {at, 5}));
        scopes->applyPatch(patch, {at, 5}, Index(rng() % 7) - 3, nullptr, QString());
        compare(*scopes, "patched");
        compare(*scopes, "patched in place, a scope deeper", patchInPlace(*scopes, false));
        compare(*scopes, "patched in place, a scope cut", patchInPlace(*scopes, true));
        scopes->adjustScopeRangesForEditInRange({Index(rng() % 7000), Index(rng() % 20)}, Index(rng() % 20));
        compare(*scopes, "manual scopes edited");
        scopes->beginEditing();
        scopes->removeScopesInRange({Index(rng() % Index(scopes->count() - 40)), Index(1 + rng() % 30)});
        scopes->endEditing();
        compare(*scopes, "removed");
        compare(copy, "copy of the fresh collection");
        Scopes later(*scopes);
        compare(later, "copy");
        addScopes(*scopes, 3);
        compare(*scopes, "a few scopes inserted");
        addScopes(*scopes, 1200);
        compare(*scopes, "many scopes merged");
        fixAncestors(*scopes);
        compare(*scopes, "ancestors fixed");
        compare(later, "copy of a collection whose ancestors were fixed");
        for (Index i = Index(rng() % 2000); i < scopes->count(); ++i) {
            if (scopes->isOverlapMarked(i) && scopes->scopeAt(i)->depth() > 0) {
                scopes->scopeAt(i)->setAncestors({});
                break;
            }
        }
        compare(*scopes, "a marked scope made shallower");
    }
    scopes->beginEditing();
    scopes->removeScopesFromIndex(scopes->count() / 2);
    scopes->endEditing();
    compare(*scopes, "second half removed");
    EXPECT_GT(inPlace, 0) << "no patch replaced scopes in place";
}

// Name groups that mix nested grammar scopes with overlapping manual scopes: every walk offers just the
// scopes the plain range test finds (a manual scope beginning where a range ends counts as inside), each
// once, for points and ranges, with a name and without, outside and inside an editing group, in the
// collection, a lazy copy of it, and a copy whose source has since been patched.
TEST(Scopes, WalksOfMixedNameGroupsFindWhatTheRangeTestFinds)
{
    const ScopeName* const names[] = {N("meta.block"), N("meta.block.c"), N("string"), N("lint"), nullptr};
    struct Kind {
        const char* what;
        Index maxLength;
    };
    const Kind kinds[] = {{"point", 0}, {"short range", 6}, {"long range", 400}};
    for (const std::uint32_t seed : {31u, 47u, 83u}) {
        std::mt19937 rng(seed);
        auto scopes = markedCollection(seed);
        auto compare = [&](Scopes& c, const char* subject) {
            for (int k = 0; k < 120; ++k) {
                const Kind& kind = kinds[k % 3];
                const Range q{Index(rng() % 8400), kind.maxLength ? 1 + Index(rng() % kind.maxLength) : 0};
                const ScopeName* name = names[rng() % 5];
                std::vector<Index> expected;
                for (Index i = 0; i < c.count(); ++i) {
                    const ScopePtr s = c.scopeAt(i);
                    if ((!name || s->name()->isKindOfScopeName(name))
                        && (meets(s->range(), q) || (s->isManualScope() && s->range().location == q.end())))
                        expected.push_back(i);
                }
                for (const bool editing : {false, true, false}) {
                    if (editing)
                        c.beginEditing();
                    std::vector<Index> got;
                    c.enumerateScopes(name, q, [&](const ScopePtr&, Index i, bool&) { got.push_back(i); });
                    if (editing)
                        c.endEditing();
                    std::sort(got.begin(), got.end());
                    ASSERT_EQ(got, expected) << "seed " << seed << ", " << subject << ", " << kind.what << " "
                                             << q.toString().toStdString() << (name ? " " + name->utf8() : "")
                                             << (editing ? ", editing" : "");
                }
            }
        };
        compare(*scopes, "collection");
        Scopes copy(*scopes);
        {
            Scopes lazy(*scopes);
            compare(lazy, "lazy copy");
        }
        Scopes patch;
        patch.beginEditing();
        patch.addScope(grammarScope("string", {4000, 5}));
        scopes->applyPatch(patch, {4000, 5}, 3, nullptr, QString());
        compare(*scopes, "patched collection");
        compare(copy, "copy of the collection before the patch");
    }
}

// Recomputing nesting over a stretch counts the manual scopes there among the ancestors of the grammar
// scopes reaching into it, and leaves the scopes beyond it as they were: an outer scope can come out
// deeper than one nested in it. The walk back still finds it.
TEST(Scopes, AnOuterScopeMadeDeeperThanOneNestedInItIsStillFound)
{
    auto scopes = collectionOf({grammarScope("meta.block", {10, 190}),
                                grammarScope("meta.block", {100, 50}, {N("meta.block")}),
                                grammarScope("meta.block", {110, 5}, {N("meta.block"), N("meta.block")}),
                                manualScope("link", {0, 50}), manualScope("lint", {0, 50})});
    scopes->fixAncestorsForScopesInRange({0, 50});
    ASSERT_EQ(named(*scopes, "meta.block")->depth(), 2);
    const Strings expected{"meta.block@10+190", "meta.block@100+50"};
    EXPECT_EQ(sorted(offered(*scopes, N("meta.block"), {120, 0})), expected);
    EXPECT_EQ(sorted(offered(*scopes, N("meta.block"), {120, 10})), expected);
    scopes->beginEditing();
    EXPECT_EQ(sorted(offered(*scopes, N("meta.block"), {120, 0})), expected);
    scopes->endEditing();
}

namespace {

// The marks of every element, for comparing two collections' marks.
std::vector<bool> overlapMarks(const Scopes& scopes)
{
    std::vector<bool> marks;
    for (Index i = 0; i < scopes.count(); ++i)
        marks.push_back(scopes.isOverlapMarked(i));
    return marks;
}

} // namespace

// Removing a set of indexes at once leaves what removing its runs one by one, from the last, leaves:
// elements, sort index, marks and the answers of walks; also with an unsorted tail the set reaches into.
TEST(Scopes, RemovingIndexesAtOnceMatchesRemovingTheirRuns)
{
    std::mt19937 rng(23);
    for (int round = 0; round < 24; ++round) {
        auto batch = markedCollection(round);
        auto byRuns = markedCollection(round);
        const bool tail = round % 3 == 0;
        for (Scopes* c : {batch.get(), byRuns.get()}) {
            c->beginEditing();
            if (tail) {
                std::mt19937 same(round);
                for (int k = 0; k < 20; ++k)
                    c->addScope(grammarScope("string", {Index(same() % 8000), Index(same() % 40)}));
            }
        }
        const Index n = batch->count();
        std::set<Index> picked;
        switch (round % 4) {
        case 0: // scattered, with the ends
            picked = {0, n - 1};
            for (int k = 0; k < 40; ++k)
                picked.insert(Index(rng() % n));
            break;
        case 1: // one run
            for (Index i = Index(rng() % (n - 50)), e = i + 1 + Index(rng() % 40); i < e; ++i)
                picked.insert(i);
            break;
        case 2: // runs and single elements around the marks
            for (Index i = 0; i + 1 < n && picked.size() < 60; ++i) {
                if (batch->isOverlapMarked(i) && rng() % 20 == 0) {
                    picked.insert(i + 1);
                    if (rng() % 2)
                        picked.insert(i + 2);
                }
            }
            break;
        default: // one element
            picked.insert(Index(rng() % n));
        }
        const std::vector<Index> indexes(picked.begin(), picked.end());
        batch->removeScopesAtIndexes(indexes);
        for (auto run = indexes.rbegin(); run != indexes.rend();) {
            auto first = run;
            while (std::next(first) != indexes.rend() && *std::next(first) == *first - 1)
                ++first;
            byRuns->removeScopesInRange({*first, Index(first - run) + 1});
            run = std::next(first);
        }
        ASSERT_EQ(contents(*batch), contents(*byRuns)) << round;
        EXPECT_EQ(batch->sortIndex(), byRuns->sortIndex()) << round;
        EXPECT_EQ(overlapMarks(*batch), overlapMarks(*byRuns)) << round;
        batch->endEditing();
        byRuns->endEditing();
        expectSortedWithMarks(*batch);
        for (int k = 0; k < 40; ++k) {
            const Range q{Index(rng() % 8200), Index(rng() % 200)};
            const ScopeName* name = k % 3 ? N(markedNames[k % 4]) : nullptr;
            ASSERT_EQ(sorted(offered(*batch, name, q)), sorted(offered(*byRuns, name, q))) << round;
        }
    }
}

// A few scopes added to a large collection are inserted; the result is the order and marks of sorting
// everything afresh, equal keys in the order added.
TEST(Scopes, InsertingAFewScopesMatchesAWholeSort)
{
    std::mt19937 rng(41);
    auto scopes = markedCollection(41);
    for (int round = 0; round < 12; ++round) {
        std::vector<ScopePtr> all;
        for (const ScopePtr& s : scopes->scopes())
            all.push_back(s->copy());
        const Index added = 1 + Index(rng() % 30);
        scopes->beginEditing();
        for (Index k = 0; k < added; ++k) {
            // Some at an existing scope's place, name and depth: equal keys.
            const ScopePtr twin = scopes->scopeAt(Index(rng() % scopes->count()));
            ScopePtr s = rng() % 2 ? twin->copy()
                                   : grammarScope(markedNames[rng() % 4], {Index(rng() % 8000), Index(rng() % 90)},
                                                  {N(markedNames[rng() % 4])});
            all.push_back(s->copy());
            scopes->addScope(std::move(s));
        }
        ASSERT_EQ(Scopes::sortMethodFor(scopes->count(), scopes->sortIndex()), Scopes::SortMethod::Insertion);
        scopes->endEditing();
        const auto fresh = collectionOf(all);
        ASSERT_EQ(contents(*scopes), contents(*fresh)) << round;
        for (Index i = 0; i < scopes->count(); ++i)
            ASSERT_EQ(scopes->scopeAt(i)->depth(), fresh->scopeAt(i)->depth()) << round << " " << i;
        EXPECT_EQ(overlapMarks(*scopes), overlapMarks(*fresh)) << round;
    }
}

// A patch finds the scopes it concerns before its editing group when it can: the same patches applied to a
// collection inside an outer editing group must leave the same scopes.
TEST(Scopes, PatchesLeaveTheSameScopesInsideAnOuterEditingGroup)
{
    auto alone = markedCollection(57);
    auto nested = markedCollection(57);
    ASSERT_EQ(contents(*alone), contents(*nested));
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        const Index at = Index(rng() % 7900);
        const Index length = Index(rng() % 60);
        const Index delta = Index(rng() % 9) - 4;
        const char* name = markedNames[rng() % 4];
        // Queries between patches fill the memo a patch outside editing reads.
        for (int k = 0; k < 3; ++k)
            offered(*alone, nullptr, {Index(rng() % 8000), Index(rng() % 50)});
        for (Scopes* c : {alone.get(), nested.get()}) {
            Scopes patch;
            patch.beginEditing();
            patch.addScope(grammarScope(name, {at, length}));
            patch.addScope(grammarScope("string", {at + length / 2, length / 3}, {N(name)}));
            if (c == nested.get())
                c->beginEditing();
            c->applyPatch(patch, {at, length}, delta, nullptr, QString());
            if (c == nested.get())
                c->endEditing();
        }
        ASSERT_EQ(contents(*alone), contents(*nested)) << round;
    }
}

// The places a parse asks about lie close together: their answers come from a window of scopes around the
// first place asked, remembered until the next change. Each must be what the plain test over every scope
// picks, in index order (as a remembered enumeration offers it): at places near and far from the window's
// edges, with unclosed scopes, ends at line starts and empty scopes, after patches that shift and replace
// scopes around the windows, and in a lazy copy while its source is patched.
TEST(Scopes, GrammarParsingQueriesNearEachOtherAnswerAsThePlainTest)
{
    auto scopes = markedCollection(71, false);
    std::mt19937 rng(17);
    for (Index i = 0; i < scopes->count(); ++i) {
        const ScopePtr s = scopes->scopeAt(i);
        s->setUnclosed(rng() % 5 == 0);
        s->setEndMatchIsStartOfLine(rng() % 4 == 0);
    }
    auto plain = [](const Scopes& c, Index index, bool preceding, bool ignoreLineStart) {
        std::vector<Index> out;
        if (preceding && index == 0)
            return out;
        for (Index i = 0; i < c.count(); ++i) {
            const ScopePtr s = c.scopeAt(i);
            const Range r = s->range();
            const bool inside = r.location < index && index < r.end();
            const bool endsHere = r.end() == index
                && ((preceding && s->isUnclosed())
                    || (!ignoreLineStart && r.length > 0 && s->endMatchIsStartOfLine()));
            if (!s->isManualScope() && (inside || endsHere))
                out.push_back(i);
        }
        return out;
    };
    auto asked = [](const Scopes& c, Index index, bool preceding, bool ignoreLineStart) {
        std::vector<Index> out;
        c.enumerateScopesForGrammarParsingAtIndex(
            index, preceding, ignoreLineStart, [&](const ScopePtr&, Index i, bool&) { out.push_back(i); });
        return out;
    };
    auto askAround = [&](const Scopes& c, Index centre, int round) {
        for (const Index offset : { Index(0), Index(-255), Index(255), Index(-256), Index(256), Index(-511), Index(512), Index(-130),
                 Index(rng() % 1400) - 700, Index(0) }) {
            const Index index = std::max<Index>(0, centre + offset);
            const bool preceding = rng() % 2;
            const bool ignoreLineStart = rng() % 2;
            ASSERT_EQ(asked(c, index, preceding, ignoreLineStart), plain(c, index, preceding, ignoreLineStart))
                << "round " << round << " at " << index;
        }
    };
    for (int round = 0; round < 40; ++round) {
        askAround(*scopes, Index(rng() % 8100), round);
        if (round % 3 == 2)
            continue; // the windows stay for the next round
        const Index at = Index(rng() % 7900);
        const Index length = Index(rng() % 60);
        Scopes patch;
        patch.beginEditing();
        ScopePtr outer = grammarScope(markedNames[rng() % 4], {at, length});
        outer->setUnclosed(rng() % 2);
        outer->setEndMatchIsStartOfLine(rng() % 2);
        patch.addScope(outer);
        patch.addScope(grammarScope("string", {at + length / 2, 0}, {outer->name()}));
        Scopes copy(*scopes);
        scopes->applyPatch(patch, {at, length}, Index(rng() % 9) - 4, nullptr, QString());
        askAround(copy, at, round);
    }
}

TEST(Scopes, OverlappingScopesOfEqualDepthAreAllFound)
{
    // Manual scopes of one name overlap without nesting: the outermost one reaches the query too.
    auto scopes = collectionOf({manualScope("lint", {0, 100}), manualScope("lint", {5, 55}), manualScope("lint", {10, 10})});
    EXPECT_EQ(offered(*scopes, N("lint"), {70, 1}), Strings{"lint@0+100"});
    EXPECT_EQ(sorted(offered(*scopes, nullptr, {50, 0})), (Strings{"lint@0+100", "lint@5+55"}));
}

// A walk of several names offers, name after name, what each name's own walk offers, each scope with the
// range it has: over nesting in one name, overlapping manual scopes, names without scopes (alone, and
// several of one first component that no scope has), scopes cut by the asked range and empty ranges;
// outside and inside an editing group, and in a lazy copy.
TEST(Scopes, AWalkOfSeveralNamesOffersWhatEachNameOffersAlone)
{
    auto scopes = markedCollection(47);
    const Scopes copy(*scopes);
    const std::vector<const ScopeName*> names{N("markup.bold"), N("meta.block"), N("lint"), N("keyword"),
                                              N("markup.italic"), N("string"), N("meta.paren"), N("string.quoted.x")};
    std::mt19937 rng(47);
    using Offered = std::vector<std::pair<const Scope*, Range>>;
    auto compare = [&](const Scopes& c, const char* stage) {
        std::size_t found = 0;
        for (int k = 0; k < 200; ++k) {
            const Range q{Index(rng() % 8400), k % 3 == 0 ? 0 : Index(rng() % 400)};
            Offered alone, together;
            for (const ScopeName* name : names) {
                c.enumerateScopes(name, q, [&](const ScopePtr& s, Index, bool&) {
                    alone.emplace_back(s.get(), s->range());
                });
            }
            c.enumerateScopesWithNames(names, q, [&](const Scope& s, Range r) {
                EXPECT_EQ(r, s.range()) << stage;
                together.emplace_back(&s, r);
            });
            ASSERT_EQ(together, alone) << stage << " " << q.toString().toStdString();
            found += together.size();
        }
        EXPECT_GT(found, 1000u) << stage; // the queries meet scopes of every kind
    };
    compare(*scopes, "sorted");
    compare(*scopes, "again, from the memo");

    // Screen after screen, down and back up: each search starts from where the one before left off. A
    // manual scope beginning where the range ends counts as inside.
    auto screens = [&](const char* stage) {
        for (int step = 0; step < 80; ++step) {
            const Range screen{step < 40 ? step * 150 : (79 - step) * 150 + 40, 150};
            std::multiset<const Scope*> got;
            scopes->enumerateScopesWithNames(names, screen, [&](const Scope& s, Range) { got.insert(&s); });
            std::multiset<const Scope*> expected;
            // Once for each name it is a kind of ("string.quoted.x" is one of "string" too).
            for (Index i = 0; i < scopes->count(); ++i) {
                const ScopePtr s = scopes->scopeAt(i);
                if (!meets(s->range(), screen) && !(s->isManualScope() && s->range().location == screen.end()))
                    continue;
                for (const ScopeName* n : names)
                    if (s->name()->isKindOfScopeName(n))
                        expected.insert(s.get());
            }
            ASSERT_EQ(got, expected) << stage << " " << screen.toString().toStdString();
        }
    };
    screens("sorted");
    compare(copy, "lazy copy");
    scopes->beginEditing();
    compare(*scopes, "inside an editing group");
    scopes->endEditing();

    // The searches after an edit start from where names and groups were before it: scopes come and go
    // (the only "string" scopes among them), shifting every later run and group by a few elements.
    for (int round = 0; round < 6; ++round) {
        scopes->beginEditing();
        scopes->removeScopesInRange({Index(rng() % Index(scopes->count() - 20)), Index(1 + rng() % 12)});
        for (int k = 0; k < 5; ++k) {
            scopes->addScope(grammarScope(round % 2 ? "keyword" : "meta.block", {Index(rng() % 8000), Index(rng() % 60)}));
            if (round == 2)
                scopes->addScope(grammarScope("string.quoted.x", {Index(rng() % 8000), 4}));
        }
        scopes->endEditing();
        screens(round == 2 ? "a name first met after an edit" : "after an edit");
    }
}
