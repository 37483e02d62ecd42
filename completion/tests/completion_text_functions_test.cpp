#include "completion/support/completion_text_functions.h"

#include "foundation/character_set.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(CompletionTextFunctions, SubstitutePlaceholderTokens)
{
    QStringList eleven;
    for (int i = 0; i <= 10; ++i)
        eleven.append(QStringLiteral("v%1").arg(i));
    struct Case {
        QString text;
        QStringList values;
        QString prefix;
        QString expected;
    } cases[] = {
        { "f(___P0___, ___P1___)", { "a", "b" }, "P", "f(a, b)" },
        { "___P0___ ___P0___", { "x" }, "P", "x x" },
        { "f(___P0___)", {}, "P", "f(___P0___)" },
        // Another prefix's tokens stay.
        { "___X0___ ___P0___", { "x" }, "X", "x ___P0___" },
        // A value holding a later token is expanded by that later value.
        { "___P0___", { "[___P1___]", "y" }, "P", "[y]" },
        // The closing underscores belong to the token: index 10 is not index 1 followed by "0".
        { "___X10___|___X1___", eleven, "X", "v10|v1" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(substitutePlaceholderTokens(c.text, c.values, c.prefix), c.expected) << qPrintable(c.text);
    EXPECT_TRUE(substitutePlaceholderTokens(QString(), { "a" }, "P").isNull());
}

TEST(CompletionTextFunctions, ParameterListTemplate)
{
    struct Case {
        QString text;
        QChar open;
        QChar close;
        std::optional<QString> ellipsis;
        QString expected;
    } cases[] = {
        { "int a, Map<K, V> b", u'<', u'>', std::nullopt, "(<#int a#>, <#Map<K, V> b#>)" },
        { "", u'(', u')', std::nullopt, "()" },
        { "a,,b", u'(', u')', std::nullopt, "(<#a#>, <#b#>)" },
        { "  a ,  b  ", u'(', u')', std::nullopt, "(<#a#>, <#b#>)" },
        { "a, ...", u'(', u')', "...", "(<#a, ...#>)" },
        { "int a, int b, ...", u'(', u')', "...", "(<#int a#>, <#int b, ...#>)" },
        { "...", u'(', u')', "...", "(<#...#>)" },
        { "a, ...", u'(', u')', std::nullopt, "(<#a#>, <#...#>)" },
        { "f(a, b), c", u'(', u')', std::nullopt, "(<#f(a, b)#>, <#c#>)" },
        // Without brackets every separator cuts.
        { "f(a, b), c", QChar(), QChar(), std::nullopt, "(<#f(a#>, <#b)#>, <#c#>)" },
        // A stray closing bracket leaves the depth below zero: no later separator cuts.
        { "a), b, c", u'(', u')', std::nullopt, "(<#a), b, c#>)" },
        // A piece over several lines loses its line feeds and keeps its other spacing.
        { "int\n  a,\nchar b", u'(', u')', std::nullopt, "(<#int  a#>, <#char b#>)" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parameterListTemplate(c.text, 0, c.text.size(), u',', c.open, c.close, c.ellipsis, "(%1)", ", "),
            c.expected)
            << qPrintable(c.text);
    }
    // Only the given range is read.
    const QString call = "foo(int a, int b)";
    EXPECT_EQ(parameterListTemplate(call, 4, call.size() - 5, u',', u'(', u')', std::nullopt, "(%1)", ", "),
        "(<#int a#>, <#int b#>)");
}

TEST(CompletionTextFunctions, FindBracketGroup)
{
    struct Case {
        QString text;
        Index from;
        bool found;
        Range range;
    } cases[] = {
        { "fn(a, (b)) -> c", 2, true, Range(2, 8) },
        { "fn(a, (b)) -> c", 0, true, Range(2, 8) },
        { "a)b(", 0, false, Range() },
        { "abc", 0, true, Range(NotFound, 0) },
        { "(a", 0, false, Range() },
        { "((a)", 0, false, Range() },
        { "", 0, true, Range(NotFound, 0) },
        // Characters after the group are not examined.
        { "(a))", 0, true, Range(0, 3) },
    };
    for (const Case& c : cases) {
        Range out(77, 7);
        const bool found = findBracketGroup(c.text, u'(', u')', &out, nullptr, Range(c.from, c.text.size() - c.from));
        EXPECT_EQ(found, c.found) << qPrintable(c.text);
        EXPECT_EQ(out, c.found ? c.range : Range(77, 7)) << qPrintable(c.text) << ": written only on success";
    }
    // An allowed set rejects other characters before and inside the group, not after it.
    const CharacterSet letters = CharacterSet::fromCharacters(u"abc");
    Range out;
    EXPECT_FALSE(findBracketGroup("a(b c)", u'(', u')', &out, &letters, Range(0, 6)));
    EXPECT_FALSE(findBracketGroup("a-(b)", u'(', u')', &out, &letters, Range(0, 5)));
    EXPECT_TRUE(findBracketGroup("a(bc)--", u'(', u')', &out, &letters, Range(0, 7)));
    EXPECT_EQ(out, Range(1, 4));
    EXPECT_TRUE(findBracketGroup("(a)", u'(', u')', nullptr, nullptr, Range(0, 3))) << "no out range needed";
}

TEST(CompletionTextFunctions, SplitTopLevelList)
{
    struct Case {
        QString text;
        bool all;
        std::optional<QStringList> expected;
    } cases[] = {
        { "a: [Int], b: (x, y) -> Void", true, QStringList { "a: [Int]", "b: (x, y) -> Void" } },
        { "f(a", true, std::nullopt },
        { "", true, QStringList {} },
        { " , a ,, b , ", true, QStringList { "a", "b" } },
        { "Dictionary<String, Int>, {a, b}, c", true, QStringList { "Dictionary<String, Int>", "{a, b}", "c" } },
        // A comma right after a group cuts.
        { "(a, b),c", true, QStringList { "(a, b)", "c" } },
        // Inside a group only its own kind counts: "]" inside parentheses does not end anything.
        { "(a], b), c", true, QStringList { "(a], b)", "c" } },
        // A closing character outside a group is ordinary.
        { "a), b", true, QStringList { "a)", "b" } },
        // Disabled kinds do not nest.
        { "Map<K, V>, x", false, QStringList { "Map<K", "V>", "x" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitTopLevelList(c.text, c.all, c.all, c.all, c.all), c.expected) << qPrintable(c.text);
}

TEST(CompletionTextFunctions, EscapeAngleBrackets)
{
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        { "a<b>&c", "a&lt;b&gt;&c" },
        { "\"x\" 'y'", "\"x\" 'y'" },
        { "<<>>", "&lt;&lt;&gt;&gt;" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(escapeAngleBrackets(c.text), c.expected);
    EXPECT_TRUE(escapeAngleBrackets(QString()).isNull());
}

} // namespace
} // namespace qv
