#include "grammar_test_support.h"
#include "syntax/grammar/line_parse_cache.h"

#include <gtest/gtest.h>

#include <thread>

namespace qv {
namespace {

using Map = QVariantMap;
using List = QVariantList;
using test::TestGrammars;

// Every scope with what a later parse resumes with: name, range, flags, rule and "\G" place.
QStringList describeFully(const Scopes& scopes)
{
    auto list = scopes.scopes();
    std::stable_sort(
        list.begin(), list.end(), [](const auto& a, const auto& b) { return Scope::descriptionOrder(*a, *b) < 0; });
    QStringList lines;
    for (const ScopePtr& scope : list) {
        const Range r = scope->range();
        lines << QStringLiteral("%1 %2-%3%4%5 rule %6%7 at %8")
                     .arg(QString::fromUtf8(scope->selectorString()))
                     .arg(r.location)
                     .arg(r.end())
                     .arg(scope->isUnclosed() ? QStringLiteral(" unclosed") : QString())
                     .arg(scope->endMatchIsStartOfLine() ? QStringLiteral(" ends-at-line-start") : QString())
                     .arg(quintptr(scope->pattern().get()))
                     .arg(scope->subpatterns() ? QStringLiteral(" with rules") : QString())
                     .arg(scope->gAnchorLocation());
    }
    return lines;
}

struct Parsed {
    QStringList scopes;
    QStringList openAtEnd;
};

Parsed parse(TestGrammars& grammars, const GrammarPtr& g, const QString& text)
{
    const UTF8String string(text);
    QList<ScopePtr> succeeding;
    const auto scopes = grammars.controller().parseString(
        string, g, Range(0, string.length()), {}, &succeeding, {}, GrammarAssertionHandler());
    Parsed parsed { describeFully(*scopes), {} };
    for (const ScopePtr& open : succeeding)
        parsed.openAtEnd << QString::fromUtf8(open->selectorString());
    return parsed;
}

// The same parse where no line is remembered: off the main thread.
Parsed parseWithoutCache(TestGrammars& grammars, const GrammarPtr& g, const QString& text)
{
    Parsed parsed;
    std::thread([&] { parsed = parse(grammars, g, text); }).join();
    return parsed;
}

Map cLikeGrammar()
{
    const Map comment { { "begin", "/\\*" }, { "end", "\\*/" }, { "name", "comment.block" } };
    const Map string { { "begin", "\"" }, { "end", "\"" }, { "name", "string.quoted" },
        { "patterns", List { Map { { "match", "\\\\." }, { "name", "constant.escape" } } } } };
    const Map heredoc { { "begin", "<<(\\w+)$" }, { "end", "^\\1$" }, { "name", "string.heredoc" },
        { "beginCaptures", Map { { "1", Map { { "name", "entity.$1" } } } } } };
    const Map call { { "match", "\\b(\\w+)\\s*(\\()" },
        { "captures", Map { { "1", Map { { "name", "entity.call" } } }, { "2", Map { { "name", "paren" } } } } } };
    const Map block { { "begin", "\\{" }, { "end", "\\}" }, { "name", "meta.block" },
        { "patterns", List { Map { { "include", "$self" } } } } };
    const Map word { { "match", "\\b[a-z]+\\b" }, { "name", "word" } };
    const Map lineStartWord { { "match", "^\\w" }, { "name", "first" } };
    return Map { { "scopeName", "source.t" },
        { "patterns", List { comment, string, heredoc, call, block, lineStartWord, word } } };
}

TEST(LineParseCache, ALineParsedAgainFromAnEqualStateGivesTheScopesOfAParseWithoutTheCache)
{
    // A brace typed at the top and deleted again: every line below moves one block deeper and back, so
    // the same lines are parsed from the same two states again and again.
    TestGrammars grammars;
    const auto g = grammars.load(cLikeGrammar());
    const QString body = QStringLiteral(
        "  a = f(1);\n  b = \"t\\\"wo\";\n  /* three\n  still */ c;\n}\n  d(e);\nx\n<<END\n  g { h\nEND\nlast }");
    const QString withBrace = QStringLiteral("int main() {\n") + body;
    const QString without = QStringLiteral("int main() \n") + body;
    const Parsed expectedWith = parseWithoutCache(grammars, g, withBrace);
    const Parsed expectedWithout = parseWithoutCache(grammars, g, without);
    ASSERT_NE(expectedWith.scopes, expectedWithout.scopes);

    LineParseCache& cache = *grammars.controller().lineParseCacheForCurrentThread();
    cache.clear();
    const std::uint64_t hitsBefore = cache.hits();
    for (int round = 0; round < 3; ++round) {
        const Parsed with = parse(grammars, g, withBrace);
        EXPECT_EQ(with.scopes, expectedWith.scopes) << "round " << round;
        EXPECT_EQ(with.openAtEnd, expectedWith.openAtEnd) << "round " << round;
        const Parsed plain = parse(grammars, g, without);
        EXPECT_EQ(plain.scopes, expectedWithout.scopes) << "round " << round;
        EXPECT_EQ(plain.openAtEnd, expectedWithout.openAtEnd) << "round " << round;
    }
    // Every line but the last of each text is served in the later rounds.
    EXPECT_GE(cache.hits() - hitsBefore, std::uint64_t(2 * 2 * 11));
}

TEST(LineParseCache, ALineInAnotherStateIsNotServedFromTheCache)
{
    // Each text has lines of equal text in states that differ only in what the line is parsed inside:
    // a comment, a heredoc whose end is the other's (its back-reference), a string, the top level.
    TestGrammars grammars;
    const auto g = grammars.load(cLikeGrammar());
    const QStringList texts {
        QStringLiteral("foo\n/*\nfoo\n*/\nfoo\n"),
        QStringLiteral("<<A\nfoo\nB\nA\n<<B\nfoo\nA\nB\nfoo\nA\n"),
        QStringLiteral("{\nfoo\n{\nfoo\n}\nfoo\n}\nfoo\n"),
        QStringLiteral("\"x\\\nfoo\n\"\nfoo\n"),
    };
    grammars.controller().lineParseCacheForCurrentThread()->clear();
    for (const QString& text : texts) {
        const Parsed expected = parseWithoutCache(grammars, g, text);
        for (int round = 0; round < 2; ++round) {
            const Parsed parsed = parse(grammars, g, text);
            EXPECT_EQ(parsed.scopes, expected.scopes) << qPrintable(text) << " round " << round;
            EXPECT_EQ(parsed.openAtEnd, expected.openAtEnd) << qPrintable(text) << " round " << round;
        }
    }
    // What the heredoc lines are, spelled out: B's "A" line is its content, and "foo" after B is at the top
    // level again.
    const Parsed heredocs = parse(grammars, g, texts[1]);
    QStringList names;
    for (const QString& line : heredocs.scopes)
        names << line.section(u' ', 0, 2);
    EXPECT_TRUE(names.contains(QStringLiteral("source.t string.heredoc 0-11"))) << names.join(u'\n').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("source.t string.heredoc 12-23"))) << names.join(u'\n').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("source.t first 24-25"))) << names.join(u'\n').toStdString();
}

} // namespace
} // namespace qv
