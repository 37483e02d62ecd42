/*
 * These tests compile selector text and compare the result with expected values: a postfix
 * program, the simple selectors it consumes in order, the required selectors, the key and the
 * hypothetical insertion string. The helpers `compile` and `texts` turn C strings into selectors
 * and selector lists into one comparable string. One test matches a simple selector against scopes
 * whose name and ancestors change between calls. The remaining tests compare returned pointers,
 * because equal requests must give back one shared object, also when several threads compile at
 * once.
 */
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qv;

// GoogleTest finds this through argument-dependent lookup on QString, so it must stand at global
// scope beside that class; inside the anonymous namespace below it would not be found and failures
// would print less readably.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The key used when a test names none, and therefore also the key expected when a text's own key
// prefix is blank or unclosed.
const QString Syntax = QStringLiteral("syntax");

QString texts(const QList<SimpleSelector>& list)
{
    QStringList out;
    for (const SimpleSelector& s : list)
        out << s.text();
    return out.join(u'|');
}

ScopeSelector::Ptr compile(const char* text, const QString& key = Syntax)
{
    return ScopeSelector::compile(QString::fromUtf8(text), key);
}

} // namespace

// Each "#" stands for the next entry of the simple selector list, and an operator follows its two
// operands. The programs pin down precedence: "a - b | c" gives "###|-", so "|" is applied to b
// and c before "-" removes them from a, while "a | b & c" gives "###&|". A "~" fills the place of
// an operand missing before "-", as in "- comment", which becomes "~#-".
TEST(ScopeSelector, CompilesToPostfixPrograms)
{
    // The rows also fix how loose input is accepted: unbalanced parentheses, a leading "<" and a
    // trailing "|" are dropped, and a "-" inside a word belongs to the name, so "a-b" is one
    // selector but "a -b" is two. A trailing "$" expands to an exclusion with two simple
    // selectors, unless a leading "@" keeps the text literal.
    struct Case {
        const char* text;
        const char* program;
        const char* simple;   // simple selectors joined by "|"
        const char* required; // nullptr: none
    } cases[] = {
        {"", "", "", nullptr},
        {"source", "#", "source", "source"},
        {"a, b", "##|", "a|b", "a|b"},
        {"a - b - c", "##-#-", "a|b|c", "a"},
        {"- comment", "~#-", "comment", ""},
        {"a & -b", "#~&#-", "a|b", "a"},
        {"(text|source|string=text) - comment - meta.tag", "###||#=#-#-", "text|source|string|text|comment|meta.tag", "text"},
        {"source.java - (string | comment)", "###|-", "source.java|string|comment", "source.java"},
        {"a | b & c", "###&|", "a|b|c", "a|b|c"},
        {"a - b | c", "###|-", "a|b|c", "a"},
        {"a, b < c", "##|#<", "a|b|c", "c"},
        {"a (b)", "##", "a|b", "b"},
        {"((a)", "#", "a", "a"},
        {"a)", "#", "a", "a"},
        {"a-b", "#", "a-b", "a-b"},
        {"a -b", "##-", "a|b", "a"},
        {"a - b", "##-", "a|b", "a"},
        {"string-(a)", "##-", "string|a", "string"},
        {"<source", "#", "source", "source"},
        {"a |", "#", "a", "a"},
        {"  source.c   meta.block\t\tstring  ", "#", "source.c meta.block string", "source.c meta.block string"},
        {"console.error, meta.quorvel.console-error", "#", "console.error", "console.error"},
        {"meta.quorvel.console-error, console.error", "##|", "meta.quorvel.console-error|console.error",
         "meta.quorvel.console-error|console.error"},
        {"string$", "##-", "string|string !string *", "string"},
        {"@string$", "#", "string$", "string$"},
        {"source string$", "##-", "source string|source string !string *", "source string"},
        {"a.b.c, d, e.f", "###||", "a.b.c|d|e.f", "a.b.c|e.f|d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = compile(c.text);
        EXPECT_EQ(s->expression(), QString::fromUtf8(c.program));
        EXPECT_EQ(texts(s->simpleSelectors()), QString::fromUtf8(c.simple));
        // A null `required` and an empty one differ. The empty text must have no required list,
        // while "- comment" must have a list whose joined text is empty.
        if (c.required) {
            // The list is dereferenced on the next line, so the test has to stop here if it is
            // absent.
            ASSERT_TRUE(s->requiredSelectors());
            EXPECT_EQ(texts(*s->requiredSelectors()), QString::fromUtf8(c.required));
        } else {
            EXPECT_FALSE(s->requiredSelectors());
        }
        EXPECT_EQ(s->selector(), QString::fromUtf8(c.text));
    }
}

// A simple selector carries a scope name only when its text can be one. A literal "$" or a path of
// several elements gives null, so callers must check before using the name.
TEST(ScopeSelector, SimpleSelectorsKeepScopeNamesWhereValid)
{
    const auto s = compile("string.quoted - x");
    ASSERT_EQ(s->simpleSelectors().size(), 2);
    EXPECT_EQ(s->simpleSelectors()[0].scopeName(), ScopeName::scopeNameWithUTF8("string.quoted"));
    EXPECT_EQ(compile("@string$")->simpleSelectors()[0].scopeName(), nullptr);
    EXPECT_EQ(compile("source string")->simpleSelectors()[0].scopeName(), nullptr);
}

// Answers are remembered per scope path: a scope renamed or moved under other ancestors must be asked
// afresh, while other scopes of the same path share the answer.
TEST(ScopeSelector, RememberedMatchesFollowAScopesPath)
{
    const auto name = [](const char* text) { return ScopeName::scopeNameWithUTF8(text); };
    const SimpleSelector& selector = compile("source string.quoted")->simpleSelectors()[0];
    const auto scope = Scope::scopeWithName(name("string.quoted.double"), {0, 3}, {name("source.cpp")});
    // Zero means no match, so starting from it shows that the successful call below wrote the
    // rank.
    std::uint16_t rank = 0;
    ASSERT_TRUE(selector.matchesScope(*scope, &rank));
    const std::uint16_t matchedRank = rank;
    EXPECT_GT(matchedRank, 0);

    // Only the range differs from the first scope. The rank is reset before the call, so its
    // equality with `matchedRank` cannot be left over from the earlier match.
    const auto twin = Scope::scopeWithName(name("string.quoted.double"), {9, 2}, {name("source.cpp")});
    rank = 0;
    EXPECT_TRUE(selector.matchesScope(*twin, &rank));
    EXPECT_EQ(rank, matchedRank);

    // The rank still holds the earlier positive value here, so reading zero afterwards proves that
    // a failed match clears it.
    scope->setName(name("comment.line"));
    EXPECT_FALSE(selector.matchesScope(*scope, &rank));
    EXPECT_EQ(rank, 0);
    // The new name fits "string.quoted" again, so the failure that follows comes from the
    // ancestors alone: "text.plain" offers nothing for "source". Passing null for the rank is
    // allowed.
    scope->setName(name("string.quoted.single"));
    scope->setAncestors({name("text.plain")});
    EXPECT_FALSE(selector.matchesScope(*scope, nullptr));
    // "source" still matches with "meta.block" standing between it and the scope, so the elements
    // of a selector need not be direct neighbours in the path.
    scope->setAncestors({name("source.cpp"), name("meta.block")});
    EXPECT_TRUE(selector.matchesScope(*scope, nullptr));
    // A copy of the selector gives the same answers.
    const SimpleSelector copy = selector;
    EXPECT_TRUE(copy.matchesScope(*twin, nullptr));
}

// A closed "<...>" prefix is removed from the program and its first entry that is not blank
// becomes the key: "< , indentation , other >source" skips the blank, trims "indentation" and
// ignores "other". With no usable entry, or no ">", the key passed to `compile` stays.
TEST(ScopeSelector, KeyPrefixes)
{
    struct Case {
        const char* text;
        const char* key;
        const char* program;
    } cases[] = {
        {"<indentation>source", "indentation", "#"},
        {"< , indentation , other >source", "indentation", "#"},
        {"<,>source", "syntax", "#"},
        {"<source", "syntax", "#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = compile(c.text);
        EXPECT_EQ(s->key(), QString::fromUtf8(c.key));
        EXPECT_EQ(s->expression(), QString::fromUtf8(c.program));
    }
}

// A quoted text counts as an insertion only when ":" or "=" follows it, and "=" also demands an
// exact match. A backslash escapes a quote or another backslash. An empty quote, or one without a
// separator, gives no insertion and leaves the exact flag false.
TEST(ScopeSelector, HypotheticalInsertions)
{
    struct Case {
        const char* text;
        std::optional<QString> insertion;
        bool exact;
    } cases[] = {
        {"'a':((source|text|string=string)-punctuation.definition.string.begin)", QStringLiteral("a"), false},
        {R"('it\'s'=x)", QStringLiteral("it's"), true},
        {R"('a\\b'=x)", QStringLiteral("a\\b"), true},
        {"''=x", std::nullopt, false},
        {"'abc'", std::nullopt, false},
        {"'abc' x", std::nullopt, false},
        {"<k>'a'=x", QStringLiteral("a"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = compile(c.text);
        EXPECT_EQ(s->hypotheticalInsertionString(), c.insertion);
        EXPECT_EQ(s->hypotheticalInsertionStringRequiresExactMatch(), c.exact);
    }
    // What follows the ":" is compiled as an ordinary selector. "string" is listed twice because
    // it stands on both sides of "=", and each "#" needs its own entry.
    const auto s = compile("'a':((source|text|string=string)-punctuation.definition.string.begin)");
    EXPECT_EQ(texts(s->simpleSelectors()), QStringLiteral("source|text|string|string|punctuation.definition.string.begin"));
}

TEST(ScopeSelector, CacheReturnsOneObjectPerTextAndKey)
{
    const auto a = compile("meta.cache - string");
    EXPECT_EQ(compile("meta.cache - string"), a);
    const auto other = compile("meta.cache - string", QStringLiteral("tokens"));
    EXPECT_NE(other, a);
    EXPECT_EQ(other->key(), QStringLiteral("tokens"));
    EXPECT_EQ(a->scopeSelectorWithKey(QStringLiteral("tokens")), other);
    EXPECT_EQ(a->scopeSelectorWithKey(Syntax), a);

    // Changing the key keeps the compiled program, and the later `compile` with the same text and
    // key must return this very object, so both routes share one cache.
    const auto rekeyed = a->scopeSelectorWithKey(QStringLiteral("lint"));
    EXPECT_EQ(rekeyed->key(), QStringLiteral("lint"));
    EXPECT_EQ(rekeyed->expression(), a->expression());
    EXPECT_EQ(compile("meta.cache - string", QStringLiteral("lint")), rekeyed);

    // A key prefix naming another key: the same object comes back for the same request.
    const auto prefixed = compile("<indentation>meta.cache");
    EXPECT_EQ(compile("<indentation>meta.cache"), prefixed);
}

TEST(ScopeSelector, ConcurrentCompilationHandsOutOneObject)
{
    // The slots exist before any thread starts and each thread writes only its own, so the vector
    // needs no lock.
    std::vector<ScopeSelector::Ptr> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([t, &seen] {
            // All threads ask for the same fifty texts, which makes them compete to compile each
            // one first.
            for (int i = 0; i < 50; ++i)
                compile(("thr" + std::to_string(i) + " - comment").c_str());
            seen[t] = compile("thr7 - comment");
        });
    // Joining first makes the writes to `seen` visible to the comparisons below.
    for (auto& thread : threads)
        thread.join();
    for (const auto& s : seen)
        EXPECT_EQ(s, seen[0]);
}

TEST(ScopeSelector, InsertionVariantsAreCachedByValue)
{
    const auto base = compile("variant.base");
    // No insertion and no exact match is already the state of `base`, so the request returns the
    // object itself.
    EXPECT_EQ(base->scopeSelectorWithHypotheticalInsertionString(std::nullopt, false), base);
    const auto v = base->scopeSelectorWithHypotheticalInsertionString(QStringLiteral("x"), true);
    EXPECT_NE(v, base);
    EXPECT_EQ(v->hypotheticalInsertionString(), QStringLiteral("x"));
    EXPECT_TRUE(v->hypotheticalInsertionStringRequiresExactMatch());
    EXPECT_EQ(v->expression(), base->expression());
    EXPECT_EQ(v->key(), base->key());
    // The same request gives the same object, also through an equal text made elsewhere.
    EXPECT_EQ(base->scopeSelectorWithHypotheticalInsertionString(QString(QStringLiteral("x")), true), v);
    // A variant asked for its own values returns itself, while the next line shows that the exact
    // flag alone is enough to tell two variants apart.
    EXPECT_EQ(v->scopeSelectorWithHypotheticalInsertionString(QStringLiteral("x"), true), v);
    EXPECT_NE(base->scopeSelectorWithHypotheticalInsertionString(QStringLiteral("x"), false), v);
    // Variants of another key are told apart.
    const auto tokens = base->scopeSelectorWithKey(QStringLiteral("tokens"));
    const auto tv = tokens->scopeSelectorWithHypotheticalInsertionString(QStringLiteral("x"), true);
    EXPECT_NE(tv, v);
    EXPECT_EQ(tv->key(), QStringLiteral("tokens"));
    // Passing no insertion to a variant takes its insertion string away again.
    EXPECT_EQ(v->scopeSelectorWithHypotheticalInsertionString(std::nullopt, false)->hypotheticalInsertionString(),
              std::nullopt);
}

TEST(ScopeSelector, BuiltInSelectors)
{
    const auto plain = ScopeSelector::plainTextScopeSelector();
    EXPECT_EQ(plain, ScopeSelector::plainTextScopeSelector());
    EXPECT_EQ(plain->key(), Syntax);
    // A union of three selectors is restricted by "=" to a fourth, and a chain of exclusions
    // follows. Only the right side of "=" ends up in the required list, hence just "text" below.
    EXPECT_EQ(plain->expression(), QStringLiteral("###||#=#-#-#-#-#-#-#-#-"));
    ASSERT_TRUE(plain->requiredSelectors());
    EXPECT_EQ(texts(*plain->requiredSelectors()), QStringLiteral("text"));
    const auto spelling = ScopeSelector::spellingScopeSelector();
    EXPECT_EQ(spelling->simpleSelectors().size(), 14);
}
