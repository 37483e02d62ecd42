// Keys that change how many scopes a large C file has ("{", a quote, "/*" and deleting them), typed in the
// middle and at the end, with the shipped C grammar: through the storage as the editor drives it (the
// edit, the parse of the screen and its attributes in the key, the rest of the text parsed in the
// background and patched in on the main thread), and as key events posted to a real editor's window, each
// to the repaint that shows it, at the start too and while the first parse still runs. Beside them, a QPlainTextEdit with a QSyntaxHighlighter on the same text, driven the same
// two ways.
//
// Counters (milliseconds of main-thread time): key_p50, key_p90 and key_max per key; stall_max, the longest
// single pass of the event loop while the background parse after a key lands; open_stall, the same while
// the first parse of the opened text lands. The same counters ending in _cpu give the main thread's CPU
// time, which other processes on a loaded machine do not inflate.

#include "bench/bench_application.h"
#include "bench/c_text.h"
#include "bench/editor_bench_support.h"
#include "bench/key_to_paint.h"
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

#include <cmath>
#include <ctime>
#include <iterator>
#include <memory>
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

// Types the keys once per iteration: type(typed) does one key, its time taken as the key's; pause() runs
// before each key, untimed.
template <typename Type, typename Landed, typename Pause = void (*)()>
KeyTimes timeKeys(benchmark::State& state, Type&& type, Landed&& landed, Pause&& pause = [] {})
{
    KeyTimes times;
    for (auto _ : state) {
        double round = 0;
        for (const char* typed : Keys) {
            pause();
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

// Packs what a long enough pause packs: two looks at every chunk of every key, the second packing what
// the first found unread. Answers the chunks packed.
std::size_t packAsWhenIdle(ScopedTextStorage& storage)
{
    Scopes::PackingTally tally;
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& key : storage.scopesKeys()) {
            Scopes& scopes = storage.scopesInfoForKey(key)->scopes();
            std::size_t next = 0;
            do
                next = scopes.packUnreadScopes(next, 64, 1, tally);
            while (next != 0);
        }
    }
    return tally.packed;
}

// Arguments: lines, 0 for the middle or 1 for the end. With packing, every key comes after a pause long
// enough for the scopes no reader reached to be packed.
void scopeCountKeys(benchmark::State& state, bool packing)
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
    double packedChunks = 0;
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
        [&] { return storage.firstHoleLocation() == NotFound; },
        [&] {
            if (packing)
                packedChunks += double(packAsWhenIdle(storage));
        });
    reportKeys(state, times.wall, times.stall.wall, openStall.wall);
    reportCpu(state, times.cpu, times.stall.cpu, openStall.cpu);
    if (packing)
        state.counters["packed_per_key"] = packedChunks / double(times.wall.size());
    ScopesParser::setShared(nullptr);
}

void BM_ScopeCountKeysWithTheCGrammar(benchmark::State& state)
{
    scopeCountKeys(state, false);
}
BENCHMARK(BM_ScopeCountKeysWithTheCGrammar)
    ->ArgsProduct({ { 100000, 1000000 }, { 0, 1 } })
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The same keys, each typed after a pause in which the scopes were packed: what the first key after a
// pause pays for unpacking what it reads.
void BM_ScopeCountKeysAfterAPause(benchmark::State& state)
{
    scopeCountKeys(state, true);
}
BENCHMARK(BM_ScopeCountKeysAfterAPause)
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
std::unique_ptr<QKeyEvent> keyEventFor(const char* typed)
{
    if (!*typed)
        return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    const int key = *typed == '{' ? Qt::Key_BraceLeft
        : *typed == '"'           ? Qt::Key_QuoteDbl
        : *typed == '/'           ? Qt::Key_Slash
                                  : Qt::Key_Asterisk;
    return std::make_unique<QKeyEvent>(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(typed));
}

// The row a widget shows at a rect's height, across the widget.
QRect rowAt(const QWidget* widget, QRectF rect)
{
    return QRect(0, int(rect.top()), widget->width(), std::max(1, int(std::ceil(rect.height()))));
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
        keys = std::make_unique<bench::KeyToPaint>(
            editor, editor, [this] { return qsizetype(editor->string().length()); },
            [this] {
                const QRectF caret = editor->firstRectForCharacterRange({ editor->selectedRange().location, 0 }, nullptr);
                return rowAt(editor, QRectF(editor->mapFromGlobal(caret.topLeft()), caret.size()));
            });
        editor->setString(text);
        container.show();
        editor->setFocus();
    }
    bool parsed() const { return editor->scopedTextStorage()->firstHoleLocation() == NotFound; }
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
    std::unique_ptr<bench::KeyToPaint> keys;
};

struct PlainKeysSubject {
    explicit PlainKeysSubject(const QString& text)
        : highlighter(edit.document())
    {
        edit.setFont(bench::editorBenchFont());
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.resize(1000, 800);
        counter = std::make_unique<bench::PaintCounter>(edit.viewport());
        keys = std::make_unique<bench::KeyToPaint>(
            &edit, edit.viewport(), [this] { return qsizetype(edit.document()->characterCount()); },
            [this] { return rowAt(edit.viewport(), edit.cursorRect()); });
        edit.setPlainText(text);
        edit.show();
        edit.setFocus();
    }
    bool parsed() const { return true; }
    QString text() const { return edit.toPlainText(); }
    void placeCaret(Index position)
    {
        qv::bench::placeCaretInTheMiddle(edit, position);
        counter->waitForPaint();
    }
    QPlainTextEdit edit;
    CHighlighter highlighter;
    std::unique_ptr<bench::PaintCounter> counter;
    std::unique_ptr<bench::KeyToPaint> keys;
};

// Where the keys are typed: the second argument of the key benchmarks.
enum class Place { Middle, End, Start };

