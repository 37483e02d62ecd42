// 8,000 Clang warnings applied after an edit: a file whose 8,000 warnings are shown is edited, and the
// next pass answers the same 8,000 warnings, each one line lower (each replaces its twin); or (arg 1)
// none was shown and all 8,000 appear. The
// figures are the time from the linter's answer until every annotation is in the editor (goal: under
// 200 ms) and the longest the GUI thread went without serving its events in that time (goal: under
// 50 ms, work being split into slices of at most 16 ms). The event loop is watched by a 1 ms timer, as a
// key press waiting to be painted would be served. With arg 2 the warnings are answered again as with
// arg 0 while the user types at the end of the file, one key after another, each timed from the key
// posted to the window to the paint that shows it (key_to_paint_max_ms, keys_typed; the total then
// includes the keys' own work).

#include "bench/bench_application.h"
#include "bench/key_to_paint.h"
#include "diagnostics/lint_controller.h"
#include "diagnostics/tests/lint_test_support.h"
#include "editor/view/editor_neighbours.h"
#include "editor/view/editor_view_manager.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>

#include <cmath>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

constexpr int Warnings = 8000;
const QString LinterUUID = QStringLiteral("CLANG-LIKE");

// The source: "    int vN = N;" on every line, a warning for each of the first `Warnings` lines.
QString lineOf(int i)
{
    return QStringLiteral("    int v%1 = %1;\n").arg(i);
}

// The records as the Clang linter makes them: the place in UTF-8 bytes from the text's start, the
// variable's name its range. `shift` lines come first.
QVariantList warnings(int count, int shift)
{
    QVariantList records;
    records.reserve(count);
    qsizetype offset = shift;
    for (int i = 0; i < count; ++i) {
        records.append(QVariantMap { { QStringLiteral("message"), QStringLiteral("unused variable 'v%1'").arg(i) },
            { QStringLiteral("type"), 6 },
            { QStringLiteral("location"),
                QVariantMap { { QStringLiteral("offset"), qulonglong(offset + 8) },
                    { QStringLiteral("length"), qulonglong(QString::number(i).size() + 1) },
                    { QStringLiteral("byteOffsets"), true } } } });
        offset += lineOf(i).size();
    }
    return records;
}

// The editor tells the controller of the annotations it removes, as in the program.
class ForgettingLintController : public EditorLintController {
public:
    explicit ForgettingLintController(LintController& controller)
        : m_controller(controller)
    {
        setShared(this);
    }
    ~ForgettingLintController() override { setShared(nullptr); }
    void removeAnnotation(const EditorAnnotationPtr& annotation) override { m_controller.forgetAnnotation(annotation); }

private:
    LintController& m_controller;
};

// The longest time between two turns of the event loop while `done` does not hold.
struct StallWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    StallWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        timer.start();
    }
};

