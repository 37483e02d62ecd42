// Completion ranking: one refilter-and-rank pass over 1k, 10k and 100k candidates for typed words of one to
// six characters, with fzf --filter and fzy -e over the same list as baselines; and the look-up of a static
// entry of 10,000 items.
#include "bench/completion_bench_support.h"
#include "completion/controller/completion_controller.h"
#include "completion/controller/completion_lookup.h"
#include "completion/modules/completion_module_registry.h"
#include "completion/modules/word_completion_module.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>


#include <benchmark/benchmark.h>

using namespace qv;

namespace {

const char* const TypedWords[] = { "g", "ge", "get", "getu", "getus", "getuse" };

QStringList identifiers(int count)
{
    return bench::completionIdentifiers(count, 95, true);
}

class Delegate : public bench::ListDelegate {
public:
    Delegate()
        : ListDelegate(QStringLiteral("benchlist"))
    {
    }
};

class Panel : public CompletionPanel {
public:
    void completeWithArray(const CompletionList& list, const QRectF&, const QFont&, Range, CompletionController& controller,
        QWidget*, bool, bool) override
    {
        shown = list.size();
        controller.setMode(CompletionModePanelShown);
    }
    qsizetype shown = 0;
};

std::shared_ptr<bench::ListModule> g_list;

// Args: candidate count, typed length. The controller holds the candidates of one generation; each
// iteration types one more character at the same range start, which refilters, ranks and sorts the first
// rows without a new generation.
void BM_CompletionRefilterAndRank(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int typed = int(state.range(1));
    g_list = std::make_shared<bench::ListModule>();
    for (const QString& s : identifiers(count))
        g_list->items.append(Completion::withString(s));
    registerBuiltInCompletionModules();
    CompletionModuleRegistry::shared().registerClass(QStringLiteral("BenchlistCompletionModule"), [] { return g_list; });
    // The settings the program starts with: fuzzy matching with the typed characters in order.
    UserDefaults::standard().setBool(true, QStringLiteral("CompletionsEnabled"));
    UserDefaults::standard().setBool(true, QStringLiteral("CodeCompletionFuzzy"));
    UserDefaults::standard().setBool(true, QStringLiteral("CodeCompletionFuzzyEnforceCharacterOrder"));
    Panel panel;
    CompletionPanel::setShared(&panel);
    Delegate delegate;
    CompletionController controller;
    controller.setDelegate(&delegate);
    delegate.storage.replaceCharactersInRange(Range(0, 0), QStringLiteral("x = "));
    controller.setMode(CompletionModeRequested);
    controller.completeWithString(delegate.storage.string().toQString(), Range(4, 0));
    if (!bench::waitForWholeList(controller, count)) {
        state.SkipWithError("the completions never came");
        CompletionPanel::setShared(nullptr);
        return;
    }

    const QString word = QString::fromLatin1(TypedWords[typed - 1]);
    delegate.storage.replaceCharactersInRange(Range(4, 0), word);
    const QString text = delegate.storage.string().toQString();
    for (auto _ : state) {
        controller.completeWithString(text, Range(text.size(), 0));
        benchmark::DoNotOptimize(panel.shown);
    }
    state.counters["shown"] = double(panel.shown);
    state.SetItemsProcessed(state.iterations() * count);
    controller.clearCompletions();
    CompletionPanel::setShared(nullptr);
}
BENCHMARK(BM_CompletionRefilterAndRank)
    ->ArgsProduct({ { 1000, 10000, 100000 }, { 1, 2, 3, 4, 5, 6 } })
    ->Unit(benchmark::kMillisecond);

// Baselines: a filter program over the same list and typed word, process start and input reading included.
void runFilter(benchmark::State& state, const char* program, const QStringList& options)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
    if (path.isEmpty()) {
        const std::string message = std::string(program) + " is not installed (apt-get install " + program + ")";
        state.SkipWithError(message.c_str());
        return;
    }
    QTemporaryFile list;
    if (!list.open()) {
        state.SkipWithError("cannot write the list");
        return;
    }
    const int count = int(state.range(0));
    for (const QString& s : identifiers(count))
        list.write(s.toUtf8() + '\n');
    list.flush();
    const QString word = QString::fromLatin1(TypedWords[state.range(1) - 1]);
    for (auto _ : state) {
        QProcess process;
        process.setStandardInputFile(list.fileName());
        process.start(path, options + QStringList { word });
        process.waitForFinished(-1);
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_FzfFilterCandidates(benchmark::State& state) { runFilter(state, "fzf", { QStringLiteral("--filter") }); }
BENCHMARK(BM_FzfFilterCandidates)
    ->ArgsProduct({ { 1000, 10000, 100000 }, { 1, 3, 6 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FzyFilterCandidates(benchmark::State& state) { runFilter(state, "fzy", { QStringLiteral("-e") }); }
BENCHMARK(BM_FzyFilterCandidates)
    ->ArgsProduct({ { 1000, 10000, 100000 }, { 1, 3, 6 } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Looking up the candidates of a static entry of 10,000 items (processed and sorted once, before timing):
// arg 0 the empty word, as a generation asks (every item copied); arg 1 a typed prefix.
void BM_CompletionStaticEntryLookup(benchmark::State& state)
{
    QVariantList items;
    for (const QString& s : identifiers(10000))
        items.append(QVariantMap { { "string", s }, { "kind", "function" } });
    CompletionContextData data;
    data.completions.append(CompletionEntry::fromDictionary(QVariantMap {
        { "array", QVariantList { QVariantMap { { "items", items } } } } }));
    data.completions.first()->processIfNeeded({});
    CompletionContext context(std::move(data));
    ScopedTextStorage storage;
    storage.replaceCharactersInRange(Range(0, 0), QStringLiteral("x = get"));
    CompletionLookup lookup;
    lookup.word = state.range(0) ? QStringLiteral("get") : QString();
    lookup.preWord = QStringLiteral("x = ");
    lookup.completionRange = Range(4, 3);
    qsizetype found = 0;
    for (auto _ : state) {
        found = completionsWithTarget(lookup, storage, context).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CompletionStaticEntryLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
