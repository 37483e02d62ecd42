/*
 * Tests what a scope keeps and how it answers: its name and ancestors as an interned path, its
 * range as moved by an edit log, its flags, and the rule state that copies share. Paths built from
 * the same name and ancestry are compared by address, also across threads, since they are meant to
 * be one record. Other tests match paths against selector strings, check the ranks that come with
 * a match and the regular expressions selectors turn into, and compare scopes and rule lists for
 * equality and order.
 */
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scopes_edited_range_info.h"
#include "syntax/simple_selector_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

using namespace qv;

namespace {
const ScopeName* N(const char* text) { return ScopeName::scopeNameWithUTF8(text); }
} // namespace

TEST(Scope, PathLeavesOutSpecialAncestors)
{
    // The ancestors run from the outermost inwards. "!u" is left out of the text and of
    // depthExcludingUnnamedMatchName(), but depth() counts it: three ancestors give 3 and 2. The
    // scope's own name counts in neither.
    auto scope = Scope::scopeWithName(N("string.quoted"), {0, 3}, {N("source.python"), N("!u"), N("meta.embedded")});
    EXPECT_EQ(scope->selectorString(), "source.python meta.embedded string.quoted");
    EXPECT_EQ(scope->depth(), 3);
    EXPECT_EQ(scope->depthExcludingUnnamedMatchName(), 2);
    scope->setAncestors({N("text.html")});
    EXPECT_EQ(scope->selectorString(), "text.html string.quoted");
    EXPECT_EQ(Scope::scopeWithName(N("source.c"), {}, {})->selectorString(), "source.c");
}

TEST(Scope, ScopesWithTheSameNameAndAncestryShareOnePath)
{
    const ScopeNameList first{N("source.c"), N("meta.block.c")};
    ScopeNameList second;
    second << N("source.c") << N("meta.block.c"); // equal, but another list
    auto a = Scope::scopeWithName(N("keyword.control.c"), {0, 2}, first);
    auto b = Scope::scopeWithName(N("keyword.control.c"), {5, 2}, second);
    // constData() gives the address of the text, so this compares buffers and not characters: the
    // two scopes must hand out one shared path string.
    EXPECT_EQ(a->selectorString().constData(), b->selectorString().constData());
    EXPECT_EQ(&a->ancestors(), &b->ancestors());
    EXPECT_EQ(a->copy()->selectorString().constData(), a->selectorString().constData());

    // A list a reader holds stays what it was when the scope moves elsewhere.
    const ScopeNameList& held = b->ancestors();
    b->setAncestors({N("source.c")});
    EXPECT_EQ(held, first);
    EXPECT_EQ(b->selectorString(), "source.c keyword.control.c");
    EXPECT_EQ(a->selectorString(), "source.c meta.block.c keyword.control.c");
    b->setName(N("storage.type.c"));
    EXPECT_EQ(b->selectorString(), "source.c storage.type.c");
    EXPECT_EQ(b->ancestors(), ScopeNameList{N("source.c")});
}

TEST(Scope, AChildPathIsThePathOfTheNameUnderItsParent)
{
    using detail::InternedScopePath;
    // A null parent makes a path without ancestors. Pointers are compared because stepping down
    // from a parent and asking once with the full ancestor list must find the same record.
    const auto* root = InternedScopePath::childWithName(nullptr, N("source.c"));
    EXPECT_EQ(root, InternedScopePath::pathWithName(N("source.c"), {}));
    const auto* block = InternedScopePath::childWithName(root, N("meta.block.c"));
    EXPECT_EQ(block, InternedScopePath::pathWithName(N("meta.block.c"), {N("source.c")}));
    const auto* keyword = InternedScopePath::childWithName(block, N("keyword.control.c"));
    EXPECT_EQ(keyword, InternedScopePath::pathWithName(N("keyword.control.c"), {N("source.c"), N("meta.block.c")}));
    EXPECT_EQ(Scope::scopeWithPath(keyword, {0, 2})->selectorString(), "source.c meta.block.c keyword.control.c");
    // Each thread answers from a cache of its own: other threads get the same records.
    std::vector<const InternedScopePath*> seen(4);
    // seen has its four slots before the threads start, and each thread writes its own, so no lock
    // is needed; the slots are read after the joins. t is captured by value because the loop goes
    // on changing it.
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            const auto* p = InternedScopePath::childWithName(nullptr, N("source.c"));
            p = InternedScopePath::childWithName(p, N("meta.block.c"));
            seen[t] = InternedScopePath::childWithName(p, N("keyword.control.c"));
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), keyword), 4);
}

TEST(Scope, ReadersOnAnotherThreadSeeAWholePathWhileTheOwnerRenests)
{
    auto scope = Scope::scopeWithName(N("string.quoted.c"), {0, 4}, {N("source.c")});
    const ScopeNameList outer{N("source.c")};
    const ScopeNameList inner{N("source.c"), N("meta.block.c")};
    // The flag ends the reader's loop. inconsistent can be a plain int: the reader alone changes
    // it, and it is read here after join().
    std::atomic<bool> done = false;
    int inconsistent = 0;
    std::thread reader([&] {
        while (!done.load()) {
            // The owner may renest the scope between these two reads, so depth 1 along with the
            // longer path is allowed. That is why each value is checked by itself and not against
            // the other.
            const Index depth = scope->depth();
            const QByteArray path = scope->selectorString();
            // Each read sees one ancestry or the other, never a torn one.
            if (depth != 1 && depth != 2)
                ++inconsistent;
            if (path != "source.c string.quoted.c" && path != "source.c meta.block.c string.quoted.c")
                ++inconsistent;
        }
    });
    for (int i = 0; i < 20000; ++i)
        scope->setAncestors(i % 2 ? outer : inner);
    done = true;
    reader.join();
    EXPECT_EQ(inconsistent, 0);
}

TEST(Scope, RangesOfAnySizeComeBackAsStoredAndFollowTheLog)
{
    constexpr Index Big = Index(1) << 32;
    // Ranges around the edge of 32 bits: {0xFFFFFFFE, 1} ends at 0xFFFFFFFF, {5, Big} has a length
    // beyond it, {Big + 3, 4} a location beyond it, and {-1, 2} a negative location.
    const Range ranges[] = {{0, 0}, {7, 3}, {0xFFFFFFFE, 1}, {0xFFFFFFFF, 0}, {5, Big}, {Big + 3, 4}, {-1, 2}};
    for (const Range r : ranges) {
        SCOPED_TRACE(r.toString().toStdString());
        auto scope = Scope::scopeWithName(N("meta.block"), r, {});
        EXPECT_EQ(scope->range(), r);
        EXPECT_EQ(scope->copy()->range(), r);
        scope->setRange({r.location, 1}); // from wide to narrow and back
        EXPECT_EQ(scope->range(), Range(r.location, 1));
        scope->setRange(r);
        auto log = ScopesEditedRangeInfo::create();
        // The scope joins the log while it is empty, so the edit that comes next is one its range
        // still has to follow. {0xFFFFFFFE, 1} then reads as {0x100000000, 1}, past 32 bits, while
        // {-1, 2} lies before the edit and stays.
        scope->setEditedRangeInfo(log);
        log->appendEdit(0, 2); // every location here is at or after 0: all move by 2
        EXPECT_EQ(scope->range(), Range(r.location >= 0 ? r.location + 2 : r.location, r.length));
    }
}

TEST(Scope, ManualScopesInternTheirNameAndKeepThePolicy)
{
    auto scope = Scope::manualScopeWithName(u"lint.error", {4, 2}, 0x2000);
    EXPECT_TRUE(scope->isManualScope());
    EXPECT_EQ(scope->name(), N("lint.error"));
    EXPECT_EQ(scope->mutationPolicy(), 0x2000);
    EXPECT_TRUE(scope->ancestors().isEmpty());
    EXPECT_EQ(scope->gAnchorLocation(), Scope::NoAnchor);
    EXPECT_EQ(scope->rootScopeRank(), 0);
    EXPECT_EQ(Scope::manualScopeWithName(QStringView(), {}, 0)->name(), N(""));
}

TEST(Scope, ScopePrefixMatchesAtComponentBoundaries)
{
    // The prefix must end where a component ends: "string" fits "string" and "string.quoted" but
    // not "stringx". A prefix with its own trailing dot already ends at a boundary.
    struct Case {
        const char16_t* name;
        const char16_t* prefix;
        bool matches;
    } cases[] = {
        {u"string.quoted", u"string", true},
        {u"stringx", u"string", false},
        {u"string.quoted", u"string.", true},
        {u"str", u"string", false},
        {u"string", u"string", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString() + " / " + QString::fromUtf16(c.prefix).toStdString());
        EXPECT_EQ(Scope::scopeNameMatchesScopePrefix(c.name, c.prefix), c.matches);
    }
}

