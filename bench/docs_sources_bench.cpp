// The documentation panel's source list, rebuilt as the caret moves: a C document whose language has 30
// sources (plain, with simple scopes and with compound selectors), beside 23 other languages with two
// sources each and 4 global sources, over the shipped C grammar. Each iteration moves the caret to the
// next of 64 places spread over the text and builds the list as the panel does (ranks, the threshold,
// repeats, order, schemes and the names the filter bar shows). Main thread; microseconds per move.
#include "bench/bench_application.h"
#include "bench/c_text.h"
#include "languages/docs_sources.h"
#include "platform/main_thread_task_queue.h"
#include "platform/text/text_attributes.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scoped_text_storage.h"

#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

using namespace qv;

QVariantMap source(int type, const QString& name, const QString& scope = {})
{
    QVariantMap entry { { "uuid", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() }, { "Name", name },
        { "Type", type }, { "URL", QStringLiteral("https://docs.example.org/%1?q={query}").arg(name) },
        { "POST", QString() }, { "Enabled", true } };
    if (!scope.isEmpty())
        entry.insert(QStringLiteral("Scope"), scope);
    return entry;
}

QList<LanguageRef> languages()
{
    QList<LanguageRef> list;
    QVariantList cDocs;
    for (int i = 0; i < 30; ++i) {
        if (i % 6 == 4)
            cDocs << source(0, QStringLiteral("C functions %1").arg(i), QStringLiteral("source.c meta.function"));
        else if (i % 6 == 5)
            cDocs << source(2, QStringLiteral("C search %1").arg(i), QStringLiteral("source.c - (comment | string)"));
        else
            cDocs << source(i % 3 == 2 ? 1 : 0, QStringLiteral("C reference %1").arg(i));
    }
    list << std::make_shared<LanguageDefinition>(QVariantMap {
        { "uuid", "C" }, { "Name", "C" }, { "Grammar", "source.c" }, { "Enabled", true }, { "Docs", cDocs } });
    for (int i = 0; i < 23; ++i) {
        const QString grammar = i == 0 ? QStringLiteral("text.plain") : QStringLiteral("source.other%1").arg(i);
        list << std::make_shared<LanguageDefinition>(QVariantMap { { "uuid", QString::number(i) },
            { "Name", QStringLiteral("Other %1").arg(i) }, { "Grammar", grammar }, { "Enabled", true },
            { "Docs", QVariantList { source(0, QStringLiteral("Other %1").arg(i)), source(2, QStringLiteral("Search %1").arg(i)) } } });
    }
    return list;
}

void BM_DocsSourceListOnCaretMove(benchmark::State& state)
{
    bench::ensureApplication();
    GrammarController& grammars = GrammarController::sharedInstance();
    if (!grammars.grammarWithName(QStringLiteral("source.c"), true)) {
        state.SkipWithError("the shipped C grammar did not load (build the grammars first)");
        return;
    }
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(grammars));
    const QString text = bench::cText(2000);
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, text);
    {
        MainThreadTaskQueue::EventScope event;
        storage.addScopesForKey(QStringLiteral("syntax"), QStringLiteral("source.c"),
            { { ForegroundColorAttributeName, 1 } }, ScopesOption::LineHoles, {});
    }
    storage.resolveHolesForKey(QStringLiteral("syntax"), { 0, storage.length() });

    DocsSourceInputs inputs;
    inputs.languages = languages();
    inputs.documentLanguageUUID = QStringLiteral("C");
    inputs.storage = &storage;
    inputs.globalDocs = { source(0, "Global 1"), source(0, "Global 2"), source(2, "Global 3"), source(1, "Global 4") };
    std::vector<Index> carets;
    for (int i = 0; i < 64; ++i)
        carets.push_back(Index(qint64(text.size()) * i / 64));

    std::size_t next = 0;
    qsizetype offered = 0;
    for (auto _ : state) {
        inputs.caret = carets[next++ % carets.size()];
        DocsSourceList list = buildDocsSourceList(inputs);
        for (DocsEntry& entry : list.entries) {
            entry.insert(QStringLiteral("URL"), urlWithScheme(entry.value(QStringLiteral("URL")).toString()));
            offered += docsDisplayName(entry).size();
        }
        benchmark::DoNotOptimize(list);
    }
    benchmark::DoNotOptimize(offered);
    state.SetLabel("30 sources of the document's language, 46 others, 4 global");
}
BENCHMARK(BM_DocsSourceListOnCaretMove)->Unit(benchmark::kMicrosecond);

} // namespace
