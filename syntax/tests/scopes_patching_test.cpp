/*
 * Replaces stretches of text under a collection of scopes and compares what is left with ranges
 * worked out by hand or by a small model. The central call, applyPatch, takes the parsed range in
 * new coordinates and the change in length, so the old length is the new one less the delta: {5,
 * 4} with delta 4 replaced nothing at 5. A patch collection may hold new scopes, some mapped to
 * the old scopes they continue, and that mapping must be set before the patch is applied. Grammar
 * scopes are then replaced, joined or shifted, while manual scopes follow the policy bits they
 * carry.
 */
#include "syntax/scope_mutation_policy.h"
#include "syntax/scopes.h"
#include "syntax/scopes_edited_range_info.h"
#include "syntax/tests/scopes_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

using namespace qv;
using namespace qv::test;

namespace {

using Contents = std::vector<std::pair<std::string, Range>>;

// Orders by name and then by start, so that expectations do not depend on the collection's own
// order, which follows name sort numbers. Entries equal in both come out in no fixed order because
// std::sort is not stable, so expected lists need distinct pairs.
Contents sortedContents(const Scopes& scopes)
{
    Contents c = contents(scopes);
    std::sort(c.begin(), c.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.location < b.second.location;
    });
    return c;
}

} // namespace

TEST(ScopesPatching, DeltaZeroAddsNoLogEntry)
{
    auto scopes = collectionOf({grammarScope("a", {0, 5}), grammarScope("b", {10, 5})});
    Scopes patch;
    scopes->applyPatch(patch, {5, 2}, 0, nullptr, QString());
    EXPECT_EQ(scopes->editedRangeInfo()->editedRangeCount(), 1u); // only the initial (0, 0)
    Scopes patch2;
    // A patch at the same place that does change the length is logged, which takes the count from
    // 1 to 2.
    scopes->applyPatch(patch2, {5, 2}, 3, nullptr, QString());
    EXPECT_EQ(scopes->editedRangeInfo()->editedRangeCount(), 2u);
    // Only the second patch moves "b", from 10 to 10 + 3 = 13. "a" ends exactly where the patches
    // start and keeps its range.
    EXPECT_EQ(sortedContents(*scopes), (Contents{{"a", {0, 5}}, {"b", {13, 5}}}));
}

TEST(ScopesPatching, ScopesEndingAtTheParsedRangeAreConsideredWhenItDoesNotStartAtZero)
{
    // Unclosed at 5 and continued by the parse of [5, 9): joined into one scope.
    auto unclosed = grammarScope("string", {0, 5});
    unclosed->setUnclosed(true);
    auto scopes = collectionOf({unclosed});
    Scopes patch;
    patch.beginEditing();
    auto continuation = grammarScope("string", {5, 4});
    patch.addScope(continuation);
    // Tells the patch that the new scope carries on the old one. The two are then joined, [0, 5)
    // and [5, 9) giving [0, 9), instead of ending up side by side.
    patch.setScopeHasScopeToPatch(continuation, unclosed);
    scopes->applyPatch(patch, {5, 4}, 4, nullptr, QString());
    EXPECT_EQ(sortedContents(*scopes), (Contents{{"string", {0, 9}}}));
    // The joined scope takes its open or closed state from the continuation, which was never
    // marked unclosed, and not from the old scope, which was.
    EXPECT_FALSE(scopes->scopeAt(0)->isUnclosed());

    // At 0 the window starts at 0: a scope that begins there and lies inside is replaced.
    auto atStart = collectionOf({grammarScope("x", {0, 3}), grammarScope("y", {3, 4})});
    Scopes patch2;
    patch2.beginEditing();
    patch2.addScope(grammarScope("z", {0, 2}));
    // Two new characters with delta -1 replace the old [0, 3). "x" fills that range and goes. "y"
    // begins at its end, 3, and is not empty, so it survives and moves to 2.
    atStart->applyPatch(patch2, {0, 2}, -1, nullptr, QString());
    EXPECT_EQ(sortedContents(*atStart), (Contents{{"y", {2, 4}}, {"z", {0, 2}}}));
}

TEST(ScopesPatching, ContinuedScopeTakesTheContinuationsEndAndState)
{
    auto open = grammarScope("comment.block", {0, 10});
    open->setUnclosed(true);
    auto scopes = collectionOf({open, grammarScope("after", {20, 2})});
    // The copy handed to the parser is mapped back to its source.
    const QList<ScopePtr> handed = scopes->scopesForGrammarParsingAtIndex(5, false, false, true);
    // An assertion rather than an expectation, because handed.front() is used below and would be
    // invalid on an empty list.
    ASSERT_EQ(handed.size(), 1);
    Scopes patch;
    patch.beginEditing();
    auto continuation = grammarScope("comment.block", {5, 7});
    continuation->setUnclosed(true);
    patch.addScope(continuation);
    // The mapping names the handed-out copy, not the scope in the collection. The patch has to
    // trace the copy back to "open" for the join to change the stored scope.
    patch.setScopeHasScopeToPatch(continuation, handed.front());
    // Seven new characters with delta 2 replace the old [5, 10), so the block now ends at 5 + 7 =
    // 12 and "after" moves from 20 to 22.
    scopes->applyPatch(patch, {5, 7}, 2, nullptr, QString());
    EXPECT_EQ(sortedContents(*scopes), (Contents{{"after", {22, 2}}, {"comment.block", {0, 12}}}));
    for (Index i = 0; i < scopes->count(); ++i) {
        if (scopes->scopeAt(i)->name() == N("comment.block"))
            EXPECT_TRUE(scopes->scopeAt(i)->isUnclosed());
    }
    // Applying empties the patch collection, so its scopes cannot be counted or read from it
    // afterwards.
    EXPECT_EQ(patch.count(), 0);
}

// Two continuations of one old scope split it. The closed one fixes the end of the first part at
// 45. The unclosed one starts a second part at 47 that runs on to the old end moved by the delta,
// 100 + 2 = 102, which is a length of 55.
TEST(ScopesPatching, SpanningScopeClosedAndReopenedBecomesTwo)
{
    auto block = grammarScope("meta.block", {0, 100});
    auto scopes = collectionOf({block});
    Scopes patch;
    patch.beginEditing();
    auto closing = grammarScope("meta.block", {40, 5});
    auto reopening = grammarScope("meta.block", {47, 3});
    reopening->setUnclosed(true);
    reopening->setGAnchorLocation(3);
    // Both pieces are mapped to the same old scope; one old scope may have several continuations
    // within a patch.
    for (const ScopePtr& s : {closing, reopening}) {
        patch.addScope(s);
        patch.setScopeHasScopeToPatch(s, block);
    }
    scopes->applyPatch(patch, {40, 10}, 2, nullptr, QString());
    EXPECT_EQ(sortedContents(*scopes), (Contents{{"meta.block", {0, 45}}, {"meta.block", {47, 55}}}));

    // Without continuations the spanning scope just grows by the delta.
    auto plain = collectionOf({grammarScope("meta.block", {0, 100})});
    Scopes patch2;
    plain->applyPatch(patch2, {40, 10}, -3, nullptr, QString());
    EXPECT_EQ(sortedContents(*plain), (Contents{{"meta.block", {0, 97}}}));
}

// Covers a manual scope that lies wholly inside the replaced text, once per policy. Five new
// characters with delta -7 stand for twelve old ones, [8, 20). Without a policy bit the scope
// collapses to an empty one behind the new text, at 8 + 5 = 13.
TEST(ScopesPatching, ManualScopesFollowTheirPolicy)
{
    namespace P = ScopeMutationPolicy;
    // [8, 20) replaced by 5 characters: the scope [10, 15) is wholly covered.
    struct Case {
        std::uint16_t policy;
        // No value means that the patch must delete the scope.
        std::optional<Range> expected;
    } cases[] = {
        {0, Range{13, 0}},
        {P::CoveredIsDeleted, std::nullopt},
        {P::CoveredBecomesNewText, Range{8, 5}},
        {P::CoveredCollapsesToEditStart, Range{8, 0}},
        {P::CoveredIsKept, Range{10, 5}},
    };
    for (const Case& c : cases) {
        auto scopes = collectionOf({manualScope("lint", {10, 5}, c.policy), manualScope("far", {40, 2})});
        Scopes patch;
        scopes->applyPatch(patch, {8, 5}, -7, nullptr, QString(50, u'x'));
        // "far" lies behind the edit and moves from 40 to 33 under every policy, which shows that
        // the policy of one scope leaves its neighbour alone.
        Contents expected{{"far", {33, 2}}};
        if (c.expected)
            expected.push_back({"lint", *c.expected});
        EXPECT_EQ(sortedContents(*scopes), expected) << c.policy;
    }
}

