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
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>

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

bool serveUntil(const std::function<bool()>& done, int milliseconds = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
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
        QElapsedTimer sinceTick;
        sinceTick.start();
        double stall = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        startSearch(*pane);
        if (!serveUntil([&] { return searchDone(*pane); })) {
            state.SkipWithError("the search did not end");
            return;
        }
        took = clock.nsecsElapsed() / 1e6;
        worst = std::max(worst, stall);
        benchmark::DoNotOptimize(pane->model()->rowCount());
    }
    state.counters["worst_stall_ms"] = worst;
    state.counters["search_ms"] = took;
}
BENCHMARK(BM_ProjectSearchResultsArrivalStall)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
