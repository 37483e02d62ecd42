// The editor in its views beside QPlainTextEdit: opening a large file to its first frame, scrolling
// through it a screen at a time (plain, and C++ coloured by the shipped grammar and theme), typing in its
// middle; and the line filter and the widest-line bookkeeping on large texts.
#include "bench/bench_application.h"
#include "bench/editor_bench_support.h"
#include "bench/paint_counter.h"
#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/editor_view_manager.h"
#include "platform/text/text_container.h"
#include "syntax/scoped_text_storage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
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

// C++ of the shapes real files have (includes, comments, declarations, templates, strings, numbers,
// nested blocks whose braces balance), the same for every run.
QString cppText(int lines)
{
    static const char* const statements[] = { "const auto value = compute(input, 42) * scale;",
        "total += weights[i] * 0.5f; // running sum", "return std::string(\"name: \") + name;",
        "std::vector<std::pair<int, QString>> pairs;", "/* the last pass keeps what the first found */",
        "auto it = std::find_if(list.begin(), list.end(), [&](const Item& x) { return x.id == id; });",
        "throw std::runtime_error(\"unexpected end\");", "static constexpr int Limit = 0x400;",
        "qDebug() << \"size\" << list.size() << '\\n';", "m_cache.insert(key, std::move(entry));",
        "if (ready && !items.empty()) { flush(); }" };
    static const char* const blocks[] = { "if (ready && !items.empty()) {", "for (std::size_t i = 0; i < count; ++i) {",
        "while (auto next = queue.take()) {", "switch (kind) {" };
    QRandomGenerator random(24);
    QString text;
    text.reserve(lines * 40);
    int line = 0;
    auto statement = [&](int depth) {
        text += QString(4 * depth, QLatin1Char(' '));
        text += QLatin1String(statements[random.bounded(int(std::size(statements)))]);
        text += QLatin1Char('\n');
        ++line;
    };
    for (int k = 0; line < lines; ++k) {
        text += QStringLiteral("#include \"module%1/header.h\"\n\n// Section %1: the parts that belong together.\n")
                    .arg(k);
        text += QStringLiteral("template <typename T> class Holder%1 : public Base<T> {\npublic:\n").arg(k);
        line += 5;
        for (int f = 0; f < 4 && line < lines; ++f) {
            text += QStringLiteral("    int method%1(int first, const std::vector<T>& second) const\n    {\n").arg(f);
            line += 2;
            for (int s = 0, count = 2 + int(random.bounded(6)); s < count && line < lines; ++s) {
                statement(2);
                if (random.bounded(3) == 0) {
                    text += QStringLiteral("        %1\n").arg(QLatin1String(blocks[random.bounded(int(std::size(blocks)))]));
                    for (int i = 0, inner = 1 + int(random.bounded(4)); i < inner; ++i)
                        statement(3);
                    text += QStringLiteral("        }\n");
                    line += 2;
                }
            }
            text += QStringLiteral("    }\n\n");
            line += 2;
        }
        text += QStringLiteral("};\n\n");
        line += 2;
    }
    return text;
}

const QString& hundredThousandLinesOfCpp()
{
    static const QString text = cppText(100000);
    return text;
}

using qv::bench::editorBenchFont;
using qv::bench::ShippedColouring;

// How the coloured editor's attributes come before the scroll.
enum class Colours {
    Parsed, // the background parse coloured the whole text, as after opening the file and waiting
    Recoloured, // the theme's attributes were dropped (a theme change): each screen is coloured when shown
};

