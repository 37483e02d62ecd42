/*
 * Compiles small grammar dictionaries held in memory and checks the rules that come out of them.
 * compileGrammar runs the steps of a load in order: compile, resolve includes, collect injections,
 * then, if asked, expand containers and make the grammar ready. The tests read the rule lists by
 * priority, often through matches(), which turns a list into comparable strings. A grammar that
 * includes another gets it by name from a hash passed in.
 */
#include "syntax/grammar/grammar_compiler.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/scope_selector.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Map = QVariantMap;
using List = QVariantList;

// Compiles a file as a load does, without the registry: other grammars come from `others`.
struct Compiled {
    std::shared_ptr<Grammar> grammar;
    std::vector<GrammarInjection> injections;
};

// With finish off, the result stays as include resolution left it, so a test can still see the
// containers and unresolved includes that publication removes.
Compiled compileGrammar(const Map& file, const QHash<QString, GrammarPtr>& others = {}, bool finish = true)
{
    Compiled result;
    result.grammar = std::make_shared<Grammar>();
    result.grammar->info.insert(QStringLiteral("scopeName"), file.value(QStringLiteral("scopeName")));
    GrammarLoadContext context(result.grammar, [&](const QString& name) -> GrammarPtr {
        // A reference to the file's own scope gets the grammar under construction. For a name
        // absent from the hash, value() gives a null pointer, and the include stays unresolved.
        if (name == result.grammar->scopeName())
            return result.grammar;
        return others.value(name);
    });
    context.compile(file);
    context.resolveIncludes();
    result.injections = context.injectionEntries();
    if (finish) {
        expandExtraContainersInGrammar(*result.grammar);
        makeGrammarReadyForUse(*result.grammar);
    }
    return result;
}

// Lists rules in priority order. An unresolved include shows as "include:" and its name, and a
// rule without a match, such as a container or placeholder, as "-". The cast relies on isInclude()
// holding only for IncludeGrammarPattern objects.
QStringList matches(const GrammarPatternArray& list)
{
    QStringList texts;
    for (const auto& rule : list.patternsByPriority())
        texts << (rule->isInclude()
                ? QStringLiteral("include:") + static_cast<const IncludeGrammarPattern&>(*rule).include()
                : rule->match().value_or(QStringLiteral("-")));
    return texts;
}

TEST(GrammarCompiler, WhileBecomesAnEndAndAContinuationRule)
{
    const Map file { { "scopeName", "source.t" },
        { "patterns",
            List { Map { { "begin", "^>" }, { "while", "\\G\\s*(>)\\1" },
                       { "patterns", List { Map { { "match", "x" } } } } },
                Map { { "begin", "a" }, { "while", "\\Gb" } } } } };
    const auto grammar = compileGrammar(file).grammar;
    const auto& top = grammar->patterns->patternsByPriority();
    ASSERT_EQ(top.size(), 2u);
    const auto& quote = top[0];
    // The leading \G of the while text becomes ^, and the whole is negated: the rule ends at the
    // first line start where it does not match. The continuation rule takes the same text with \1
    // replaced by .*?, and stands after the end and before the file's own rules.
    EXPECT_EQ(quote->end()->match(), QStringLiteral("^(?!^\\s*(>)\\1)"));
    EXPECT_EQ(matches(*quote->patterns()),
        QStringList({ QStringLiteral("^(?!^\\s*(>)\\1)"), QStringLiteral("^(?:^\\s*(>).*?)"), QStringLiteral("x") }));
    EXPECT_EQ(matches(*top[1]->patterns()), QStringList({ QStringLiteral("^(?!^b)") }));
}

