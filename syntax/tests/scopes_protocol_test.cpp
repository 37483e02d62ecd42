/*
 * Checks the queries that ScopesProtocol builds on top of a storage: matching selectors, scope
 * paths, child scopes, range expansion and searches. FakeStorage supplies the text, the single key
 * and the two primitive operations, which it passes on to a real Scopes collection. The inherited
 * methods call back into those, so a test sets up scopes, asks one question through the protocol
 * and compares the answer. The ranges recorded on the way show how a search divided its work.
 */
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"
#include "syntax/tests/scopes_test_support.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// A storage of one key over a fixed text; it records the ranges selectors are applied to.
class FakeStorage : public ScopesProtocol {
public:
    using ScopesProtocol::applyScopeSelector;
    using ScopesProtocol::enumerateScopesForKey;

    // The text is only filler of the given length. It sets the bounds of the storage, while the
    // answers come from the scopes, whose ancestor lists the tests write by hand.
    FakeStorage(Index length, const std::vector<ScopePtr>& scopes)
        : m_text(QString(length, u'x'))
        , m_scopes(collectionOf(scopes))
    {
    }

    const TextString& string() const override { return m_text; }
    QStringList scopesKeys() const override { return { QStringLiteral("syntax") }; }
    std::optional<ScopeSelectorResult> applyScopeSelector(
        const ScopeSelector& selector, Range range, Index) const override
    {
        // Recorded before the length is adjusted below, so the list shows the ranges as the
        // protocol asked for them.
        applied.push_back(range);
        // The insertion text is evaluated over its own extent.
        if (const auto& insertion = selector.hypotheticalInsertionString())
            range.length = insertion->size();
        return m_scopes->applyScopeSelector(selector, range);
    }
    void enumerateScopesForKey(
        const QString&, QStringView name, Range range, Index, const Scopes::ScopeBlock& block) const override
    {
        m_scopes->enumerateScopes(name, range, block);
    }

    // Mutable because the recording happens in a const method. It grows until a test clears it.
    mutable std::vector<Range> applied;

private:
    QStringTextString m_text;
    std::unique_ptr<Scopes> m_scopes;
};

ScopeSelector::Ptr sel(const char* text)
{
    // Compiled for "syntax", the one key that FakeStorage reports.
    return ScopeSelector::compile(QString::fromUtf8(text), QStringLiteral("syntax"));
}

} // namespace

TEST(ScopesProtocol, MatchingPathsAndEnumerations)
{
    FakeStorage storage(300,
        { grammarScope("source.c", { 0, 300 }), grammarScope("string", { 0, 12 }, { N("source.c") }),
            grammarScope("mark", { 10, 5 }), grammarScope("mark", { 12, 0 }), grammarScope("mark", { 9, 3 }),
            grammarScope("mark", { 14, 2 }) });
    storage.applied.clear();
    EXPECT_TRUE(storage.matchesScopeSelector(*sel("'ab':string"), { 10, 0 }));
    EXPECT_FALSE(storage.matchesScopeSelector(*sel("'abc':string"), { 10, 0 }));
    EXPECT_TRUE(storage.matchesScopeSelector(*sel("string"), { 2, 5 }));
    // [2, 22) begins inside the string scope but runs past its end at 12; a match needs the whole
    // range to be covered.
    EXPECT_FALSE(storage.matchesScopeSelector(*sel("string"), { 2, 20 }));

    EXPECT_EQ(storage.scopeStringForKey("syntax", 5), "source.c string");
    FakeStorage bare(100, { grammarScope("a", { 0, 5 }), grammarScope("b", { 50, 5 }) });
    // Position 20 lies between the two scopes, and the path there is an empty string.
    EXPECT_EQ(bare.scopeStringForKey("syntax", 20), "");

    std::vector<Range> within;
    // The mark [9, 12) starts too early and [14, 16) ends too late. The one equal to the range and
    // the empty one at 12 are within it.
    storage.enumerateScopesEntirelyWithinRange(
        "syntax", u"mark", { 10, 5 }, [&](const ScopePtr& s, bool&) { within.push_back(s->range()); });
    std::sort(within.begin(), within.end(), [](Range a, Range b) { return a.location < b.location; });
    EXPECT_EQ(within, (std::vector<Range> { { 10, 5 }, { 12, 0 } }));
}

// The stop name "meta.block" also covers "meta.block.c", so the variable at 25 inside that block
// is left out. "meta.group" is not a stop name, and the variable at 65 inside it is found.
TEST(ScopesProtocol, ChildScopesStopAtBlockScopes)
{
    auto parent = grammarScope("meta.function", { 0, 100 });
    const ScopeNameList path { N("meta.function") };
    FakeStorage storage(100,
        { parent, grammarScope("variable", { 5, 2 }, path), grammarScope("meta.block.c", { 20, 30 }, path),
            grammarScope("variable", { 25, 2 }, { N("meta.function"), N("meta.block.c") }),
            grammarScope("meta.group", { 60, 30 }, path),
            grammarScope("variable", { 65, 2 }, { N("meta.function"), N("meta.group") }) });
    std::vector<Index> found;
    storage.enumerateChildScopesForKey("syntax", *parent, u"variable", { QStringLiteral("meta.block") },
        [&](const ScopePtr& s, bool&) { found.push_back(s->range().location); });
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<Index> { 5, 65 }));
}