void BM_ClangWarningsAppliedAfterAnEdit(benchmark::State& state)
{
    bench::ensureApplication();
    test::ControllerFixture f;
    ForgettingLintController forgetting(f.controller);
    // In its container and shown, as in a window: what the annotations' layout redraws is what it shows.
    // (Made first, so that the document's editor goes before its container.)
    EditorContainerView container;
    container.resize(800, 600);
    test::FakeDocument document(QStringLiteral("bench"), test::languageWithLinters({ test::lintInfo(LinterUUID, 1, 1) }));
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 800, 600), &container);
    // The scroller's markers are on, as in the program: every annotation has one.
    document.realEditor->preferences()->setPreference(QStringLiteral("scrollMarkersEnabled"), true, true);
    QString source;
    for (int line = 0; line < Warnings + 2000; ++line)
        source += lineOf(line);
    document.realEditor->setString(source);
    document.path = QStringLiteral("/tmp/warnings.c");
    f.add(&document);
    container.show();
    QCoreApplication::processEvents();
    Editor& editor = *document.realEditor;
    bench::KeyToPaint keys(&editor, &editor, [&] { return qsizetype(editor.textLength()); }, [&] {
        const QRectF caret = editor.firstRectForCharacterRange({ editor.selectedRange().location, 0 }, nullptr);
        const QPointF top = editor.mapFromGlobal(caret.topLeft());
        return QRect(0, int(top.y()), editor.width(), std::max(1, int(std::ceil(caret.height()))));
    });
    const bool typing = state.range(0) == 2;
    double longestKey = 0;
    qsizetype typed = 0;

    int passes = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        DocumentLinter::DidLintDocumentNotification, &document, [&](const Notification&) { ++passes; });
    const auto pass = [&](const QVariantList& records) {
        f.controller.lintDocument(&document, QString(), 0, true, {});
        if (f.made.empty())
            return false;
        const std::shared_ptr<test::FakeLinter> linter = f.made.back();
        f.made.clear();
        const int before = passes;
        linter->answer(records);
        return bench::serveEventsUntil([&] { return passes > before; }, 120000);
    };
    if (!pass(warnings(Warnings, 0))) {
        state.SkipWithError("the first pass did not end");
        return;
    }
    StallWatch watch;
    qsizetype shown = 0;
    double longest = 0;
    double total = 0;
    const bool firstAppearance = state.range(0) == 1;
    int shift = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (firstAppearance) // nothing shown before: every annotation is new
            f.controller.removeAddedAnnotationsForDocument(&document);
        // The edit: a line at the top, so that every warning of the next pass sits one line lower.
        document.realEditor->performTextChangeInRange(Range(0, 0), QStringLiteral("\n"));
        document.edit();
        const QVariantList records = warnings(Warnings, ++shift);
        // The pass the edit schedules, once the typing has paused.
        bench::serveEventsUntil([&] { return !f.made.empty(); }, 10000);
        const std::shared_ptr<test::FakeLinter> linter = f.made.empty() ? nullptr : f.made.back();
        f.made.clear();
        if (!linter) {
            state.SkipWithError("no linter started");
            break;
        }
        watch.start();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const int before = passes;
        linter->answer(records);
        bool done = false;
        if (typing) {
            // A letter and its deletion, and again, at the end of the text, far from the warnings' lines.
            editor.setSelectedRange({ editor.textLength(), 0 });
            editor.scrollRangeToCenterVertically({ editor.textLength(), 0 });
            bool letter = true;
            while (passes == before && clock.elapsed() < 120000) {
                const double ms = keys.type(std::make_unique<QKeyEvent>(QEvent::KeyPress, letter ? Qt::Key_X : Qt::Key_Backspace,
                    Qt::NoModifier, letter ? QStringLiteral("x") : QString()));
                longestKey = std::max(longestKey, ms < 0 ? 5000.0 : ms);
                ++typed;
                letter = !letter;
            }
            if (!letter)
                keys.type(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier));
            done = passes > before;
        } else {
            done = bench::serveEventsUntil([&] { return passes > before; }, 120000);
        }
        state.PauseTiming();
        total = std::max(total, clock.nsecsElapsed() / 1e6);
        watch.timer.stop();
        longest = std::max(longest, std::max(watch.longest, clock.nsecsElapsed() - watch.last) / 1e6);
        shown = document.realEditor->annotations().size();
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError("the pass did not end");
            break;
        }
    }
    state.counters["annotations"] = double(shown);
    state.counters["total_ms_max"] = total;
    state.counters["longest_stall_ms"] = longest;
    if (typing) {
        state.counters["key_to_paint_max_ms"] = longestKey;
        state.counters["keys_typed"] = double(typed);
    }
}
// Arg 0: the shown warnings are answered again; arg 1: none was shown, all 8,000 appear; arg 2: as arg 0,
// typing meanwhile.
BENCHMARK(BM_ClangWarningsAppliedAfterAnEdit)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