TEST(Scope, SimpleSelectorMatchTable)
{
    // Selector parts match whole leading components of a scope name, so "source" fits
    // source.python and "source.py" does not. A space allows scopes in between, ">" does not; "^"
    // ties a part to the outermost scope and "$" to the innermost. "*" stands for one component,
    // while "**" can take several: in "source.**.embedded" it spans js and x of
    // source.js.x.embedded.
    struct Case {
        const char* selector;
        const char* path;
        bool matches;
    } cases[] = {
        {"source", "source.python", true},
        {"python", "source.python", false},
        {"source.py", "source.python", false},
        {"source.", "source.python", false},
        {"string$", "source string.quoted", true},
        {"string$", "source string.quoted meta.embedded", false},
        {"string !comment", "source string.quoted", true},
        {"string !comment", "source string.quoted comment.line", false},
        {"!comment", "source", true},
        {"^source !comment", "source", false},
        {"^source !comment", "source.js", true},
        {"^source", "text source.js", false},
        {"^source > meta", "source.js meta.function string", true},
        {"^source > string", "source.js meta.function string", false},
        {"source >> string", "source.js meta.function string", true},
        {"source string", "source.js meta.function string.quoted", true},
        {"string source", "source.js string.quoted", false},
        {"source *", "source.js", false},
        {"source *", "source.js meta", true},
        {"string.*.double", "source string.quoted.double", true},
        {"string.*.double", "source string.quoted.single", false},
        {"source.**.embedded", "source.js.x.embedded", true},
        {"meta.**", "source meta.function.js", true},
        {"L:source", "source.js", true},
        {"x:source", "text.plain", false},
        {"xy:source", "source.js", true}, // the text before ":" is not part of the path
        {"source.js string", "text source.js", false},
        {"source", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " against " + c.path);
        // The start value is nonzero so that a failed match is seen to write 0: a call that left
        // rank alone would leave 99.
        std::uint16_t rank = 99;
        EXPECT_EQ(Scope::scopeStringMatchesSelector(c.path, c.selector), c.matches);
        EXPECT_EQ(Scope::scopeStringMatchesSelector(c.path, c.selector, &rank), c.matches);
        EXPECT_EQ(rank != 0, c.matches);
    }
}

