// The editor in its views beside QPlainTextEdit: opening a large file to its first frame, scrolling
// through it a screen at a time, typing in its middle; and the line filter and the widest-line
// bookkeeping on large texts.
#include "bench/bench_application.h"
#include "bench/paint_counter.h"
#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/editor_view_manager.h"
#include "platform/text/text_container.h"
#include "syntax/scoped_text_storage.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using qv::bench::ensureApplication;
using qv::bench::PaintCounter;

// Lines of source-like text of varied length, the same for every run.
QString sourceText(int lines)
{
    static const char* words[] = { "value", "=", "compute(", "input,", "length);", "if", "(ready)", "{", "}", "return",
        "result;", "// note", "for", "(i = 0; i < n; ++i)", "total", "+=", "weights[i];" };
    QRandomGenerator random(32);
    QString text;
    text.reserve(lines * 40);
    for (int line = 0; line < lines; ++line) {
        text += QString(4 * int(random.bounded(4)), QLatin1Char(' '));
        const int count = int(random.bounded(12));
        for (int w = 0; w < count; ++w) {
            text += QLatin1String(words[random.bounded(int(std::size(words)))]);
            text += QLatin1Char(' ');
        }
        text += QLatin1Char('\n');
    }
    return text;
}

const QString& hundredThousandLines()
{
    static const QString text = sourceText(100000);
    return text;
}

QFont benchFont()
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(12);
    return font;
}

struct EditorSubject {
    explicit EditorSubject(const QString& text)
    {
        container.resize(1000, 800);
        editor = new qv::Editor(QRectF(0, 0, 1000, 800), &container);
        editor->setFont(benchFont());
        editor->preferences()->setPreference(QStringLiteral("wrapLinesEnabled"), false, true);
        editor->setString(text);
        editor->viewManager();
        counter = std::make_unique<PaintCounter>(editor);
        container.show();
        counter->waitForPaint();
    }
    QScrollBar* verticalBar() { return editor->viewManager()->scrollView()->verticalScrollBar(); }
    QScrollBar* horizontalBar() { return editor->viewManager()->scrollView()->horizontalScrollBar(); }
    QWidget* keyTarget() { return editor; }
    void placeCaret(qv::Index position)
    {
        editor->setSelectedRange({ position, 0 });
        editor->scrollRangeToCenterVertically({ position, 0 });
        counter->waitForPaint();
    }
    qv::EditorContainerView container;
    qv::Editor* editor = nullptr;
    std::unique_ptr<PaintCounter> counter;
};

struct PlainSubject {
    explicit PlainSubject(const QString& text)
    {
        edit.setFont(benchFont());
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.setPlainText(text);
        edit.resize(1000, 800);
        counter = std::make_unique<PaintCounter>(edit.viewport());
        edit.show();
        counter->waitForPaint();
    }
    QScrollBar* verticalBar() { return edit.verticalScrollBar(); }
    QScrollBar* horizontalBar() { return edit.horizontalScrollBar(); }
    QWidget* keyTarget() { return &edit; }
    void placeCaret(qv::Index position)
    {
        QTextCursor cursor(edit.document());
        cursor.setPosition(int(position));
        edit.setTextCursor(cursor);
        edit.centerCursor();
        counter->waitForPaint();
    }
    QPlainTextEdit edit;
    std::unique_ptr<PaintCounter> counter;
};

} // namespace

