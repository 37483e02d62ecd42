#include "syntax/scope_selector.h"
#include "syntax/scope_selector_set.h"
#include "syntax/scopes.h"
#include "syntax/tests/scopes_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// Each position of the range the selector matches, with its rank: "p:rank p:rank ...".
using RankAt = std::map<Index, int>;

std::string describe(const RankAt& ranks)
{
    std::string text;
    for (const auto& [position, rank] : ranks)
        text += std::to_string(position) + ":" + std::to_string(rank) + " ";
    return text;
}

// What the selector gives each position when evaluated on its own: the top rank of its result there.
RankAt alone(const Scopes& scopes, const ScopeSelector& selector, Range range)
{
    RankAt ranks;
    const std::optional<ScopeSelectorResult> result = scopes.applyScopeSelector(selector, range);
    if (!result)
        return ranks;
    result->enumerateMatches(range, [&](Range run, const ScopeSelectorResult::Entries& entries) {
        for (Index p = run.location; p < run.end() && !entries.empty(); ++p)
            ranks[p] = entries.front().rank;
    });
    return ranks;
}

// The same from the set's stretches: the best rank of the selector's stretches covering each position.
std::vector<RankAt> together(const Scopes& scopes, const ScopeSelectorSet& set, Range range)
{
    std::vector<RankAt> ranks(set.count());
    for (const ScopeSelectorSet::Match& match : set.matches(scopes, range)) {
        EXPECT_GT(match.range.length, 0);
        EXPECT_GE(match.range.location, range.location);
        EXPECT_LE(match.range.end(), range.end());
        for (Index p = match.range.location; p < match.range.end(); ++p) {
            auto [it, added] = ranks[match.selector].try_emplace(p, match.rank);
            if (!added)
                it->second = std::max(it->second, int(match.rank));
        }
    }
    return ranks;
}

ScopePtr rootScope(const char* name, Range range)
{
    ScopePtr scope = grammarScope(name, range);
    scope->setRootScopeRank(1);
    return scope;
}

} // namespace

// Asking a set of selectors together, over one walk of the scopes, gives every selector what it gives
// alone, position by position: for unions of simple selectors (walked) and for everything else
// (exclusions, groups, nesting, "$", root-only elements, name patterns), over nested grammar scopes, an
// embedded language, unnamed-match ancestors, overlapping manual scopes, empty scopes and a collection of
// one scope. Answers remembered for one collection serve the next.
TEST(ScopeSelectorSet, GivesEachSelectorWhatItGivesAlone)
{
    const char* const texts[] = { "string", "string.quoted", "comment, string", "keyword | storage.type",
        "string, string.quoted.double", "source string", "text.html source.css", "meta.tag > string",
        "source.c string$", "string - constant", "(string | comment) - constant", "string & meta", "constant < string",
        "(string | constant) = constant", "- comment", "s:source.c", "s:source.c, comment", "string.*", "*.quoted",
        "str*", "!u", "source !u string", "markup.underline", "source, meta, string, constant", "", "L:string",
        "invalid, support.function, entity.name", "source.c", "meta.block" };
    std::vector<ScopeSelector::Ptr> selectors;
    for (const char* text : texts)
        selectors.push_back(ScopeSelector::compile(QString::fromUtf8(text), QString()));
    const ScopeSelectorSet set(selectors);

    const auto c = N("source.c");
    const auto html = N("text.html");
    struct Fixture {
        const char* name;
        std::unique_ptr<Scopes> scopes;
        std::vector<Range> ranges;
    };
    Fixture fixtures[] = {
        { "nested C",
            collectionOf({ rootScope("source.c", { 0, 60 }), grammarScope("comment.line", { 2, 8 }, { c }),
                grammarScope("string.quoted.double", { 12, 10 }, { c }),
                grammarScope("constant.character.escape", { 14, 2 }, { c, N("string.quoted.double") }),
                grammarScope("meta.block", { 24, 30 }, { c }),
                grammarScope("string.quoted.single", { 26, 6 }, { c, N("meta.block") }),
                grammarScope("storage.type", { 34, 3 }, { c, N("meta.block") }),
                grammarScope("keyword.control", { 38, 2 }, { c, N("meta.block"), N("!u") }),
                grammarScope("string.unquoted", { 41, 0 }, { c, N("meta.block") }),
                grammarScope("constant.numeric", { 42, 4 }, { c, N("meta.block"), N("!u") }) }),
            { { 0, 60 }, { 13, 20 }, { 15, 1 }, { 30, 30 }, { 41, 5 } } },
        { "embedded CSS",
            collectionOf({ rootScope("text.html", { 0, 40 }), grammarScope("meta.tag", { 0, 12 }, { html }),
                grammarScope("string.quoted", { 4, 6 }, { html, N("meta.tag") }),
                grammarScope("source.css", { 12, 20 }, { html }),
                grammarScope("string.quoted", { 15, 5 }, { html, N("source.css") }),
                grammarScope("meta.tag", { 32, 8 }, { html }),
                grammarScope("meta.attribute", { 33, 6 }, { html, N("meta.tag") }),
                grammarScope("string.quoted", { 34, 4 }, { html, N("meta.tag"), N("meta.attribute") }) }),
            { { 0, 40 }, { 5, 30 } } },
        { "manual scopes",
            collectionOf({ manualScope("markup.underline.link", { 0, 10 }), manualScope("markup.underline", { 5, 10 }),
                manualScope("string", { 8, 4 }), manualScope("invalid.illegal", { 9, 9 }),
                manualScope("comment", { 20, 0 }) }),
            { { 0, 25 }, { 9, 2 } } },
        // Scopes whose enclosing scopes are not in the collection (a cut): a selector is asked only about the
        // scopes its name looks up, not about their ancestors' names.
        { "without ancestors",
            collectionOf({ grammarScope("string.quoted", { 3, 5 }, { c, N("meta.block") }),
                grammarScope("comment.line", { 10, 4 }, { c }) }),
            { { 0, 20 } } },
        // One scope: asked whatever the name its selectors look scopes up by.
        { "one scope", collectionOf({ grammarScope("string.quoted", { 3, 5 }, { c, N("meta.block") }) }),
            { { 0, 10 }, { 4, 2 } } },
    };
    for (int round = 0; round < 2; ++round) {
        for (const Fixture& fixture : fixtures) {
            for (const Range range : fixture.ranges) {
                const std::vector<RankAt> got = together(*fixture.scopes, set, range);
                for (std::size_t i = 0; i < selectors.size(); ++i) {
                    EXPECT_EQ(describe(got[i]), describe(alone(*fixture.scopes, *selectors[i], range)))
                        << fixture.name << " {" << range.location << ", " << range.length << "} \"" << texts[i]
                        << "\" round " << round;
                }
            }
        }
    }
}

// Each walked scope gives one cover, its piece of the asked range, with the answer of its path; a
// selector asked alone gives covers of answerOf(). Answers are made once per content: scopes of one path,
// paths that draw the same answer and a lone selector's equal answer all share one address.
TEST(ScopeSelectorSet, CoversCarryEachScopesAnswerOncePerContent)
{
    const char* const texts[] = { "string", "comment", "meta.block string", "string - comment" };
    std::vector<ScopeSelector::Ptr> selectors;
    for (const char* text : texts)
        selectors.push_back(ScopeSelector::compile(QString::fromUtf8(text), QString()));
    const ScopeSelectorSet set(selectors);
    const auto c = N("source.c");
    const auto scopes = collectionOf({ grammarScope("string.quoted", { 2, 6 }, { c }),
        grammarScope("string.quoted", { 20, 6 }, { c }), grammarScope("string.unquoted", { 30, 4 }, { c }),
        grammarScope("string.quoted", { 40, 8 }, { c, N("meta.block") }), grammarScope("comment", { 50, 5 }, { c }),
        grammarScope("keyword", { 10, 3 }, { c }) });

    std::vector<ScopeSelectorSet::Cover> covers;
    set.covers(*scopes, { 4, 50 }, covers);
    std::map<Index, ScopeSelectorSet::Cover> walked; // the walked scopes' covers by location
    std::vector<ScopeSelectorSet::Cover> alone; // the covers of "string - comment"
    for (const ScopeSelectorSet::Cover& cover : covers) {
        if (cover.answer->size() == 1 && cover.answer->front().first == 3)
            alone.push_back(cover);
        else
            EXPECT_TRUE(walked.emplace(cover.range.location, cover).second) << cover.range.location;
    }
    // Cut by the range at both ends; the keyword matches nothing and gives no cover.
    ASSERT_EQ(walked.size(), 5u);
    EXPECT_EQ(walked.at(4).range, Range(4, 4));
    EXPECT_EQ(walked.at(50).range, Range(50, 4));
    const auto* string = walked.at(4).answer;
    EXPECT_EQ(*string, (ScopeSelectorSet::Answer { { 0, walked.at(4).answer->front().second } }));
    EXPECT_EQ(walked.at(20).answer, string); // the same path
    EXPECT_EQ(walked.at(30).answer, string); // another path, the same answer
    EXPECT_NE(walked.at(40).answer, string); // also "meta.block string"
    EXPECT_EQ(walked.at(40).answer->size(), 2u);
    EXPECT_EQ(set.answerOf(0, string->front().second), string);
    EXPECT_EQ(alone.size(), 4u);
    for (const ScopeSelectorSet::Cover& cover : alone)
        EXPECT_EQ(cover.answer, set.answerOf(3, cover.answer->front().second));
}

// Threads reading copies of one collection through one set, while its tables of answers grow under them,
// get what a set read by one thread gives.
TEST(ScopeSelectorSet, ThreadsMeetingNewPathsTogetherGetTheAnswersOfOne)
{
    std::vector<ScopeSelector::Ptr> selectors;
    for (const char* text : { "string", "meta.block string", "comment, string.quoted", "meta.a5 comment" })
        selectors.push_back(ScopeSelector::compile(QString::fromUtf8(text), QString()));
    // Every scope its own path, so that each read meets paths never seen.
    std::vector<ScopePtr> all;
    for (Index i = 0; i < 4000; ++i) {
        const std::string parent = "meta.a" + std::to_string(i % 7) + ".b" + std::to_string(i);
        all.push_back(grammarScope(i % 3 ? "string.quoted" : "comment", { i * 4, 3 },
            { N("source.c"), N(parent.c_str()), N(i % 2 ? "meta.block" : "meta.other") }));
    }
    const auto scopes = collectionOf(all);
    auto read = [&](const ScopeSelectorSet& set, const Scopes& collection) {
        std::vector<std::tuple<Index, std::uint32_t, int>> out;
        for (Index at = 0; at < 16000; at += 1000) {
            for (const ScopeSelectorSet::Match& match : set.matches(collection, { at, 1000 }))
                out.emplace_back(match.range.location, match.selector, match.rank);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto expected = read(ScopeSelectorSet(selectors), *scopes);
    ASSERT_GT(expected.size(), 8000u);

    const ScopeSelectorSet shared(selectors);
    std::vector<std::unique_ptr<Scopes>> copies;
    for (int t = 0; t < 4; ++t)
        copies.push_back(std::make_unique<Scopes>(*scopes));
    std::vector<decltype(read(shared, *scopes))> got(copies.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < copies.size(); ++t)
        threads.emplace_back([&, t] { got[t] = read(shared, *copies[t]); });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < copies.size(); ++t)
        EXPECT_EQ(got[t], expected) << "thread " << t;
}
