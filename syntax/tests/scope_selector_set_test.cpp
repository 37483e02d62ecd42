#include "syntax/scope_selector.h"
#include "syntax/scope_selector_set.h"
#include "syntax/scopes.h"
#include "syntax/tests/scopes_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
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