TEST(ScopesPatching, PolicyRuleCases)
{
    namespace P = ScopeMutationPolicy;
    // With the scope [10, 20) and the edit [5, 15) cut to 2 characters, the length changes by -8
    // and the scope's end becomes 12. Trim starts behind the new text and gives [7, 12), Extend
    // starts at the edit and gives [5, 12), and Shift moves both ends and gives [2, 12). For a
    // covered tail, [15, 25) becoming 3 characters, Trim stops at 15 and Extend at 18. An
    // insertion touching a non-empty scope's start or end stays outside it unless a Grows bit is
    // set.
    struct Case {
        Range scope;
        Range edit; // old range replaced
        Index newLength;
        std::uint16_t policy;
        std::optional<Range> expected;
    } cases[] = {
        {{10, 10}, {5, 10}, 2, P::Trim, Range{7, 5}},        // head covered, trimmed to [P + N, c + D)
        {{10, 10}, {5, 10}, 2, P::Extend, Range{5, 7}},      // head covered, extended over the new text
        {{10, 10}, {5, 10}, 2, P::Shift, Range{2, 10}},      // head covered, shifted by D
        {{10, 10}, {5, 10}, 2, 0, std::nullopt},             // head covered, no end rule: deleted
        {{10, 10}, {15, 10}, 3, P::Trim, Range{10, 5}},      // tail covered
        {{10, 10}, {15, 10}, 3, P::Extend, Range{10, 8}},
        {{10, 0}, {10, 0}, 4, P::EmptyMovesBehindInsertion, Range{14, 0}},
        {{10, 0}, {10, 0}, 4, P::EmptyGrowsOverInsertion, Range{10, 4}},
        {{10, 0}, {10, 0}, 4, P::EmptyDeletedByInsertion, std::nullopt},
        {{10, 5}, {10, 0}, 3, P::GrowsAtStart, Range{10, 8}},
        {{10, 5}, {10, 0}, 3, 0, Range{13, 5}},
        {{10, 5}, {15, 0}, 3, P::GrowsAtEnd, Range{10, 8}}, // ends exactly at the insertion
        {{10, 5}, {15, 0}, 3, 0, Range{10, 5}},
        {{10, 5}, {10, 5}, 2, P::EqualBecomesNewText, Range{10, 2}},
        {{10, 10}, {12, 3}, 1, 0, Range{10, 8}},             // contains the edit
        {{10, 10}, {12, 3}, 1, P::CoveredOrContainingIsDeleted, std::nullopt},
    };
    for (const Case& c : cases) {
        auto scopes = collectionOf({manualScope("m", c.scope, c.policy)});
        // This call takes the old range and the new length, whereas applyPatch takes the new range
        // and the delta. Mixing the two up shifts every result.
        scopes->adjustScopeRangesForEditInRange(c.edit, c.newLength);
        Contents expected;
        if (c.expected)
            expected.push_back({"m", *c.expected});
        EXPECT_EQ(sortedContents(*scopes), expected) << c.scope.toString().toStdString() << " "
                                                     << c.edit.toString().toStdString() << " " << c.policy;
    }
}

