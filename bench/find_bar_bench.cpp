// Showing the find bar over an open editor of 100,000 lines: from the action to the bar's first painted
// frame, the first time (the bar is built) and again (the bar is kept), with the time the editor takes
// to give the bar its room.
#include "bench/bench_application.h"
#include "bench/paint_counter.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "find/bar/editor_find_bar.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/finder/text_finder_action.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Built on the first call and then shared by reference, so the ten editors of the first benchmark
// and the one of the second load the same string.
const QString& hundredThousandLinesOfText()
{
    static const QString text = [] {
        QString built;
        built.reserve(100000 * 48);
        for (int line = 0; line < 100000; ++line)
            built += QStringLiteral("line %1: the quick brown fox jumps over it\n").arg(line);
        return built;
    }();
    return text;
}

struct OpenEditor {
    OpenEditor()
    {
        container.resize(1000, 800);
        editor = new qv::Editor(QRectF(0, 0, 1000, 800), &container);
        auto owned = std::make_unique<qv::EditorFindBar>(*editor);
        // The raw pointer is taken before ownership moves to the editor below; nothing here
        // deletes it.
        findBar = owned.get();
        editor->setTextFinder(std::move(owned));
        editor->setString(hundredThousandLinesOfText());
        editor->viewManager();
        // Attached before show(), so that the editor's first paint is counted and stays out of the
        // timed part.
        qv::bench::PaintCounter counter(editor);
        container.show();
        counter.waitForPaint();
    }
    // Null as long as the driver has no view controller.
    QWidget* bar() const
    {
        qv::FindBarViewController* controller = findBar->driver().findBarViewController();
        return controller ? controller->view() : nullptr;
    }
    // Shows the bar and runs the event loop until it painted; false when it never did.
    bool showAndWaitForPaint()
    {
        findBar->performAction(int(qv::TextFinderAction::ShowFindInterface));
        // Looked up only after the action, because on a first show there is no bar to attach a
        // counter to before it.
        QWidget* shown = bar();
        if (!shown)
            return false;
        qv::bench::PaintCounter counter(shown);
        counter.waitForPaint();
        return counter.paints > 0;
    }
    void hide()
    {
        findBar->performAction(int(qv::TextFinderAction::HideFindInterface));
        // Several passes, so that events posted while handling the hide are also run before the
        // next show.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    qv::EditorContainerView container;
    qv::Editor* editor = nullptr;
    qv::EditorFindBar* findBar = nullptr;
};

void BM_FindBarFirstShowToFirstFrame(benchmark::State& state)
{
    qv::bench::ensureApplication();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh editor each time, since a bar that was already built would make this the other
        // benchmark.
        auto subject = std::make_unique<OpenEditor>();
        state.ResumeTiming();
        if (!subject->showAndWaitForPaint()) {
            state.SkipWithError("the bar never painted");
            break;
        }
        state.PauseTiming();
        subject.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_FindBarShowAgainToFirstFrame(benchmark::State& state)
{
    qv::bench::ensureApplication();
    OpenEditor subject;
    // This untimed show builds the bar, leaving only the kept one to the loop.
    subject.showAndWaitForPaint();
    subject.hide();
    for (auto _ : state) {
        if (!subject.showAndWaitForPaint()) {
            state.SkipWithError("the bar never painted");
            break;
        }
        state.PauseTiming();
        subject.hide();
        state.ResumeTiming();
    }
}

} // namespace

// The count is fixed because the library would choose it from timed work alone, ignoring the
// costly paused setup.
BENCHMARK(BM_FindBarFirstShowToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FindBarShowAgainToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(50);
