// Keys that change how many scopes a large C file has ("{", a quote, "/*" and deleting them), typed in the
// middle and at the end, with the shipped C grammar: through the storage as the editor drives it (the
// edit, the parse of the screen and its attributes in the key, the rest of the text parsed in the
// background and patched in on the main thread), and as key events to a real editor, each to the repaint
// that shows it. Beside them, a QPlainTextEdit with a QSyntaxHighlighter on the same text, driven the same
// two ways.
//
// Counters (milliseconds of main-thread time): key_p50, key_p90 and key_max per key; stall_max, the longest
// single pass of the event loop while the background parse after a key lands; open_stall, the same while
// the first parse of the opened text lands. The same counters ending in _cpu give the main thread's CPU
// time, which other processes on a loaded machine do not inflate.

#include "bench/bench_application.h"
#include "bench/c_text.h"
#include "bench/editor_bench_support.h"
#include "bench/paint_counter.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "platform/main_thread_task_queue.h"
#include "platform/text/text_attributes.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scoped_text_storage.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCursor>
#include <QThread>

#include <benchmark/benchmark.h>

#include <ctime>
#include <utility>
#include <vector>

namespace {

using namespace qv;

// One key: text typed at the caret, or (empty) the character before the caret deleted.
const char* const Keys[] = { "{", "", "\"", "", "/", "*", "", "" };

double elapsedMs(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// The calling thread's CPU time in milliseconds.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Longest {
    double wall = 0;
    double cpu = 0;
    void add(const Longest& other)
    {
        wall = std::max(wall, other.wall);
        cpu = std::max(cpu, other.cpu);
    }
};

// Runs the event loop until `done`, answering the longest single pass in milliseconds.
template <typename Done> Longest longestPassUntil(Done&& done)
{
    Longest longest;
    QElapsedTimer deadline;
    deadline.start();
    while (!done() && deadline.elapsed() < 600000) {
        QElapsedTimer pass;
        pass.start();
        const double cpu = threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double ms = elapsedMs(pass);
        longest.add({ ms, threadCpuMs() - cpu });
        if (ms < 0.05)
            QThread::usleep(200);
    }
    return longest;
}

// Each key's main-thread time (wall and CPU) and the longest pass of the event loop after it until
// `landed` holds.
struct KeyTimes {
    std::vector<double> wall;
    std::vector<double> cpu;
    Longest stall;
};

// Types the keys once per iteration: type(typed) does one key, its time taken as the key's.
template <typename Type, typename Landed> KeyTimes timeKeys(benchmark::State& state, Type&& type, Landed&& landed)
{
    KeyTimes times;
    for (auto _ : state) {
        double round = 0;
        for (const char* typed : Keys) {
            QElapsedTimer timer;
            timer.start();
            const double cpu = threadCpuMs();
            type(typed);
            const double ms = elapsedMs(timer);
            times.cpu.push_back(threadCpuMs() - cpu);
            times.wall.push_back(ms);
            round += ms;
            times.stall.add(longestPassUntil(landed));
        }
        state.SetIterationTime(round / 1000);
    }
    return times;
}

// The caret of a position: the start of the middle line, or the end of the text.
Index caretFor(const QString& text, bool atEnd)
{
    if (atEnd)
        return text.size();
    return text.indexOf(u'\n', text.size() / 2) + 1;
}

void reportKeys(benchmark::State& state, std::vector<double> keys, double stall, double openStall)
{
    state.counters["key_p50"] = bench::percentile(keys, 0.5);
    state.counters["key_p90"] = bench::percentile(keys, 0.9);
    state.counters["key_max"] = keys.empty() ? 0 : *std::max_element(keys.begin(), keys.end());
    state.counters["stall_max"] = stall;
    state.counters["open_stall"] = openStall;
}

void reportCpu(benchmark::State& state, std::vector<double> keys, double stall, double openStall)
{
    state.counters["key_p50_cpu"] = bench::percentile(keys, 0.5);
    state.counters["key_p90_cpu"] = bench::percentile(keys, 0.9);
    state.counters["key_max_cpu"] = keys.empty() ? 0 : *std::max_element(keys.begin(), keys.end());
    state.counters["stall_max_cpu"] = stall;
    state.counters["open_stall_cpu"] = openStall;
}

// Arguments: lines, 0 for the middle or 1 for the end.
void BM_ScopeCountKeysWithTheCGrammar(benchmark::State& state)
{
    bench::ensureApplication();
    GrammarController& grammars = GrammarController::sharedInstance();
    if (!grammars.grammarWithName(QStringLiteral("source.c"), true)) {
        state.SkipWithError("the shipped C grammar did not load (build the grammars first)");
        return;
    }
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(grammars));
    const QString text = bench::cText(int(state.range(0)));
    const bool atEnd = state.range(1) != 0;

    ScopedTextStorage storage;
    storage.setResolvesHolesInBackground(true);
    storage.replaceCharactersInRange({ 0, 0 }, text);
    const QString key = QStringLiteral("syntax");
    Longest openStall;
    {
        MainThreadTaskQueue::EventScope event;
        storage.addScopesForKey(
            key, QStringLiteral("source.c"), { { ForegroundColorAttributeName, 1 } }, ScopesOption::LineHoles, {});
        storage.resolveHolesForDisplayingRange({ 0, std::min<Index>(60 * 32, storage.length()) });
    }
    openStall = longestPassUntil([&] { return storage.firstHoleLocation() == NotFound; });

    Index caret = caretFor(text, atEnd);
    const KeyTimes times = timeKeys(
        state,
        [&](const char* typed) {
            const Index screenStart = std::max<Index>(0, caret - 30 * 32);
            MainThreadTaskQueue::EventScope event;
            if (*typed) {
                storage.replaceCharactersInRange({ caret, 0 }, QString::fromLatin1(typed));
                ++caret;
            } else {
                storage.replaceCharactersInRange({ --caret, 1 }, QString());
            }
            const Range screen { screenStart, std::min<Index>(60 * 32, storage.length() - screenStart) };
            storage.resolveHolesForDisplayingRange(screen);
            storage.generateCachedAttributesInRange(screen);
        },
        [&] { return storage.firstHoleLocation() == NotFound; });
    reportKeys(state, times.wall, times.stall.wall, openStall.wall);
    reportCpu(state, times.cpu, times.stall.cpu, openStall.cpu);
    ScopesParser::setShared(nullptr);
}
BENCHMARK(BM_ScopeCountKeysWithTheCGrammar)
    ->ArgsProduct({ { 100000, 1000000 }, { 0, 1 } })
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The reference: comments (also across lines), strings, keywords and numbers.
class CHighlighter : public QSyntaxHighlighter {
public:
    explicit CHighlighter(QTextDocument* document)
        : QSyntaxHighlighter(document)
    {
        m_keyword.setForeground(Qt::blue);
        m_string.setForeground(Qt::darkRed);
        m_comment.setForeground(Qt::darkGreen);
        m_number.setForeground(Qt::magenta);
    }

protected:
    void highlightBlock(const QString& line) override
    {
        static const QRegularExpression keyword(QStringLiteral("\\b(if|else|for|while|return|int|static|void)\\b"));
        static const QRegularExpression number(QStringLiteral("\\b\\d+\\b"));
        static const QRegularExpression string(QStringLiteral("\"(\\\\.|[^\"\\\\])*\"?"));
        for (const auto& [expression, format] : { std::pair { &keyword, &m_keyword }, { &number, &m_number } }) {
            for (auto it = expression->globalMatch(line); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                setFormat(int(match.capturedStart()), int(match.capturedLength()), *format);
            }
        }
        for (auto it = string.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            setFormat(int(match.capturedStart()), int(match.capturedLength()), m_string);
        }
        // Block comments carry over lines through the block state.
        int start = previousBlockState() == 1 ? 0 : int(line.indexOf(QLatin1String("/*")));
        setCurrentBlockState(0);
        while (start >= 0) {
            const int end = int(line.indexOf(QLatin1String("*/"), start + (previousBlockState() == 1 && start == 0 ? 0 : 2)));
            if (end < 0) {
                setCurrentBlockState(1);
                setFormat(start, int(line.size()) - start, m_comment);
                break;
            }
            setFormat(start, end + 2 - start, m_comment);
            start = int(line.indexOf(QLatin1String("/*"), end + 2));
        }
    }

private:
    QTextCharFormat m_keyword, m_string, m_comment, m_number;
};

void BM_ScopeCountKeysPlainTextEditBaseline(benchmark::State& state)
{
    bench::ensureApplication();
    const QString text = bench::cText(int(state.range(0)));
    const bool atEnd = state.range(1) != 0;
    QPlainTextEdit edit;
    edit.resize(800, 600);
    CHighlighter highlighter(edit.document());
    QElapsedTimer open;
    open.start();
    const double openCpu = threadCpuMs();
    edit.setPlainText(text);
    edit.show();
    QCoreApplication::processEvents();
    const double openStall = elapsedMs(open);
    const double openStallCpu = threadCpuMs() - openCpu;

    Index caret = caretFor(text, atEnd);
    QTextCursor cursor(edit.document());
    cursor.setPosition(int(caret));
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    QCoreApplication::processEvents();
    // After each key one pass of the event loop, where the highlighter's work is: not yet served, then served.
    bool served = false;
    const KeyTimes times = timeKeys(
        state,
        [&](const char* typed) {
            QTextCursor at = edit.textCursor();
            if (*typed)
                at.insertText(QString::fromLatin1(typed));
            else
                at.deletePreviousChar();
            edit.setTextCursor(at);
            edit.viewport()->repaint();
        },
        [&] { return std::exchange(served, !served); });
    reportKeys(state, times.wall, times.stall.wall, openStall);
    reportCpu(state, times.cpu, times.stall.cpu, openStallCpu);
}
BENCHMARK(BM_ScopeCountKeysPlainTextEditBaseline)
    ->ArgsProduct({ { 100000, 1000000 }, { 0, 1 } })
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The keys as a typist gives them: "{", a quote, "/" and "*" as text, the deletions as Backspace.
QKeyEvent keyEventFor(const char* typed)
{
    if (!*typed)
        return QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    const int key = *typed == '{' ? Qt::Key_BraceLeft
        : *typed == '"'           ? Qt::Key_QuoteDbl
        : *typed == '/'           ? Qt::Key_Slash
                                  : Qt::Key_Asterisk;
    return QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(typed));
}