TEST(ScopesProtocol, RootGrammarNamesOutermostFirst)
{
    auto outer = grammarScope("text.html", { 0, 100 });
    outer->setRootScopeRank(1);
    auto inner = grammarScope("source.js", { 10, 20 }, { N("text.html") });
    inner->setRootScopeRank(2);
    // The inner scope is passed first to show that the order of the answer does not come from the
    // order of adding. The string scope was given no root rank and is not listed.
    FakeStorage storage(100, { inner, outer, grammarScope("string", { 12, 2 }, { N("text.html"), N("source.js") }) });
    EXPECT_EQ(storage.rootScopeGrammarNamesForKey("syntax", { 0, 100 }),
        (QList<const ScopeName*> { N("text.html"), N("source.js") }));
}

TEST(ScopesProtocol, ExpandRangeToTheSelectorsExtent)
{
    FakeStorage storage(2000,
        { grammarScope("source", { 0, 2000 }), grammarScope("string", { 50, 200 }, { N("source") }),
            grammarScope("comment", { 600, 1300 }, { N("source") }) });
    EXPECT_EQ(storage.expandRange({ 100, 0 }, *sel("string")), Range(50, 200));
    EXPECT_EQ(storage.expandRange({ 300, 0 }, *sel("string")), Range::invalid());
    // With false as the last argument a range that does not match is returned unchanged, where the
    // call above gives an invalid range.
    EXPECT_EQ(storage.expandRange({ 300, 0 }, *sel("string"), { 0, 2000 }, false), Range(300, 0));
    // Long scopes: the windows grow and jump to the scope's boundary.
    EXPECT_EQ(storage.expandRange({ 1500, 1 }, *sel("comment")), Range(600, 1300));
    // The comment scope is [600, 1900), and the limit [1000, 1600) cuts the result at both ends.
    EXPECT_EQ(storage.expandRange({ 1500, 1 }, *sel("comment"), { 1000, 600 }, true), Range(1000, 600));
}

TEST(ScopesProtocol, FirstAndLastScopeSearchInGrowingWindows)
{
    FakeStorage storage(10000, { grammarScope("keyword", { 9000, 3 }), grammarScope("other", { 0, 10 }) });
    storage.applied.clear();
    const ScopeDescriptor found = storage.firstScopeInRange({ 0, 10000 }, *sel("keyword"));
    EXPECT_EQ(found.range(), Range(9000, 3));
    // After the first single character the windows advance by 256, 1024 and 4096, each starting on
    // the last character of the one before: [0, 257) is followed by [256, 1281). The final window
    // is cut to the 4624 characters left before 10000.
    EXPECT_EQ(
        storage.applied, (std::vector<Range> { { 0, 1 }, { 0, 257 }, { 256, 1025 }, { 1280, 4097 }, { 5376, 4624 } }));
    // The search stays within the range it was given, so the keyword at 9000 is not reported.
    EXPECT_TRUE(storage.firstScopeInRange({ 0, 8000 }, *sel("keyword")).isNull());

    FakeStorage ends(1000,
        { grammarScope("string", { 100, 50 }), grammarScope("string", { 120, 30 }),
            grammarScope("string", { 10, 20 }) });
    // Two of the scopes end at 150, and the one starting later, at 120, counts as the last.
    EXPECT_EQ(ends.lastScopeInRange({ 0, 1000 }, *sel("string")).range(), Range(120, 30));
    EXPECT_EQ(ends.firstScopeInRange({ 0, 1000 }, *sel("string")).range(), Range(10, 20));
    // The test picks among the candidates.
    EXPECT_EQ(ends.lastScopeInRange(
                      { 0, 1000 }, *sel("string"), [](const ScopeDescriptor& d) { return d.range().length == 50; })
                  .range(),
        Range(100, 50));
}

TEST(ScopesProtocol, LegacyApplicationGivesRanksPerPosition)
{
    FakeStorage storage(20, { grammarScope("string", { 2, 3 }), grammarScope("other", { 10, 3 }) });
    std::vector<ScopeDescriptor> matched;
    // The list holds a value for each stretch of the 8 positions asked about: zero where nothing
    // matches, as at 0, and another value inside the string scope [2, 5). The matched scopes are
    // added to the vector.
    const ValuedRangeList list = storage.legacyApplyScopeSelector(*sel("string"), { 0, 8 }, &matched, 8);
    EXPECT_EQ(list.length(), 8);
    EXPECT_EQ(list.valueAtIndex(0), 0);
    EXPECT_NE(list.valueAtIndex(2), 0);
    EXPECT_EQ(matched.size(), 1u);
    // Without a match the list still spans the whole range, and a null pointer may be passed when
    // the matched scopes are not wanted.
    EXPECT_EQ(storage.legacyApplyScopeSelector(*sel("keyword"), { 0, 8 }, nullptr, 8).length(), 8);
}
