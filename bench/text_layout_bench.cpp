#include "bench/bench_application.h"
#include "bench/paint_counter.h"
#include "platform/text/layout_manager.h"
#include "platform/text/scroll_view.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using qv::bench::ensureApplication;
using qv::bench::PaintCounter;

// About 100,000 lines (5 MB) of C-shaped text: functions of statements at several indentations,
// comments, blank lines and the odd long line; the same for every run.
const QString& cFile()
{
    static const QString text = [] {
        QRandomGenerator random(14);
        static const char* statements[] = {
            "int result = compute_value(input, length, &state);",
            "if (buffer == NULL || buffer->size < required_size) {",
            "    return error_code(ERR_NO_MEMORY, \"buffer too small for the request\");",
            "for (size_t i = 0; i < count; ++i) { total += values[i] * weights[i]; }",
            "/* Normalise the accumulated weights so that they sum to one before use. */",
            "memcpy(destination + offset, source, sizeof(struct record) * record_count);",
            "}",
            "",
            "static const char *names[] = { \"alpha\", \"beta\", \"gamma\", \"delta\", \"epsilon\" };",
            "printf(\"%s: %d entries, %zu bytes, checksum %08x\\n\", label, n, bytes, sum);",
        };
        QString out;
        out.reserve(5'200'000);
        int line = 0;
        while (line < 100000) {
            out += QStringLiteral("int function_%1(struct context *ctx, const char *input, size_t length)\n{\n")
                       .arg(line);
            line += 2;
            const int body = 20 + int(random.bounded(40));
            for (int i = 0; i < body && line < 99999; ++i, ++line) {
                const int depth = 1 + int(random.bounded(3));
                out += QString(depth * 4, QLatin1Char(' '));
                out += QLatin1String(statements[random.bounded(int(std::size(statements)))]);
                if (random.bounded(50) == 0)
                    out += QStringLiteral(" // ") + QString(400, QLatin1Char('x'));
                out += QLatin1Char('\n');
            }
            out += QStringLiteral("}\n");
            ++line;
        }
        return out;
    }();
    return text;
}

QFont editorFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(13);
    return font;
}

// Storage, layout manager and text view in a scroll view, as an editor builds them.
struct Editor {
    explicit Editor(const QString& text)
    {
        auto* storage = new qv::TextStorage(text, { { qv::FontAttributeName, editorFont() } });
        this->storage.reset(storage);
        auto* layoutManager = new qv::LayoutManager;
        layoutManager->setAllowsNonContiguousLayout(true);
        layoutManager->setGlyphsPerLineEstimate(64, layoutManager->defaultLineHeightForFont(editorFont()));
        auto* container = new qv::TextContainer;
        layoutManager->addTextContainer(container);
        storage->addLayoutManager(layoutManager);
        view = new qv::TextView(QRectF(0, 0, 1000, 800), container);
        // As an editor's view manager does: never smaller than the clip view, wider for long lines.
        view->setHorizontallyResizable(true);
        view->setMinSize(QSizeF(1000, 800));
        view->sizeToFit();
        scrollView.resize(1000, 800);
        scrollView.setDocumentView(view);
        scrollView.show();
    }
    // Draws the visible part of the view, as its paint event would.
    void drawScreen(QImage& image)
    {
        const QRectF visible = view->visibleRect();
        QPainter painter(&image);
        painter.translate(-visible.topLeft());
        view->drawRect(painter, visible);
    }
    std::unique_ptr<qv::TextStorage> storage;
    qv::ScrollView scrollView;
    qv::TextView* view = nullptr;
};

} // namespace