Index caretAt(const QString& text, Place place)
{
    return place == Place::Start ? 0 : caretFor(text, place == Place::End);
}

// Whether the shipped C grammar loaded; the benchmark is skipped with a message when it did not.
bool cGrammarLoaded(benchmark::State& state)
{
    if (bench::ShippedColouring::hasGrammar(QStringLiteral("source.c")))
        return true;
    state.SkipWithError("the shipped C grammar did not load (build the grammars first)");
    return false;
}

// Posts one key to the subject's window and waits for the paint that shows it; a key no paint showed
// within the limit counts as the limit, and in `unpainted`.
template <typename Subject> double typeKey(Subject& subject, const char* typed, int& unpainted, bool& delivered)
{
    constexpr int limitMs = 5000;
    const double ms = subject.keys->type(keyEventFor(typed), limitMs);
    delivered = delivered && subject.keys->delivered();
    if (ms >= 0)
        return ms;
    ++unpainted;
    return limitMs;
}

// Arguments: lines, then 0 for the middle, 1 for the end or 2 for the start. Each key is posted to the
// window and timed to the paint that shows it, after the first parse; open_ms is setting the text to the
// first paint. restored is 1 when the text is the same after the keys as before them (each key deleted
// what the one before it typed); unpainted counts the keys no paint showed within 5 s.
template <typename Subject> void BM_ScopeCountKeyEvents(benchmark::State& state)
{
    bench::ensureApplication();
    bench::ShippedColouring colouring;
    if (!cGrammarLoaded(state))
        return;
    const QString text = bench::cText(int(state.range(0)));
    const Place place = Place(state.range(1));

    QElapsedTimer open;
    open.start();
    const double openCpu = threadCpuMs();
    Subject subject(text);
    subject.counter->waitForPaint();
    const double openMs = elapsedMs(open);
    const double openMsCpu = threadCpuMs() - openCpu;
    const Longest openStall = longestPassUntil([&] { return subject.parsed(); });
    subject.placeCaret(caretAt(text, place));
    longestPassUntil([&] { return subject.parsed(); });

    int unpainted = 0;
    bool delivered = true;
    const KeyTimes times = timeKeys(
        state, [&](const char* typed) { typeKey(subject, typed, unpainted, delivered); },
        [&] { return subject.parsed(); });
    if (!delivered)
        state.SkipWithError("a key did not reach the editor through its window");
    reportKeys(state, times.wall, times.stall.wall, openStall.wall);
    reportCpu(state, times.cpu, times.stall.cpu, openStall.cpu);
    state.counters["open_ms"] = openMs;
    state.counters["open_ms_cpu"] = openMsCpu;
    state.counters["restored"] = subject.text() == text ? 1 : 0;
    state.counters["unpainted"] = unpainted;
}
BENCHMARK_TEMPLATE(BM_ScopeCountKeyEvents, EditorKeysSubject)
    ->ArgsProduct({ { 100000, 1000000 }, { int(Place::Middle), int(Place::End), int(Place::Start) } })
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ScopeCountKeyEvents, PlainKeysSubject)
    ->ArgsProduct({ { 100000, 1000000 }, { int(Place::Middle), int(Place::End), int(Place::Start) } })
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

// Argument: lines. The text is opened and keys typed at the start at once, one after another (each posted
// when the one before it is shown), until the first background parse ends: at least 40, at most 400.
// Counters: keys, how many were typed, and keys_in_parse, how many of them were posted before the parse
// ended; key_p50, key_p90 and key_max of all of them from the post to the paint that shows them
// (milliseconds); parse_ms, opening to the end of the parse with the keys typed; unpainted, the keys no
// paint showed within 5 s.
template <typename Subject> void BM_ScopeCountKeyEventsDuringFirstParse(benchmark::State& state)
{
    bench::ensureApplication();
    bench::ShippedColouring colouring;
    if (!cGrammarLoaded(state))
        return;
    const QString text = bench::cText(int(state.range(0)));
    std::vector<double> keys;
    double parseMs = 0;
    int inParse = 0;
    int unpainted = 0;
    bool delivered = true;
    for (auto _ : state) {
        QElapsedTimer open;
        open.start();
        Subject subject(text);
        subject.counter->waitForPaint();
        double round = 0;
        std::size_t typed = 0;
        for (; typed < 40 || (!subject.parsed() && typed < 400); ++typed) {
            inParse += subject.parsed() ? 0 : 1;
            const double ms = typeKey(subject, Keys[typed % std::size(Keys)], unpainted, delivered);
            keys.push_back(ms);
            round += ms;
        }
        // What the last round left typed is deleted again, so that the text is whole for the parse.
        for (; typed % std::size(Keys) != 0; ++typed)
            typeKey(subject, Keys[typed % std::size(Keys)], unpainted, delivered);
        longestPassUntil([&] { return subject.parsed(); });
        parseMs += elapsedMs(open);
        state.SetIterationTime(round / 1000);
    }
    if (!delivered)
        state.SkipWithError("a key did not reach the editor through its window");
    state.counters["keys"] = double(keys.size()) / double(state.iterations());
    state.counters["keys_in_parse"] = double(inParse) / double(state.iterations());
    state.counters["key_p50"] = bench::percentile(keys, 0.5);
    state.counters["key_p90"] = bench::percentile(keys, 0.9);
    state.counters["key_max"] = keys.empty() ? 0 : *std::max_element(keys.begin(), keys.end());
    state.counters["parse_ms"] = parseMs / double(state.iterations());
    state.counters["unpainted"] = unpainted;
}
BENCHMARK_TEMPLATE(BM_ScopeCountKeyEventsDuringFirstParse, EditorKeysSubject)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ScopeCountKeyEventsDuringFirstParse, PlainKeysSubject)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace
