/*
 * Measures what 10,000 annotations cost an Editor that holds a generated text of 100,000 lines:
 * first to insert them, then to type among them. Both benchmarks take their text from source() and
 * their editor from editorWithText(), which displays it once so that the first drawing is not part
 * of the measurement. applyDiagnostics() is the timed work in the first benchmark but only
 * preparation in the second, where the argument decides whether it runs.
 */
#include "bench/bench_application.h"
#include "editor/annotations/editor_annotation.h"
#include "editor/view/editor.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace qv;

namespace {

constexpr int Lines = 100000;
constexpr int Diagnostics = 10000;

QString source()
{
    QString text;
    text.reserve(Lines * 24);
    for (int i = 0; i < Lines; ++i)
        text += QStringLiteral("    value_%1 = call(%1)\n").arg(i);
    return text;
}

// Ten thousand diagnostics spread over the text from a fixed seed, as a linter reports them: inside one
// layout group.
void applyDiagnostics(Editor& editor, const QString& text)
{
    std::mt19937 random(5);
    editor.beginAnnotationLayoutGrouping();
    for (int i = 0; i < Diagnostics; ++i) {
        // At most size - 9, so the five characters proposed below stay inside the text; the text
        // must be longer than 8 characters. Positions may repeat.
        const Index at = Index(random() % quint32(text.size() - 8));
        const auto type = (i % 3 == 0) ? EditorAnnotationType::Error : EditorAnnotationType::Warning;
        // The editor works out the final range from the proposed one; the annotation passed for
        // that is a temporary with empty text that only carries the type.
        editor.addAnnotation(EditorAnnotation::annotationWithString(QStringLiteral("diagnostic %1").arg(i), type),
            editor.annotationRangeWithProposedRange(
                { at, 5 }, *EditorAnnotation::annotationWithString(QString(), type), QString()));
    }
    editor.endAnnotationLayoutGrouping();
}

std::unique_ptr<Editor> editorWithText(const QString& text)
{
    auto editor = std::make_unique<Editor>(QRectF(0, 0, 800, 600));
    editor->setString(text);
    editor->endEditorEventGrouping();
    editor->displayIfNeeded();
    return editor;
}

} // namespace

// Inserting 10,000 diagnostics into a 100,000-line file.
static void BM_EditorApplyDiagnostics(benchmark::State& state)
{
    bench::ensureApplication();
    const QString text = source();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Editor> editor = editorWithText(text);
        state.ResumeTiming();
        applyDiagnostics(*editor, text);
        editor->displayIfNeeded();
        benchmark::DoNotOptimize(editor->annotations().size());
        state.PauseTiming();
        // Destroyed here, while the clock is paused; left to the end of the loop body, the
        // destruction would be timed.
        editor.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Diagnostics);
}
BENCHMARK(BM_EditorApplyDiagnostics)->Unit(benchmark::kMillisecond)->Iterations(3);

// One typed character in the middle of the file, from the key to the repaint, without (0) and with (1)
// 10,000 diagnostics present (the goal: within 10 % of the keystroke without them).
static void BM_EditorKeystrokeWithDiagnostics(benchmark::State& state)
{
    bench::ensureApplication();
    const QString text = source();
    std::unique_ptr<Editor> editor = editorWithText(text);
    if (state.range(0) != 0)
        applyDiagnostics(*editor, text);
    // Draws the new annotations now, so that the first keystroke does not pay for them.
    editor->displayIfNeeded();
    editor->setSelectedRange({ text.size() / 2, 0 });
    editor->endEditorEventGrouping();
    for (auto _ : state) {
        editor->insertText(QStringLiteral("x"), Range::invalid());
        editor->endEditorEventGrouping();
        editor->displayIfNeeded();
    }
    state.counters["annotations"] = double(editor->annotations().size());
}
BENCHMARK(BM_EditorKeystrokeWithDiagnostics)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
