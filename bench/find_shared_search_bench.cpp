// The shared search and the pattern menus: bringing a window to the front until its find field shows a
// search made in another window (with twenty open editors, every one of which takes the search over), and
// building the find field's pattern menu with 200 user patterns.
#include "bench/bench_application.h"
#include "editor/view/editor.h"
#include "find/bar/editor_find_bar.h"
#include "find/bar/find_bar_driver.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_action.h"
#include "find/finder/text_finder_shared_search.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The editor is built with the widget as its second argument and owns the find bar through
// setTextFinder(), so editor and findBar are plain pointers for reaching them, and findBar is good
// only as long as the editor keeps that finder.
struct Window {
    Window()
    {
        widget.resize(900, 600);
        editor = new qv::Editor(QRectF(0, 0, 900, 600), &widget);
        auto owned = std::make_unique<qv::EditorFindBar>(*editor);
        // Taken before the move below, after which owned is null.
        findBar = owned.get();
        editor->setTextFinder(std::move(owned));
        QString text;
        for (int line = 0; line < 2000; ++line)
            text += QStringLiteral("line %1 with a needle and some hay\n").arg(line);
        editor->setString(text);
    }
    qv::FindBarFieldEditor* field() const
    {
        return findBar->driver().findBarViewController()->findSearchField();
    }
    QWidget widget;
    qv::Editor* editor = nullptr;
    qv::EditorFindBar* findBar = nullptr;
};

void BM_FindSharedSearchActivateWindowRefillsField(benchmark::State& state)
{
    qv::bench::ensureApplication();
    QTemporaryDir directory;
    qv::UserDefaults defaults(directory.filePath(QStringLiteral("defaults.plist")));
    qv::TextFinderSharedSearch shared(defaults);
    // Installed before the first window exists. The inner block destroys the windows while shared
    // is still alive, and only then is the pointer reset, ahead of shared and defaults going out
    // of scope.
    qv::TextFinderSharedSearch::setShared(&shared);
    {
        std::vector<std::unique_ptr<Window>> windows;
        for (int i = 0; i < 20; ++i)
            windows.push_back(std::make_unique<Window>());
        Window& a = *windows.at(0);
        Window& b = *windows.at(1);
        // Only these two windows are shown with a find interface; the other eighteen stay hidden
        // and just add editors.
        for (Window* shown : { &a, &b }) {
            shown->widget.show();
            shown->findBar->performAction(int(qv::TextFinderAction::ShowFindInterface));
        }
        QCoreApplication::processEvents();
        int round = 0;
        for (auto _ : state) {
            // Outside the timing, window a becomes active and publishes the search, so the
            // measured part starts with b in the background.
            state.PauseTiming();
            a.widget.activateWindow();
            a.editor->setFocus();
            QCoreApplication::processEvents();
            // A new string each round ("needle 1", "needle 2") means b's field cannot already hold
            // it; with a repeated string the wait below would end at once.
            const QString search = QStringLiteral("needle %1").arg(++round);
            a.findBar->finder().setSearchStringToPasteboard(search);
            state.ResumeTiming();
            b.widget.activateWindow();
            b.editor->setFocus();
            QElapsedTimer waited;
            waited.start();
            // Events are pumped by hand because no event loop runs here. The wait ends when the
            // text arrives or after 2000 ms, so the check that follows tells a refill from a
            // timeout.
            while (b.field()->text() != search && waited.elapsed() < 2000)
                QCoreApplication::processEvents();
            if (b.field()->text() != search)
                state.SkipWithError("the field was not refilled");
        }
    }
    qv::TextFinderSharedSearch::setShared(nullptr);
}

void BM_FindPatternMenuWith200UserPatterns(benchmark::State& state)
{
    qv::bench::ensureApplication();
    qv::UserDefaults& defaults = qv::UserDefaults::standard();
    // These are the process-wide defaults, so the previous value is kept and written back at the
    // end for later benchmarks.
    const QVariant before = defaults.objectForKey(qv::FindBarViewController::UserPatternsKey);
    QVariantList patterns;
    // The single arg() fills both places in the pattern: i = 7 gives "Pattern 7" with
    // (?<g7>\w+)-7, so each group name is distinct.
    for (int i = 0; i < 200; ++i)
        patterns.append(QVariantMap { { QStringLiteral("name"), QStringLiteral("Pattern %1").arg(i) },
            { QStringLiteral("pattern"), QStringLiteral("(?<g%1>\\w+)-%1").arg(i) } });
    defaults.setObject(patterns, qv::FindBarViewController::UserPatternsKey);
    {
        Window window;
        window.widget.show();
        window.findBar->performAction(int(qv::TextFinderAction::ShowFindInterface));
        window.field()->setText(QStringLiteral("a.b"));
        qv::FindBarViewController* controller = window.findBar->driver().findBarViewController();
        // One iteration builds both menus, so the reported time is for the pair.
        for (auto _ : state) {
            auto find = controller->makeFindPatternMenu();
            auto replace = controller->makeReplacePatternMenu();
            benchmark::DoNotOptimize(find->actions().size() + replace->actions().size());
        }
    }
    defaults.setObject(before, qv::FindBarViewController::UserPatternsKey);
}

} // namespace

BENCHMARK(BM_FindSharedSearchActivateWindowRefillsField)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_FindPatternMenuWith200UserPatterns)->Unit(benchmark::kMillisecond);
