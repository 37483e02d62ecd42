// The project search results list: scrolling through 100,000 result rows against a tree of plain
// strings of the same shape, and how long the GUI thread stalls while those results arrive.
#include "bench/bench_application.h"
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_action.h"
#include "find/project/pane/search_results_model.h"
#include "find/project/pane/search_view_controller.h"
#include "find/project/project_search.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <sys/resource.h>

namespace {

constexpr int Files = 1000;
constexpr int MatchesPerFile = 100;

// 1,000 files of 100 matching lines each: 100,000 results.
const QString& resultTree()
{
    static QTemporaryDir folder;
    static const QString root = [] {
        for (int f = 0; f < Files; ++f) {
            const QString dir = folder.filePath(QStringLiteral("d%1").arg(f % 20));
            QDir().mkpath(dir);
            QFile file(dir + QStringLiteral("/file%1.cpp").arg(f));
            file.open(QIODevice::WriteOnly);
            for (int line = 0; line < MatchesPerFile; ++line)
                file.write(QStringLiteral("    const auto value%1 = compute(needle, %2); // a comment on the line\n").arg(line).arg(f).toUtf8());
        }
        return folder.path();
    }();
    return root;
}

// A search of the whole tree may take long on a loaded machine.
bool serveUntil(const std::function<bool()>& done)
{
    return qv::bench::serveEventsUntil(done, 120000);
}

std::unique_ptr<qv::SearchViewController> makePane()
{
    qv::SearchPaneServices services;
    services.beep = [] { };
    auto pane = std::make_unique<qv::SearchViewController>(services);
    pane->resize(360, 800);
    pane->setSearchMode(1);
    pane->setSearchURLs({ QUrl::fromLocalFile(resultTree()) });
    pane->projectSearch().textFinder().setIgnoreCase(false);
    pane->setSearchString(QStringLiteral("needle"));
    return pane;
}

void startSearch(qv::SearchViewController& pane)
{
    pane.performTextFinderAction(int(qv::TextFinderAction::NextMatch));
}

bool searchDone(const qv::SearchViewController& pane)
{
    return pane.projectSearch().currentSearch() && !pane.projectSearch().isSearching();
}

// Pages through the whole list, painting each page at once; mean and worst frame in ms.
void scrollThrough(benchmark::State& state, QTreeView& view)
{
    view.show();
    serveUntil([&] { return view.isVisible(); });
    QScrollBar* bar = view.verticalScrollBar();
    double total = 0;
    double worst = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        bar->setValue(0);
        for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
            QElapsedTimer frame;
            frame.start();
            bar->setValue(value);
            view.viewport()->repaint();
            const double ms = frame.nsecsElapsed() / 1e6;
            total += ms;
            worst = std::max(worst, ms);
            ++frames;
            if (frames % 200 == 0)
                QCoreApplication::processEvents();
        }
    }
    state.counters["rows"] = double(Files) * (MatchesPerFile + 1);
    state.counters["mean_frame_ms"] = frames ? total / double(frames) : 0;
    state.counters["worst_frame_ms"] = worst;
    state.SetItemsProcessed(frames);
}

void BM_ProjectSearchResultsScroll(benchmark::State& state)
{
    qv::bench::ensureApplication();
    std::unique_ptr<qv::SearchViewController> pane = makePane();
    startSearch(*pane);
    if (!serveUntil([&] { return searchDone(*pane); })) {
        state.SkipWithError("the search did not end");
        return;
    }
    if (pane->model()->rowCount() != Files) {
        state.SkipWithError("unexpected results");
        return;
    }
    pane->show();
    scrollThrough(state, *pane->outlineView());
}
BENCHMARK(BM_ProjectSearchResultsScroll)->Unit(benchmark::kMillisecond)->Iterations(2);

// The baseline: a tree of plain strings of the same shape and row height.
void BM_ProjectSearchResultsScroll_PlainTreeBaseline(benchmark::State& state)
{
    qv::bench::ensureApplication();
    QStandardItemModel model;
    for (int f = 0; f < Files; ++f) {
        auto* header = new QStandardItem(QStringLiteral("file%1.cpp – d%2").arg(f).arg(f % 20));
        for (int line = 0; line < MatchesPerFile; ++line)
            header->appendRow(new QStandardItem(QStringLiteral("const auto value%1 = compute(needle, %2); // a comment").arg(line).arg(f)));
        model.appendRow(header);
    }
    QTreeView view;
    view.resize(360, 800);
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.expandAll();
    scrollThrough(state, view);
}
BENCHMARK(BM_ProjectSearchResultsScroll_PlainTreeBaseline)->Unit(benchmark::kMillisecond)->Iterations(2);

