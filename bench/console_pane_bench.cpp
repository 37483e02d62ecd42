#include "bench/bench_application.h"
#include "bench/heap_usage.h"
#include "bench/resident_memory.h"
#include "run/console_editor.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/runner.h"
#include "run/runner_console_link.h"
#include "syntax/scoped_text_storage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

namespace {

using namespace qv;

class PaneDelegate : public RunnerDelegate {
public:
    void saveForRunner(Runner&, bool, std::function<void(const QString&)> completion) override
    {
        completion(QStringLiteral("/tmp/console-pane-bench.txt"));
    }
    QString runCommandForRunner(Runner&) override { return command; }
    void runnerDidFinishRunning(Runner&, int s, const QString&) override { status = s; }
    QString command;
    int status = -1;
};

double monotonicSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A shown console pane of a runner, with a 16 ms frame timer that records the time between frames.
struct Pane {
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("defaults.plist")) };
    PaneDelegate delegate;
    Runner runner;
    RunnerConsoleLink link { runner };
    Console console;
    std::vector<double> frames;
    // Sampled each frame: the longest the console grew and the most memory held beyond the start.
    qint64 maxCharacters = 0;
    std::int64_t heapAtStart = bench::heapBytesInUse();
    std::int64_t peakHeapBytes = 0;

    Pane()
    {
        console.setDefaults(&defaults);
        console.setRunner(&link);
        console.setConsoleType(ConsoleTypeText);
        console.resize(900, 500);
        console.show();
        runner.setDefaults(&defaults);
        runner.setDelegate(&delegate);
        runner.setConsole(&console);
        runner.setEnvironmentProvider([](const RunnerLanguage*) {
            return Process::Environment { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") } };
        });
        runner.setLargeOutputAlert([] { return false; });
    }

    // Runs the event loop with the frame timer until `done`.
    void spin(const std::function<bool()>& done)
    {
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        QTimer frame;
        frame.setTimerType(Qt::PreciseTimer);
        QObject::connect(&frame, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            frames.push_back(double(now - last) / 1e6);
            // QV_BENCH_VERBOSE=<ms> lists the frames longer than that (100 ms when not a number).
            static const int longFrame = qEnvironmentVariableIntValue("QV_BENCH_VERBOSE") > 0
                ? qEnvironmentVariableIntValue("QV_BENCH_VERBOSE")
                : 100;
            if (qEnvironmentVariableIsSet("QV_BENCH_VERBOSE") && frames.back() > longFrame)
                std::fprintf(stderr, "frame %.0f ms at %.0f ms, %lld characters (monotonic %.6f)\n", frames.back(),
                    double(now) / 1e6, (long long)console.length(), monotonicSeconds());
            last = now;
            maxCharacters = std::max(maxCharacters, qint64(console.length()));
            peakHeapBytes = std::max(peakHeapBytes, bench::heapBytesInUse() - heapAtStart);
        });
        frame.start(16);
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 16);
    }
};

// The console text from `from` to its end, without copying the rest.
QString tail(Console& console, qsizetype from)
{
    const qsizetype length = console.length();
    from = std::clamp<qsizetype>(from, 0, length);
    return console.textStorage()->string().substringWithRange({ from, length - from });
}

using bench::percentile;

qint64 lineCount()
{
    return qEnvironmentVariableIntValue("QV_BENCH_SEQ_LINES") > 0 ? qEnvironmentVariableIntValue("QV_BENCH_SEQ_LINES")
                                                                  : 10'000'000;
}

// `seq 1 N` shown in the console: wall time to the last line, frame times meanwhile. N is
// QV_BENCH_SEQ_LINES (10,000,000 unless set).
void BM_ConsoleSeq(benchmark::State& state)
{
    bench::ensureApplication();
    const qint64 lines = lineCount();
    for (auto _ : state) {
        const bool peakKnown = bench::resetPeakResident();
        Pane pane;
        pane.delegate.command = QStringLiteral("seq 1 %1").arg(lines);
        const QString last = QString::number(lines);
        QElapsedTimer wall;
        wall.start();
        pane.runner.run(Runner::PlainMode);
        pane.spin([&] {
            return !pane.runner.isRunning() && tail(pane.console, pane.console.length() - 32).trimmed().endsWith(last);
        });
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        state.counters["frame_p50_ms"] = percentile(pane.frames, 0.5);
        state.counters["frame_p99_ms"] = percentile(pane.frames, 0.99);
        state.counters["characters"] = double(pane.console.length());
        state.counters["peak_heap_MB"] = double(pane.peakHeapBytes) / 1e6;
        state.counters["max_characters"] = double(pane.maxCharacters);
        // The whole process at its peak (the console lives here; the child's memory is not the console's).
        if (peakKnown)
            state.counters["peak_resident_MB"] = bench::peakResidentMB();
        state.counters["lines"] = double(lines);
    }
}
BENCHMARK(BM_ConsoleSeq)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The same output through a pseudo-terminal into nothing: the floor of the console's time.
void BM_ConsoleSeqBaselineScript(benchmark::State& state)
{
    const qint64 lines = lineCount();
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("script"),
            { QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("seq 1 %1").arg(lines),
                QStringLiteral("/dev/null") });
        process.waitForFinished(-1);
    }
}
BENCHMARK(BM_ConsoleSeqBaselineScript)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Watches the console for one typed letter's echo: when it first stands in the text, and when the text
// view first paints after that (the frame that shows it, unless more output has already pushed it up).
class EchoWatch : public QObject {
public:
    EchoWatch(Console& console, QChar letter)
        : m_console(console)
        , m_letter(letter)
        , m_searched(console.length() + dropped())
    {
        m_clock.start();
        console.textView()->installEventFilter(this);
    }
    ~EchoWatch() override { m_console.textView()->removeEventFilter(this); }

    // Looks at the text shown since the last look (and a little before: output may be cut or rewritten
    // at the end).
    bool inText()
    {
        if (m_textMs)
            return true;
        const qsizetype length = m_console.length() + dropped();
        if (tail(m_console, m_searched - 16 - dropped()).contains(m_letter))
            m_textMs = double(m_clock.nsecsElapsed()) / 1e6;
        m_searched = length;
        return m_textMs.has_value();
    }
    std::optional<double> textMs() const { return m_textMs; }
    std::optional<double> paintMs() const { return m_paintMs; }
    double elapsedMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // The paint draws the text as it is now.
        if (event->type() == QEvent::Paint && !m_paintMs && inText())
            m_paintMs = double(m_clock.nsecsElapsed()) / 1e6;
        return false;
    }

private:
    qsizetype dropped() const { return m_console.textView()->core().droppedCharacters(); }

    Console& m_console;
    QChar m_letter;
    qsizetype m_searched;
    QElapsedTimer m_clock;
    std::optional<double> m_textMs;
    std::optional<double> m_paintMs;
};