static void BM_OpenLargeCFileFirstScreen(benchmark::State& state)
{
    ensureApplication();
    const QString& text = cFile();
    QImage image(1000, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        Editor editor(text);
        editor.drawScreen(image);
        benchmark::DoNotOptimize(image.bits());
        state.PauseTiming();
        editor.scrollView.hide();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_OpenLargeCFileFirstScreen)->Unit(benchmark::kMillisecond);

// The layout work of opening without the widgets: storage and segmentation only.
static void BM_OpenLargeCFileStorageOnly(benchmark::State& state)
{
    ensureApplication();
    const QString& text = cFile();
    for (auto _ : state) {
        auto storage
            = std::make_unique<qv::TextStorage>(text, qv::Attributes { { qv::FontAttributeName, editorFont() } });
        storage->addLayoutManager(new qv::LayoutManager);
        benchmark::DoNotOptimize(storage.get());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_OpenLargeCFileStorageOnly)->Unit(benchmark::kMillisecond);

// Scrolls through the whole file a screen at a time, drawing each screen; reports the mean, the
// 99th percentile and the worst time per screen.
static void BM_ScrollWholeFileByScreens(benchmark::State& state)
{
    ensureApplication();
    QImage image(1000, 800, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        Editor editor(cFile());
        editor.drawScreen(image);
        state.ResumeTiming();
        qv::ClipView* clip = editor.scrollView.contentView();
        const double page = clip->height();
        QElapsedTimer timer;
        for (double y = page; y < editor.view->frame().height(); y += page) {
            timer.start();
            clip->scrollToPoint(QPointF(0, y));
            editor.drawScreen(image);
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        benchmark::DoNotOptimize(image.bits());
    }
    std::sort(times.begin(), times.end());
    if (times.empty())
        return;
    // The 99th percentile beside the worst: on a busy machine the worst is often a stall of the
    // process, not of the work.
    state.counters["screens"] = double(times.size()) / double(state.iterations());
    state.counters["mean_ms"] = std::accumulate(times.begin(), times.end(), 0.0) / double(times.size());
    state.counters["p99_ms"] = times[std::size_t(double(times.size() - 1) * 0.99)];
    state.counters["worst_ms"] = times.back();
}
BENCHMARK(BM_ScrollWholeFileByScreens)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- Side by side with QPlainTextEdit
//
// Each step is timed from the action to the end of the paint it causes, through the event loop, as
// a user sees it: the text view's display cycle and paint, QPlainTextEdit's viewport paint. Both
// show the same text in the same font without wrapping, in a 1000 x 800 window.

namespace {

// The text view in its scroll view.
struct TextViewSubject {
    explicit TextViewSubject(const QString& text)
        : editor(text)
        , counter(editor.view)
    {
        counter.waitForPaint();
    }
    QScrollBar* verticalBar() { return editor.scrollView.verticalScrollBar(); }
    QWidget* wheelTarget() { return editor.scrollView.contentView(); }
    QWidget* keyTarget() { return editor.view; }
    void placeCaret(qv::Index position)
    {
        editor.view->setSelectedRange({ position, 0 });
        editor.view->scrollRangeToVisible({ position, 0 });
        counter.waitForPaint();
    }
    Editor editor;
    PaintCounter counter;
};

struct PlainTextEditSubject {
    explicit PlainTextEditSubject(const QString& text)
        : counter(edit.viewport())
    {
        edit.setFont(editorFont());
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.setPlainText(text);
        edit.resize(1000, 800);
        edit.show();
        counter.waitForPaint();
    }
    QScrollBar* verticalBar() { return edit.verticalScrollBar(); }
    QWidget* wheelTarget() { return edit.viewport(); }
    QWidget* keyTarget() { return &edit; }
    void placeCaret(qv::Index position)
    {
        QTextCursor cursor(edit.document());
        cursor.setPosition(int(position));
        edit.setTextCursor(cursor);
        edit.ensureCursorVisible();
        counter.waitForPaint();
    }
    QPlainTextEdit edit;
    PaintCounter counter;
};

// The start of line 50,000 of the C file.
qv::Index line50000()
{
    static const qv::Index start = [] {
        qv::Index at = 0;
        for (int line = 0; line < 50000; ++line)
            at = cFile().indexOf(QLatin1Char('\n'), at) + 1;
        return at;
    }();
    return start;
}

// 2,000 lines of the C file, a line of 400,000 characters, 2,000 more lines.
const QString& longLineFile()
{
    static const QString text = [] {
        const QString& c = cFile();
        qsizetype cut = 0;
        for (int line = 0; line < 2000; ++line)
            cut = c.indexOf(QLatin1Char('\n'), cut) + 1;
        QString line = QStringLiteral("    total += values[i] * weights[i]; ").repeated(400000 / 37 + 1).left(400000);
        return QString(c.left(cut) + line + QLatin1Char('\n') + c.mid(cut, cut));
    }();
    return text;
}

} // namespace

template <typename Subject> static void BM_FirstFrame(benchmark::State& state)
{
    ensureApplication();
    const QString& text = cFile();
    for (auto _ : state) {
        auto subject = std::make_unique<Subject>(text);
        state.PauseTiming();
        subject.reset();
        state.ResumeTiming();
    }
}
BENCHMARK_TEMPLATE(BM_FirstFrame, TextViewSubject)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_TEMPLATE(BM_FirstFrame, PlainTextEditSubject)->Unit(benchmark::kMillisecond)->Iterations(5);

template <typename Subject> static void BM_ScrollByAScreen(benchmark::State& state)
{
    ensureApplication();
    Subject subject(cFile());
    QScrollBar* bar = subject.verticalBar();
    for (auto _ : state) {
        if (bar->value() + bar->pageStep() > bar->maximum()) {
            state.PauseTiming();
            bar->setValue(0);
            subject.counter.waitForPaint();
            state.ResumeTiming();
        }
        bar->setValue(bar->value() + bar->pageStep());
        subject.counter.waitForPaint();
    }
}
BENCHMARK_TEMPLATE(BM_ScrollByAScreen, TextViewSubject)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_TEMPLATE(BM_ScrollByAScreen, PlainTextEditSubject)->Unit(benchmark::kMillisecond)->Iterations(200);

template <typename Subject> static void BM_ScrollByAWheelNotch(benchmark::State& state)
{
    ensureApplication();
    Subject subject(cFile());
    subject.verticalBar()->setValue(subject.verticalBar()->maximum() / 2);
    subject.counter.waitForPaint();
    QWidget* target = subject.wheelTarget();
    int direction = -120;
    for (auto _ : state) {
        direction = -direction; // up and down in turn, so that every notch moves
        QWheelEvent wheel(QPointF(100, 100), target->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, direction),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &wheel);
        subject.counter.waitForPaint();
    }
}
BENCHMARK_TEMPLATE(BM_ScrollByAWheelNotch, TextViewSubject)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_TEMPLATE(BM_ScrollByAWheelNotch, PlainTextEditSubject)->Unit(benchmark::kMillisecond)->Iterations(200);

// Types a letter at position and waits for it to be drawn.
template <typename Subject> static void typeLetters(benchmark::State& state, const QString& text, qv::Index position)
{
    ensureApplication();
    Subject subject(text);
    subject.placeCaret(position);
    const int paints = subject.counter.paints;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(subject.keyTarget(), &press);
        subject.counter.waitForPaint();
    }
    // Every letter must have been drawn for the time to mean anything.
    state.counters["paints_per_letter"] = double(subject.counter.paints - paints) / double(state.iterations());
}

template <typename Subject> static void BM_TypeALetterInLine50000(benchmark::State& state)
{
    typeLetters<Subject>(state, cFile(), line50000());
}
BENCHMARK_TEMPLATE(BM_TypeALetterInLine50000, TextViewSubject)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_TEMPLATE(BM_TypeALetterInLine50000, PlainTextEditSubject)->Unit(benchmark::kMillisecond)->Iterations(50);

template <typename Subject> static void BM_TypeALetterInA400000CharacterLine(benchmark::State& state)
{
    const qv::Index lineStart = longLineFile().indexOf(QStringLiteral("    total"));
    typeLetters<Subject>(state, longLineFile(), lineStart + 200000);
}
BENCHMARK_TEMPLATE(BM_TypeALetterInA400000CharacterLine, TextViewSubject)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_TEMPLATE(BM_TypeALetterInA400000CharacterLine, PlainTextEditSubject)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Temporary attributes in a run tree: 25,000 underline runs (every other line of the C file)
// removed in one call.
static void BM_RemoveTwentyFiveThousandTemporaryUnderlines(benchmark::State& state)
{
    ensureApplication();
    const QString& text = cFile();
    qv::TextStorage storage(text, { { qv::FontAttributeName, editorFont() } });
    auto* layoutManager = new qv::LayoutManager;
    storage.addLayoutManager(layoutManager);
    std::vector<qv::Range> lines;
    for (qsizetype at = 0, line = 0; at < text.size() && lines.size() < 25000; ++line) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (line % 2 == 0)
            lines.push_back({ at, std::max<qv::Index>(1, end - at) });
        at = end + 1;
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (const qv::Range line : lines)
            layoutManager->addTemporaryAttribute(qv::UnderlineStyleAttributeName, 1, line);
        state.ResumeTiming();
        layoutManager->removeTemporaryAttribute(qv::UnderlineStyleAttributeName, { 0, storage.length() });
    }
    state.counters["runs"] = double(lines.size());
}
BENCHMARK(BM_RemoveTwentyFiveThousandTemporaryUnderlines)->Unit(benchmark::kMillisecond)->Iterations(5);
