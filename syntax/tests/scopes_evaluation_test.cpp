/*
 * Checks what a scope selector answers over small hand-made collections of scopes. A selector text
 * is compiled and applied to a range, and the result is turned into a string, with "nil" for no
 * match, so that ranges, names and ranks can be compared at once. Where a selector has no
 * operators, or operators that change nothing, its answer is held against the simpler evaluation
 * path. Other tests cover point queries, root ranks, marked elements, cancelled threads, the test
 * for simple texts and scopes with several names.
 */
#include "platform/background_thread.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes.h"
#include "syntax/tests/scopes_test_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// "{from, length} name(rank) ..." of the result; "nil" for no match.
std::string eval(const Scopes& scopes, const char* selector, Range range)
{
    // The second argument names the index the selector is meant for; the collections here are
    // applied directly, so it need not match anything in them.
    const auto compiled = ScopeSelector::compile(QString::fromUtf8(selector), QStringLiteral("syntax"));
    const std::optional<ScopeSelectorResult> result = scopes.applyScopeSelector(*compiled, range);
    return result ? result->toDebugString().toStdString() : "nil";
}

// Takes the path without a compiled program, so it accepts only texts free of operators. It serves
// as the reference for eval().
std::string evalSimple(const Scopes& scopes, const char* selector, Range range)
{
    const std::optional<ScopeSelectorResult> result =
        scopes.applySimpleScopeSelector(SimpleSelector(QString::fromUtf8(selector)), range);
    return result ? result->toDebugString().toStdString() : "nil";
}

} // namespace

TEST(ScopesEvaluation, ProgramsAndOperators)
{
    // The constant at 32-34 lies inside the string at 30-40, and the comment at 10-15 is apart
    // from both. The containment and subtraction cases below depend on this layout.
    auto scopes = collectionOf({grammarScope("source.c", {0, 100}),
                                grammarScope("comment.line", {10, 5}, {N("source.c")}),
                                grammarScope("string.quoted", {30, 10}, {N("source.c")}),
                                grammarScope("constant.character", {32, 2}, {N("source.c"), N("string.quoted")})});
    // One simple selector: exactly the simple evaluation.
    EXPECT_EQ(eval(*scopes, "string", {0, 100}), evalSimple(*scopes, "string", {0, 100}));
    // With nothing on the left, the minus yields the rest of the queried range: 0 to 10 before the
    // comment and 15 to 100 after it.
    EXPECT_EQ(eval(*scopes, "- comment", {0, 100}), "{0, 10} !u(1); {15, 85} !u(1)");
    // Subtracting from an empty match leaves it empty; it does not turn into the complement seen
    // above.
    EXPECT_EQ(eval(*scopes, "keyword - comment", {0, 100}), "nil");
    // "," adds, "&" needs both, "<" keeps the containers, "=" the innermost.
    EXPECT_EQ(eval(*scopes, "keyword, string", {0, 100}), evalSimple(*scopes, "string", {0, 100}));
    EXPECT_EQ(eval(*scopes, "keyword & string", {0, 100}), "nil");
    // Only the string that contains the constant is kept, at its full range {30, 10}, not cut down
    // to the constant's two units.
    const std::string containers = eval(*scopes, "constant < string", {0, 100});
    EXPECT_NE(containers.find("{30, 10} string.quoted"), std::string::npos) << containers;
    EXPECT_EQ(containers.find("constant"), std::string::npos) << containers;
    const std::string innermost = eval(*scopes, "(string | constant) = constant", {0, 100});
    EXPECT_NE(innermost.find("{32, 2} constant.character"), std::string::npos) << innermost;
    // The string's stretch before the constant, 30 to 32, must not be reported, since no constant
    // is innermost there.
    EXPECT_EQ(innermost.find("{30, 2}"), std::string::npos) << innermost;
    EXPECT_EQ(eval(*scopes, "(string | constant) = string", {0, 100}).find("{32, 2}"), std::string::npos);
    // The comment lies outside the string, so subtracting it must not change the answer.
    EXPECT_EQ(eval(*scopes, "source.c string - comment", {0, 100}), evalSimple(*scopes, "source.c string", {0, 100}));
}