TEST(GrammarCompiler, DisabledAndEmptyRulesDisappear)
{
    const Map file { { "scopeName", "source.t" },
        { "patterns",
            List { Map { { "match", "a" } }, Map { { "match", "b" }, { "disabled", "YES" } }, Map {},
                Map { { "name", "n" } }, Map { { "match", "c" } } } },
        { "repository", Map { { "empty", Map {} }, { "off", Map { { "match", "d" }, { "disabled", 1 } } } } } };
    const auto grammar = compileGrammar(file).grammar;
    // Of five rules two remain. A rule goes when it is disabled, by the text "YES" as well as by
    // the number 1 in the repository, when it is empty, or when it has just a name.
    EXPECT_EQ(matches(*grammar->patterns), QStringList({ QStringLiteral("a"), QStringLiteral("c") }));
    EXPECT_TRUE(grammar->repository.isEmpty());
}

TEST(GrammarCompiler, RuleParts)
{
    const Map captureOne { { "name", "capture.one" } };
    const Map file { { "scopeName", "source.t" },
        { "patterns",
            List { Map { { "begin", "(a)(b)" }, { "end", "(c)" },
                       { "captures", Map { { "1", captureOne }, { "2", Map {} } } },
                       { "beginCaptures", Map { { "1", Map { { "name", "begin.one" } } } } } },
                Map { { "begin", "<" }, { "end", ">" }, { "name", "tag" }, { "contentName", "content" },
                    { "patterns", List { Map { { "match", "i" } } } } },
                Map { { "begin", "\\[" }, { "end", Map { { "match", "\\]" }, { "name", "close" } } },
                    { "patterns", List { Map { { "match", "q" } } } }, { "applyEndPatternLast", true } } } } };
    const auto grammar = compileGrammar(file).grammar;
    const auto& top = grammar->patterns->patternsByPriority();
    ASSERT_EQ(top.size(), 3u);

    // Begin and end captures win over "captures"; the empty group 2 is dropped.
    EXPECT_EQ(*top[0]->captures()->value(QStringLiteral("1"))->name(), QStringLiteral("begin.one"));
    EXPECT_FALSE(top[0]->captures()->contains(QStringLiteral("2")));
    EXPECT_EQ(*top[0]->end()->captures()->value(QStringLiteral("1"))->name(), QStringLiteral("capture.one"));
    // The file names neither the rule nor its end, so they carry the fixed names "!u" and "!e".
    EXPECT_EQ(*top[0]->name(), QStringLiteral("!u"));
    EXPECT_EQ(*top[0]->end()->name(), QStringLiteral("!e"));
    EXPECT_TRUE(top[0]->end()->isEndMatch());

    // A content name: [content rule, end rule], the content rule running to a look-ahead end.
    const auto& tag = top[1];
    // The file does not set this key for the tag. The content name turns it on, which fits the
    // list checked below: content rule first, end second.
    EXPECT_TRUE(tag->applyEndPatternLast());
    ASSERT_EQ(tag->patterns()->size(), 2u);
    const auto content = tag->patterns()->patternsByPriority()[0];
    EXPECT_EQ(content, tag->contentName());
    EXPECT_EQ(*content->name(), QStringLiteral("content"));
    // \G matches without taking text, so the content starts right after "<". Its look-ahead end,
    // (?=>), stops before ">" and leaves that character to the tag's own end.
    EXPECT_EQ(content->match(), QStringLiteral("\\G"));
    EXPECT_EQ(tag->patterns()->patternsByPriority()[1], tag->end());
    EXPECT_EQ(matches(*content->patterns()), QStringList({ QStringLiteral("(?=>)"), QStringLiteral("i") }));
    EXPECT_EQ(*content->identifier(), *tag->identifier() + QStringLiteral("/contentName"));

    // An end given as a rule: it closes its parent; the real end never matches.
    const auto& bracket = top[2];
    EXPECT_EQ(matches(*bracket->patterns()),
        QStringList({ QStringLiteral("q"), QStringLiteral("^\\xff"), QStringLiteral("\\]") }));
    EXPECT_EQ(bracket->patterns()->patternsByPriority()[2]->endParentPattern(), 1u);
}

