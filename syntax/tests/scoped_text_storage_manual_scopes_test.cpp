/*
 * Checks scopes that callers add by hand to a key, next to those its parser finds: how they are
 * added, joined, replaced and removed, and what the delegate is told. The fixture leaves the key
 * unparsed, so a test either calls parseAll() first or checks that adding a scope triggers the
 * parse. Changes go through the storage, and the results are read back from the key's scopes and
 * from the recorded invalidations. The last test follows the lifetime of many scopes across the
 * background pool.
 */
#include "platform/main_thread.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <gtest/gtest.h>

#include <QThreadPool>

using namespace qv;
using namespace qv::test;

namespace {

const QString Key = QStringLiteral("token");

struct TokenStorage {
    InstalledParser<DigitsParser> parser;
    RecordingDelegate delegate;
    ScopedTextStorage storage;

    TokenStorage(const QString& text, qint64 options)
    {
        storage.replaceCharactersInRange({ 0, 0 }, text);
        storage.setDelegate(&delegate);
        // Adding the key after the text leaves all of it as one hole. No grammar name is given.
        // Tests that count parses or reports rely on the hole still being there.
        storage.addScopesForKey(Key, std::nullopt, { { ForegroundColorAttributeName, 2 } }, options, {});
    }
    void parseAll()
    {
        storage.resolveHolesForKey(Key, { 0, storage.length() });
        delegate.clear();
    }
    Scopes& scopes() { return storage.scopesInfoForKey(Key)->scopes(); }
    // Scopes found by the parser are left out, so digits in a test's text do not disturb the
    // comparison. Sorting by location makes the result independent of the order in which scopes
    // were added.
    std::vector<std::pair<std::string, Range>> manualScopes()
    {
        std::vector<std::pair<std::string, Range>> out;
        for (const ScopePtr& s : scopes().scopes())
            if (s->isManualScope())
                out.emplace_back(s->name()->utf8(), s->range());
        std::sort(
            out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second.location < b.second.location; });
        return out;
    }
};

ScopePtr token(const char* name, Range range, std::optional<QVariant> userInfo = std::nullopt)
{
    ScopePtr scope = Scope::manualScopeWithName(QString::fromUtf8(name), range, 0);
    if (userInfo)
        scope->setUserInfo(*userInfo);
    return scope;
}

} // namespace

TEST(ScopedTextStorageManualScopes, AddingIntoAHoleParsesFirstAndReportsTheHoleRange)
{
    TokenStorage s(QStringLiteral("aaa\nbbb 42 bbb\nccc\n"), ScopesOption::LineHoles);
    s.delegate.clear();
    s.storage.addManualScope(token("variable", { 8, 2 }), Key);
    ASSERT_EQ(s.parser->parsed.size(), 1u);
    EXPECT_EQ(s.parser->parsed[0], Range(0, 19));
    EXPECT_TRUE(s.storage.scopesInfoForKey(Key)->holes().isEmpty());
    ASSERT_EQ(s.delegate.invalidated.size(), 1u);
    EXPECT_EQ(s.delegate.invalidated[0].range, Range(4, 11));
    ASSERT_FALSE(s.delegate.processed.empty());
    EXPECT_TRUE(s.delegate.processed.back().attrsRange.contains(Range(4, 11)));
    EXPECT_EQ(s.manualScopes(), (std::vector<std::pair<std::string, Range>> { { "variable", { 8, 2 } } }));
}

TEST(ScopedTextStorageManualScopes, AdjacentScopesOfOneNameCoalesce)
{
    TokenStorage s(QStringLiteral("abcdefghij"), ScopesOption::ScopeWordHoles);
    s.parseAll();
    s.storage.addManualScope(token("mark", { 0, 3 }), Key);
    // The second scope starts at 3, exactly where the first ends, so 0..3 and 3..6 become one
    // scope of length 6 even though they came from separate calls.
    s.storage.addManualScope(token("mark", { 3, 3 }), Key);
    EXPECT_EQ(s.manualScopes(), (std::vector<std::pair<std::string, Range>> { { "mark", { 0, 6 } } }));
}

TEST(ScopedTextStorageManualScopes, ManyScopesAtOnceParseAndReportOnce)
{
    TokenStorage s(QStringLiteral("aaa\nbbb 42 bbb\nccc 7\n"), ScopesOption::LineHoles);
    s.delegate.clear();
    s.storage.addManualScopes({ token("mark", { 0, 3 }), token("mark", { 3, 2 }), token("variable", { 16, 3 }) }, Key);
    EXPECT_EQ(s.parser->parsed.size(), 1u);
    ASSERT_EQ(s.delegate.invalidated.size(), 1u);
    // One range spans all the lines touched: from 0, the start of the line of the first token, to
    // 21, the end of the line "ccc 7" holding the last. The two "mark" scopes also join, across
    // the line break at 3.
    EXPECT_EQ(s.delegate.invalidated[0].range, Range(0, 21));
    EXPECT_EQ(s.manualScopes(),
        (std::vector<std::pair<std::string, Range>> { { "mark", { 0, 5 } }, { "variable", { 16, 3 } } }));
}