// Typed keys while `command` runs: from posting the key event to the text view to the first paint
// after the terminal's echo is in the text. The keys come at uneven gaps, so that they fall anywhere in
// the console's work on the output.
void measureKeyToEcho(benchmark::State& state, const QString& command)
{
    bench::ensureApplication();
    constexpr int Keys = 24;
    for (auto _ : state) {
        Pane pane;
        pane.delegate.command = command;
        pane.runner.run(Runner::PlainMode);
        pane.console.beginRunning();
        ConsoleEditor* view = pane.console.textView();
        view->setFocus();
        QElapsedTimer settle;
        settle.start();
        pane.spin([&] { return settle.elapsed() > 300; });
        std::vector<double> toPaint;
        std::vector<double> toText;
        int missed = 0;
        for (int key = 0; key < Keys; ++key) {
            const QChar letter(u'A' + key);
            EchoWatch watch(pane.console, letter);
            QCoreApplication::postEvent(
                view, new QKeyEvent(QEvent::KeyPress, Qt::Key_A + key, Qt::NoModifier, QString(letter)));
            pane.spin([&] {
                watch.inText();
                return watch.paintMs() || watch.elapsedMs() > 5000;
            });
            if (!watch.paintMs()) {
                ++missed;
                continue;
            }
            toPaint.push_back(*watch.paintMs());
            toText.push_back(watch.textMs().value_or(*watch.paintMs()));
            if (qEnvironmentVariableIsSet("QV_BENCH_VERBOSE"))
                std::fprintf(stderr, "key %d: text %.1f ms, paint %.1f ms, %lld characters\n", key, toText.back(),
                    toPaint.back(), (long long)pane.console.length());
            // 7 to 47 ms before the next key.
            QElapsedTimer gap;
            gap.start();
            const int pause = 7 + (key * 13) % 41;
            pane.spin([&] { return gap.elapsed() >= pause; });
        }
        pane.runner.stop();
        pane.spin([&] { return !pane.runner.isRunning(); });
        state.counters["echo_p50_ms"] = percentile(toPaint, 0.5);
        state.counters["echo_p90_ms"] = percentile(toPaint, 0.9);
        state.counters["echo_max_ms"] = percentile(toPaint, 1.0);
        state.counters["echo_in_text_p50_ms"] = percentile(toText, 0.5);
        state.counters["keys"] = double(toPaint.size());
        // A flood never makes the console hold more than its scrollback limit.
        state.counters["max_characters"] = double(pane.maxCharacters);
        if (missed > 0)
            state.SkipWithError("a typed key was not echoed within 5 s");
        else if (pane.maxCharacters > pane.console.textView()->core().scrollbackLimit())
            state.SkipWithError("the console grew past its scrollback limit");
    }
}

// While a program floods the console.
void BM_ConsoleKeyToEchoWhileFlooding(benchmark::State& state)
{
    measureKeyToEcho(state, QStringLiteral("yes flood"));
}
BENCHMARK(BM_ConsoleKeyToEchoWhileFlooding)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// While a program waits for a line and prints nothing: only the echo comes.
void BM_ConsoleKeyToEchoQuiet(benchmark::State& state)
{
    measureKeyToEcho(state, QStringLiteral("cat"));
}
BENCHMARK(BM_ConsoleKeyToEchoQuiet)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A program that prints forever: the console holds at most its scrollback limit, and memory stays flat
// once the limit is reached. Runs until three times the limit has gone through the console.
void BM_ConsoleEndlessPrinter(benchmark::State& state)
{
    bench::ensureApplication();
    for (auto _ : state) {
        Pane pane;
        pane.delegate.command = QStringLiteral("yes endless printer");
        ConsoleEditorCore& core = pane.console.textView()->core();
        const qint64 through = 3 * core.scrollbackLimit();
        QElapsedTimer wall;
        wall.start();
        pane.runner.run(Runner::PlainMode);
        pane.spin([&] { return core.droppedCharacters() + pane.console.length() > through || wall.elapsed() > 120000; });
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        pane.runner.stop();
        pane.spin([&] { return !pane.runner.isRunning(); });
        state.counters["characters_through"] = double(core.droppedCharacters() + pane.console.length());
        state.counters["max_characters"] = double(pane.maxCharacters);
        state.counters["limit"] = double(core.scrollbackLimit());
        state.counters["peak_heap_MB"] = double(pane.peakHeapBytes) / 1e6;
        state.counters["characters_per_s"] = double(core.droppedCharacters() + pane.console.length()) / seconds;
        if (pane.maxCharacters > core.scrollbackLimit())
            state.SkipWithError("the console grew past its scrollback limit");
    }
}
BENCHMARK(BM_ConsoleEndlessPrinter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
