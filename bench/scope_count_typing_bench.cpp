// Keys that change how many scopes a large C file has ("{", a quote, "/*" and deleting them), typed in the
// middle and at the end, with the shipped C grammar through the storage as the editor drives it: the edit,
// the parse of the screen and its attributes in the key, the rest of the text parsed in the background and
// patched in on the main thread. Beside it, a QPlainTextEdit with a QSyntaxHighlighter on the same text.
//
// Counters (milliseconds of main-thread time): key_p50 and key_max per key; stall_max, the longest single
// pass of the event loop while the background parse after a key lands; open_stall, the same while the
// first parse of the opened text lands. The same counters ending in _cpu give the main thread's CPU time,
// which other processes on a loaded machine do not inflate.

#include "bench/bench_application.h"
#include "bench/c_text.h"
#include "platform/main_thread_task_queue.h"
#include "platform/text/text_attributes.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scoped_text_storage.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCursor>
#include <QThread>

#include <benchmark/benchmark.h>

#include <ctime>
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
    state.counters["key_max"] = keys.empty() ? 0 : *std::max_element(keys.begin(), keys.end());
    state.counters["stall_max"] = stall;
    state.counters["open_stall"] = openStall;
}

void reportCpu(benchmark::State& state, std::vector<double> keys, double stall, double openStall)
{
    state.counters["key_p50_cpu"] = bench::percentile(keys, 0.5);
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
    std::vector<double> keys;
    std::vector<double> keysCpu;
    Longest stall;
    for (auto _ : state) {
        double round = 0;
        for (const char* typed : Keys) {
            const Index screenStart = std::max<Index>(0, caret - 30 * 32);
            QElapsedTimer timer;
            timer.start();
            const double cpu = threadCpuMs();
            {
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
            }
            const double ms = elapsedMs(timer);
            keysCpu.push_back(threadCpuMs() - cpu);
            keys.push_back(ms);
            round += ms;
            stall.add(longestPassUntil([&] { return storage.firstHoleLocation() == NotFound; }));
        }
        state.SetIterationTime(round / 1000);
    }
    reportKeys(state, keys, stall.wall, openStall.wall);
    reportCpu(state, keysCpu, stall.cpu, openStall.cpu);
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
    std::vector<double> keys;
    std::vector<double> keysCpu;
    for (auto _ : state) {
        double round = 0;
        for (const char* typed : Keys) {
            QElapsedTimer timer;
            timer.start();
            const double cpu = threadCpuMs();
            QTextCursor at = edit.textCursor();
            if (*typed)
                at.insertText(QString::fromLatin1(typed));
            else
                at.deletePreviousChar();
            edit.setTextCursor(at);
            edit.viewport()->repaint();
            const double ms = elapsedMs(timer);
            keysCpu.push_back(threadCpuMs() - cpu);
            keys.push_back(ms);
            round += ms;
            QCoreApplication::processEvents();
        }
        state.SetIterationTime(round / 1000);
    }
    reportKeys(state, keys, 0, openStall);
    reportCpu(state, keysCpu, 0, openStallCpu);
}
BENCHMARK(BM_ScopeCountKeysPlainTextEditBaseline)
    ->ArgsProduct({ { 100000, 1000000 }, { 0, 1 } })
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace
