#include "grammar_test_support.h"
#include "platform/background_thread.h"
#include "syntax/grammar/pattern_match.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Map = QVariantMap;
using List = QVariantList;
using test::TestGrammars;

Map grammar(const List& patterns, const Map& repository = {})
{
    Map file { { "scopeName", "source.t" }, { "patterns", patterns } };
    if (!repository.isEmpty())
        file.insert("repository", repository);
    return file;
}

// Every scope as its full selector and its location, sorted.
QStringList selectorsAndPlaces(TestGrammars& grammars, const GrammarPtr& g, const QString& text)
{
    const auto scopes = grammars.controller().parseString(UTF8String(text), g);
    QStringList paths;
    for (const ScopePtr& scope : scopes->scopes())
        paths << QStringLiteral("%1 %2").arg(QString::fromUtf8(scope->selectorString())).arg(scope->range().location);
    paths.sort();
    return paths;
}

TEST(GrammarParser, EmptyRangeLeavesAnUnclosedEmptyRoot)
{
    TestGrammars grammars;
    const auto g = grammars.load(grammar(List { Map { { "match", "a" }, { "name", "letter" } } }));
    EXPECT_EQ(grammars.parse(g, QString()), QStringList({ "source.t 0-0 unclosed" }));
    EXPECT_EQ(grammars.parse(g, "xa"), QStringList({ "source.t 0-2 unclosed", "letter 1-2" }));
}

TEST(GrammarParser, InvalidPatternsNeverMatchAndParsingGoesOn)
{
    TestGrammars grammars;
    const auto g = grammars.load(grammar(
        List { Map { { "match", "(unclosed" }, { "name", "bad" } }, Map { { "match", "b" }, { "name", "good" } } }));
    EXPECT_EQ(grammars.parse(g, "(unclosed b"), QStringList({ "source.t 0-11 unclosed", "good 10-11" }));
}

TEST(GrammarParser, HigherPriorityWinsAtOnePlace)
{
    TestGrammars grammars;
    const auto g = grammars.load(grammar(List { Map { { "match", "ab" }, { "name", "first" } },
        Map { { "match", "abc" }, { "name", "second" } }, Map { { "match", "c" }, { "name", "third" } } }));
    // After many "c" hits the third rule leads the search order; priorities still decide at one place.
    const QString text = QString("c ").repeated(50) + QStringLiteral("abc");
    const auto scopes = grammars.parse(g, text);
    EXPECT_EQ(scopes.mid(scopes.size() - 2), QStringList({ "first 100-102", "third 102-103" }));
}

TEST(GrammarParser, ShortAndLongLinesGiveTheSameScopes)
{
    // Ordinary lines are searched with all rules at once, long ones rule by rule with remembered
    // results: both must take the same matches (priorities, empty matches, anchors, captures, regions).
    TestGrammars grammars;
    const Map string { { "begin", "\"" }, { "end", "\"" }, { "name", "string" },
        { "patterns",
            List { Map { { "match", "\\G\\w" }, { "name", "first.char" } },
                Map { { "match", "\\\\." }, { "name", "escape" } } } } };
    const auto g = grammars.load(
        grammar(List { Map { { "match", "(?=x)" }, { "name", "before" } }, Map { { "match", "x" }, { "name", "ex" } },
            Map { { "match", "ab" }, { "name", "first" } }, Map { { "match", "abc" }, { "name", "second" } }, string,
            Map { { "match", "\\b(\\w+)\\s*(\\()" },
                { "captures", Map { { "1", Map { { "name", "call" } } }, { "2", Map { { "name", "paren" } } } } } } }));
    const QString piece = QStringLiteral("ax abc \"h\\ni\" \"\" f (x) c ");
    const auto shifted = [](const QStringList& scopes, qsizetype by) {
        QStringList result;
        for (const QString& scope : scopes) {
            if (scope.startsWith(u"source.t "))
                continue;
            const auto parts = scope.split(u' ');
            const auto bounds = parts[1].split(u'-');
            result << QStringLiteral("%1 %2-%3")
                          .arg(parts[0])
                          .arg(bounds[0].toLongLong() + by)
                          .arg(bounds[1].toLongLong() + by);
        }
        return result;
    };
    const QStringList one = shifted(grammars.parse(g, piece), 0);
    ASSERT_TRUE(one.contains("call 17-18") && one.contains("first.char 8-9") && one.contains("before 20-20"))
        << one.join(u", ").toStdString();
    const int copies = 40; // well over the length searched with all rules at once
    QStringList expected;
    for (int k = 0; k < copies; ++k)
        expected += shifted(one, k * piece.size());
    QStringList repeated = shifted(grammars.parse(g, piece.repeated(copies)), 0);
    expected.sort();
    repeated.sort();
    EXPECT_EQ(repeated, expected);
}

