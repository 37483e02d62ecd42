/*
 * Measures how long it takes to match five short queries against up to 100,000 paths found under
 * /usr, once for the plain result, once with ranges collected, and once through an external fzf
 * process. The path list is gathered on first use and shared by the three benchmarks, which makes
 * their figures comparable. One iteration runs all the queries over the whole list.
 */
#include "foundation/fuzzy_matcher.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

// Ranking file paths as quick navigation does, with fzf's filter mode on the same list as the baseline.
namespace {

constexpr std::size_t PathCount = 100000;
const char* const Queries[] = { "init", "qstring", "libgtk", "pyutil", "readme" };

// The walk runs inside the static's initializer, on the first call only. Callers fetch the list
// before their timing loop, which keeps the walk out of the measurement.
const std::vector<QString>& machinePaths()
{
    static const std::vector<QString> paths = [] {
        std::vector<QString> result;
        std::error_code error;
        namespace fs = std::filesystem;
        // With the error code overloads a failure doesn't throw: a root that cannot be opened
        // yields the end iterator and so an empty list. Directories are listed as well as files.
        for (auto it = fs::recursive_directory_iterator("/usr", fs::directory_options::skip_permission_denied, error);
             it != fs::recursive_directory_iterator() && result.size() < PathCount; it.increment(error)) {
            if (error)
                break;
            result.push_back(QString::fromStdString(it->path().string()));
        }
        return result;
    }();
    return paths;
}

void BM_FuzzyRankMachinePaths(benchmark::State& state)
{
    const std::vector<QString>& paths = machinePaths();
    std::size_t matches = 0;
    for (auto _ : state) {
        for (const char* query : Queries) {
            const QString q = QString::fromLatin1(query);
            for (const QString& path : paths)
                matches
                    += qv::fuzzySearch(path, q, nullptr, nullptr, qv::FuzzySearchOption::EnforceCharacterOrder) != 0;
        }
    }
    // The total is used only here, so that the compiler cannot drop the calls.
    benchmark::DoNotOptimize(matches);
    // With 100,000 paths, one iteration counts as 500,000 items.
    state.SetItemsProcessed(state.iterations() * std::int64_t(paths.size()) * std::int64_t(std::size(Queries)));
    state.counters["paths"] = double(paths.size());
    // The rate is queries per second and kInvert turns it over: five queries in a 2 s iteration
    // are 2.5 per second, shown as 0.4 s per query.
    state.counters["s_per_query"] = benchmark::Counter(
        double(std::size(Queries)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FuzzyRankMachinePaths)->Unit(benchmark::kMillisecond);

// The same ranking with the found ranges that highlighting asks for.
void BM_FuzzyRankMachinePathsWithRanges(benchmark::State& state)
{
    const std::vector<QString>& paths = machinePaths();
    QList<qv::Range> found;
    std::size_t matches = 0;
    for (auto _ : state) {
        for (const char* query : Queries) {
            const QString q = QString::fromLatin1(query);
            for (const QString& path : paths)
                matches += qv::fuzzySearch(path, q, nullptr, &found) != 0;
        }
    }
    benchmark::DoNotOptimize(matches);
    state.SetItemsProcessed(state.iterations() * std::int64_t(paths.size()) * std::int64_t(std::size(Queries)));
}
BENCHMARK(BM_FuzzyRankMachinePathsWithRanges)->Unit(benchmark::kMillisecond);

// Baseline: fzf --filter over the same paths and queries, process start and input reading included.
void BM_FzfFilterMachinePaths(benchmark::State& state)
{
    const QString fzf = QStandardPaths::findExecutable(QStringLiteral("fzf"));
    if (fzf.isEmpty()) {
        state.SkipWithError("fzf is not installed (apt-get install fzf)");
        return;
    }
    QTemporaryFile list;
    if (!list.open()) {
        state.SkipWithError("cannot write the path list");
        return;
    }
    const std::vector<QString>& paths = machinePaths();
    for (const QString& path : paths)
        list.write(path.toUtf8() + '\n');
    // fzf opens the file by name, so anything still in this object's buffer would be missing from
    // its input.
    list.flush();
    for (auto _ : state) {
        for (const char* query : Queries) {
            QProcess process;
            process.setStandardInputFile(list.fileName());
            process.start(fzf, { QStringLiteral("--filter"), QString::fromLatin1(query) });
            // -1 lifts the default 30 second limit, so the output is read only after fzf has
            // ended.
            process.waitForFinished(-1);
            benchmark::DoNotOptimize(process.readAllStandardOutput());
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(paths.size()) * std::int64_t(std::size(Queries)));
    state.counters["s_per_query"] = benchmark::Counter(
        double(std::size(Queries)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The matching happens in a child process, whose work this thread's CPU time leaves out, so wall
// time is used.
BENCHMARK(BM_FzfFilterMachinePaths)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
