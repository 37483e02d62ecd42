#include "bench/bench_application.h"
#include "browser/quicknav/quick_nav_ranking.h"
#include "browser/quicknav/quick_nav_window_controller.h"
#include "browser/quicknav/search_manager.h"
#include "foundation/fuzzy_matcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <vector>

// Quick navigation from a typed query to the engine's final update, over path lists of 100,000 and
// 1,000,000 entries offered by providers that match the query as they walk their share of the list
// (as the file providers do), and then to the panel's ranked list. The baselines, fzf --filter and
// fzy -e, read the same list from a file and print their matches; their process start is included.
namespace {

const char* const Queries[] = { "init", "qstr", "utf8", "read" };
constexpr int Shards = 8;

// Real paths of this machine, repeated under numbered folders to the size asked for.
const std::vector<QString>& paths(std::size_t count)
{
    static std::vector<QString> machine = [] {
        std::vector<QString> result;
        std::error_code error;
        namespace fs = std::filesystem;
        for (auto it = fs::recursive_directory_iterator("/usr", fs::directory_options::skip_permission_denied, error);
             it != fs::recursive_directory_iterator() && result.size() < 200000; it.increment(error)) {
            if (error)
                break;
            result.push_back(QString::fromStdString(it->path().string()));
        }
        return result;
    }();
    static std::map<std::size_t, std::vector<QString>> lists;
    std::vector<QString>& list = lists[count];
    if (list.empty()) {
        list.reserve(count);
        for (std::size_t i = 0; list.size() < count; ++i) {
            const QString& path = machine[i % machine.size()];
            const std::size_t copy = i / machine.size();
            list.push_back(copy == 0 ? path : QStringLiteral("/copy%1%2").arg(copy).arg(path));
        }
    }
    return list;
}

// An engine with providers that each match a share of the list against the query.
void registerShards(qv::SearchManager& engine, QObject& owner, const std::vector<QString>& list)
{
    for (int shard = 0; shard < Shards; ++shard) {
        engine.addSearchProvider(&owner, QStringLiteral("shard%1").arg(shard), qv::QuickNavEngine::QueryDependent,
            {}, [&list, shard](const QString& query, const qv::QuickNavEngine::Emit& emit) {
                for (std::size_t i = std::size_t(shard); i < list.size(); i += Shards) {
                    const qv::FuzzyRank rank = qv::fuzzySearch(
                        list[i], query, nullptr, nullptr, qv::FuzzySearchOption::EnforceCharacterOrder);
                    if (!rank)
                        continue;
                    qv::QuickNavSearchResult result;
                    result.identifier = list[i];
                    result.title = list[i].section(u'/', -1);
                    result.subtitle = list[i];
                    result.fuzzySearchRank = rank;
                    if (!emit(std::move(result)))
                        return;
                }
            });
    }
}

// Runs the query and serves the event loop until the final update; answers its results.
QList<qv::QuickNavResultPtr> generate(qv::SearchManager& engine, const QString& query)
{
    QList<qv::QuickNavResultPtr> final;
    bool finished = false;
    engine.generateWithQuery(query, [&](const QList<qv::QuickNavResultPtr>& results, bool done) {
        if (done) {
            final = results;
            finished = true;
        }
    });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return final;
}

void BM_QuickNavQueryToFinalUpdate(benchmark::State& state)
{
    const std::vector<QString>& list = paths(std::size_t(state.range(0)));
    qv::SearchManager engine;
    QObject owner;
    registerShards(engine, owner, list);
    std::size_t matches = 0;
    for (auto _ : state) {
        for (const char* query : Queries) {
            matches += std::size_t(generate(engine, QString::fromLatin1(query)).size());
            engine.cancel();
        }
    }
    state.counters["paths"] = double(list.size());
    state.counters["matches_per_query"] = double(matches) / double(state.iterations() * std::size(Queries));
    state.counters["s_per_query"] = benchmark::Counter(
        double(std::size(Queries)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QuickNavQueryToFinalUpdate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same, then the panel's ranking of the final results (what the user sees listed).
void BM_QuickNavQueryToRankedList(benchmark::State& state)
{
    const std::vector<QString>& list = paths(std::size_t(state.range(0)));
    qv::SearchManager engine;
    QObject owner;
    registerShards(engine, owner, list);
    QThreadPool pool;
    const qv::QuickNavSelectionHistory history;
    for (auto _ : state) {
        for (const char* query : Queries) {
            const QString q = QString::fromLatin1(query);
            benchmark::DoNotOptimize(qv::rankQuickNavResults(generate(engine, q), q, history, &pool));
            engine.cancel();
        }
    }
    state.counters["s_per_query"] = benchmark::Counter(
        double(std::size(Queries)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QuickNavQueryToRankedList)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The panel over the same providers, from the typed query to its listed results: the longest the main
// thread went without serving its event loop (what a user feels as a frozen window) and the time to the
// final list.
void BM_QuickNavPanelLongestMainThreadStall(benchmark::State& state)
{
    const std::vector<QString>& list = paths(std::size_t(state.range(0)));
    qv::SearchManager engine;
    QObject owner;
    registerShards(engine, owner, list);
    auto made = std::make_unique<qv::QuickNavWindowController>(engine);
    qv::QuickNavWindowController* panel = made.get();
    engine.setController(std::move(made));
    engine.toggle();
    std::size_t listed = 0;
    qv::bench::MainThreadStallProbe probe;
    for (auto _ : state) {
        for (const char* query : Queries) {
            probe.start();
            panel->searchField()->setText(QString::fromLatin1(query));
            while (!panel->hasFinishedUpdate())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            probe.stop();
            listed += std::size_t(panel->items().size());
            panel->searchField()->clear();
            engine.cancel();
        }
    }
    state.counters["longest_stall_ms"] = double(probe.longestMs());
    state.counters["listed_per_query"] = double(listed) / double(state.iterations() * std::size(Queries));
    state.counters["s_per_query"] = benchmark::Counter(
        double(std::size(Queries)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QuickNavPanelLongestMainThreadStall)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baselines: a filter program over the same list and queries.
void runFilter(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) {
        state.SkipWithError(qPrintable(program + QStringLiteral(" is not installed (scripts/setup)")));
        return;
    }
    const std::vector<QString>& list = paths(std::size_t(state.range(0)));
    QTemporaryFile file;
    if (!file.open()) {
        state.SkipWithError("cannot write the path list");
        return;
    }
    for (const QString& path : list)
        file.write(path.toUtf8() + '\n');
    file.flush();
    for (auto _ : state) {
        for (const char* query : Queries) {
            QProcess process;
            process.setStandardInputFile(file.fileName());
            process.start(executable, arguments + QStringList { QString::fromLatin1(query) });
            process.waitForFinished(-1);
            benchmark::DoNotOptimize(process.readAllStandardOutput());
        }
    }
    state.counters["s_per_query"] = benchmark::Counter(
        double(std::size(Queries)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_QuickNavBaselineFzfFilter(benchmark::State& state)
{
    runFilter(state, QStringLiteral("fzf"), { QStringLiteral("--filter") });
}
BENCHMARK(BM_QuickNavBaselineFzfFilter)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuickNavBaselineFzy(benchmark::State& state)
{
    runFilter(state, QStringLiteral("fzy"), { QStringLiteral("-e") });
}
BENCHMARK(BM_QuickNavBaselineFzy)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A provider that keeps delivering results for two seconds: how often the updater runs (at most ten
// interim updates a second, and the final one).
void BM_QuickNavUpdaterCallsPerSecond(benchmark::State& state)
{
    qv::SearchManager engine;
    QObject owner;
    engine.addSearchProvider(&owner, QStringLiteral("stream"), qv::QuickNavEngine::QueryDependent, {},
        [](const QString& query, const qv::QuickNavEngine::Emit& emit) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; timer.elapsed() < 2000; ++i) {
                qv::QuickNavSearchResult result;
                result.identifier = query + QString::number(i);
                result.title = result.identifier;
                if (!emit(std::move(result)))
                    return;
                if (i % 100 == 0)
                    QThread::usleep(200);
            }
        });
    double calls = 0;
    double seconds = 0;
    int run = 0;
    for (auto _ : state) {
        bool finished = false;
        QElapsedTimer timer;
        timer.start();
        engine.generateWithQuery(QStringLiteral("q%1").arg(run++), [&](const QList<qv::QuickNavResultPtr>&, bool done) {
            ++calls;
            finished = finished || done;
        });
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        seconds += timer.elapsed() / 1000.0;
    }
    state.counters["updater_calls_per_s"] = calls / seconds;
}
BENCHMARK(BM_QuickNavUpdaterCallsPerSecond)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