// A scope flagged as a word depends on the characters as well as on the ranges, so these patches
// pass the text as it reads after the edit. A wrong or stale text would decide the scope's fate on
// the wrong characters.
TEST(ScopesPatching, WordScopesKeepCoveringAWord)
{
    // "foo barbaz qux": a word scope on "barbaz" [4, 10).
    auto wordScope = [](Range r) {
        auto s = manualScope("spell", r);
        s->setIsWord(true);
        return s;
    };
    {
        // The whole word replaced by ", ;" (non-word): the scope dies.
        auto scopes = collectionOf({wordScope({4, 6})});
        Scopes patch;
        // The old [4, 10) became [4, 7), which reads ", ;" in the new text.
        scopes->applyPatch(patch, {4, 3}, -3, nullptr, u"foo , ; qux");
        EXPECT_TRUE(sortedContents(*scopes).empty());
    }
    {
        // Replaced by another word: the scope covers it.
        auto scopes = collectionOf({wordScope({4, 6})});
        Scopes patch;
        // Six characters became four, and [4, 8) reads "quux", so the scope is fitted to the new
        // word.
        scopes->applyPatch(patch, {4, 4}, -2, nullptr, u"foo quux qux");
        EXPECT_EQ(sortedContents(*scopes), (Contents{{"spell", {4, 4}}}));
    }
    {
        // A covered word scope [5, 8) inside the replaced [4, 10) whose old range still reads as a word.
        auto scopes = collectionOf({wordScope({5, 3})});
        Scopes patch;
        // The delta is 0, so the scope's own range [5, 8) can be read in the new text. There it is
        // "abc", and the scope stays where it was.
        scopes->applyPatch(patch, {4, 6}, 0, nullptr, u"foo  abc  qux");
        EXPECT_EQ(sortedContents(*scopes), (Contents{{"spell", {5, 3}}}));
        auto dead = collectionOf({wordScope({5, 3})});
        Scopes patch2;
        // Same ranges, but [5, 8) now reads "a-c", and the hyphen breaks the word.
        dead->applyPatch(patch2, {4, 6}, 0, nullptr, u"foo  a-c  qux");
        EXPECT_TRUE(sortedContents(*dead).empty());
    }
}

TEST(ScopesPatching, EmptyScopeAtTheOldEndIsPlacedInNewCoordinates)
{
    auto empty = grammarScope("marker", {10, 0});
    auto scopes = collectionOf({empty, grammarScope("later", {30, 2})});
    Scopes patch;
    patch.beginEditing();
    auto continuation = grammarScope("marker", {8, 6});
    patch.addScope(continuation);
    // An empty grammar scope at the old end would otherwise die, as the random model further down
    // assumes. Being continued keeps it, but its start must be brought from 10 to 8 before it is
    // joined with [8, 14).
    patch.setScopeHasScopeToPatch(continuation, empty);
    // [5, 10) became 3 characters: the old end 10 is now 8.
    scopes->applyPatch(patch, {5, 3}, -2, nullptr, QString());
    EXPECT_EQ(sortedContents(*scopes), (Contents{{"later", {28, 2}}, {"marker", {8, 6}}}));
}

// Scopes of one name are joined when they touch, as [0, 5) and [5, 9) do, and a gap of one
// character is enough to keep them apart.
TEST(ScopesPatching, CoalescingAndAncestors)
{
    auto touching = collectionOf({grammarScope("w", {0, 5}), grammarScope("w", {5, 4})});
    touching->coalesceScopesInRange({0, 9});
    EXPECT_EQ(sortedContents(*touching), (Contents{{"w", {0, 9}}}));
    auto apart = collectionOf({grammarScope("w", {0, 5}), grammarScope("w", {6, 3})});
    apart->coalesceScopesInRange({0, 9});
    EXPECT_EQ(apart->count(), 2);

    auto nested = collectionOf({grammarScope("outer", {0, 20}), grammarScope("inner", {0, 10})});
    // Both scopes were made without ancestors and begin at 0, so the longer one has to be
    // recognised as the outer one by its length.
    nested->fixAncestorsForScopesInRange({0, 20});
    for (Index i = 0; i < nested->count(); ++i) {
        const ScopePtr s = nested->scopeAt(i);
        if (s->name() == N("inner"))
            EXPECT_EQ(s->ancestors(), ScopeNameList{N("outer")});
        else
            EXPECT_TRUE(s->ancestors().isEmpty());
    }
}

