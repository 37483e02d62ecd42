// The gutter of a million-line file while scrolling: each frame the editor is drawn first (as a window
// would draw it), then the gutter's repaint alone is timed and the numbers it drew are checked against the
// lines in view. Reports the mean and the worst frame.
#include "bench/bench_application.h"
#include "bench/paint_counter.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using qv::bench::ensureApplication;
using qv::bench::PaintCounter;

QString millionLines()
{
    QString text;
    text.reserve(1000000 * 12);
    for (int i = 0; i < 1000000; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}

// What is wrong with the numbers the gutter's last paint drew, or empty: a frame must draw the consecutive
// numbers of the lines it shows, from the line at the top of the visible area down to the gutter's bottom,
// each as its own line number.
QString wrongNumbers(qv::Editor& editor, qv::EditorRulerView& ruler)
{
    const QList<qv::EditorRulerView::DrawnNumber> numbers = ruler.drawnNumbers();
    if (numbers.isEmpty())
        return QStringLiteral("no numbers drawn");
    const QRectF visible = editor.visibleRect();
    const qv::Index top = editor.characterIndexForEditorPoint(QPointF(visible.left() + 1, visible.top() + 1), false);
    const qv::Index expectedFirst = editor.lineIndexForCharacterIndex(top) + 1;
    // The line just above may show its lower edge, and its number with it.
    const qv::Index first = numbers.first().line;
    if (first != expectedFirst && first != expectedFirst - 1)
        return QStringLiteral("first number %1, the top line is %2").arg(first).arg(expectedFirst);
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        if (numbers[i].line != first + i || numbers[i].text != QString::number(numbers[i].line))
            return QStringLiteral("number %1 drawn as %2").arg(first + i).arg(numbers[i].text);
    }
    if (numbers.last().rect.bottom() < ruler.height() && numbers.last().line < editor.numberOfLines())
        return QStringLiteral("the numbers stop at line %1 above the gutter's bottom").arg(numbers.last().line);
    return {};
}

} // namespace

static void BM_GutterRepaintWhileScrollingAMillionLines(benchmark::State& state)
{
    ensureApplication();
    qv::EditorContainerView container;
    container.resize(1000, 800);
    auto* editor = new qv::Editor(QRectF(0, 0, 1000, 800), &container);
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(12);
    editor->setFont(font);
    editor->preferences()->setPreference(QStringLiteral("lineNumbersEnabled"), true, true);
    editor->setString(millionLines());
    qv::EditorRulerView* ruler = editor->viewManager()->rulerView();
    PaintCounter counter(editor);
    container.show();
    counter.waitForPaint();
    QImage image(ruler->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    const double height = editor->frame().height();
    for (auto _ : state) {
        for (int step = 0; step < 200; ++step) {
            state.PauseTiming();
            editor->scrollPoint(QPointF(0, height * step / 200.0));
            editor->endEditorEventGrouping();
            editor->restoreScrollPosition();
            editor->repaint();
            state.ResumeTiming();
            QElapsedTimer timer;
            timer.start();
            QPainter painter(&image);
            ruler->render(&painter);
            painter.end();
            frames.push_back(double(timer.nsecsElapsed()) / 1e6);
            state.PauseTiming();
            const QString fault = wrongNumbers(*editor, *ruler);
            state.ResumeTiming();
            if (!fault.isEmpty()) {
                state.SkipWithError(qPrintable(QStringLiteral("frame %1: %2").arg(step).arg(fault)));
                return;
            }
        }
    }
    // How many numbers a frame holds, to show that the frames draw whole screens.
    state.counters["numbers"] = double(ruler->numbersInRect(QRectF(ruler->rect())).size());
    state.counters["mean_ms"] = std::accumulate(frames.begin(), frames.end(), 0.0) / double(frames.size());
    state.counters["worst_ms"] = *std::max_element(frames.begin(), frames.end());
}
BENCHMARK(BM_GutterRepaintWhileScrollingAMillionLines)->Unit(benchmark::kMillisecond)->Iterations(1);