TEST(GrammarCompiler, IdentifiersAreUnique)
{
    const Map file { { "scopeName", "source.t" },
        { "patterns",
            List { Map { { "begin", "a" }, { "end", "b" }, { "contentName", "c" } }, Map { { "match", "m" } } } },
        { "repository", Map { { "r", Map { { "match", "r" } } } } } };
    const auto grammar = compileGrammar(file).grammar;
    QSet<QString> identifiers;
    int count = 0;
    // Counting beside the set makes a repeated identifier visible: the set would hold fewer than
    // the count. A rule visited twice would fail the test in the same way, and rules without an
    // identifier are left out.
    GrammarController::enumeratePatternsInGrammar(*grammar, [&](const std::shared_ptr<GrammarPattern>& rule, bool&) {
        if (rule->identifier()) {
            identifiers.insert(*rule->identifier());
            ++count;
        }
    });
    EXPECT_GT(count, 3);
    EXPECT_EQ(identifiers.size(), count);
}

TEST(GrammarCompiler, IncludeResolution)
{
    auto other = std::make_shared<Grammar>();
    {
        const Map otherFile { { "scopeName", "source.other" },
            { "patterns", List { Map { { "match", "o1" } }, Map { { "match", "o2" } } } } };
        other = compileGrammar(otherFile).grammar;
    }
    const Map file { { "scopeName", "source.t" },
        { "patterns",
            List { Map { { "include", "#word" } }, Map { { "include", "$base" } },
                Map { { "include", "source.missing" } }, Map { { "include", "#nothing" } },
                Map { { "include", "source.other" } }, Map { { "include", "#alias" } },
                Map { { "begin", "\\(" }, { "end", "\\)" },
                    { "repository", Map { { "word", Map { { "match", "local" } } } } },
                    { "patterns", List { Map { { "include", "#word" } } } } } } },
        { "repository",
            Map { { "word", Map { { "match", "global" } } }, { "alias", Map { { "include", "#other" } } },
                { "other", Map { { "match", "other" } } } } } };
    const auto compiled = compileGrammar(file, { { QStringLiteral("source.other"), other } }, false);
    const auto& list = *compiled.grammar->patterns;
    // Seven entries give six. "#nothing" names no repository rule and is dropped here already,
    // while "source.missing" stays as an include until publication. The first "-" is the
    // placeholder for "$base", the second the container for "source.other".
    EXPECT_EQ(matches(list),
        QStringList({ QStringLiteral("global"), QStringLiteral("-"), QStringLiteral("include:source.missing"),
            QStringLiteral("-"), QStringLiteral("other"), QStringLiteral("\\(") }));
    EXPECT_TRUE(list.patternsByPriority()[1]->isPlaceholder());
    EXPECT_TRUE(list.hasPlaceholderPatterns());
    // The grammar include is a container over the other grammar's list; "#alias" is the rule "#other" names.
    EXPECT_EQ(list.patternsByPriority()[3]->patterns(), other->patterns);
    // Compared as pointers: a local include puts the repository's own rule in the list, not a
    // copy, which is also how a rule can end up inside itself.
    EXPECT_EQ(list.patternsByPriority()[0], compiled.grammar->repository.value(QStringLiteral("word")));
    EXPECT_EQ(list.patternsByPriority()[4], compiled.grammar->repository.value(QStringLiteral("other")));
    const auto& paren = list.patternsByPriority()[5];
    // The nearest repository wins: inside the parentheses "#word" finds "local", though the
    // grammar's own repository has "global" under that name.
    EXPECT_EQ(matches(*paren->patterns()), QStringList({ QStringLiteral("\\)"), QStringLiteral("local") }));

    // Publication splices the container in and drops the unresolved include.
    expandExtraContainersInGrammar(*compiled.grammar);
    makeGrammarReadyForUse(*compiled.grammar);
    // list refers to the same object as before, so the splice happens in place: o1 and o2 stand
    // where the container stood. The "-" that remains is the "$base" placeholder.
    EXPECT_EQ(matches(list),
        QStringList({ QStringLiteral("global"), QStringLiteral("-"), QStringLiteral("o1"), QStringLiteral("o2"),
            QStringLiteral("other"), QStringLiteral("\\(") }));
}