TEST(ScopedTextStorageManualScopes, ReplacingWithAnEqualSetReportsNothing)
{
    TokenStorage s(QStringLiteral("one two three"), ScopesOption::ScopeWordHoles);
    s.parseAll();
    s.storage.replaceManualScopesForKey(Key, { token("variable", { 0, 3 }), token("function", { 4, 3 }) });
    // Held to check identity later: an equal set must leave the existing scope objects in place
    // and not swap in the new, equal ones.
    const ScopePtr kept = s.scopes().scopeAt(0);
    s.delegate.clear();
    s.storage.replaceManualScopesForKey(Key, { token("variable", { 0, 3 }), token("function", { 4, 3 }) });
    EXPECT_TRUE(s.delegate.invalidated.empty());
    EXPECT_TRUE(s.delegate.processed.empty());
    EXPECT_EQ(s.scopes().count(), 2);
    EXPECT_TRUE(s.scopes().scopes().contains(kept));

    // One scope changed: only its range is reported.
    s.storage.replaceManualScopesForKey(Key, { token("variable", { 0, 3 }), token("type", { 8, 5 }) });
    ASSERT_EQ(s.delegate.invalidated.size(), 1u);
    EXPECT_EQ(s.delegate.invalidated[0].range, Range(4, 9));
}

TEST(ScopedTextStorageManualScopes, RemovalAndReplacementByUserInfoAreSelective)
{
    TokenStorage s(QStringLiteral("one two three four"), ScopesOption::ScopeWordHoles);
    s.parseAll();
    // The user info limits the replacement to scopes carrying the same value, and the scopes put
    // in receive it, since token() sets none here. That is why three successive replacements leave
    // three scopes.
    s.storage.replaceManualScopesForKey(Key, { token("variable", { 0, 3 }) }, QStringLiteral("A"));
    s.storage.replaceManualScopesForKey(Key, { token("variable", { 8, 5 }) }, QStringLiteral("B"));
    s.storage.replaceManualScopesForKey(Key, { token("function", { 4, 3 }) }, QStringLiteral("C"));
    ASSERT_EQ(s.manualScopes().size(), 3u);

    s.storage.replaceManualScopesForKey(Key, {}, QStringLiteral("A"));
    EXPECT_EQ(s.manualScopes(),
        (std::vector<std::pair<std::string, Range>> { { "function", { 4, 3 } }, { "variable", { 8, 5 } } }));

    s.delegate.clear();
    s.storage.removeManualScopesForKey(Key, QStringLiteral("comment"));
    EXPECT_TRUE(s.delegate.invalidated.empty());
    // A scope must match both the name and the user info. The "variable" scope left carries "B"
    // and the one with "C" is a "function", so nothing is removed.
    s.storage.removeManualScopesForKey(Key, QStringLiteral("variable"), QStringLiteral("C"));
    EXPECT_EQ(s.manualScopes().size(), 2u);
    // A name of nullopt matches every name. The single report checked below also shows that the
    // two removals before this one, which matched nothing, reported nothing.
    s.storage.removeManualScopesForKey(Key, std::nullopt, QStringLiteral("B"));
    EXPECT_EQ(s.manualScopes(), (std::vector<std::pair<std::string, Range>> { { "function", { 4, 3 } } }));
    ASSERT_EQ(s.delegate.invalidated.size(), 1u);
    EXPECT_EQ(s.delegate.invalidated[0].range.location, 8);
    // With ranges given, only scopes that meet one of them go. 0..2 does not reach the scope at
    // 4..7, while 5..6 further down lies inside it and removes it whole.
    s.storage.removeManualScopesForKey(Key, std::nullopt, std::nullopt, RangeArray { { 0, 2 } });
    EXPECT_EQ(s.manualScopes().size(), 1u);
    s.storage.removeManualScopesForKey(Key, std::nullopt, std::nullopt, RangeArray { { 5, 1 } });
    EXPECT_TRUE(s.manualScopes().empty());
}

TEST(ScopedTextStorageManualScopes, RemovalInvalidatesOnlyUpToTheEndOfTheText)
{
    TokenStorage s(QStringLiteral("abcdef"), 0);
    s.parseAll();
    // Adding to the scopes directly puts in place a scope that runs to 14 in a text of 6
    // characters and reports nothing. The removal's report must be cut to 4..6, length 2.
    s.scopes().beginEditing();
    s.scopes().addScope(token("mark", { 4, 10 }));
    s.scopes().endEditing();
    s.storage.removeManualScopesForKey(Key, std::nullopt);
    ASSERT_EQ(s.delegate.invalidated.size(), 1u);
    EXPECT_EQ(s.delegate.invalidated[0].range, Range(4, 2));
}

// The scopes of a large text are freed on another thread when their key is removed or the storage goes;
// all of them go, whichever way.
TEST(ScopedTextStorageManualScopes, ManyScopesOfARemovedKeyOrADeletedStorageAreAllFreed)
{
    for (const bool removeKey : { true, false }) {
        SCOPED_TRACE(removeKey ? "key removed" : "storage deleted");
        QList<ScopePtr> many;
        auto s = std::make_unique<TokenStorage>(QString(40000, u'a'), 0);
        s->parseAll();
        // One-character scopes at every second position leave a gap between neighbours. Touching
        // scopes of one name would join, and the count would fall far below 20000.
        for (Index i = 0; i < 20000; ++i)
            many.append(token("variable", { 2 * i, 1 }));
        s->storage.addManualScopes(many, Key);
        // The list holds a reference to each scope. Unless it is emptied here, the use count could
        // not fall to 1 at the end.
        many.clear();
        ASSERT_GE(s->scopes().count(), 20000);
        const ScopePtr watched = s->scopes().scopeAt(s->scopes().count() / 2);
        ASSERT_GT(watched.use_count(), 1);
        if (removeKey) {
            s->storage.removeScopesForKey(Key);
            EXPECT_TRUE(s->storage.scopesKeys().isEmpty());
        } else {
            s.reset();
        }
        // The freeing may still be running on a pool thread, so the count is read only after the
        // pool is idle. The one reference left must then be the test's own.
        backgroundPool()->waitForDone();
        EXPECT_EQ(watched.use_count(), 1);
    }
}