TEST(Scope, RanksGrowWithDepthAndComponents)
{
    const char* path = "source.python string.quoted.double.python";
    // The differences show how ranks build up: "string.quoted" beats "string" by one component
    // (7169 - 6657 = 512), a match one scope deeper beats the outer one (6657 - 3585 = 3072), and
    // naming the parent as well adds 8 (6665 - 6657). "L:" gives the top rank, and "R:" gives 1,
    // the lowest that still differs from the 0 of no match.
    struct Case {
        const char* selector;
        std::uint16_t rank;
    } cases[] = {
        {"source", 3585},
        {"string", 6657},
        {"string.quoted", 7169},
        {"source.python string", 6665},
        {"L:source", 65535},
        {"R:source", 1},
        {"L:string.quoted", 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        std::uint16_t rank = 0;
        EXPECT_TRUE(Scope::scopeStringMatchesSelector(path, c.selector, &rank));
        EXPECT_EQ(rank, c.rank);
    }
}

TEST(Scope, RanksAreCappedBelowTheTopRank)
{
    std::string path;
    // Forty scopes a0 to a39 and then deep make 41 levels. At the 3072 a level seen in the table
    // above, the rank would be far beyond 65535; it stops at 65534, so that a deep match stays
    // under the 65535 of "L:".
    for (int i = 0; i < 40; ++i)
        path += "a" + std::to_string(i) + " ";
    path += "deep.x.y.z";
    std::uint16_t rank = 0;
    EXPECT_TRUE(Scope::scopeStringMatchesSelector(path, "a1 a2 a30 deep", &rank));
    EXPECT_EQ(rank, 65534);
}

TEST(Scope, SimpleSelectorsTranslateToPatterns)
{
    // Each part becomes a group that must start at the path's start or after a space and end at a
    // space, a dot or the end. The space between two parts turns into [ .].*(?<= ), which skips
    // the rest of the first name and the scopes in between.
    EXPECT_EQ(simpleSelectorPattern("source.python string"), R"((?:.* |^)(source\.python)[ .].*(?<= )(string)(?: |$|\.))");
    // With ">" the gap is the rest of that one name and a single space, so no other scope fits
    // between.
    EXPECT_EQ(simpleSelectorPattern("^source > meta"), R"(^(source)(?:\.[.A-Za-z0-9_\-+]+)? (meta)(?: |$|\.))");
    // The negated part is not in the pattern as text: the empty group a0 stands at its place, and
    // * takes the characters of one component.
    EXPECT_EQ(simpleSelectorPattern("string !string *"),
              R"((?:.* |^)(string)(?<a0>)[ .].*(?<= )([A-Za-z0-9_\-+]*)(?: |$|\.))");
}

// Copies, and scopes given another's rule state, share one record of it until one of them changes it:
// the change must stay with that scope.
TEST(Scope, AScopeSharingAnothersStateChangesAlone)
{
    auto pattern = std::make_shared<GrammarPattern>();
    pattern->setMatch(QStringLiteral("\\{"));
    auto list = std::make_shared<GrammarPatternArray>();
    auto texts = std::make_shared<const StringCaptures>(StringCaptures { { QStringLiteral("1"), QStringLiteral("{") } });
    auto original = Scope::manualScopeWithName(u"meta.block", {0, 4}, 0x2000);
    original->setPattern(pattern);
    original->setSubpatterns(list);
    original->setCaptures(texts);
    original->setUserInfo(QStringLiteral("kept"));
    original->setRootScopeRank(3);
    original->setGAnchorLocation(2);
    // One setter call under a label for the trace. The loop makes new sharers for each change, so
    // that no earlier change has already split the record.
    struct Change {
        const char* what;
        std::function<void(Scope&)> apply;
    };
    const Change changes[] = {
        { "pattern", [](Scope& s) { s.setPattern(nullptr); } },
        { "rule list", [](Scope& s) { s.setSubpatterns(std::make_shared<GrammarPatternArray>()); } },
        { "captured texts", [](Scope& s) { s.setCaptures(nullptr); } },
        { "client data", [](Scope& s) { s.setUserInfo(42); } },
        { "root rank", [](Scope& s) { s.setRootScopeRank(0); } },
        { "mutation policy", [](Scope& s) { s.setMutationPolicy(0x4000); } },
        { "\\G anchor", [](Scope& s) { s.setGAnchorLocation(7); } },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        auto copy = original->copy();
        auto sharer = Scope::manualScopeWithName(u"meta.block", {0, 4}, 0);
        sharer->shareRuleStateOf(*original);
        EXPECT_TRUE(original->isEqualToScope(*copy));
        change.apply(*copy);
        change.apply(*sharer);
        EXPECT_EQ(original->pattern(), pattern);
        EXPECT_EQ(original->subpatterns(), list);
        EXPECT_EQ(original->captures(), texts);
        EXPECT_EQ(original->userInfo(), QVariant(QStringLiteral("kept")));
        EXPECT_EQ(original->rootScopeRank(), 3);
        EXPECT_EQ(original->mutationPolicy(), 0x2000);
        EXPECT_EQ(original->gAnchorLocation(), 2);
    }
}

TEST(Scope, SharedStateGoesWithTheLastScopeHoldingIt)
{
    auto pattern = std::make_shared<GrammarPattern>();
    {
        auto original = Scope::scopeWithName(N("meta.block"), {0, 4}, {});
        original->setPattern(pattern);
        auto copy = original->copy();
        auto sharer = Scope::scopeWithName(N("meta.block"), {8, 4}, {});
        sharer->shareRuleStateOf(*original);
        sharer->setGAnchorLocation(1); // a record of its own, made from the shared one
        original.reset();
        EXPECT_EQ(copy->pattern(), pattern);
        EXPECT_EQ(sharer->pattern(), pattern);
        // Three owners: this test, the record that copy still holds after original is gone, and
        // the sharer's own record, split off when its anchor changed.
        EXPECT_EQ(pattern.use_count(), 3);
    }
    EXPECT_EQ(pattern.use_count(), 1);
}

// The flags and the path of a scope are kept together: changing either leaves the other as it was.
TEST(Scope, FlagsAndPathChangeIndependently)
{
    auto scope = Scope::manualScopeWithName(u"lint.warning", {0, 4}, 0);
    scope->setUnclosed(true);
    scope->setIsWord(true);
    scope->setAncestors({N("source.c"), N("comment.line")});
    scope->setName(N("lint.error"));
    EXPECT_TRUE(scope->isManualScope());
    EXPECT_TRUE(scope->isUnclosed());
    EXPECT_TRUE(scope->isWord());
    EXPECT_FALSE(scope->endMatchIsStartOfLine());
    scope->setUnclosed(false);
    scope->setEndMatchIsStartOfLine(true);
    EXPECT_EQ(scope->selectorString(), "source.c comment.line lint.error");
    EXPECT_FALSE(scope->isUnclosed());
    EXPECT_TRUE(scope->endMatchIsStartOfLine());

    // A copy takes the flags, but not a discard bound: it follows no log until it joins one.
    auto log = ScopesEditedRangeInfo::create();
    scope->setEditedRangeInfo(log);
    log->appendEdit(0, 1);
    // One edit is logged by now, and the bound of 1 lets the scope follow that one and no later
    // one.
    scope->setDiscardedEdit(1);
    auto copy = scope->copy();
    EXPECT_TRUE(copy->isManualScope() && copy->isWord() && copy->endMatchIsStartOfLine());
    EXPECT_TRUE(scope->isEqualToScope(*copy));
    copy->setEditedRangeInfo(log);
    log->appendEdit(0, 1);
    // Both scopes were at {1, 4} when the second edit came. The scope stops at its bound, while
    // the copy joined the log without one and moves to 2.
    EXPECT_EQ(scope->range(), Range(1, 4));
    EXPECT_EQ(copy->range(), Range(2, 4));
}

TEST(Scope, CopiesAreEqualUntilChanged)
{
    auto pattern = std::make_shared<GrammarPattern>();
    pattern->setMatch(QStringLiteral("\\bif\\b"));
    auto scope = Scope::scopeWithName(N("keyword.control"), {3, 2}, {N("source.c")});
    scope->setPattern(pattern);
    scope->setGAnchorLocation(4);
    scope->setUnclosed(true);
    auto copy = scope->copy();
    EXPECT_TRUE(scope->isEqualToScope(*copy));
    EXPECT_EQ(copy->editedRangeInfo(), nullptr);
    EXPECT_EQ(copy->gAnchorLocation(), 4);
    copy->setIsWord(true);
    EXPECT_FALSE(scope->isEqualToScope(*copy));

    auto other = scope->copy();
    auto otherPattern = std::make_shared<GrammarPattern>();
    otherPattern->setMatch(QStringLiteral("\\bif\\b"));
    other->setPattern(otherPattern);
    EXPECT_TRUE(scope->isEqualToScope(*other)); // match texts compare, not rule identity
    other->setRange({3, 3});
    EXPECT_FALSE(scope->isEqualToScope(*other));
}

TEST(GrammarPatternArray, EqualityComparesRulesAndTerminatesOnCycles)
{
    // Rule and list hold each other, so a comparison that simply followed them would not end.
    auto makeCyclic = [] {
        auto rule = std::make_shared<GrammarPattern>();
        rule->setIdentifier(QStringLiteral("block"));
        auto list = std::make_shared<GrammarPatternArray>(GrammarPatternArray::Patterns{rule});
        rule->setPatterns(list); // the rule includes itself
        return std::pair{rule, list};
    };
    auto [ruleA, a] = makeCyclic();
    auto [ruleB, b] = makeCyclic();
    EXPECT_TRUE(a->isEqualToGrammarPatternArray(*b));
    ruleB->setMatch(QStringLiteral("x"));
    EXPECT_FALSE(a->isEqualToGrammarPatternArray(*b));
    // Takes the difference back, so that the placeholder flag alone makes the next comparison
    // fail.
    ruleB->setMatch(std::nullopt);
    b->setPlaceholder(true);
    EXPECT_FALSE(a->isEqualToGrammarPatternArray(*b));
    // The shared pointers form a cycle that would keep both rules and their lists alive; taking
    // the lists out of the rules breaks it.
    ruleA->setPatterns(nullptr);
    ruleB->setPatterns(nullptr);
}

TEST(Scope, OrderingsCompareRangesAndDepth)
{
    // Name and start are the same, so length and depth have to decide: the longer range sorts
    // before the shorter one, and depth 1 before depth 2.
    auto outer = Scope::scopeWithName(N("meta.block"), {0, 10}, {N("source.c")});
    auto inner = Scope::scopeWithName(N("meta.block"), {0, 4}, {N("source.c"), N("meta.block")});
    EXPECT_EQ(outer->compareRanges(*inner), std::weak_ordering::less);
    EXPECT_EQ(Scope::descriptionOrder(*outer, *inner), std::weak_ordering::less);
    EXPECT_EQ(Scope::depthOrder(*inner, *outer), std::weak_ordering::greater);
    EXPECT_EQ(Scope::sortOrder(*outer, *inner), std::weak_ordering::less);
}