TEST(ScopesEvaluation, PointQueriesAndPolicies)
{
    // The query is always the empty range at 5. The scope's position relative to 5 and its policy
    // bits decide whether the point counts as inside; the policy is used only for manual scopes.
    struct Case {
        Range scope;
        std::uint16_t policy;
        bool manual;
        bool recorded;
    } cases[] = {
        {{5, 3}, 0, false, false},      // a point at the start of a non-empty scope
        {{2, 6}, 0, false, true},       // strictly inside
        {{5, 0}, 0, false, true},       // an empty scope at the point
        {{5, 0}, 0x10, true, false},    // non-zero policy without 0x20
        {{5, 0}, 0x20, true, true},
        {{5, 3}, 0x2000, true, true},   // grows at its start
        {{2, 3}, 0x4000, true, true},   // grows at its end
        {{2, 3}, 0x2000, true, false},
    };
    for (const Case& c : cases) {
        auto scope = c.manual ? manualScope("mark", c.scope, c.policy) : grammarScope("mark", c.scope);
        // The distant second scope keeps the collection from having just one scope, a case that is
        // matched differently.
        auto scopes = collectionOf({scope, grammarScope("other", {50, 1})});
        const std::string result = eval(*scopes, "mark", {5, 0});
        // A match counts as recorded only if the point itself, "{5, 0}", appears in the result; a
        // result without it is treated like "nil".
        EXPECT_EQ(result != "nil" && result.find("{5, 0}") != std::string::npos, c.recorded)
            << c.scope.toString().toStdString() << " " << c.policy << ": " << result;
    }
}

TEST(ScopesEvaluation, RootRankPrefixAndSingleScopeCollections)
{
    auto root = grammarScope("source.js", {0, 50});
    auto scopes = collectionOf({root, grammarScope("string", {5, 5}, {N("source.js")})});
    EXPECT_EQ(eval(*scopes, "s:source.js", {0, 50}), "nil");
    // The rank changes on a scope already in the collection, and the next query must see it
    // without the collection being rebuilt.
    root->setRootScopeRank(1);
    EXPECT_NE(eval(*scopes, "s:source.js", {0, 50}), "nil");

    // One scope: matched against that scope whatever the selector's index name.
    auto one = collectionOf({grammarScope("string.quoted", {0, 10})});
    EXPECT_NE(eval(*one, "string", {0, 10}), "nil");
    EXPECT_EQ(eval(*one, "comment", {0, 10}), "nil");
}

// Selectors whose element carries a mark after the name are looked up by the name alone, so they match in a
// collection of many scopes as they do in a collection of one.
TEST(ScopesEvaluation, MarkedElementsMatchAmongManyScopes)
{
    auto scopes = collectionOf({grammarScope("source.c", {0, 100}),
                                grammarScope("comment.line", {10, 5}, {N("source.c")}),
                                grammarScope("string.quoted", {30, 10}, {N("source.c")}),
                                grammarScope("constant.character", {32, 2}, {N("source.c"), N("string.quoted")})});
    auto one = collectionOf({grammarScope("string.quoted", {30, 10})});
    // The one-scope collection sets the standard that the larger one has to meet in the loop
    // below.
    EXPECT_NE(eval(*one, "@string$", {0, 100}), "nil");
    // Injection selectors are compiled with their leading "@".
    for (const char* selector : {"@string$", "@source.c string$", "@L:source.c string$", "@L:string$ - comment"}) {
        SCOPED_TRACE(selector);
        const std::string many = eval(*scopes, selector, {0, 100});
        EXPECT_NE(many.find("{30, 10} string.quoted"), std::string::npos) << many;
    }
    // "$" anchors at the innermost scope: the constant inside the string is not a string's innermost text.
    EXPECT_EQ(eval(*scopes, "@constant$", {0, 100}).find("string"), std::string::npos);
    // The collection holds "comment.line", so a lookup that dropped the mark and then compared
    // only the first part of the name would wrongly match here.
    EXPECT_EQ(eval(*scopes, "@comment.block$", {0, 100}), "nil");
}

TEST(ScopesEvaluation, CancelledThreadGetsNoMatch)
{
    auto scopes = collectionOf({grammarScope("string", {0, 10}), grammarScope("comment", {20, 5})});
    // Starts as neither possible answer, so a thread that never ran the query would fail the test.
    std::string answer = "unset";
    BackgroundThread thread(QStringLiteral("cancelled"));
    // Cancelled before it starts, so the query sees the cancellation from its first step and no
    // timing is involved.
    thread.cancel();
    thread.start([&] { answer = eval(*scopes, "string, comment", {0, 30}); });
    // Joining first makes it safe to read the answer, which the other thread writes through a
    // reference.
    thread.join();
    EXPECT_EQ(answer, "nil");
    EXPECT_NE(eval(*scopes, "string, comment", {0, 30}), "nil");
}

