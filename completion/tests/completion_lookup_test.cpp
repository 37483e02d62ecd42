/*
 * Checks which candidates a lookup finds for a target and the text before the range, how document
 * words combine with a module's candidates, how placeholders are filled, and how static entries
 * behave when several threads reach them first. In the fixture, useEntries has to run before
 * lookUp, which dereferences the context made there. Each lookUp replaces the whole text of the
 * shared storage, so calls in one test do not see each other's text. Results are compared as short
 * strings that carry the priority or the origin of a candidate.
 */
#include "completion/controller/completion_lookup.h"
#include "completion/controller/completion_merge.h"
#include "completion/tests/completion_test_support.h"

#include <QVariantList>

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <thread>

namespace qv {
namespace {

QVariantMap group(const QVariant& target, const QStringList& strings, const QStringList& include = {})
{
    QVariantList items;
    for (const QString& s : strings)
        items.append(QVariantMap { { "string", s } });
    QVariantMap g { { "items", items } };
    // An invalid QVariant leaves the key out altogether. Such a group is the one that a lookup
    // with an empty target finds.
    if (target.isValid())
        g.insert("target", target);
    if (!include.isEmpty())
        g.insert("include", include);
    return g;
}

class CompletionLookupTest : public ::testing::Test {
protected:
    void useEntries(const QVariantList& entries)
    {
        CompletionContextData data;
        for (const QVariant& e : entries)
            data.completions.append(CompletionEntry::fromDictionary(e.toMap()));
        // The entries are built directly from dictionaries, so they are processed here, with no
        // rewrite function, before the context takes them.
        for (const CompletionEntryPtr& e : data.completions)
            e->processIfNeeded({});
        context = std::make_shared<CompletionContext>(std::move(data));
    }
    CompletionList lookUp(const QString& target, const QString& text = QStringLiteral("x"), Index at = 1)
    {
        // The range covers the old text entirely, so its length has to be read before the
        // replacement.
        storage.replaceCharactersInRange(Range(0, storage.string().length()), text);
        CompletionLookup lookup;
        lookup.target = target;
        // The text is split at the caret: everything before it is the preWord, and the completion
        // range is empty and starts there.
        lookup.preWord = text.left(at);
        lookup.completionRange = Range(at, 0);
        return completionsWithTarget(lookup, storage, *context);
    }
    static QStringList strings(const CompletionList& list)
    {
        QStringList result;
        // The priority is part of the string, so "bar@-1" checks both the order and the distance
        // from the target.
        for (const CompletionPtr& c : list)
            result.append(c->string + u'@' + QString::number(c->priority));
        return result;
    }

    ScopedTextStorage storage;
    CompletionContextPtr context;
};

TEST_F(CompletionLookupTest, OnlyTheGroupOfExactlyTheTargetCountsAndIncludesAreFurtherAway)
{
    // The include graph has a self-reference and two cycles: Foo names itself and Bar, Bar names
    // Baz and Foo, Baz names Bar. "foo" and "Foo" stand side by side to show that case counts, and
    // "FOO" matches neither.
    useEntries({ QVariantMap { { "array", QVariantList {
        group("foo", { "lower" }),
        group("Foo", { "upper" }, { "Foo", "Bar" }),
        group(QVariant(), { "untargeted" }),
        group("Bar", { "bar" }, { "Baz", "Foo" }),
        group("Baz", { "baz" }, { "Bar" }),
    } } } });
    const CompletionList found = lookUp(QStringLiteral("Foo"));
    EXPECT_EQ(strings(found), QStringList({ "upper@0", "bar@-1", "baz@-2" }))
        << "the self-include is skipped, each level lowers the priority by one, and the cycle ends";
    EXPECT_EQ(found.first()->target, QStringLiteral("Foo"));
    EXPECT_EQ(strings(lookUp(QStringLiteral("foo"))), QStringList({ "lower@0" }));
    EXPECT_EQ(strings(lookUp(QString())), QStringList({ "untargeted@0" }));
    EXPECT_TRUE(lookUp(QStringLiteral("FOO")).isEmpty());
}

TEST_F(CompletionLookupTest, AnItemContainingTheLastPreWordCharacterIsLeftToRankingWithItsScope)
{
    useEntries({ QVariantMap { { "scope", "source.other" }, { "array", QVariantList { group(QVariant(), { "foo.bar", "plain" }) } } } });
    // The last character before the caret is the dot. "foo.bar" contains one and is kept for later
    // ranking although its scope does not match, while "plain" has none and is dropped.
    const CompletionList found = lookUp(QString(), QStringLiteral("foo."), 4);
    ASSERT_EQ(found.size(), 1) << "the scope does not match here, so only the deferred item stays";
    EXPECT_EQ(found.first()->string, QStringLiteral("foo.bar"));
    EXPECT_TRUE(found.first()->needsExtraCompletionRangeCalculation);
    EXPECT_EQ(found.first()->scope, QStringLiteral("source.other"));
}

TEST_F(CompletionLookupTest, APrecedingPatternMustEndWhereTheRangeBegins)
{
    QVariantMap item { { "string", "Foo" }, { "precedingRegex", "\\bnew\\s+" } };
    // A lone "(" is not a valid regular expression. Each lookup below would show "Bar" as well if
    // a pattern that cannot be compiled counted as a match.
    QVariantMap broken { { "string", "Bar" }, { "precedingRegex", "(" } };
    useEntries({ QVariantMap { { "array", QVariantList { QVariantMap { { "items", QVariantList { item, broken } } } } } } });
    // In "x = new " the match ends at 8, where the range begins. In "new x; " it ends at 4 while
    // the range begins at 7, so the item is not offered.
    EXPECT_EQ(strings(lookUp(QString(), QStringLiteral("x = new "), 8)), QStringList({ "Foo@0" }));
    EXPECT_TRUE(lookUp(QString(), QStringLiteral("new x; "), 7).isEmpty());
    EXPECT_TRUE(lookUp(QString(), QStringLiteral("y\nnew "), 6).size() == 1) << "the line of the range counts";
}

TEST_F(CompletionLookupTest, WithTheDocumentsWordsAModulesCandidateTakesTheRowOfTheSameWord)
{
    // The document's words come ignoring case and then by case, a module's candidates in any order; the
    // word that a module also offers is the module's, and the list is in the order a delivery keeps.
    useEntries({});
    CompletionList words;
    for (const char* word : { "alpha", "Value", "value", "zeta" }) {
        CompletionPtr item = Completion::withString(QString::fromLatin1(word));
        item->wordCompletion = true;
        words.append(std::move(item));
    }
    CompletionList offered;
    for (const char* string : { "value", "Beta" }) {
        CompletionPtr item = Completion::withString(QString::fromLatin1(string));
        item->type = QStringLiteral("module's");
        offered.append(std::move(item));
    }
    {
        // The context is itself the lock for its object. The inner block releases it before the
        // lookup is handed the same context.
        std::lock_guard lock(*context);
        context->object().completions = { CompletionEntry::withItems(words, {}), CompletionEntry::withItems(offered, {}) };
    }
    storage.replaceCharactersInRange(Range(0, storage.string().length()), QStringLiteral("x"));
    CompletionLookup lookup;
    lookup.preWord = QStringLiteral("x");
    lookup.completionRange = Range(1, 0);
    lookup.hasWordModule = true;
    const CompletionList result = completionsWithTarget(lookup, storage, *context);
    QStringList shown;
    for (const CompletionPtr& c : result)
        shown.append(c->string + (c->wordCompletion ? QString() : QStringLiteral("*")));
    // The document's "value" gives way to the module's, marked with a star. "Value" stays because
    // it differs in case, and "Beta" is sorted in between although it was offered last.
    EXPECT_EQ(shown, (QStringList { "alpha", "Beta*", "Value", "value*", "zeta" }));
    EXPECT_TRUE(std::is_sorted(result.begin(), result.end(), candidateLess));
}

TEST(CompletionPlaceholders, ValuesFirstThenDefaultsAndTheDisplayLosesItsMarks)
{
    CompletionPtr c = Completion::withString(QStringLiteral("print"));
    c->hasPlaceholders = true;
    // The values list has one element, so P0 takes it, P1 falls back to "d1" from
    // placeholderDefaults, and X0 takes "x0" from itemPlaceholderDefaults. The value itself
    // contains P1's mark, which a second pass over the result would wrongly replace.
    c->type = QStringLiteral("___P0___ of ___P1___ and ___X0___");
    c->insertion = QStringLiteral("(<#___P1___#>, <#___X0___#>)\n");
    c->extraData.insert("placeholderDefaults", QVariantMap { { "display", QStringList { "d0", "d1" } } });
    c->extraData.insert("itemPlaceholderDefaults", QVariantMap { { "display", QStringList { "x0" } } });
    c->target = QStringLiteral("Base");
    processCompletions({ c }, QStringList { "___P1___<#v#>" }, std::nullopt);
    EXPECT_EQ(c->type, QStringLiteral("___P1___<#v#> of d1 and x0")) << "a value is text, never a placeholder";
    EXPECT_EQ(c->insertion, QStringLiteral("(<#d1#>, <#x0#>)\n"));
    // The display is the string followed by the insertion, without the <# and #> marks and with
    // the line break turned into a space. The insertion keeps both.
    EXPECT_EQ(c->display, QStringLiteral("print(d1, x0) "));
    EXPECT_EQ(c->identifier, QStringLiteral("Base.print"));

    // Without defaults nothing is filled in, even with values.
    CompletionPtr bare = Completion::withString(QStringLiteral("print"));
    bare->insertion = QStringLiteral("(<#value#>)");
    // These ranges refer to "print(<#value#>)", where "value" starts at 8 and the closing
    // parenthesis is at 15. One mark precedes the first and two precede the second, so they move
    // to 6 and 11.
    bare->stringRangesInDisplay = { Range(0, 5), Range(8, 5), Range(15, 1) };
    processCompletions({ bare }, QStringList { "v" }, std::nullopt);
    EXPECT_EQ(bare->display, QStringLiteral("print(value)"));
    EXPECT_EQ(bare->identifier, QStringLiteral("print"));
    EXPECT_EQ(bare->stringRangesInDisplay, QList<Range>({ Range(0, 5), Range(6, 5), Range(11, 1) }))
        << "ranges after a removed mark move back two characters per mark";
}

TEST(CompletionStaticEntries, ConcurrentFirstLookupsProcessAnEntryOnce)
{
    QVariantList items;
    for (int i = 0; i < 2000; ++i)
        items.append(QVariantMap { { "string", QStringLiteral("item%1").arg(i) } });
    // The group "b" is listed before "a", so the last check can tell whether sorting took place.
    const QVariantList completions { QVariantMap { { "processWithModule", "counting" },
        { "array", QVariantList { QVariantMap { { "target", "b" }, { "items", items } }, QVariantMap { { "target", "a" }, { "items", items } } } } } };

    const CompletionEntryList shared = CompletionEntry::sharedEntriesForGrammarSupport(completions);
    ASSERT_EQ(shared.size(), 1);
    // The second argument is another list object, but Qt's implicit sharing makes it refer to the
    // same data. The comparison is of pointers, so an equal but separate entry would fail.
    EXPECT_EQ(CompletionEntry::sharedEntriesForGrammarSupport(QVariantList(completions)).first(), shared.first())
        << "every controller gets the same entry for the same data";

    std::atomic<int> rewrites { 0 };
    // The count must equal the number of threads started below. With fewer threads arrive_and_wait
    // would never return, and the joins would hang.
    std::barrier start(8);
    std::vector<std::thread> threads;
    std::atomic<int> wrongSizes { 0 };
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            // The callback is what "processWithModule" leads to. Each thread passes one, but only
            // the thread that does the processing may run it, so eight calls leave the counter at
            // 1.
            shared.first()->processIfNeeded([&](const QString&, QVariantMap&) { ++rewrites; });
            shared.first()->sortIfNeeded();
            // A thread that returned from processIfNeeded while another was still at work would
            // see missing groups or items here.
            if (shared.first()->groups().size() != 2 || shared.first()->groups().first().items.size() != 2000)
                ++wrongSizes;
        });
    }
    // The threads hold references to the locals above, so they have to end before the counters are
    // read and before the test returns.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(rewrites, 1);
    EXPECT_EQ(wrongSizes, 0);
    EXPECT_EQ(shared.first()->groups().first().targetText(), QStringLiteral("a")) << "sorted by target";
}

} // namespace
} // namespace qv