// A real editor with the shipped C grammar and theme, as a document window has it: its key handling (the
// pairs it closes and deletes again included), its three scopes keys, its views and their display cycle.
struct EditorKeysSubject {
    explicit EditorKeysSubject(const QString& text)
    {
        container.resize(1000, 800);
        editor = new Editor(QRectF(0, 0, 1000, 800), &container);
        editor->setFont(bench::editorBenchFont());
        editor->preferences()->setPreference(QStringLiteral("wrapLinesEnabled"), false, true);
        editor->preferences()->setPreference(QStringLiteral("syntaxHighlightingEnabled"), true, true);
        editor->setGrammar(QStringLiteral("source.c"));
        editor->viewManager();
        counter = std::make_unique<bench::PaintCounter>(editor);
        editor->setString(text);
        container.show();
    }
    bool parsed() const { return editor->scopedTextStorage()->firstHoleLocation() == NotFound; }
    QWidget* keyTarget() { return editor; }
    QString text() const { return editor->string().substringWithRange({ 0, editor->string().length() }); }
    void placeCaret(Index position)
    {
        editor->setSelectedRange({ position, 0 });
        editor->scrollRangeToCenterVertically({ position, 0 });
        counter->waitForPaint();
    }
    EditorContainerView container;
    Editor* editor = nullptr;
    std::unique_ptr<bench::PaintCounter> counter;
};

struct PlainKeysSubject {
    explicit PlainKeysSubject(const QString& text)
        : highlighter(edit.document())
    {
        edit.setFont(bench::editorBenchFont());
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.resize(1000, 800);
        counter = std::make_unique<bench::PaintCounter>(edit.viewport());
        edit.setPlainText(text);
        edit.show();
    }
    bool parsed() const { return true; }
    QWidget* keyTarget() { return &edit; }
    QString text() const { return edit.toPlainText(); }
    void placeCaret(Index position)
    {
        qv::bench::placeCaretInTheMiddle(edit, position);
        counter->waitForPaint();
    }
    QPlainTextEdit edit;
    CHighlighter highlighter;
    std::unique_ptr<bench::PaintCounter> counter;
};

// Arguments: lines, 0 for the middle or 1 for the end. Each key is timed from its key event to the paint
// that shows it; open_ms is setting the text to the first paint. restored is 1 when the text is the same
// after the keys as before them (each key deleted what the one before it typed).
template <typename Subject> void BM_ScopeCountKeyEvents(benchmark::State& state)
{
    bench::ensureApplication();
    bench::ShippedColouring colouring;
    if (!bench::ShippedColouring::hasGrammar(QStringLiteral("source.c"))) {
        state.SkipWithError("the shipped C grammar did not load (build the grammars first)");
        return;
    }
    const QString text = bench::cText(int(state.range(0)));
    const bool atEnd = state.range(1) != 0;

    QElapsedTimer open;
    open.start();
    const double openCpu = threadCpuMs();
    Subject subject(text);
    subject.counter->waitForPaint();
    const double openMs = elapsedMs(open);
    const double openMsCpu = threadCpuMs() - openCpu;
    const Longest openStall = longestPassUntil([&] { return subject.parsed(); });
    subject.placeCaret(caretFor(text, atEnd));
    longestPassUntil([&] { return subject.parsed(); });

    bool painted = true;
    const KeyTimes times = timeKeys(
        state,
        [&](const char* typed) {
            QKeyEvent press = keyEventFor(typed);
            const int paints = subject.counter->paints;
            QCoreApplication::sendEvent(subject.keyTarget(), &press);
            subject.counter->waitForPaint();
            painted = painted && subject.counter->paints > paints;
        },
        [&] { return subject.parsed(); });
    if (!painted)
        state.SkipWithError("a key was not painted");
    reportKeys(state, times.wall, times.stall.wall, openStall.wall);
    reportCpu(state, times.cpu, times.stall.cpu, openStall.cpu);
    state.counters["open_ms"] = openMs;
    state.counters["open_ms_cpu"] = openMsCpu;
    state.counters["restored"] = subject.text() == text ? 1 : 0;
}
BENCHMARK_TEMPLATE(BM_ScopeCountKeyEvents, EditorKeysSubject)
    ->ArgsProduct({ { 100000, 1000000 }, { 0, 1 } })
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ScopeCountKeyEvents, PlainKeysSubject)
    ->ArgsProduct({ { 100000, 1000000 }, { 0, 1 } })
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

} // namespace