TEST(ScopesEvaluation, SimpleSelectorTexts)
{
    // Surrounding spaces and a space between elements leave a text simple, and so does a hyphen
    // inside a name, as in "meta.function-call". A leading minus, a comma, parentheses or "=" do
    // not.
    struct Case {
        const char16_t* text;
        bool simple;
    } plain[] = {
        {u" source.python ", true}, {u"source.python string", true}, {u"meta.function-call", true},
        {u"a,b", false}, {u"a, b", false}, {u"a - b", false}, {u"-a", false}, {u"(a)", false},
        {u"a=b", false}, {u"'x'=a", false},
    };
    for (const Case& c : plain)
        EXPECT_EQ(Scopes::scopeSelectorIsSimple(c.text), c.simple) << QString::fromUtf16(c.text).toStdString();

    QList<QString> parts;
    QString operators;
    // With places to put the pieces, a chain of operators is accepted too: three parts come back
    // with the two operators between them.
    EXPECT_TRUE(Scopes::scopeSelectorIsSimple(u"a - b | c", &parts, &operators));
    EXPECT_EQ(parts, (QList<QString>{"a", "b", "c"}));
    EXPECT_EQ(operators, "-|");
    // Cleared before reuse, so that the next expectations see nothing from this call.
    parts.clear();
    operators.clear();
    // The same two operators in the opposite order are refused, so acceptance depends on order and
    // not only on which operators occur.
    EXPECT_FALSE(Scopes::scopeSelectorIsSimple(u"a | b - c", &parts, &operators));
    parts.clear();
    operators.clear();
    EXPECT_TRUE(Scopes::scopeSelectorIsSimple(u"-a", &parts, &operators));
    EXPECT_EQ(parts, QList<QString>{"a"});
    // A leading minus has no left operand, so it is reported as "~" to keep it distinct from the
    // "-" between two parts.
    EXPECT_EQ(operators, "~");
}

TEST(ScopesEvaluation, SelectorsFindEachNameOfAScopeWithSeveral)
{
    // A grammar may name a match with several scopes at once; a selector naming any of them finds it,
    // whether the others come before or after it, and scopes of other names are not found.
    auto scopes = collectionOf({grammarScope("source.js", {0, 40}),
                                grammarScope("meta.definition.function.js entity.name.function.js", {9, 5}, {N("source.js")}),
                                grammarScope("string.unquoted.argument.shell constant.other.option.dash.shell", {20, 3},
                                             {N("source.js")}),
                                grammarScope("entity.name.type", {30, 2}, {N("source.js")})});
    // The expected name lists all of the scope's names even when the selector matched just one.
    // "entity.name.function.ts" finds nothing, because its last part differs from the "js" in the
    // scope.
    const struct {
        const char* selector;
        const char* expected;
    } cases[] = {
        {"entity.name.function", "{9, 5} meta.definition.function.js entity.name.function.js(0)"},
        {"meta.definition.function", "{9, 5} meta.definition.function.js entity.name.function.js(0)"},
        {"constant.other.option", "{20, 3} string.unquoted.argument.shell constant.other.option.dash.shell(0)"},
        {"string.unquoted.argument.shell", "{20, 3} string.unquoted.argument.shell constant.other.option.dash.shell(0)"},
        {"source.js entity.name.function.js", "{9, 5} meta.definition.function.js entity.name.function.js(0)"},
        {"entity.name.function.ts", "nil"},
    };
    // Ranks aside: "(n)" becomes "()".
    const auto found = [&](const char* selector) {
        // Removing the number on both sides, here and in the loop below, leaves range and names as
        // the only things compared.
        return QString::fromStdString(eval(*scopes, selector, {0, 40})).replace(QRegularExpression(R"(\(\d+\))"), "()").toStdString();
    };
    for (const auto& c : cases)
        EXPECT_EQ(found(c.selector), QString::fromUtf8(c.expected).replace("(0)", "()").toStdString()) << c.selector;
    // A shorter selector matches as a leading part of a name: it finds the second name of the
    // scope at 9 and the only name of the one at 30.
    EXPECT_EQ(found("entity.name"), "{9, 5} meta.definition.function.js entity.name.function.js(); {30, 2} entity.name.type()");
}
