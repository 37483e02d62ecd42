// The debugger's prompt process on real gdb: 10 MB of output through it (MB/s), and the time from the
// prompt that ends one answer to the answer of the next command (p50, p99); beside it the same gdb
// session driven by python3 with pexpect, in the same run, when pexpect is installed. The latency of
// one operation of a debugger's adapter script (p50, p99). And a step over on a small program until the
// line it stopped at is known, as the paused look shows it: the step, the prompt, "where" and its
// answer (p50, p99 over 100 steps). Applying a "where" answer of 100,000 frames (a deep recursion) as a
// stop: reading, trimming to 150 frames, the current line and the frames list. Merging a reply of
// 10,000 variables into the tree of the same reply, identical and with one member changed.

#include "bench/bench_application.h"
#include "debugger/debug_controller.h"
#include "debugger/debugger_script.h"
#include "debugger/debugger_variables_merge.h"
#include "debugger/prompt_process.h"
#include "run/process.h"
#include "run/runner.h"
#include "testsupport/wait_until.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace qv;

// QV_BENCH_DEBUGGER_BYTES sets another size.
const qint64 OutputBytes = qEnvironmentVariableIsSet("QV_BENCH_DEBUGGER_BYTES")
    ? qEnvironmentVariableIntValue("QV_BENCH_DEBUGGER_BYTES")
    : 10'000'000;
// Also passed to the pexpect script, so that both sides take their percentiles from the same
// number of commands.
constexpr int LatencyCommands = 200;
// gdb's shell prints whole lines of 80 characters on gdb's own terminal, which makes each "\r\n": what
// the debugger shows the prompt process, about OutputBytes of it.
constexpr qint64 LineBytes = 82;
// Whole lines only: 10,000,000 / 82 gives 121,951 lines, which are 9,999,982 bytes. The rates are
// therefore computed from OutputLines * LineBytes and not from OutputBytes. These constants build
// on one another and must stay in this order.
const qint64 OutputLines = OutputBytes / LineBytes;
// The repeated text is 80 characters long, which with "\r\n" makes the 82 of LineBytes; change the
// two together. head ends the otherwise endless yes.
const QString OutputCommand
    = QStringLiteral("shell yes 0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz01234567 | head -n %1")
          .arg(OutputLines);

bool haveGdb()
{
    return !QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty();
}

// Callers take false as "no answer in time" and end their benchmark with an error.
bool waitFor(const std::function<bool()>& done, int milliseconds = 120000)
{
    return waitUntil(done, milliseconds);
}

// Starts gdb on a terminal with a copy of this process's environment and waits for the first
// prompt. The result is null when no prompt came in time, so callers must test it.
std::unique_ptr<PromptProcess> startGdb(const QString& program = {})
{
    Process::Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        environment.insert(key, system.value(key));
    // These options keep gdb from stopping for input: no init files are read, debuginfod is turned
    // off before a program is loaded (-iex), and there are no pager stops or confirmation
    // questions. Any of those would hold back the prompt that the benchmarks wait for. The size of
    // 1000 by 20 matches the dimensions in the pexpect script, and its width keeps the
    // 80-character lines unwrapped.
    auto child = Process::create(QStringLiteral("/usr/bin/gdb"),
        { QStringLiteral("-q"), QStringLiteral("-nx"), QStringLiteral("-iex"), QStringLiteral("set debuginfod enabled off"),
            QStringLiteral("-ex"), QStringLiteral("set pagination off"), QStringLiteral("-ex"),
            QStringLiteral("set confirm off"), program },
        environment, 1000, 20);
    auto process = std::make_unique<PromptProcess>(
        child, PromptProcess::Option::WriteOnlyAtPrompt, QStringLiteral("^\\(gdb\\) $"), QList<PromptProcess::MessagePattern> {});
    if (!waitFor([&] { return process->status() == PromptProcess::Status::AtPrompt; }))
        return nullptr;
    return process;
}

// gdb at its prompt, or nothing when the benchmark is skipped.
std::unique_ptr<PromptProcess> startGdbOrSkip(benchmark::State& state)
{
    // On both ways to a null result the error is already in the state, so the caller just returns.
    if (!haveGdb()) {
        state.SkipWithError("gdb is not installed");
        return nullptr;
    }
    auto gdb = startGdb();
    if (!gdb)
        state.SkipWithError("gdb showed no prompt");
    return gdb;
}

void BM_PromptProcessGdbOutput(benchmark::State& state)
{
    auto gdb = startGdbOrSkip(state);
    if (!gdb)
        return;
    for (auto _ : state) {
        // -1 stands for "not answered yet", so that even an empty answer, with size 0, ends the
        // wait.
        qsizetype answered = -1;
        gdb->sendCommand(OutputCommand, {}, {}, [&](const QString& answer) { answered = answer.size(); });
        if (!waitFor([&] { return answered >= 0; })) {
            state.SkipWithError("no answer");
            return;
        }
        benchmark::DoNotOptimize(answered);
    }
    // Counts the bytes as gdb's terminal carries them, line ends included, and not the size of the
    // answer. The pexpect script is given the same figure for its own rate.
    state.SetBytesProcessed(state.iterations() * OutputLines * LineBytes);
}
// Real time is used because much of the work happens in gdb and the shell, which this process's
// CPU time would miss. The three iterations match the script's three runs.
BENCHMARK(BM_PromptProcessGdbOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PromptProcessGdbCommandLatency(benchmark::State& state)
{
    auto gdb = startGdbOrSkip(state);
    if (!gdb)
        return;
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < LatencyCommands; ++i) {
            bool answered = false;
            QElapsedTimer timer;
            timer.start();
            gdb->sendCommand(QStringLiteral("print %1").arg(i), {}, {}, [&](const QString&) { answered = true; });
            // Waiting for the prompt as well as the answer means that the next command starts from
            // an idle gdb, so its latency holds nothing left over from this one.
            if (!waitFor([&] { return answered && gdb->status() == PromptProcess::Status::AtPrompt; })) {
                state.SkipWithError("no answer");
                return;
            }
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    state.SetItemsProcessed(state.iterations() * LatencyCommands);
    state.counters["p50_ms"] = bench::percentile(latencies, 0.5);
    state.counters["p99_ms"] = bench::percentile(latencies, 0.99);
}
BENCHMARK(BM_PromptProcessGdbCommandLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same two measurements with pexpect; the script prints "MB/s p50_ms p99_ms".
const char* const PexpectScript = R"PY(
import sys, time, pexpect
gdb = pexpect.spawn('gdb', ['-q', '-nx', '-iex', 'set debuginfod enabled off', '-ex', 'set pagination off'],
                    dimensions=(20, 1000), encoding='utf-8', codec_errors='replace', timeout=300,
                    searchwindowsize=256)
gdb.delaybeforesend = None
prompt = r'\(gdb\) '
gdb.expect(prompt)
command, size, runs = sys.argv[1], int(sys.argv[2]), 3
start = time.perf_counter()
for _ in range(runs):
    gdb.sendline(command)
    gdb.expect(prompt)
rate = size * runs / (time.perf_counter() - start) / 1e6
latencies = []
for i in range(int(sys.argv[3])):
    start = time.perf_counter()
    gdb.sendline('print %d' % i)
    gdb.expect(prompt)
    latencies.append((time.perf_counter() - start) * 1000)
latencies.sort()
print(rate, latencies[len(latencies) // 2], latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))])
gdb.sendline('quit')
)PY";

// The script takes the figures itself and prints them, so its rate and latencies leave out the
// start of Python and gdb. The benchmark's own time includes both and should not be compared with
// the other benchmarks.
void BM_PexpectGdbBaseline(benchmark::State& state)
{
    if (!haveGdb()) {
        state.SkipWithError("gdb is not installed");
        return;
    }
    QProcess probe;
    probe.start(QStringLiteral("python3"), { QStringLiteral("-c"), QStringLiteral("import pexpect") });
    // A missing python3 fails the wait, and a missing module gives a non-zero exit code; both skip
    // the benchmark.
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        state.SkipWithError("python3-pexpect is not installed");
        return;
    }
    QList<double> figures;
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("python3"),
            { QStringLiteral("-c"), QString::fromUtf8(PexpectScript), OutputCommand, QString::number(OutputLines * LineBytes),
                QString::number(LatencyCommands) });
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            // An exception in the script, such as a pexpect timeout, ends Python with a non-zero
            // code, and its traceback becomes the error shown.
            const std::string error = python.readAllStandardError().toStdString();
            state.SkipWithError(error.c_str());
            return;
        }
        // Cleared for each run, so the counters would come from the last one if there were several
        // iterations.
        figures.clear();
        for (const QString& figure : QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char(' ')))
            figures.append(figure.trimmed().toDouble());
    }
    // Counters are set only for exactly three numbers in the order the script prints them: rate,
    // p50, p99. The line end after the last one was trimmed above.
    if (figures.size() == 3) {
        state.counters["MB_per_s"] = figures[0];
        state.counters["p50_ms"] = figures[1];
        state.counters["p99_ms"] = figures[2];
    }
}
BENCHMARK(BM_PexpectGdbBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A loop long enough for every step to stay in it.
const QByteArray SteppedProgram = "int main(void)\n"
                                  "{\n"
                                  "    volatile long total = 0;\n"
                                  "    for (long i = 0; i < 1000000; ++i) {\n"
                                  "        total += i;\n"
                                  "    }\n"
                                  "    return 0;\n"
                                  "}\n";

// Compiles the small program, stops it in main and times pairs of "next" and "frame". Steps
// alternate between the loop's head and its body, so 100 of them use about 50 of the million
// passes and the program does not run out.
void BM_GdbStepOverToCurrentLine(benchmark::State& state)
{
    constexpr int Steps = 100;
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("stepped.c"));
    const QString binary = folder.filePath(QStringLiteral("stepped"));
    QFile file(source);
    if (!haveGdb() || !file.open(QIODevice::WriteOnly) || file.write(SteppedProgram) < 0) {
        state.SkipWithError("gdb is not installed or the program was not written");
        return;
    }
    // Closing flushes the buffered source to disk before gcc reads it.
    file.close();
    QProcess compiler;
    // -g supplies the line numbers that "frame" reports, and -O0 keeps the statements on separate
    // lines to step through.
    compiler.start(QStringLiteral("gcc"), { QStringLiteral("-g"), QStringLiteral("-O0"), QStringLiteral("-o"), binary, source });
    if (!compiler.waitForFinished(60000) || compiler.exitCode() != 0) {
        state.SkipWithError("gcc did not compile the program");
        return;
    }
    auto gdb = startGdb(binary);
    if (!gdb) {
        state.SkipWithError("gdb showed no prompt");
        return;
    }
    bool stopped = false;
    gdb->sendCommand(QStringLiteral("break main"));
    // The answer to "run" is complete when gdb prompts again, which is at the breakpoint; stepping
    // must not start before that.
    gdb->sendCommand(QStringLiteral("run"), {}, {}, [&](const QString&) { stopped = true; });
    if (!waitFor([&] { return stopped; })) {
        state.SkipWithError("gdb did not stop at main");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < Steps; ++i) {
            QElapsedTimer timer;
            timer.start();
            // 0 means that no line is known yet. The callback writes to this local, so the wait
            // must come before the end of the pass.
            int line = 0;
            // No wait stands between the two commands, so the measured time covers the step, its
            // prompt and the location together.
            gdb->sendCommand(QStringLiteral("next"));
            gdb->sendCommand(QStringLiteral("frame"), {}, {}, [&](const QString& answer) {
                // Takes the text after the last colon, up to the line end. An answer of "... at
                // /tmp/x/stepped.c:5" followed by a line with the source text gives "5". This
                // relies on the source lines of SteppedProgram holding no colon. Text that is not
                // a number gives 0 and the wait goes on.
                line = answer.section(QLatin1Char(':'), -1).section(QLatin1Char('\n'), 0, 0).toInt();
            });
            if (!waitFor([&] { return line > 0; })) {
                state.SkipWithError("no location after a step");
                return;
            }
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    state.SetItemsProcessed(state.iterations() * Steps);
    state.counters["p50_ms"] = bench::percentile(latencies, 0.5);
    state.counters["p99_ms"] = bench::percentile(latencies, 0.99);
}
BENCHMARK(BM_GdbStepOverToCurrentLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_DebuggerScriptOperation(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("debugger.sh"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) {
        state.SkipWithError("no script");
        return;
    }
    script.write("#!/bin/bash\ncase \"$1\" in\n  step-over) echo next ;;\n  options) echo 'prompt_indicates_paused=1' ;;\nesac\n");
    script.close();
    // The lambda gives this script for any debugger name. It holds path by reference, so path must
    // outlive the debugger object.
    DebuggerScript debugger([&](const QString&) { return path; });
    debugger.setDebugger(QStringLiteral("bench"));
    std::vector<double> latencies;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<QString> answer = debugger.run({ QStringLiteral("step-over") });
        // One sample per iteration, so the percentiles come from the 300 iterations registered
        // below.
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["p50_ms"] = bench::percentile(latencies, 0.5);
    state.counters["p99_ms"] = bench::percentile(latencies, 0.99);
}
BENCHMARK(BM_DebuggerScriptOperation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

void BM_ApplyHundredThousandFrames(benchmark::State& state)
{
    QJsonArray frames;
    for (int i = 0; i < 100'000; ++i)
        frames.append(QJsonObject { { "file", "/work/recurse.c" }, { "line", 4 + (i == 100'000 - 1 ? 6 : 0) },
            { "name", "recurse" }, { "frame_number", i }, { "current", i == 0 } });
    const QString answer = QString::fromUtf8(QJsonDocument(frames).toJson(QJsonDocument::Compact));
    // Declared before the controller, which is built on it, and so destroyed after it.
    Runner runner;
    DebugController controller(runner);
    qsizetype shown = 0;
    for (auto _ : state) {
        // Parsing the text and applying the stop are both inside the measured time; building the
        // answer above is not.
        controller.setLocations(controller.locationsFromJSONOutput(answer));
        // Reported as frames_shown, so that a change to the trimming shows up next to the time.
        shown = controller.stack().isEmpty() ? 0 : controller.stack().first().frames.size();
    }
    state.counters["frames_shown"] = double(shown);
    state.counters["answer_MB"] = double(answer.size()) / 1e6;
}
BENCHMARK(BM_ApplyHundredThousandFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// changedMember numbers the members across all structs as i * 9 + m, and that one gets a value one
// higher. 4321 is 480 * 9 + 1, so m1 of s480 changes from 4801 to 4802. -1 matches no member and
// leaves the reply as it is.
QJsonArray variablesReply(int changedMember)
{
    QJsonArray reply;
    for (int i = 0; i < 1000; ++i) {
        QJsonArray members;
        for (int m = 0; m < 9; ++m)
            members.append(QJsonObject { { "name", QStringLiteral("m%1").arg(m) },
                { "value", QString::number(i * 10 + m + (i * 9 + m == changedMember ? 1 : 0)) }, { "type", "int" } });
        reply.append(QJsonObject { { "name", QStringLiteral("s%1").arg(i) }, { "type", "struct S" }, { "value", members } });
    }
    return reply; // 1,000 structs of 9 members: 10,000 variables
}

// state.range(0): 0 the same reply again, 1 one member changed.
void BM_MergeTenThousandVariables(benchmark::State& state)
{
    const QJsonArray first = variablesReply(-1);
    const QJsonArray again = variablesReply(state.range(0) == 0 ? -1 : 4'321);
    std::vector<double> latencies;
    bool changed = false;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs a new tree, filled from the first reply while the timing is paused.
        // With a tree kept from the last pass, the changed member would already be merged and the
        // second pass would find nothing new.
        DebuggerVariables variables;
        mergeDebuggerVariables(first, variables, 1);
        state.ResumeTiming();
        // This timer covers the merge alone. The benchmark's own time also includes destroying the
        // tree at the end of the pass, so p50_ms is the figure to read for the merge.
        QElapsedTimer timer;
        timer.start();
        // The result of the last pass goes out as a counter, which shows whether the merge
        // reported a change for the reply it was given.
        changed = mergeDebuggerVariables(again, variables, 1).changed();
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["p50_ms"] = bench::percentile(latencies, 0.5);
    state.counters["changed"] = changed ? 1 : 0;
}
BENCHMARK(BM_MergeTenThousandVariables)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