// Random patches against a list of (id, range) updated by hand. Grammar scopes without continuations
// follow simple rules: scopes starting inside the parsed text die; scopes spanning it grow by the delta;
// scopes ending inside it stay; later scopes move; an empty scope at the old end dies.
TEST(ScopesPatching, RandomPatchesMatchANaiveModel)
{
    // A fixed seed makes mt19937 give the same numbers in each run, so the step printed by a
    // failure can be reached again.
    std::mt19937 rng(12345);
    // Some names are prefixes of others, and the last two differ only in their fifth component, so
    // that scopes with closely related names sit next to each other.
    const char* names[] = {"source", "string", "string.quoted", "comment", "meta.block", "keyword", "a.b.c.d.e",
                           "a.b.c.d.f"};
    struct Model {
        std::map<int, std::pair<std::string, Range>> scopes;
    } model;
    Scopes scopes;
    Index textLength = 1000;
    int nextId = 0;
    auto idOf = [](const ScopePtr& s) { return s->userInfo().toInt(); };
    // Enters the scope in the model at once, under an id kept in userInfo. The id ties a scope to
    // its model entry even after its range has changed or it sits in a copy.
    auto newScope = [&](Range r) {
        const char* name = names[rng() % std::size(names)];
        auto s = grammarScope(name, r);
        s->setUserInfo(nextId);
        model.scopes[nextId++] = {name, r};
        return s;
    };
    auto real = [&](const Scopes& c) {
        std::map<int, std::pair<std::string, Range>> out;
        for (Index i = 0; i < c.count(); ++i)
            out[idOf(c.scopeAt(i))] = {c.scopeAt(i)->name()->utf8(), c.scopeAt(i)->range()};
        return out;
    };
    {
        Scopes patch;
        patch.beginEditing();
        for (int i = 0; i < 150; ++i) {
            const Index at = Index(rng() % 1000);
            patch.addScope(newScope({at, std::min<Index>(Index(rng() % 40), 1000 - at)}));
        }
        // The first patch inserts 1000 characters where there were none, so the collection is
        // filled along the same path as later changes.
        scopes.applyPatch(patch, {0, 1000}, 1000, nullptr, QString());
    }
    std::vector<std::pair<std::unique_ptr<Scopes>, decltype(model.scopes)>> copies;

    for (int step = 0; step < 10000; ++step) {
        // The + 1 allows a patch at the very end of the text and keeps the divisor above zero
        // should the text become empty.
        const Index P = Index(rng() % (textLength + 1));
        const Index L = std::min<Index>(Index(rng() % 25), textLength - P);
        const Index N = Index(rng() % 25);
        const Index D = N - L;

        std::set<int> concerned;
        // Must be asked before the patch changes the collection. The range begins one character
        // early to take in scopes ending at P, for which there is no room when P is 0.
        scopes.enumerateScopes(nullptr, P > 0 ? Range{P - 1, L + 1} : Range{0, L},
                               [&](const ScopePtr& s, Index, bool&) { concerned.insert(idOf(s)); });
        for (auto it = model.scopes.begin(); it != model.scopes.end();) {
            Range& r = it->second.second;
            const Index b = r.location;
            const Index c = r.end();
            bool dies = false;
            // A scope the query did not offer lies wholly before the replaced text or behind it,
            // and only the latter moves.
            if (!concerned.count(it->first)) {
                if (b >= P + L)
                    r.location += D;
            } else if (b < P && c > P + L) {
                r.length += D;
            } else if (b < P) {
                // ends inside: stays
            } else if (b < P + L || (b == P + L && r.length == 0)) {
                // With P = 10 and L = 5, an empty scope at 15 dies while a non-empty one starting
                // at 15 moves.
                dies = true;
            } else {
                // Reached when P and L are both 0: the point query at 0 meets a non-empty scope
                // starting there, which the insertion pushes along.
                r.location += D;
            }
            it = dies ? model.scopes.erase(it) : std::next(it);
        }
        Scopes patch;
        patch.beginEditing();
        // New scopes may join the model only now, since the loop above would have moved or erased
        // them as old ones. N > 0 guards the modulo, and each scope ends within the new text.
        for (unsigned k = rng() % 4; k > 0 && N > 0; --k) {
            const Index at = P + Index(rng() % N);
            patch.addScope(newScope({at, Index(rng() % (P + N - at + 1))}));
        }
        scopes.applyPatch(patch, {P, N}, D, nullptr, QString());
        textLength += D;

        // Stops at the first difference, because collection and model would drift further apart
        // with each later step.
        ASSERT_EQ(real(scopes), model.scopes) << "step " << step;
        // The sorted part must reach the end of the collection, so a patch may not leave an
        // unsorted tail.
        ASSERT_EQ(scopes.sortIndex(), scopes.count());

        if (step % 20 == 0) {
            // Queries between patches: the memo must not outlive the patch.
            const Range q{Index(rng() % (textLength + 1)), step % 40 ? Index(rng() % 50) : 0};
            std::set<int> expected;
            for (const auto& [id, entry] : model.scopes) {
                const Range r = entry.second;
                // Empty ranges and empty scopes count both of their ends: a point at 15 meets [10,
                // 15), but the range [15, 20) does not.
                const bool meets = q.length == 0 ? r.location <= q.location && q.location <= r.end()
                                   : r.length == 0 ? q.location <= r.location && r.location <= q.end()
                                                   : std::max(r.location, q.location) < std::min(r.end(), q.end());
                if (meets)
                    expected.insert(id);
            }
            // The second pass may be answered from what the first one stored and has to give the
            // same scopes.
            for (int repeat = 0; repeat < 2; ++repeat) {
                std::set<int> got;
                scopes.enumerateScopes(nullptr, q, [&](const ScopePtr& s, Index, bool&) { got.insert(idOf(s)); });
                ASSERT_EQ(got, expected) << "query " << q.toString().toStdString() << " at step " << step;
            }
        }
        if (step % 250 == 0) {
            // Each copy is kept with the model of its moment. At most four are held, so one lives
            // through up to 1000 further steps, and later patches to the source must not show in
            // it.
            copies.emplace_back(std::make_unique<Scopes>(scopes), model.scopes);
            if (copies.size() > 4)
                copies.erase(copies.begin());
        }
        if (step % 97 == 0) {
            for (const auto& [copy, snapshot] : copies)
                ASSERT_EQ(real(*copy), snapshot) << "copy at step " << step;
        }
    }
}