template <typename Subject> static void BM_EditorOpenToFirstFrame(benchmark::State& state)
{
    ensureApplication();
    const QString& text = hundredThousandLines();
    for (auto _ : state) {
        auto subject = std::make_unique<Subject>(text);
        state.PauseTiming();
        subject.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK_TEMPLATE(BM_EditorOpenToFirstFrame, EditorSubject)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_EditorOpenToFirstFrame, PlainSubject)->Unit(benchmark::kMillisecond)->Iterations(3);

// Screen after screen from the top to the bottom; the mean and the worst frame.
template <typename Subject> static void BM_EditorScrollThroughByScreens(benchmark::State& state)
{
    ensureApplication();
    Subject subject(hundredThousandLines());
    QScrollBar* bar = subject.verticalBar();
    PaintCounter vpaints(bar), hpaints(subject.horizontalBar());
    std::vector<double> times;
    for (auto _ : state) {
        bar->setValue(0);
        subject.counter->waitForPaint();
        while (bar->value() < bar->maximum()) {
            QElapsedTimer timer;
            timer.start();
            bar->setValue(bar->value() + bar->pageStep());
            subject.counter->waitForPaint();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["screens"] = double(times.size()) / double(state.iterations());
    state.counters["mean_ms"] = std::accumulate(times.begin(), times.end(), 0.0) / double(times.size());
    state.counters["p99_ms"] = times[std::size_t(double(times.size() - 1) * 0.99)];
    state.counters["worst_ms"] = times.back();
    // Scroll-bar repaints per frame: the horizontal bar has nothing to show while scrolling down.
    state.counters["vbar_paints"] = double(vpaints.paints) / double(times.size());
    state.counters["hbar_paints"] = double(hpaints.paints) / double(times.size());
}
BENCHMARK_TEMPLATE(BM_EditorScrollThroughByScreens, EditorSubject)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_EditorScrollThroughByScreens, PlainSubject)->Unit(benchmark::kMillisecond)->Iterations(1);

// A letter typed in the middle of the text, to its repaint.
template <typename Subject> static void BM_EditorTypeALetterInTheMiddle(benchmark::State& state)
{
    ensureApplication();
    Subject subject(hundredThousandLines());
    subject.placeCaret(hundredThousandLines().size() / 2);
    const int paints = subject.counter->paints;
    PaintCounter bars(subject.verticalBar()), horizontalBar(subject.horizontalBar());
    double editing = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(subject.keyTarget(), &press);
        editing += double(timer.nsecsElapsed()) / 1e6;
        subject.counter->waitForPaint();
    }
    // The share of the key's own handling (the edit) in the time to the repaint.
    state.counters["edit_ms"] = editing / double(state.iterations());
    // Every letter must have been drawn for the time to mean anything.
    state.counters["paints_per_letter"] = double(subject.counter->paints - paints) / double(state.iterations());
    // Neither scroll bar has anything new to show for a letter.
    state.counters["bar_paints_per_letter"]
        = double(bars.paints + horizontalBar.paints) / double(state.iterations());
}
BENCHMARK_TEMPLATE(BM_EditorTypeALetterInTheMiddle, EditorSubject)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_TEMPLATE(BM_EditorTypeALetterInTheMiddle, PlainSubject)->Unit(benchmark::kMillisecond)->Iterations(50);

// Hiding every line without "return" in 100,000 lines, then showing them again.
static void BM_EditorApplyAndClearLineFilter(benchmark::State& state)
{
    ensureApplication();
    qv::Editor editor;
    editor.setFont(benchFont());
    editor.setString(hundredThousandLines());
    editor.endEditorEventGrouping();
    for (auto _ : state) {
        editor.setLineFilter(QStringLiteral("return"));
        benchmark::DoNotOptimize(editor.hiddenRanges().count());
        editor.setLineFilter(QString());
    }
}
BENCHMARK(BM_EditorApplyAndClearLineFilter)->Unit(benchmark::kMillisecond)->Iterations(5);

// Deleting the widest line of a million unwrapped lines, everything laid out.
static void BM_EditorDeleteTheWidestOfAMillionLines(benchmark::State& state)
{
    ensureApplication();
    QString text = sourceText(1000000);
    const qv::Index middle = text.indexOf(QLatin1Char('\n'), text.size() / 2) + 1;
    const QString widest = QString(2000, QLatin1Char('w')) + QLatin1Char('\n');
    text.insert(middle, widest);
    qv::Editor editor;
    editor.setFont(benchFont());
    editor.textContainer()->setSize(QSizeF(qv::TextContainer::LargeDimension, qv::TextContainer::LargeDimension));
    editor.setString(text);
    editor.endEditorEventGrouping();
    qv::EditorLayoutManager* lm = editor.editorLayoutManager();
    lm->ensureLayoutForCharacterRange({ 0, lm->numberOfGlyphs() });
    const double before = lm->noWrapMaxX();
    for (auto _ : state) {
        editor.performTextChangeInRange({ middle, widest.size() }, QString());
        editor.endEditorEventGrouping();
        state.PauseTiming();
        state.counters["width_before"] = before;
        state.counters["width_after"] = lm->noWrapMaxX();
        editor.performTextChangeInRange({ middle, 0 }, widest);
        editor.endEditorEventGrouping();
        lm->ensureLayoutForCharacterRange({ middle, widest.size() });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorDeleteTheWidestOfAMillionLines)->Unit(benchmark::kMillisecond)->Iterations(3);
