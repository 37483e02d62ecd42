// Typing a search text into the find field of a 10 MB document: "f", "fo" and "foo" 20 ms apart, each
// starting a search while the one before still runs. The time is from the first letter until the last
// text's matches are complete; the counters give the longest and the mean turn of the event loop
// meanwhile (goal: no turn longer than a frame, 16 ms).
#include "bench/bench_application.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "find/editor/editor_finder.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

const QString& tenMegabytesOfCode()
{
    static const QString text = [] {
        QString built;
        built.reserve(10 * 1000 * 1000 + 64);
        for (int line = 0; built.size() < 10 * 1000 * 1000; ++line)
            built += line % 50 == 0 ? QStringLiteral("for (int i = 0; i < count; ++i) food(i);\n")
                                    : QStringLiteral("    value = compute(value, other) + 17;\n");
        return built;
    }();
    return text;
}

// Turns the event loop (without QTest's sleeps between turns) until `done` or the time is up.
bool runLoop(int milliseconds, const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&check, &QTimer::timeout, [&] {
        if ((done && done()) || waited.elapsed() >= milliseconds)
            loop.quit();
    });
    check.start(1);
    loop.exec();
    return !done || done();
}

void BM_EditorFinderTypingIntoALargeDocument(benchmark::State& state)
{
    qv::bench::ensureApplication();
    double longest = 0;
    double turns = 0;
    double turnTime = 0;
    for (auto _ : state) {
        qv::EditorContainerView container;
        auto* editor = new qv::Editor(QRectF(0, 0, 800, 600), &container);
        editor->setString(tenMegabytesOfCode(), true);
        auto owned = std::make_unique<qv::EditorFinder>(*editor);
        qv::TextFinder& finder = owned->finder();
        editor->setTextFinder(std::move(owned));
        finder.string();
        runLoop(50, {});

        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.elapsed();
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, double(now - last));
            turnTime += double(now - last);
            ++turns;
            last = now;
        });
        probe.start();
        const QStringList typed { QStringLiteral("f"), QStringLiteral("fo"), QStringLiteral("foo") };
        for (int k = 0; k < typed.size(); ++k)
            QTimer::singleShot(20 * k, [&finder, search = typed.at(k)] { finder.search(search, true); });
        runLoop(20 * int(typed.size()) + 10, {});
        const bool complete = runLoop(20000, [&] { return finder.hasCompleteMatches(); });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        probe.stop();
        if (!complete || finder.searchString() != QLatin1String("foo"))
            state.SkipWithError("the last search did not complete");
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["mean_turn_ms"] = turns > 0 ? turnTime / turns : 0;
}

} // namespace

BENCHMARK(BM_EditorFinderTypingIntoALargeDocument)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
