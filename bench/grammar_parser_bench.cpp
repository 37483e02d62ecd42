// The grammar engine on a small C-like grammar over generated text (fixed seed). The comparison with an
// independent engine on real grammars and files is bench/grammar_reference/run.sh.

#include "bench/resident_memory.h"
#include "foundation/utf8_string.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/scopes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using Map = QVariantMap;
using List = QVariantList;

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<qv::GrammarController> controller;
    qv::GrammarPtr grammar;

    Fixture()
    {
        controller
            = std::make_unique<qv::GrammarController>(qv::GrammarController::Folders { dir.path(), {}, {}, {}, {} });
        const Map file { { "scopeName", "source.bench" },
            { "patterns",
                List { Map { { "begin", "/\\*" }, { "end", "\\*/" }, { "name", "comment.block" } },
                    Map { { "match", "//.*$" }, { "name", "comment.line" } },
                    Map { { "begin", "\"" }, { "end", "\"" }, { "name", "string.quoted.double" },
                        { "patterns",
                            List { Map { { "match", "\\\\." }, { "name", "constant.character.escape" } } } } },
                    Map { { "match", "\\b(if|else|for|while|return|int|void)\\b" }, { "name", "keyword.control" } },
                    Map { { "match", "\\b([A-Za-z_]\\w*)\\s*(\\()" },
                        { "captures",
                            Map { { "1", Map { { "name", "entity.name.function" } } },
                                { "2", Map { { "name", "punctuation.paren" } } } } } },
                    Map { { "match", "\\b\\d+\\b" }, { "name", "constant.numeric" } },
                    Map { { "begin", "\\{" }, { "end", "\\}" }, { "name", "meta.block" },
                        { "patterns", List { Map { { "include", "$self" } } } } } } } };
        const QString path = QDir(dir.path()).filePath(QStringLiteral("bench.plist"));
        if (qv::PropertyList::writeFile(file, path))
            grammar = controller->loadGrammarWithPath(path);
    }
};

QString generatedSource(int lines)
{
    QRandomGenerator random(42);
    static const char* const pieces[] = { "int value = 42;", "call(a, b); // note", "if (x) { y = \"s\\n\"; }",
        "/* block */ return 0;", "while (i < 10) { i = i + 1; }", "void f() {" };
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QString::fromUtf8(pieces[random.bounded(6)]) + u'\n';
    return text;
}

void BM_ParseGeneratedSource(benchmark::State& state)
{
    static Fixture fixture;
    const qv::UTF8String text(generatedSource(int(state.range(0))));
    std::size_t scopes = 0;
    for (auto _ : state)
        scopes = std::size_t(fixture.controller->parseString(text, fixture.grammar)->count());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * text.utf8Length());
    state.counters["scopes"] = double(scopes);
}
BENCHMARK(BM_ParseGeneratedSource)->Arg(1000)->Unit(benchmark::kMillisecond);

// A 100,000-character line under a rule that backtracks catastrophically: the line is searched in
// chunks of at most 2000 characters and every search is bounded by the retry limits.
void BM_CatastrophicPatternOnALongLine(benchmark::State& state)
{
    QTemporaryDir dir;
    qv::GrammarController controller(qv::GrammarController::Folders { dir.path(), {}, {}, {}, {} });
    const Map file { { "scopeName", "source.slow" },
        { "patterns", List { Map { { "match", "(a+)+b" }, { "name", "never" } } } } };
    const QString path = QDir(dir.path()).filePath(QStringLiteral("slow.plist"));
    const auto grammar = qv::PropertyList::writeFile(file, path) ? controller.loadGrammarWithPath(path) : nullptr;
    const qv::UTF8String text(QString(100000, u'a'));
    for (auto _ : state)
        benchmark::DoNotOptimize(controller.parseString(text, grammar)->count());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * text.utf8Length());
}
BENCHMARK(BM_CatastrophicPatternOnALongLine)->Unit(benchmark::kMillisecond)->Iterations(1);

// A user's injection grammar with a selector and no root grammars of its own ("L:text.html -comment",
// TypeScript's rules) over 320 KB of HTML in which every line opens brackets it never closes: the injected
// rules open a region at each, one inside the other. Nesting and rule lists are bounded; this measures the
// parse and the peak resident memory it reaches (the shipped grammars are loaded first, outside the peak).
void BM_InjectionIntoItsOwnRegionsOverLargeHTML(benchmark::State& state)
{
    const QString resources = qv::Paths::sharedSupportFolder();
    qv::GrammarController controller(qv::GrammarController::Folders { resources + QStringLiteral("/Grammars"),
        resources + QStringLiteral("/Grammars.plist"), QString(), resources + QStringLiteral("/GrammarSupport"),
        resources + QStringLiteral("/GrammarSupport.plist") });
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("everywhere.plist"));
    const Map file { { "scopeName", "inline.ts-everywhere" }, { "injectionSelector", "L:text.html -comment" },
        { "patterns", List { Map { { "include", "source.ts" } } } } };
    const auto html = controller.grammarWithName(QStringLiteral("text.html.basic"), true);
    controller.grammarWithName(QStringLiteral("source.ts"), true);
    if (!html || !qv::PropertyList::writeFile(file, path) || !controller.loadGrammarWithPath(path)) {
        state.SkipWithError("the shipped grammars are missing");
        return;
    }
    QString source = QStringLiteral("<html><body>\n");
    for (int i = 0; source.size() < 320 * 1024; ++i)
        source += QStringLiteral("<p>Item (%1 of [the list {see f(x, \"notes\n").arg(i);
    const qv::UTF8String text(source);
    const double before = qv::bench::residentMB();
    qv::bench::resetPeakResident();
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(controller.parseString(text, html)->count());
        seconds = timer.nsecsElapsed() / 1e9;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * text.utf8Length());
    state.counters["seconds"] = seconds;
    state.counters["peak_MB_over_start"] = qv::bench::peakResidentMB() - before;
    state.counters["peak_MB"] = qv::bench::peakResidentMB();
}
BENCHMARK(BM_InjectionIntoItsOwnRegionsOverLargeHTML)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
