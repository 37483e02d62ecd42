#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString Key = QStringLiteral("syntax");

struct CStorage {
    InstalledParser<CLikeParser> parser;
    ScopedTextStorage storage;
    ScopesInfoPtr info;

    explicit CStorage(const QString& text, qint64 options = 0)
    {
        storage.replaceCharactersInRange({ 0, 0 }, text);
        storage.addScopesForKey(Key, QStringLiteral("source.c"), {}, options, {});
        storage.resolveHolesForKey(Key, { 0, storage.length() });
        info = storage.scopesInfoForKey(Key);
    }
    std::size_t parses() const { return parser->parsed().size(); }
    // The selector over the range as the key's scopes answer it now, without the storage.
    QString fresh(const ScopeSelector& selector, Range range) const
    {
        return info->scopes().applyScopeSelector(selector, range).value_or(ScopeSelectorResult()).toDebugString();
    }
    QString query(const ScopeSelector::Ptr& selector, Range range, Index ensure) const
    {
        return storage.applyScopeSelector(*selector, range, ensure)->toDebugString();
    }
};

// Repeated-selector marks last for the process: each test needs selector texts of its own.
ScopeSelector::Ptr selector(const char* text, const QString& key = Key)
{
    return ScopeSelector::compile(QString::fromUtf8(text), key);
}

QString repeatedLines(const QString& line, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

} // namespace

TEST(ScopedTextStorageSelectors, ALongQueryIsCachedOnlyOnceAskedTwiceAndServedFromTheCacheAfterwards)
{
    CStorage s(repeatedLines(QStringLiteral("int a = \"str\";\n"), 200));
    const ScopeSelector::Ptr strings = selector("string.quoted, constant.cache-test-1");

    s.storage.applyScopeSelector(*strings, { 0, 2000 }, 2000);
    // Asked once: a second overlapping query still evaluates (and parses the new hole).
    s.storage.invalidateScopesForKey(Key, { 100, 5 });
    std::size_t before = s.parses();
    const QString second = s.query(strings, { 200, 2000 }, 2200);
    EXPECT_GT(s.parses(), before);
    EXPECT_EQ(second, s.fresh(*strings, { 200, 2000 }));

    // Asked twice: a query inside the covered text comes from the cache, leaving the new hole alone.
    s.storage.invalidateScopesForKey(Key, { 1000, 5 });
    before = s.parses();
    const QString third = s.query(strings, { 300, 1500 }, 1800);
    EXPECT_EQ(s.parses(), before);
    EXPECT_FALSE(s.info->holes().isEmpty());
    EXPECT_EQ(third, s.fresh(*strings, { 300, 1500 }));

    // A short query is always evaluated.
    s.query(strings, { 990, 30 }, 1020);
    EXPECT_GT(s.parses(), before);

    // An edit empties the cache.
    s.storage.replaceCharactersInRange({ 1500, 0 }, QStringLiteral(" "));
    before = s.parses();
    s.query(strings, { 300, 1500 }, 1800);
    EXPECT_GT(s.parses(), before);
}

TEST(ScopedTextStorageSelectors, TheCachedTextStopsWhereAScopeRunsIntoTheFirstHole)
{
    // A string from 1500 to 2601 crosses the hole at 2500.
    const QString text = QString(1500, u'x') + u'"' + QString(1099, u'y') + u'"' + QString(400, u'z');
    CStorage s(text);
    const ScopeSelector::Ptr strings = selector("string.quoted, constant.cache-test-2");
    s.storage.invalidateScopesForKey(Key, { 2500, 10 });
    s.storage.applyScopeSelector(*strings, { 0, 2000 }, 2000);
    s.storage.applyScopeSelector(*strings, { 0, 2000 }, 2000);
    ASSERT_EQ(s.info->holes().first().range.location, 2500);

    s.storage.invalidateScopesForKey(Key, { 1200, 5 });
    const std::size_t before = s.parses();
    s.query(strings, { 100, 1300 }, 1400);
    EXPECT_EQ(s.parses(), before) << "inside the covered text (0, 1500)";
    s.query(strings, { 100, 1500 }, 1600);
    EXPECT_GT(s.parses(), before) << "reaches the string, which was not cached";
}

TEST(ScopedTextStorageSelectors, AQuickAnswerStopsAtTheFirstHoleWithoutParsing)
{
    CStorage s(repeatedLines(QStringLiteral("int a = \"str\";\n"), 20));
    const ScopeSelector::Ptr strings = selector("string.quoted");
    s.storage.invalidateScopesForKey(Key, { 100, 5 });
    const std::size_t before = s.parses();

    const QString quick = s.query(strings, { 0, 200 }, 50);
    EXPECT_EQ(quick, s.fresh(*strings, { 0, 100 }));
    EXPECT_TRUE(s.query(strings, { 100, 50 }, 0).isEmpty()
        || s.storage.applyScopeSelector(*strings, { 100, 50 }, 0)->isEmpty());
    EXPECT_TRUE(s.storage.applyScopeSelector(*strings, { 120, 50 }, 0)->isEmpty());
    EXPECT_EQ(s.parses(), before);

    // Without the quick answer the hole is parsed.
    s.query(strings, { 0, 200 }, 200);
    EXPECT_GT(s.parses(), before);
    EXPECT_TRUE(s.info->holes().isEmpty());
}

