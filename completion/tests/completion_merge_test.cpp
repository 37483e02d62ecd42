#include "completion/controller/completion_merge.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace qv {
namespace {

CompletionPtr item(const QString& string, const std::function<void(Completion&)>& set = {})
{
    CompletionPtr c = Completion::withString(string);
    if (set)
        set(*c);
    return c;
}

CompletionList sorted(CompletionList list)
{
    std::stable_sort(list.begin(), list.end(), candidateLess);
    return list;
}

QStringList strings(const CompletionList& list)
{
    QStringList out;
    for (const CompletionPtr& c : list)
        out.append(c->string);
    return out;
}

TEST(CompletionMerge, CandidateOrderSeparatesCaseAndPutsDeleteEqualStringFirst)
{
    CompletionList list = sorted({ item("b"), item("B"), item("a"), item("a", [](Completion& c) { c.deleteEqualString = true; }) });
    EXPECT_EQ(strings(list), QStringList({ "a", "a", "B", "b" }));
    EXPECT_TRUE(list.at(0)->deleteEqualString);
}

TEST(CompletionMerge, DependencyTable)
{
    // A dependency on its own string, next to the plain candidate: kept, and with deleteDependency the plain
    // one goes.
    {
        CompletionPtr rich = item("foo", [](Completion& c) { c.dependency = "foo"; c.missingDependency = true; c.deleteDependency = true; });
        CompletionList list = sorted({ item("foo"), rich, item("zed") });
        ASSERT_TRUE(cleanDeliveredCompletions(list, {}));
        EXPECT_EQ(list.first(), rich);
        EXPECT_FALSE(rich->missingDependency);
        EXPECT_EQ(strings(list), QStringList({ "foo", "zed" }));
    }
    // A dependency on another string found by the search; the description is inherited.
    {
        CompletionPtr provider = item("base", [](Completion& c) { c.description = "from base"; });
        CompletionPtr dependent = item("derived", [](Completion& c) { c.dependency = "base"; c.inheritDependencyDescription = true; });
        CompletionList list = sorted({ provider, dependent, item("other") });
        ASSERT_TRUE(cleanDeliveredCompletions(list, {}));
        EXPECT_EQ(list.size(), 3);
        EXPECT_EQ(dependent->description.toString(), "from base");
    }
    // No provider: removed, unless it needs the extra range calculation (then marked).
    {
        CompletionPtr gone = item("a", [](Completion& c) { c.dependency = "missing"; });
        CompletionPtr marked = item("b", [](Completion& c) { c.dependency = "missing"; c.needsExtraCompletionRangeCalculation = true; });
        CompletionList list = sorted({ gone, marked });
        ASSERT_TRUE(cleanDeliveredCompletions(list, {}));
        EXPECT_EQ(list, CompletionList({ marked }));
        EXPECT_TRUE(marked->missingDependency);
    }
    // The only candidates with the dependency's string have deleteEqualString: the probe finds none.
    {
        CompletionList list = sorted({ item("d", [](Completion& c) { c.deleteEqualString = true; }),
            item("x", [](Completion& c) { c.dependency = "d"; }) });
        ASSERT_TRUE(cleanDeliveredCompletions(list, {}));
        EXPECT_EQ(strings(list), QStringList({ "d" }));
    }
}

TEST(CompletionMerge, DuplicatesByKey)
{
    // "identifier": two candidates without identifier both stay; equal identifiers collapse to the first.
    {
        CompletionPtr first = item("a", [](Completion& c) { c.identifier = "id"; });
        CompletionList list = { item("n1"), first, item("n2"), item("b", [](Completion& c) { c.identifier = "id"; }) };
        CompletionDelivery delivery;
        delivery.duplicateKeys = { "identifier" };
        ASSERT_TRUE(cleanDeliveredCompletions(list, delivery));
        EXPECT_EQ(list.size(), 3);
        EXPECT_TRUE(list.contains(first));
    }
    // Only dynamic: a static and a dynamic equal candidate keep the static one (the dynamic one that sorted
    // first goes too, as the same row); two dynamic duplicates collapse.
    {
        CompletionPtr dynamicFirst = item("s", [](Completion& c) { c.dynamic = true; });
        CompletionPtr staticOne = item("s");
        CompletionPtr d1 = item("t", [](Completion& c) { c.dynamic = true; });
        CompletionPtr d2 = item("t", [](Completion& c) { c.dynamic = true; });
        CompletionList list = { dynamicFirst, staticOne, d1, d2 };
        CompletionDelivery delivery;
        delivery.duplicateKeys = { "string" };
        delivery.onlyRemoveDynamic = true;
        ASSERT_TRUE(cleanDeliveredCompletions(list, delivery));
        EXPECT_EQ(list, CompletionList({ staticOne, d1 }));
    }
    // A module's candidate stays over the same text found as a document word, whichever came first.
    {
        CompletionPtr word = item("X", [](Completion& c) { c.wordCompletion = true; });
        CompletionPtr assignment = item("X", [](Completion& c) { c.insertion = "="; });
        CompletionList list = { word, assignment };
        CompletionDelivery delivery;
        delivery.duplicateKeys = { "string" };
        ASSERT_TRUE(cleanDeliveredCompletions(list, delivery));
        EXPECT_EQ(list, CompletionList({ assignment }));
    }
    // Another key, read through objectForKey (an extra key here).
    {
        CompletionList list = { item("a", [](Completion& c) { c.extraData["sig"] = "x"; }),
            item("b", [](Completion& c) { c.extraData["sig"] = "x"; }), item("c", [](Completion& c) { c.extraData["sig"] = "y"; }) };
        CompletionDelivery delivery;
        delivery.duplicateKeys = { "sig" };
        ASSERT_TRUE(cleanDeliveredCompletions(list, delivery));
        EXPECT_EQ(strings(list), QStringList({ "a", "c" }));
    }
}

TEST(CompletionMerge, TemporaryCandidatesGoOnlyFromTheFinishedListAndCloseByIsMarked)
{
    CompletionPtr temporary = item("old", [](Completion& c) { c.temporary = true; });
    CompletionList partial = { temporary, item("near") };
    CompletionDelivery delivery;
    delivery.wordsCloseBy = { "near" };
    ASSERT_TRUE(cleanDeliveredCompletions(partial, delivery));
    EXPECT_EQ(strings(partial), QStringList({ "old", "near" }));
    EXPECT_TRUE(partial.at(1)->closeBy);
    EXPECT_FALSE(partial.at(0)->closeBy);

    delivery.finished = true;
    CompletionList final = { temporary->copy(), item("near") };
    ASSERT_TRUE(cleanDeliveredCompletions(final, delivery));
    EXPECT_EQ(strings(final), QStringList({ "near" }));
}

TEST(CompletionMerge, ACancelledDeliveryStops)
{
    CompletionList list = { item("a") };
    EXPECT_FALSE(cleanDeliveredCompletions(list, {}, [] { return true; }));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// What several modules deliver together, without any duplicate keys of their own: one row per text and
// kind, a document's word never beside a module's candidate of the same text, and after a member access
// only members once a module offered any.
TEST(CompletionMerge, OneRowPerTextAndKindAcrossModules)
{
    const auto word = [](const char* s) { return item(s, [](Completion& c) { c.wordCompletion = true; }); };
    const auto kinded = [](const char* s, const char* kind, const char* insertion = "") {
        return item(s, [=](Completion& c) {
            c.kind = QString::fromLatin1(kind);
            c.insertion = QString::fromLatin1(insertion);
            c.dynamic = true;
        });
    };
    struct Case {
        const char* what;
        CompletionList list;
        bool memberAccess;
        QStringList rows; // string|kind|insertion, in order
    };
    CompletionPtr described = kinded("path", "module");
    described->description = QStringLiteral("os.path");
    const Case cases[] = {
        { "a word and a module's candidate of the same text", { word("path"), kinded("path", "module") }, false,
            { "path|module|" } },
        { "the same word from two modules", { word("alpha"), word("alpha"), word("beta") }, false,
            { "alpha||", "beta||" } },
        { "the same candidate from two modules keeps the one that says more",
            { kinded("path", "module"), described }, false, { "path|module|" } },
        { "overloads differ in their insertion and stay", { kinded("f", "function", "(<#int#>)"), kinded("f", "function", "(<#char#>)") },
            false, { "f|function|(<#int#>)", "f|function|(<#char#>)" } },
        { "the same text with other kinds stays", { kinded("x", "variable"), kinded("x", "function", "()") }, false,
            { "x|variable|", "x|function|()" } },
        { "after a member access the document's words go", { word("alpha"), kinded("append", "function", "()") }, true,
            { "append|function|()" } },
        { "after a member access with no member the words stay", { word("alpha") }, true, { "alpha||" } },
    };
    for (const Case& c : cases) {
        CompletionList list = sorted(c.list);
        CompletionDelivery delivery;
        delivery.memberAccess = c.memberAccess;
        ASSERT_TRUE(cleanDeliveredCompletions(list, delivery)) << c.what;
        QStringList rows;
        for (const CompletionPtr& candidate : list)
            rows.append(candidate->string + u'|' + candidate->kind + u'|' + candidate->insertion);
        EXPECT_EQ(rows, c.rows) << c.what;
        if (QLatin1String(c.what).startsWith(QLatin1String("the same candidate from two")))
            EXPECT_EQ(list.first(), described) << c.what;
    }
}

} // namespace
} // namespace qv
