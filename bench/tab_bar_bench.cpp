#include "bench/bench_application.h"
#include "bench/paint_counter.h"
#include "documents/document.h"
#include "documents/windows/tab_bar.h"
#include "documents/windows/tab_bar_cell.h"
#include "documents/windows/tab_view.h"

#include <QElapsedTimer>
#include <QTabBar>
#include <QThread>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int TabCount = 100;

QString tabTitle(int index)
{
    return QStringLiteral("module_%1_request_handlers.py").arg(index);
}

// Documents only as the tabs' identities; no editors are needed.
const std::vector<std::unique_ptr<qv::Document>>& documents()
{
    static const std::vector<std::unique_ptr<qv::Document>> list = [] {
        qv::bench::ensureApplication();
        std::vector<std::unique_ptr<qv::Document>> made;
        for (int i = 0; i < TabCount + 1; ++i) {
            made.push_back(std::make_unique<qv::Document>());
            made.back()->setDisplayName(tabTitle(i));
        }
        return made;
    }();
    return list;
}

// A shown, active window 1200 points wide with a bar on top.
struct Window {
    explicit Window(QWidget* bar)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(bar);
        layout->addStretch();
        window.resize(1200, 300);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    QWidget window;
};

struct OurBar {
    OurBar()
        : bar(new qv::TabBar)
        , window(bar)
    {
        bar->setTabView(&tabView);
    }
    void fill()
    {
        bar->beginLayoutGrouping();
        for (int i = 0; i < TabCount; ++i)
            tabView.insertItem(i, documents().at(size_t(i)).get(), tabTitle(i), nullptr);
        tabView.selectItem(0);
        bar->endLayoutGrouping();
    }
    bool animating() const
    {
        for (const qv::TabBarCell* cell : bar->findChildren<qv::TabBarCell*>()) {
            if (cell->isAnimating() || cell->graphicsEffect())
                return true;
        }
        return false;
    }
    qv::TabView tabView;
    qv::TabBar* bar;
    Window window;
};

// A QTabBar with the same tabs, set up as close to ours as it goes: titles elided, scroll buttons.
struct QtBar {
    QtBar()
        : bar(configured(new QTabBar))
        , window(bar)
    {
        for (int i = 0; i < TabCount; ++i)
            bar->addTab(tabTitle(i));
    }
    static QTabBar* configured(QTabBar* bar)
    {
        bar->setElideMode(Qt::ElideMiddle);
        bar->setUsesScrollButtons(true);
        bar->setTabsClosable(true);
        bar->setDocumentMode(true);
        return bar;
    }
    QTabBar* bar;
    Window window;
};

// 100 tabs opened in one layout group: one layout and one repaint of the bar.
void BM_TabBarHundredTabsInOneLayoutGroup(benchmark::State& state)
{
    documents();
    double layouts = 0;
    double paints = 0;
    for (auto _ : state) {
        OurBar our;
        qv::bench::PaintCounter counter(our.bar);
        const int layoutsBefore = our.bar->layoutCount();
        QElapsedTimer timer;
        timer.start();
        our.fill();
        counter.waitForPaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        Window::settle();
        layouts = our.bar->layoutCount() - layoutsBefore;
        paints = counter.paints;
    }
    state.counters["layouts"] = layouts;
    state.counters["bar_repaints"] = paints;
}
BENCHMARK(BM_TabBarHundredTabsInOneLayoutGroup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Runs the event loop for at least duration and until busy() is false; returns the work done for each
// painted frame of widget (time spent handling events since the previous frame, waits left out).
std::vector<double> frameCosts(QWidget* widget, int duration, const std::function<bool()>& busy)
{
    qv::bench::PaintCounter counter(widget);
    std::vector<double> frames;
    QElapsedTimer total;
    total.start();
    qint64 work = 0;
    while (total.elapsed() < duration || busy()) {
        const int paints = counter.paints;
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::processEvents();
        work += timer.nsecsElapsed();
        if (counter.paints > paints) {
            frames.push_back(double(work) / 1e6);
            work = 0;
        }
        QThread::usleep(200);
        if (total.elapsed() > 5000)
            break;
    }
    return frames;
}

// The frames of the whole run: painted frames per iteration and the spread of their costs.
void report(benchmark::State& state, const std::vector<double>& frames)
{
    const auto iterations = std::max<benchmark::IterationCount>(1, state.iterations());
    state.counters["frames"] = double(frames.size()) / double(iterations);
    state.counters["frame_p50_ms"] = qv::bench::percentile(frames, 0.5);
    state.counters["frame_p99_ms"] = qv::bench::percentile(frames, 0.99);
    state.counters["frame_max_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
}

// One iteration's time is the work of all its frames; the frames join those of the whole run.
void recordIteration(benchmark::State& state, const std::vector<double>& frames, std::vector<double>& all)
{
    state.SetIterationTime(std::accumulate(frames.begin(), frames.end(), 0.0) / 1000);
    all.insert(all.end(), frames.begin(), frames.end());
}

// Closing the second of 100 overflowing tabs: the row slides and the closed tab fades for 0.3 s. The time
// is the work of all frames; the counters are per frame.
void BM_TabBarOverflowAnimationFrames(benchmark::State& state)
{
    documents();
    OurBar our;
    our.fill();
    Window::settle();
    std::vector<double> all;
    for (auto _ : state) {
        our.tabView.removeItem(1);
        const std::vector<double> frames = frameCosts(our.bar, 350, [&] { return our.animating(); });
        recordIteration(state, frames, all);
        // Back as it was, without animation.
        our.bar->setDisableAnimations(true);
        our.tabView.insertItem(1, documents().at(1).get(), tabTitle(1), nullptr);
        our.bar->setDisableAnimations(false);
        Window::settle();
    }
    report(state, all);
}
BENCHMARK(BM_TabBarOverflowAnimationFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same change in a QTabBar with the same tabs (titles elided, scroll buttons): it does not animate.
void BM_QTabBarCloseTabFrames(benchmark::State& state)
{
    documents();
    QtBar reference;
    QTabBar* bar = reference.bar;
    bar->setCurrentIndex(0);
    Window::settle();
    std::vector<double> all;
    for (auto _ : state) {
        bar->removeTab(1);
        const std::vector<double> frames = frameCosts(bar, 350, [] { return false; });
        recordIteration(state, frames, all);
        bar->insertTab(1, tabTitle(1));
        Window::settle();
    }
    report(state, all);
}
BENCHMARK(BM_QTabBarCloseTabFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One full repaint of each bar with 100 tabs, for scale.
void BM_TabBarRepaint(benchmark::State& state)
{
    documents();
    OurBar our;
    our.fill();
    Window::settle();
    for (auto _ : state)
        our.bar->repaint();
}
BENCHMARK(BM_TabBarRepaint)->Unit(benchmark::kMicrosecond);

void BM_QTabBarRepaint(benchmark::State& state)
{
    documents();
    QtBar reference;
    QTabBar* bar = reference.bar;
    Window::settle();
    for (auto _ : state)
        bar->repaint();
}
BENCHMARK(BM_QTabBarRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