// A rule that includes itself makes a cycle of rules and lists; the grammar still frees them when its
// last record goes, and a grammar it includes lives until then.
TEST(GrammarCompiler, RecursiveGrammarsAreFreedWithTheirLastRecord)
{
    const Map otherFile { { "scopeName", "source.other" }, { "patterns", List { Map { { "include", "#o" } } } },
        { "repository",
            Map { { "o",
                Map { { "begin", "<" }, { "end", ">" }, { "patterns", List { Map { { "include", "#o" } } } } } } } } };
    const Map file { { "scopeName", "source.t" },
        { "patterns", List { Map { { "include", "#block" } }, Map { { "include", "source.other" } } } },
        { "repository",
            Map { { "block",
                Map { { "begin", "\\(" }, { "end", "\\)" },
                    { "patterns", List { Map { { "include", "#block" } }, Map { { "include", "$self" } } } } } } } } };
    // Weak pointers watch the rules without keeping them, and are declared outside the block so
    // they can be checked after the grammars are gone.
    std::weak_ptr<GrammarPattern> block;
    std::weak_ptr<GrammarPattern> otherRule;
    std::weak_ptr<const Grammar> otherGrammar;
    {
        GrammarPtr other = compileGrammar(otherFile).grammar;
        otherRule = other->repository.value(QStringLiteral("o"));
        otherGrammar = other;
        GrammarPtr grammar = compileGrammar(file, { { QStringLiteral("source.other"), other } }).grammar;
        block = grammar->repository.value(QStringLiteral("block"));
        ASSERT_FALSE(block.expired());
        const auto& inner = block.lock()->patterns()->patternsByPriority();
        // Proves that the cycle exists: the block's list holds the block itself, so reference
        // counts alone would not free it.
        EXPECT_NE(std::find(inner.begin(), inner.end(), block.lock()), inner.end());

        // The including grammar keeps what it included after the other grammar's record goes.
        other.reset();
        // The grammar holds the rules it included but not the other grammar's record, so the
        // record goes at once and its rule stays.
        EXPECT_TRUE(otherGrammar.expired());
        ASSERT_FALSE(otherRule.expired());
        EXPECT_EQ(otherRule.lock()->patterns()->size(), 2u); // its end rule and itself
    }
    EXPECT_TRUE(block.expired());
    EXPECT_TRUE(otherRule.expired());
}

TEST(GrammarCompiler, InjectionSelectors)
{
    const Map injected { { "string", Map { { "match", "esc" } } } };
    const Map ruleWithInjections { { "name", "meta.r" }, { "match", "r" }, { "injections", injected } };
    const Map file { { "scopeName", "source.a" }, { "injectionSelector", "L:text.html" },
        { "patterns", List { Map { { "match", "p" } } } },
        { "injections", Map { { "comment", Map { { "match", "todo" } } } } },
        { "repository", Map { { "r", ruleWithInjections } } } };
    const auto compiled = compileGrammar(file);
    QStringList selectors;
    for (const auto& entry : compiled.injections)
        selectors << entry.injectionSelector->selector();
    selectors.sort();
    // One entry comes from the injection selector and one from each "injections" key. The nested
    // one joins the scope, the rule's name and the key, although the rule sits in the repository
    // and nothing includes it.
    EXPECT_EQ(selectors,
        QStringList({ QStringLiteral("@L:text.html"), QStringLiteral("@R:source.a&(comment)"),
            QStringLiteral("@R:source.a&(meta.r&(string))") }));
    for (const auto& entry : compiled.injections)
        EXPECT_EQ(entry.origin, QStringLiteral("source.a"));
}

} // namespace
} // namespace qv