struct EditorSubject {
    explicit EditorSubject(const QString& text, const QString& grammar = QString(), Colours colours = Colours::Parsed)
    {
        container.resize(1000, 800);
        editor = new qv::Editor(QRectF(0, 0, 1000, 800), &container);
        editor->setFont(editorBenchFont());
        editor->preferences()->setPreference(QStringLiteral("wrapLinesEnabled"), false, true);
        if (!grammar.isEmpty()) {
            editor->preferences()->setPreference(QStringLiteral("syntaxHighlightingEnabled"), true, true);
            editor->setGrammar(grammar);
        }
        editor->setString(text);
        editor->viewManager();
        counter = std::make_unique<PaintCounter>(editor);
        container.show();
        counter->waitForPaint();
        if (!grammar.isEmpty()) {
            // The program's background parse goes through the whole text (and colours it) before anything
            // is timed.
            qv::ScopedTextStorage& storage = *editor->scopedTextStorage();
            parsed = waitUntilParsed(300000);
            if (colours == Colours::Recoloured)
                storage.invalidateAllScopesAttributesInRange({ 0, storage.length() });
            counter->waitForPaint();
        }
    }
    // Runs the event loop until no key of the storage has a hole left (false when the time ran out).
    bool waitUntilParsed(int milliseconds = 10000)
    {
        const qv::ScopedTextStorage& storage = *editor->scopedTextStorage();
        QElapsedTimer waited;
        waited.start();
        while (storage.firstHoleLocation() < storage.length() && waited.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        QCoreApplication::processEvents();
        return storage.firstHoleLocation() >= storage.length();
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
    bool parsed = true;
};

struct PlainSubject {
    explicit PlainSubject(const QString& text, const QString& = QString(), Colours = Colours::Parsed)
    {
        edit.setFont(editorBenchFont());
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.setPlainText(text);
        edit.resize(1000, 800);
        counter = std::make_unique<PaintCounter>(edit.viewport());
        edit.show();
        counter->waitForPaint();
    }
    bool waitUntilParsed(int = 0) { return true; }
    QScrollBar* verticalBar() { return edit.verticalScrollBar(); }
    QScrollBar* horizontalBar() { return edit.horizontalScrollBar(); }
    QWidget* keyTarget() { return &edit; }
    void placeCaret(qv::Index position)
    {
        qv::bench::placeCaretInTheMiddle(edit, position);
        counter->waitForPaint();
    }
    QPlainTextEdit edit;
    std::unique_ptr<PaintCounter> counter;
    bool parsed = true;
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

static quint64 paragraphLayouts(EditorSubject& subject)
{
    return subject.editor->layoutManager()->paragraphLayoutCount();
}
static quint64 paragraphLayouts(PlainSubject&)
{
    return 0;
}

// Screen after screen from the top to the bottom; the mean and the worst frame.
template <typename Subject> static void scrollThroughByScreens(benchmark::State& state, Subject& subject)
{
    QScrollBar* bar = subject.verticalBar();
    PaintCounter vpaints(bar), hpaints(subject.horizontalBar());
    std::vector<double> times;
    quint64 layouts = 0;
    for (auto _ : state) {
        bar->setValue(0);
        subject.counter->waitForPaint();
        while (bar->value() < bar->maximum()) {
            const quint64 layoutsBefore = paragraphLayouts(subject);
            QElapsedTimer timer;
            timer.start();
            bar->setValue(bar->value() + bar->pageStep());
            subject.counter->waitForPaint();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            layouts += paragraphLayouts(subject) - layoutsBefore;
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["screens"] = double(times.size()) / double(state.iterations());
    state.counters["mean_ms"] = std::accumulate(times.begin(), times.end(), 0.0) / double(times.size());
    state.counters["p99_ms"] = times[std::size_t(double(times.size() - 1) * 0.99)];
    state.counters["worst_ms"] = times.back();
    // Paragraphs (or parts of a long one) laid out per frame.
    state.counters["layouts_per_screen"] = double(layouts) / double(times.size());
    // Scroll-bar repaints per frame: the horizontal bar has nothing to show while scrolling down.
    state.counters["vbar_paints"] = double(vpaints.paints) / double(times.size());
    state.counters["hbar_paints"] = double(hpaints.paints) / double(times.size());
}

template <typename Subject> static void BM_EditorScrollThroughByScreens(benchmark::State& state)
{
    ensureApplication();
    Subject subject(hundredThousandLines());
    scrollThroughByScreens(state, subject);
}
BENCHMARK_TEMPLATE(BM_EditorScrollThroughByScreens, EditorSubject)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_EditorScrollThroughByScreens, PlainSubject)->Unit(benchmark::kMillisecond)->Iterations(1);

// A wrapped line of a megabyte, screen after screen: its parts are laid out, and each hands its last row on
// to the next, as they come into view.
static void wrapLines(EditorSubject& subject)
{
    subject.editor->preferences()->setPreference(QStringLiteral("wrapLinesEnabled"), true, true);
}
static void wrapLines(PlainSubject& subject)
{
    subject.edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
}
const QString& wrappedMegabyteLine()
{
    static const QString text = [] {
        QString line;
        while (line.size() < 1'000'000)
            line += QStringLiteral("value = compute(input, length); ");
        line += QLatin1Char('\n');
        return line;
    }();
    return text;
}
template <typename Subject> static void BM_EditorScrollThroughAWrappedMegabyteLine(benchmark::State& state)
{
    ensureApplication();
    Subject subject(wrappedMegabyteLine());
    wrapLines(subject);
    subject.counter->waitForPaint();
    scrollThroughByScreens(state, subject);
}
BENCHMARK_TEMPLATE(BM_EditorScrollThroughAWrappedMegabyteLine, EditorSubject)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_TEMPLATE(BM_EditorScrollThroughAWrappedMegabyteLine, PlainSubject)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The same through 100,000 lines of C++: the editor colours it with the shipped grammar and theme, parsed
// and coloured by the background parse before the timing (Colours::Parsed), or parsed with the theme's
// attributes dropped, as after a theme change (Colours::Recoloured: every screen is coloured when shown).
// QPlainTextEdit shows the text without a highlighter, as it comes.
template <typename Subject> static void BM_EditorScrollThroughColouredCppByScreens(benchmark::State& state)
{
    ensureApplication();
    ShippedColouring colouring;
    if (!ShippedColouring::hasGrammar(QStringLiteral("source.cpp"))) {
        state.SkipWithError("the shipped C++ grammar is missing (build the qv_grammars target)");
        return;
    }
    Subject subject(hundredThousandLinesOfCpp(), QStringLiteral("source.cpp"), Colours(state.range(0)));
    if (!subject.parsed) {
        state.SkipWithError("the background parse did not finish");
        return;
    }
    scrollThroughByScreens(state, subject);
}
BENCHMARK_TEMPLATE(BM_EditorScrollThroughColouredCppByScreens, EditorSubject)
    ->Arg(int(Colours::Parsed))
    ->Arg(int(Colours::Recoloured))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_TEMPLATE(BM_EditorScrollThroughColouredCppByScreens, PlainSubject)
    ->Arg(int(Colours::Parsed))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Letters typed one by one where the caret stands, each to its repaint; settle (untimed) runs between them.
template <typename Subject>
static void typeLetters(benchmark::State& state, Subject& subject, const std::function<void()>& settle = {})
{
    // What placing the caret left to paint (the scroll bars' new knobs) is painted before the first key,
    // not counted as its cost.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const int paints = subject.counter->paints;
    PaintCounter bars(subject.verticalBar()), horizontalBar(subject.horizontalBar());
    double editing = 0;
    std::vector<double> keys;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(subject.keyTarget(), &press);
        editing += double(timer.nsecsElapsed()) / 1e6;
        subject.counter->waitForPaint();
        keys.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (settle) {
            state.PauseTiming();
            settle();
            state.ResumeTiming();
        }
    }
    // The share of the key's own handling (the edit) in the time to the repaint.
    state.counters["edit_ms"] = editing / double(state.iterations());
    // The typical key of the run, unmoved by the odd key the shared machine delays.
    std::nth_element(keys.begin(), keys.begin() + std::ptrdiff_t(keys.size() / 2), keys.end());
    state.counters["key_median_ms"] = keys[keys.size() / 2];
    const std::size_t p90 = std::min(keys.size() - 1, keys.size() * 9 / 10);
    std::nth_element(keys.begin(), keys.begin() + std::ptrdiff_t(p90), keys.end());
    state.counters["key_p90_ms"] = keys[p90];
    // Every letter must have been drawn for the time to mean anything.
    state.counters["paints_per_letter"] = double(subject.counter->paints - paints) / double(state.iterations());
    // Neither scroll bar has anything new to show for a letter.
    state.counters["bar_paints_per_letter"] = double(bars.paints + horizontalBar.paints) / double(state.iterations());
}

// A letter typed in the middle of the text, to its repaint.
template <typename Subject> static void BM_EditorTypeALetterInTheMiddle(benchmark::State& state)
{
    ensureApplication();
    Subject subject(hundredThousandLines());
    subject.placeCaret(hundredThousandLines().size() / 2);
    typeLetters(state, subject);
}
BENCHMARK_TEMPLATE(BM_EditorTypeALetterInTheMiddle, EditorSubject)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_TEMPLATE(BM_EditorTypeALetterInTheMiddle, PlainSubject)->Unit(benchmark::kMillisecond)->Iterations(50);

// A letter typed in the middle of a wrapped line of a megabyte, to its repaint: the part it lands in is laid
// out again, and so is the part after it when its first row moved.
template <typename Subject> static void BM_EditorTypeALetterInAWrappedMegabyteLine(benchmark::State& state)
{
    ensureApplication();
    Subject subject(wrappedMegabyteLine());
    wrapLines(subject);
    subject.placeCaret(wrappedMegabyteLine().size() / 2);
    const quint64 layouts = paragraphLayouts(subject);
    typeLetters(state, subject);
    state.counters["layouts_per_letter"] = double(paragraphLayouts(subject) - layouts) / double(state.iterations());
}
BENCHMARK_TEMPLATE(BM_EditorTypeALetterInAWrappedMegabyteLine, EditorSubject)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
BENCHMARK_TEMPLATE(BM_EditorTypeALetterInAWrappedMegabyteLine, PlainSubject)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

// The same with the grammar engine installed as the program installs it, at the pace of a typist: the
// background parses of each letter end before the next (untimed). /0: the 100,000 plain lines as a plain
// text document (its grammar, the indentation grammar of its regions, the theme); /1: the middle of 100,000
// lines of C++ parsed and coloured by the shipped grammar and theme. QPlainTextEdit shows the same texts
// without a highlighter.
template <typename Subject> static void BM_EditorTypeALetterWithTheGrammarEngine(benchmark::State& state)
{
    ensureApplication();
    ShippedColouring colouring;
    if (!ShippedColouring::hasGrammar(QStringLiteral("source.cpp"))) {
        state.SkipWithError("the shipped C++ grammar is missing (build the qv_grammars target)");
        return;
    }
    const bool cpp = state.range(0) == 1;
    const QString& text = cpp ? hundredThousandLinesOfCpp() : hundredThousandLines();
    Subject subject(text, cpp ? QStringLiteral("source.cpp") : QStringLiteral("text.plain"));
    if (!subject.parsed) {
        state.SkipWithError("the background parse did not finish");
        return;
    }
    // In C++ inside a statement, before its semicolon.
    subject.placeCaret(cpp ? text.indexOf(QLatin1Char(';'), text.size() / 2) : text.size() / 2);
    typeLetters(state, subject, [&] { subject.waitUntilParsed(); });
}
BENCHMARK_TEMPLATE(BM_EditorTypeALetterWithTheGrammarEngine, EditorSubject)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_TEMPLATE(BM_EditorTypeALetterWithTheGrammarEngine, PlainSubject)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// Hiding every line without "return" in 100,000 lines, then showing them again.
static void BM_EditorApplyAndClearLineFilter(benchmark::State& state)
{
    ensureApplication();
    qv::Editor editor;
    editor.setFont(editorBenchFont());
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
    editor.setFont(editorBenchFont());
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

namespace {

// One line of 10 MB of words without a line break (/0), or 30 MB in 516,000 lines (/1).
const QString& largeText(int kind)
{
    static const QString longLine = [] {
        QString text;
        text.reserve(10'000'010);
        while (text.size() < 10'000'000)
            text += QStringLiteral("value += compute(input, 42); ");
        return text;
    }();
    static const QString manyLines = [] {
        QString text;
        text.reserve(31'000'000);
        const QString line = QStringLiteral("    total += weights[index] * factor; // running sum of weights\n");
        for (int i = 0; i < 516'000; ++i)
            text += line;
        return text;
    }();
    return kind == 0 ? longLine : manyLines;
}

} // namespace

// Opening the 10 MB line or the 30 MB file until the window shows text.
template <typename Subject> static void BM_EditorOpenLargeTextToFirstFrame(benchmark::State& state)
{
    ensureApplication();
    const QString& text = largeText(int(state.range(0)));
    for (auto _ : state) {
        auto subject = std::make_unique<Subject>(text);
        state.PauseTiming();
        subject.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK_TEMPLATE(BM_EditorOpenLargeTextToFirstFrame, EditorSubject)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_TEMPLATE(BM_EditorOpenLargeTextToFirstFrame, PlainSubject)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// A letter typed, to its repaint, in the middle of the 10 MB line (/0), at its end (/1) and in the middle
// of the 30 MB file (/2).
template <typename Subject> static void BM_EditorTypeALetterInALargeText(benchmark::State& state)
{
    ensureApplication();
    const int where = int(state.range(0));
    const QString& text = largeText(where == 2 ? 1 : 0);
    Subject subject(text);
    subject.placeCaret(where == 1 ? text.size() : text.size() / 2);
    typeLetters(state, subject);
}
BENCHMARK_TEMPLATE(BM_EditorTypeALetterInALargeText, EditorSubject)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_TEMPLATE(BM_EditorTypeALetterInALargeText, PlainSubject)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