TEST(ScopesPatching, OldScopesMarkedAsOneAreJoined)
{
    auto first = grammarScope("string", {0, 10});
    auto second = grammarScope("string", {20, 5});
    second->setUnclosed(true);
    auto scopes = collectionOf({first, second, grammarScope("other", {12, 2})});
    Scopes::ScopeToPatchMap joins;
    // Marks two scopes already in the collection as parts of one, without any newly parsed scope
    // between them.
    joins.addObject(first, second);
    scopes->setScopesWithScopeToPatch(joins);
    Scopes patch;
    // An empty patch at 30, away from both scopes, is enough to carry out the join. The result
    // runs from 0 to 25, over "other", and takes the unclosed state of the later part.
    scopes->applyPatch(patch, {30, 0}, 0, nullptr, QString());
    EXPECT_EQ(sortedContents(*scopes), (Contents{{"other", {12, 2}}, {"string", {0, 25}}}));
    for (Index i = 0; i < scopes->count(); ++i) {
        if (scopes->scopeAt(i)->name() == N("string"))
            EXPECT_TRUE(scopes->scopeAt(i)->isUnclosed());
    }
    // The marks are used up by the patch, so the next one does not try the same join again.
    EXPECT_EQ(scopes->scopesWithScopeToPatch().countOfObjects(), 0u);
}

TEST(ScopesPatching, ManualScopesAfterTheParsedTextMoveWithIt)
{
    // Named explicitly as concerned by the caller: a manual scope after the parsed text still moves
    // with the text, one before it stays.
    auto before = manualScope("lint", {2, 3});
    auto after = manualScope("lint", {40, 2});
    auto scopes = collectionOf({before, after});
    const QList<ScopePtr> relevant{before, after};
    Scopes patch;
    // The old range is [8, 20). "after" starts behind it and moves from 40 to 33, and "before"
    // ends at 5 and keeps its place.
    scopes->applyPatch(patch, {8, 5}, -7, &relevant, QString(50, u'x'));
    EXPECT_EQ(sortedContents(*scopes), (Contents{{"lint", {2, 3}}, {"lint", {33, 2}}}));
}
