#include "bench/bench_application.h"
#include "editor/lines/line_table.h"
#include "editor/view/editor.h"
#include "platform/event_funnel.h"

#include <QMouseEvent>
#include <QRandomGenerator>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using qv::Index;
using qv::LineTable;
using qv::StringViewLineTableText;

// ---- Per-event cost of the event groups ----

// A quiet mouse move through the application's event funnel to an empty widget, with N editors
// observing the event groups (N = 0 is the baseline: the same stream, no editor).
void BM_QuietEventWithEditors(benchmark::State& state)
{
    qv::bench::ensureApplication();
    const int count = int(state.range(0));
    std::vector<std::unique_ptr<qv::Editor>> editors;
    for (int i = 0; i < count; ++i) {
        editors.push_back(std::make_unique<qv::Editor>());
        editors.back()->endEditorEventGrouping();
        editors.back()->addEventGroupingObservers();
    }
    QWidget target;
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    const qv::EventFunnel::Deliver deliver = [](QObject*, QEvent*) { return true; };
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::EventFunnel::shared().sendEvent(&target, &move, deliver));
    state.SetItemsProcessed(state.iterations());
    for (auto& editor : editors)
        editor->prepareForDealloc();
}
BENCHMARK(BM_QuietEventWithEditors)->Arg(0)->Arg(1)->Arg(50)->Arg(500);

// ---- Line table on a 1,000,000-line text ----

const QString& millionLines()
{
    static const QString text = [] {
        QRandomGenerator random(125);
        QString s;
        s.reserve(12'000'000);
        for (int i = 0; i < 1'000'000; ++i) {
            s += QString(random.bounded(1, 20), u'a');
            s += u'\n';
        }
        return s;
    }();
    return text;
}

LineTable& millionLineTable()
{
    static LineTable table = [] {
        LineTable t;
        t.reset(StringViewLineTableText(millionLines()));
        return t;
    }();
    return table;
}

void BM_LineTableLineToOffset(benchmark::State& state)
{
    LineTable& table = millionLineTable();
    QRandomGenerator random(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(table.lineLocation(random.bounded(1'000'000)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineTableLineToOffset);

void BM_LineTableOffsetToLine(benchmark::State& state)
{
    LineTable& table = millionLineTable();
    const StringViewLineTableText text(millionLines());
    QRandomGenerator random(2);
    const int length = int(millionLines().size());
    for (auto _ : state)
        benchmark::DoNotOptimize(table.lineIndexForCharacterIndex(text, random.bounded(length)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineTableOffsetToLine);

// One typed character absorbed (and, on the next iteration, deleted again); the string edit is not timed.
// The log folds every 1024 edits, which the average includes.
void BM_LineTableAbsorbEdit(benchmark::State& state)
{
    QString text = millionLines();
    LineTable table;
    table.reset(StringViewLineTableText(text));
    QRandomGenerator random(3);
    Index inserted = -1;
    for (auto _ : state) {
        state.PauseTiming();
        qv::Range edit;
        Index delta;
        if (inserted < 0) {
            inserted = random.bounded(int(text.size()));
            text.insert(inserted, u'x');
            edit = { inserted, 1 };
            delta = 1;
        } else {
            text.remove(inserted, 1);
            edit = { inserted, 0 };
            delta = -1;
            inserted = -1;
        }
        state.ResumeTiming();
        table.updateLinesForEdit(StringViewLineTableText(text), edit, delta);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineTableAbsorbEdit);

// Baseline for the edit: splitting the whole text again, as a table without the lazy log would.
void BM_LineTableFullResplit(benchmark::State& state)
{
    const StringViewLineTableText text(millionLines());
    LineTable table;
    for (auto _ : state)
        table.reset(text);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineTableFullResplit)->Iterations(3);

} // namespace