TEST(GrammarParser, LineStartRulesMatchOnlyWhereALineBegins)
{
    // Searches past a line's start leave such rules out; at the start, and on the next line, they count.
    TestGrammars grammars;
    const auto g = grammars.load(grammar(List { Map { { "match", "^\\s*#\\w+" }, { "name", "directive" } },
        Map { { "match", "\\A-" }, { "name", "dash" } }, Map { { "match", "\\w+" }, { "name", "word" } } }));
    EXPECT_EQ(grammars.parse(g, "#if x #else\n  #endif y-\nz #x -\n-"),
        QStringList({ "source.t 0-32 unclosed", "directive 0-3", "word 4-5", "word 7-11", "directive 12-20",
            "word 21-22", "word 24-25", "word 27-28", "dash 31-32" }));
}

TEST(GrammarParser, RunsOfBlanksAreSearchedWithWhatCanStillMatchThere)
{
    // Rules that take a run of blanks whole are tried at its first place only; the rest of the run is
    // searched with the others ("\\s?=" can match one place later), and past the run all count again.
    TestGrammars grammars;
    const auto g = grammars.load(grammar(List { Map { { "match", "\\s*+(==)" }, { "name", "equal" } },
        Map { { "match", "\\s*+(\\+\\+)" }, { "name", "increment" } },
        Map { { "match", "\\s*+([+-])(?=\\d)" }, { "name", "sign" } },
        Map { { "match", "\\s*+(\\S+)(?=;)" }, { "name", "last" } }, Map { { "match", "\\s?=" }, { "name", "assign" } },
        Map { { "match", "\\w+" }, { "name", "word" } } }));
    EXPECT_EQ(grammars.parse(g, "  ++x\na  = 1\na  +  ==\n"),
        QStringList({ "source.t 0-22 unclosed", "increment 0-4", "word 4-5", "word 6-7", "assign 8-10", "word 11-12",
            "word 13-14", "equal 17-21" }));
}

TEST(GrammarParser, ASearchThatGivesUpInARunOfBlanksEndsTheLine)
{
    // "(a|a)*=" runs past the retry limit after the blanks: as in a search of the whole set, nothing in
    // the line is taken past that place, though "\\s*+(==)" would match further on.
    TestGrammars grammars;
    const auto g = grammars.load(grammar(List { Map { { "match", "\\s*+(==)" }, { "name", "equal" } },
        Map { { "match", "\\s*+(aaa)(?=;)" }, { "name", "three" } }, Map { { "match", "\\s*+(ab)" }, { "name", "ab" } },
        Map { { "match", "\\s*+(a+)(?=;)" }, { "name", "last" } }, Map { { "match", "(?<= )(a|a)*=" }, { "name", "slow" } },
        Map { { "match", "x" }, { "name", "ex" } } }));
    EXPECT_EQ(grammars.parse(g, "x  aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa  ==\nx"),
        QStringList({ "source.t 0-45 unclosed", "ex 0-1", "ex 44-45" }));
}

TEST(GrammarParser, EmptyMatchesHappenOncePerPlace)
{
    TestGrammars grammars;
    const auto g = grammars.load(grammar(
        List { Map { { "match", "(?=x)" }, { "name", "before" } }, Map { { "match", "x" }, { "name", "ex" } } }));
    EXPECT_EQ(grammars.parse(g, "ax"), QStringList({ "source.t 0-2 unclosed", "ex 1-2", "before 1-1" }));
}

TEST(GrammarParser, BeginEndRegionsCapturesAndBackreferences)
{
    TestGrammars grammars;
    const Map heredoc { { "begin", "<<(\\w+)" }, { "end", "^\\1$" }, { "name", "string.heredoc" },
        { "beginCaptures", Map { { "1", Map { { "name", "entity.$1" } } } } }, { "contentName", "content" } };
    const auto g = grammars.load(grammar(List { heredoc }));
    EXPECT_EQ(grammars.parse(g, "<<foo bar\nfoo\nfoo\n"),
        QStringList({ "source.t 0-18 unclosed", "string.heredoc 0-13", "entity.foo 2-5", "content 5-10" }));
}

TEST(GrammarParser, EveryReaderOfARegionsNumberedTextsFindsThem)
{
    // A region keeps only the numbered texts something reads; each reader here reads a text no other
    // does: the name, a capture's name, the content name, the end and, in a region without a content
    // name, a format-string back-reference of a rule inside. Groups 4 and 7 are read by nothing: the end
    // captures' names read the end match.
    TestGrammars grammars;
    Map beginCaptures;
    for (int g = 1; g <= 7; ++g)
        beginCaptures.insert(
            QString::number(g), Map { { "name", g == 6 ? QStringLiteral("cap.$6") : QStringLiteral("g") } });
    const QString begin = QStringLiteral("(\\w)(\\w)(\\w)(\\w)(\\w)(\\w)(\\w)");
    const Map named { { "begin", QString("<" + begin) }, { "end", "\\3" }, { "name", "r.$1" },
        { "contentName", "c.$2" }, { "beginCaptures", beginCaptures },
        { "endCaptures", Map { { "0", Map { { "name", "e.$0" } } } } } };
    const Map inner { { "begin", QString("\\[" + begin) }, { "end", "\\]" }, { "name", "inner" },
        { "beginCaptures", beginCaptures },
        { "patterns", List { Map { { "match", "(?${tag}$5)" }, { "name", "five" } } } } };
    const auto g = grammars.load(grammar(List { named, inner }));
    const QStringList scopes = grammars.parse(g, "<abcdefg c [abcdefg xe]");
    for (const char* expected : { "r.a 0-10", "cap.f 6-7", "c.b 8-9", "e.c 9-10", "cap.f 17-18", "five 21-22" })
        EXPECT_TRUE(scopes.contains(QString::fromLatin1(expected))) << expected << "\n"
                                                                    << scopes.join(u'\n').toStdString();
}

TEST(GrammarParser, EndCaptureNamesTakeNumberedTextsFromTheEndMatch)
{
    // Numbered variables read the match being handled, also in the names of an end match's captures;
    // named ones fall back to the enclosing matches.
    const struct {
        const char* what;
        Map rule;
        QString text;
        QStringList expected;
    } cases[] = {
        { "shared captures", Map { { "begin", "(a)" }, { "end", "(b)" }, { "captures", Map { { "1", Map { { "name", "k.$1" } } } } } },
            "a x\nb", { "k.a 0-1", "k.b 4-5" } },
        { "begin and end captures",
            Map { { "begin", "(a)" }, { "end", "(b)" }, { "beginCaptures", Map { { "1", Map { { "name", "k.$1" } } } } },
                { "endCaptures", Map { { "1", Map { { "name", "k.$1" } } } } } },
            "a x\nb", { "k.a 0-1", "k.b 4-5" } },
        { "group the end match lacks", Map { { "begin", "(a)(c)" }, { "end", "(b)" },
            { "endCaptures", Map { { "0", Map { { "name", "e.x$2" } } } } } }, "ac b", { "e.x 3-4" } },
        { "named text of the begin match",
            Map { { "begin", "(?<tag>a)" }, { "end", "(b)" }, { "endCaptures", Map { { "1", Map { { "name", "e.$tag" } } } } } },
            "a b", { "e.a 2-3" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestGrammars grammars;
        const auto g = grammars.load(grammar(List { c.rule }));
        const QStringList scopes = grammars.parse(g, c.text);
        for (const QString& expected : c.expected)
            EXPECT_TRUE(scopes.contains(expected)) << expected.toStdString() << "\n" << scopes.join(u'\n').toStdString();
    }
}

TEST(GrammarParser, PlainMatchesNameScopesFromTheirCapturedTexts)
{
    // A match that opens no region keeps its captured texts only when a name reads them: the rule's own
    // name, a capture's name, or neither. Captures sharing a group with a named one come out once.
    TestGrammars grammars;
    const auto g = grammars.load(grammar(List {
        Map { { "match", "(\\w+)=(\\w+)" }, { "name", "assign.$1" },
            { "captures", Map { { "1", Map { { "name", "key.$2" } } }, { "2", Map { { "name", "value" } } } } } },
        Map { { "match", "(?<word>\\w+)!" }, { "name", "shout" },
            { "captures", Map { { "1", Map { { "name", "said.$1" } } }, { "word", Map { { "name", "said.$1" } } } } } },
        Map { { "match", "(\\w+)\\?" }, { "captures", Map { { "1", Map { { "name", "asked" } } } } } } }));
    EXPECT_EQ(grammars.parse(g, "a=b hey! why?"),
        QStringList({ "source.t 0-13 unclosed", "assign.a 0-3", "key.b 0-1", "value 2-3", "shout 4-8", "said.hey 4-7",
            "!u 9-13", "asked 9-12" }));
}

TEST(GrammarParser, MatchesAtALineEndBelongToTheNextLine)
{
    TestGrammars grammars;
    const auto g = grammars.load(grammar(List { Map { { "match", "^" }, { "name", "start" } } }));
    EXPECT_EQ(grammars.parse(g, "a\nb"), QStringList({ "source.t 0-3 unclosed", "start 0-0", "start 2-2" }));
}

TEST(GrammarParser, GAnchorMatchesOnlyAtTheAnchor)
{
    TestGrammars grammars;
    const Map region { { "begin", "\\[" }, { "end", "\\]" }, { "name", "list" },
        { "patterns", List { Map { { "match", "\\Gx" }, { "name", "first" } } } } };
    const auto g = grammars.load(grammar(List { region }));
    EXPECT_EQ(grammars.parse(g, "[xx]"), QStringList({ "source.t 0-4 unclosed", "list 0-4", "first 1-2" }));
}

TEST(GrammarParser, WhileRulesHoldFromTheLineAfterTheBeginAndAnchorAfterEachContinuation)
{
    // The while expression is tried on the lines after the begin line only: a zero-width begin opens
    // its region. "\G" matches right after the continuation's match, so rules inside can start there.
    TestGrammars grammars;
    const auto paragraph = grammars.load(grammar(List { Map { { "begin", "^(?=a)" }, { "name", "p" }, { "while", "^ {4,}" } } }));
    EXPECT_EQ(grammars.parse(paragraph, "ab x"), QStringList({ "source.t 0-4 unclosed", "p 0-4 unclosed" }));
    // The region ends at the first line the while expression does not match.
    EXPECT_EQ(grammars.parse(paragraph, "ab\n     c\nd"),
        QStringList({ "source.t 0-11 unclosed", "p 0-10" }));

    TestGrammars listGrammars;
    const auto list = listGrammars.load(grammar(List { Map { { "begin", "^- " }, { "while", "^  " }, { "name", "L" },
        { "patterns", List { Map { { "match", "\\G-" }, { "name", "dash" } } } } } }));
    const QStringList scopes = listGrammars.parse(list, "- a\n  - b");
    EXPECT_TRUE(scopes.contains("dash 6-7")) << scopes.join(u'\n').toStdString();
    EXPECT_TRUE(scopes.contains("L 0-9 unclosed")) << scopes.join(u'\n').toStdString();
    // Not at the begin line's own line start, and not away from the continuation's end.
    EXPECT_EQ(listGrammars.parse(list, "- x-\n   -").filter("dash"), QStringList());
}

TEST(GrammarParser, EndParentPatternClosesEnclosingRegions)
{
    TestGrammars grammars;
    const Map inner { { "begin", "\\(" }, { "end", "\\)" }, { "name", "inner" },
        { "patterns", List { Map { { "match", "!" }, { "name", "bang" }, { "endParentPattern", 1 } } } } };
    const Map outer { { "begin", "\\{" }, { "end", "\\}" }, { "name", "outer" }, { "patterns", List { inner } } };
    const Map endTwo { { "begin", "<" }, { "end", ">" }, { "name", "angle" },
        { "patterns",
            List { Map { { "begin", "\\[" }, { "end", ";" }, { "name", "sq" }, { "endParentPattern", 1 } } } } };
    const auto g = grammars.load(grammar(List { outer, endTwo }));
    // "!" closes the region around it (n = 1); its own scope covers only its match.
    EXPECT_EQ(
        grammars.parse(g, "{(!)}"), QStringList({ "source.t 0-5 unclosed", "outer 0-5", "inner 1-3", "bang 2-3" }));
    // An end rule with endParentPattern 1 closes its own region and one more (n + 1).
    EXPECT_EQ(grammars.parse(g, "<[a;b"), QStringList({ "source.t 0-5 unclosed", "angle 0-4", "sq 1-4" }));
}

TEST(GrammarParser, CaptureScopesNestJoinAndParseAgain)
{
    TestGrammars grammars;
    const Map word { { "match", "(a)(b)(c) (d)" }, { "name", "all" },
        { "captures",
            Map { { "0", Map { { "name", "whole" } } }, { "1", Map { { "name", "same" } } },
                { "2", Map { { "name", "same" } } },
                { "4",
                    Map { { "patterns",
                        List { Map { { "begin", "d" }, { "end", "never" }, { "name", "open" } } } } } } } } };
    const auto g = grammars.load(grammar(List { word }));
    EXPECT_EQ(grammars.parse(g, "abc d"),
        QStringList({ "source.t 0-5 unclosed", "all 0-5", "whole 0-5", "same 0-2", "!u 4-5", "!u 4-5", "open 4-5" }));
}

TEST(GrammarParser, TouchingCapturesOfOneNameJoinIntoTheScopeOfTheFirst)
{
    // Three or more touching captures of a name make one scope over all of them, and a capture joins the
    // scope of the capture it touches, not whichever capture scope was made last.
    TestGrammars grammars;
    const Map run { { "match", "(a)(b)(c)(d)(e)" },
        { "captures",
            Map { { "1", Map { { "name", "g" } } }, { "2", Map { { "name", "g" } } }, { "3", Map { { "name", "g" } } },
                { "4", Map { { "name", "g" } } }, { "5", Map { { "name", "g" } } } } } };
    const Map around { { "match", "(x(y)x)(z)" },
        { "captures",
            Map { { "1", Map { { "name", "outer" } } }, { "2", Map { { "name", "inner" } } },
                { "3", Map { { "name", "outer" } } } } } };
    const auto g = grammars.load(grammar(List { run, around }));
    EXPECT_EQ(grammars.parse(g, "abcde"), QStringList({ "source.t 0-5 unclosed", "!u 0-5", "g 0-5" }));
    EXPECT_EQ(grammars.parse(g, "xyxz"),
        QStringList({ "source.t 0-4 unclosed", "!u 0-4", "outer 0-4", "inner 1-2" }));
}

TEST(GrammarParser, CaptureScopesAndWhatTheirRulesMakeTakeTheWholeAncestry)
{
    TestGrammars grammars;
    const Map pair { { "match", "(x(y))" }, { "name", "pair" },
        { "captures",
            Map { { "1",
                      Map { { "name", "outer" },
                          { "patterns", List { Map { { "match", "y" }, { "name", "why" } } } } } },
                { "2", Map { { "name", "inner" } } } } } };
    const Map block { { "begin", "\\{" }, { "end", "\\}" }, { "name", "block" }, { "patterns", List { pair } } };
    const auto g = grammars.load(grammar(List { block }));
    const QStringList paths = selectorsAndPlaces(grammars, g, QStringLiteral("{xy}"));
    // What the captured text's rules make, unnamed matches ("!u") too, goes under the capture.
    EXPECT_EQ(paths,
        QStringList({ "source.t 0", "source.t block 0", "source.t block pair 1", "source.t block pair outer !u 1",
            "source.t block pair outer 1", "source.t block pair outer inner 2", "source.t block pair outer why 2" }));
}

TEST(GrammarParser, EachCapturedTextIsParsedFromAnEmptyStack)
{
    // A captured text's parse leaves a region open (and a candidate pending); the next one, which takes
    // the containers it gave back, starts with none of it.
    TestGrammars grammars;
    const Map opener { { "begin", "x" }, { "end", "never" }, { "name", "open" },
        { "patterns", List { Map { { "match", "y" }, { "name", "why" } } } } };
    const Map pair { { "match", "(xy)" }, { "name", "pair" },
        { "captures", Map { { "1", Map { { "name", "text" }, { "patterns", List { opener } } } } } } };
    const auto g = grammars.load(grammar(List { pair }));
    const QStringList paths = selectorsAndPlaces(grammars, g, QStringLiteral("xy xy"));
    // Unnamed matches ("!u") too: the begin rule's match inside each captured text.
    EXPECT_EQ(paths.join(u','),
        QStringList(
            { "source.t 0", "source.t pair 0", "source.t pair 3", "source.t pair text !u 0", "source.t pair text !u 3",
                "source.t pair text 0", "source.t pair text 3", "source.t pair text open 0",
                "source.t pair text open 3", "source.t pair text open why 1", "source.t pair text open why 4" })
            .join(u','));
}

TEST(GrammarParser, AssertionsNeedAHandler)
{
    TestGrammars grammars;
    const auto g = grammars.load(
        grammar(List { Map { { "match", "a" }, { "name", "asserted" }, { "assertions", List { "! ^ comment" } } },
            Map { { "match", "b" }, { "name", "plain" } } }));
    EXPECT_EQ(grammars.parse(g, "ab"), QStringList({ "source.t 0-2 unclosed", "plain 1-2" }));

    // With a handler, a negated assertion at a place before the line start holds.
    const auto h = grammars.load(Map { { "scopeName", "source.h" },
        { "patterns",
            List { Map {
                { "match", "a" }, { "name", "asserted" }, { "assertions", List { "! $ -5 <syntax> comment" } } } } } });
    const GrammarAssertionHandler handler = [](const ScopeSelector&, Index, Index, Range*) { return std::nullopt; };
    const auto scopes
        = grammars.controller().parseString(UTF8String(QStringLiteral("a")), h, Range(0, 1), {}, nullptr, {}, handler);
    EXPECT_EQ(TestGrammars::describe(*scopes), QStringList({ "source.h 0-1 unclosed", "asserted 0-1" }));
}

TEST(GrammarParser, PrecedingScopesContinue)
{
    TestGrammars grammars;
    const auto g
        = grammars.load(grammar(List { Map { { "begin", "/\\*" }, { "end", "\\*/" }, { "name", "comment" } } }));
    const UTF8String text(QStringLiteral("a /* b\nc */ d"));
    QList<ScopePtr> open;
    const auto first = grammars.controller().parseString(text, g, Range(0, 7), {}, &open, {}, {});
    ASSERT_EQ(open.size(), 2);
    EXPECT_TRUE(open.back()->isUnclosed());
    const QList<ScopePtr> preceding = open;
    QList<ScopePtr> after;
    const auto second = grammars.controller().parseString(text, g, Range(7, 6), preceding, &after, {}, {});
    EXPECT_EQ(TestGrammars::describe(*second), QStringList({ "source.t 0-13 unclosed", "comment 2-11" }));
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.front(), preceding.front()); // the caller's own object comes back
}

TEST(GrammarParser, CancelledParseReturnsWhatItMade)
{
    TestGrammars grammars;
    const auto g = grammars.load(grammar(List { Map { { "match", "a" }, { "name", "letter" } } }));
    std::unique_ptr<Scopes> scopes;
    BackgroundThread thread(QStringLiteral("cancelled"));
    thread.cancel();
    thread.start([&] { scopes = grammars.controller().parseString(UTF8String(QStringLiteral("aaaa")), g); });
    thread.join();
    ASSERT_TRUE(scopes);
    EXPECT_TRUE(scopes->isEmpty());
}

TEST(GrammarParser, InjectionsAddRulesUnderTheirSelector)
{
    TestGrammars grammars;
    grammars.load(Map { { "scopeName", "source.todo" }, { "injectionSelector", "comment" },
        { "patterns", List { Map { { "match", "TODO" }, { "name", "todo" } } } } });
    const auto g = grammars.load(grammar(List { Map { { "begin", "#" }, { "end", "$" }, { "name", "comment" } },
        Map { { "match", "TODO" }, { "name", "plain" } } }));
    EXPECT_EQ(grammars.parse(g, "TODO #TODO"),
        QStringList({ "source.t 0-10 unclosed", "plain 0-4", "comment 5-10", "todo 6-10" }));
}

TEST(GrammarParser, RulesWithLookAheadLiteralsMatchWhenACandidateLimitsTheSearch)
{
    // A candidate further on narrows where other matches may begin; a rule whose literal lies in a
    // look-ahead beyond that point must still be found (the search engine's own range misses it).
    TestGrammars grammars;
    const Map from { { "begin", "\\b(from)\\b(?=.+import)" }, { "end", "$|(?=import)" },
        { "beginCaptures", Map { { "1", Map { { "name", "import.from" } } } } } };
    const Map importRule { { "begin", "\\b(import)\\b" }, { "end", "$" },
        { "beginCaptures", Map { { "1", Map { { "name", "import" } } } } } };
    const auto g
        = grammars.load(grammar(List { from, importRule, Map { { "match", "\\bfrom\\b" }, { "name", "keyword" } } }));
    const auto scopes = grammars.parse(g, "import re\nfrom json import x\n");
    EXPECT_TRUE(scopes.contains("import.from 10-14")) << scopes.join(u", ").toStdString();
    EXPECT_FALSE(scopes.contains("keyword 10-14"));
}

TEST(GrammarParser, PendingCandidatesRespectBarredPlaces)
{
    // An empty match that lost to a longer one at the same place waits as a candidate; once its rule
    // has matched empty there, it is not taken there again (which would loop forever).
    TestGrammars grammars;
    const auto g = grammars.load(grammar(
        List { Map { { "match", "(?=b)" }, { "name", "empty" } }, Map { { "match", "ab" }, { "name", "pair" } } }));
    EXPECT_EQ(grammars.parse(g, "xab b"), QStringList({ "source.t 0-5 unclosed", "pair 1-3", "empty 4-4" }));
}

TEST(RuleMatching, SharedHandlesAndResolution)
{
    EXPECT_EQ(compiledGrammarRegex(QStringLiteral("a+b")), compiledGrammarRegex(QStringLiteral("a+b")));
    EXPECT_EQ(compiledGrammarRegex(QStringLiteral("(")), compiledGrammarRegex(QStringLiteral(")")));

    GrammarPattern name;
    name.setMatch(QStringLiteral("(.*)"));
    name.setName(QStringLiteral("entity.$1"));
    const CaptureStack stack { std::make_shared<StringCaptures>(StringCaptures { { "1", "foo bar" } }) };
    EXPECT_EQ(name.resolvedNameWithCaptures(stack), QStringLiteral("entity.foo-bar"));
    const CaptureStack substitute { std::make_shared<StringCaptures>(
        StringCaptures { { "1", QStringLiteral("a\u001Ab") } }) };
    EXPECT_EQ(name.resolvedNameWithCaptures(substitute), QStringLiteral("entity.ab"));
    GrammarPattern named;
    named.setName(QStringLiteral("entity.$tag.$2"));
    const CaptureStack outer { std::make_shared<StringCaptures>(StringCaptures { { "2", "x" } }),
        std::make_shared<StringCaptures>() };
    EXPECT_EQ(named.resolvedNameWithCaptures(outer), QStringLiteral("entity.$tag."));

    auto end = std::make_shared<GrammarPattern>();
    end->setIsEndMatch(true);
    end->setMatch(QStringLiteral("\\1"));
    GrammarPattern begin;
    begin.setMatch(QStringLiteral("(\\S+)"));
    begin.setEnd(end);
    EXPECT_EQ(begin.resolvedEndMatchWithCaptures({ { "1", "x.y" } }), QStringLiteral("(?-ix:x\\.y)"));
    EXPECT_EQ(begin.resolvedEndMatchWithCaptures({}), QString());

    GrammarPattern tagged;
    tagged.setIsEndMatch(true);
    tagged.setMatch(QStringLiteral("(?$tag)"));
    const CaptureStack tags { std::make_shared<StringCaptures>(StringCaptures { { "tag", "abc" } }),
        std::make_shared<StringCaptures>() };
    EXPECT_EQ(tagged.patternByResolvingBackreferencesWithCaptures(tags)->match(), QStringLiteral("(?-ix:(?<tag>abc))"));
    EXPECT_EQ(tagged.patternByResolvingBackreferencesWithCaptures({})->match(), QStringLiteral("(?<tag>)"));
    // Captured text inserted through the format form is escaped like every other back-reference.
    GrammarPattern formatted;
    formatted.setMatch(QStringLiteral("(?${tag})x"));
    const CaptureStack dotted { std::make_shared<StringCaptures>(StringCaptures { { "tag", "a.c" } }) };
    EXPECT_EQ(
        formatted.patternByResolvingBackreferencesWithCaptures(dotted)->match(), QStringLiteral("(?<tag>a\\.c)x"));
}

} // namespace
} // namespace qv