TEST(ScopedTextStorageSelectors, AKeylessSelectorAnswersTheUnionOverTheKeys)
{
    CStorage s(QStringLiteral("int a = 1;\nreturn b;\n"));
    s.storage.addScopesForKey(QStringLiteral("token"), std::nullopt, {}, 0, {});
    s.storage.addManualScope(
        Scope::manualScopeWithName(QStringLiteral("variable.other"), { 4, 1 }, 0), QStringLiteral("token"));
    const std::optional<ScopeSelectorResult> answer = s.storage.applyScopeSelector(
        *ScopeSelector::compile(QStringLiteral("keyword.control, variable.other"), QString()), { 0, 21 });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ranges(), (QList<Range> { { 0, 3 }, { 4, 1 }, { 11, 6 } }));

    ScopedTextStorage empty;
    const std::optional<ScopeSelectorResult> none
        = empty.applyScopeSelector(*ScopeSelector::compile(QStringLiteral("keyword.control"), QString()), { 0, 0 });
    ASSERT_TRUE(none) << "never nullopt";
    EXPECT_TRUE(none->isEmpty());
}

TEST(ScopedTextStorageSelectors, ACaretIsAnsweredByTypingOneCharacterIntoACopy)
{
    // x = "abcd"; y
    CStorage s(QStringLiteral("x = \"abcd\"; y"));
    const ScopeSelector::Ptr strings = selector("string.quoted");
    struct Case {
        Index caret;
        bool matches;
    };
    for (const Case& c : { Case { 7, true }, // between two string characters
             Case { 10, false }, // after the closing quote: the character typed there is not in the string
             Case { 2, false }, // neither neighbour matches
             Case { 13, false } }) { // the end of the text
        SCOPED_TRACE(c.caret);
        const std::optional<ScopeSelectorResult> answer = s.storage.applyScopeSelector(*strings, { c.caret, 0 });
        ASSERT_TRUE(answer);
        EXPECT_EQ(!answer->isEmpty(), c.matches) << answer->toDebugString().toStdString();
        if (c.matches) {
            // The string as it is without the typed character, at the caret.
            EXPECT_EQ(answer->toDebugString(), QStringLiteral("{7, 0} string.quoted(%1)").arg(answer->firstRank()));
            EXPECT_EQ(answer->firstScope().range(), Range(4, 6));
        }
    }
    EXPECT_EQ(s.storage.string().toQString(), QStringLiteral("x = \"abcd\"; y")) << "the copy took the insertion";
}

TEST(ScopedTextStorageSelectors, AnInsertionTextIsMatchedExactlyOrLoosely)
{
    // Parsed by whole lines, so that the typed quote's string gets its full extent.
    CStorage s(QStringLiteral("x = ab; y = \"\";\n"), ScopesOption::LineHoles);
    const ScopeSelector::Ptr loose = selector("'\"':string.quoted");
    const ScopeSelector::Ptr exact = selector("'\"'=string.quoted");
    // Typing a quote before "ab" opens a string that runs on: it matches loosely, not exactly.
    EXPECT_TRUE(s.storage.matchesScopeSelector(*loose, { 4, 0 }));
    EXPECT_FALSE(s.storage.matchesScopeSelector(*exact, { 4, 0 }));
    EXPECT_TRUE(s.storage.applyScopeSelector(*exact, { 4, 0 })->isEmpty());
    // Where the text already holds the quote it is evaluated in place.
    const std::size_t before = s.parses();
    EXPECT_TRUE(s.storage.matchesScopeSelector(*loose, { 12, 1 }));
    EXPECT_EQ(s.parses(), before);
}

TEST(ScopedTextStorageSelectors, ZeroLengthConversionShortensEachScopeByTheTypedCharacter)
{
    ScopeSelectorResult typed;
    typed.addObject(
        ScopeDescriptor::scopeDescriptorWithName(ScopeName::scopeNameWithUTF8("string"), { 4, 7 }, {}), { 4, 7 }, 3);
    const ScopeSelectorResult caret = ScopedTextStorage::adjustedScopeSelectorResultToZeroLength(typed, { 7, 1 });
    EXPECT_EQ(caret.toDebugString(), QStringLiteral("{7, 0} string(3)"));
    EXPECT_EQ(caret.firstScope().range(), Range(4, 6));
    EXPECT_EQ(ScopedTextStorage::adjustedScopeSelectorResultToZeroLength(typed, { 7, 0 }).toDebugString(),
        typed.toDebugString());
}

TEST(ScopedTextStorageSelectors, EnumeratingScopesOfANameParsesUpToTheEnsureLocation)
{
    CStorage s(repeatedLines(QStringLiteral("int a = \"str\";\n"), 100));
    s.storage.invalidateScopesForKey(Key, { 0, 1500 });
    std::vector<Range> found;
    s.storage.enumerateScopesForKey(Key, u"string.quoted", { 0, 60 }, 60,
        [&found](const ScopePtr& scope, Index, bool&) { found.push_back(scope->range()); });
    EXPECT_EQ(found, (std::vector<Range> { { 8, 5 }, { 23, 5 }, { 38, 5 }, { 53, 5 } }));
    ASSERT_FALSE(s.info->holes().isEmpty());
    EXPECT_GE(s.info->holes().first().range.location, 60);
}