// The longest the GUI thread is busy in one go from its making on: a 1 ms timer's longest interval.
struct StallProbe {
    StallProbe()
    {
        sinceTick.start();
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            worst = std::max(worst, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        ticker.start();
    }
    QElapsedTimer sinceTick;
    QTimer ticker;
    double worst = 0;
};

// The longest the GUI thread is busy in one go while a search brings 100,000 results.
void BM_ProjectSearchResultsArrivalStall(benchmark::State& state)
{
    qv::bench::ensureApplication();
    resultTree();
    double worst = 0;
    double took = 0;
    for (auto _ : state) {
        std::unique_ptr<qv::SearchViewController> pane = makePane();
        pane->show();
        QElapsedTimer clock;
        clock.start();
        const StallProbe probe;
        startSearch(*pane);
        if (!serveUntil([&] { return searchDone(*pane); })) {
            state.SkipWithError("the search did not end");
            return;
        }
        took = clock.nsecsElapsed() / 1e6;
        worst = std::max(worst, probe.worst);
        benchmark::DoNotOptimize(pane->model()->rowCount());
    }
    state.counters["worst_stall_ms"] = worst;
    state.counters["search_ms"] = took;
}
BENCHMARK(BM_ProjectSearchResultsArrivalStall)->Unit(benchmark::kMillisecond)->Iterations(3);

// CPU seconds (user + system) of this process, or of its waited-for children.
double cpuSeconds(int who)
{
    struct rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What the user waits for: a search from a shown pane for "size_t" in /usr/include (or the folder in
// QV_BENCH_SEARCH_FOLDER), file contents only, case kept, until its results are listed; with the CPU
// time of the whole process meanwhile. rg -c -F over the same folder in the same run, when installed,
// for comparison; and the longest the GUI thread was busy in one go meanwhile.
void BM_ProjectSearchPaneSearchOfAFolder(benchmark::State& state)
{
    qv::bench::ensureApplication();
    const QString folder = qEnvironmentVariableIsEmpty("QV_BENCH_SEARCH_FOLDER")
        ? QStringLiteral("/usr/include")
        : qEnvironmentVariable("QV_BENCH_SEARCH_FOLDER");
    double cpu = 0;
    double wall = 0;
    double worstStall = 0;
    qsizetype matches = 0;
    for (auto _ : state) {
        qv::SearchPaneServices services;
        services.beep = [] { };
        qv::SearchViewController pane(services);
        pane.resize(360, 800);
        pane.setSearchMode(1);
        pane.setSearchURLs({ QUrl::fromLocalFile(folder) });
        pane.projectSearch().textFinder().setIgnoreCase(false);
        pane.setSearchString(QStringLiteral("size_t"));
        pane.show();
        serveUntil([&] { return pane.isVisible(); });
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer clock;
        clock.start();
        // A key typed in the editor meanwhile waits no longer than the longest turn of this thread.
        const StallProbe probe;
        startSearch(pane);
        if (!serveUntil([&] { return searchDone(pane); })) {
            state.SkipWithError("the search did not end");
            return;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        worstStall = std::max(worstStall, probe.worst);
        state.SetIterationTime(seconds);
        wall += seconds;
        cpu += cpuSeconds(RUSAGE_SELF) - cpuBefore;
        matches = pane.projectSearch().matchCount();
    }
    const double runs = double(state.iterations());
    state.counters["cpu_s"] = cpu / runs;
    state.counters["wall_s"] = wall / runs;
    state.counters["matches"] = double(matches);
    state.counters["worst_stall_ms"] = worstStall;

    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    if (rg.isEmpty())
        return;
    double rgWall = 0;
    const double rgCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    for (int i = 0; i < int(runs); ++i) {
        QProcess process;
        QElapsedTimer clock;
        clock.start();
        process.start(rg, { QStringLiteral("-c"), QStringLiteral("--no-messages"), QStringLiteral("-F"),
                              QStringLiteral("size_t"), folder });
        process.waitForFinished(120000);
        rgWall += clock.nsecsElapsed() / 1e9;
    }
    state.counters["rg_cpu_s"] = (cpuSeconds(RUSAGE_CHILDREN) - rgCpuBefore) / runs;
    state.counters["rg_wall_s"] = rgWall / runs;
}
BENCHMARK(BM_ProjectSearchPaneSearchOfAFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
