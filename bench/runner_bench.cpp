/*
 * Drives a Runner with flooding commands and measures throughput, how late the main thread's
 * timers fire meanwhile, and how often the console is updated. Fixture wires a Runner to a console
 * that keeps only a length and a delegate that answers from plain fields, so neither text layout
 * nor file saving adds to the figures. A benchmark fills in the delegate's command or compile
 * script first, then runWithLatencyProbe starts the run and serves events until it ends. The
 * script benchmarks send the same commands through a pseudo-terminal to /dev/null for comparison.
 */
#include "bench/bench_application.h"
#include "platform/user_defaults.h"
#include "run/runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace qv;

// A console that only counts what it is given.
class CountingConsole : public RunnerConsole {
public:
    QString text() const override { return {}; }
    qsizetype length() const override { return characters; }
    void clear() override { characters = 0; }
    void appendString(const QString& string, const QStringList&, bool, Range*) override { characters += string.size(); }
    // Keeps length() in step with trimming: 100 characters appended and a range of 30 deleted
    // leave 70, though there is no text behind them.
    void deleteCharacters(Range range) override { characters -= range.length; }
    qsizetype characters = 0;
};

class BenchDelegate : public RunnerDelegate {
public:
    void saveForRunner(Runner&, bool, std::function<void(const QString&)> completion) override
    {
        // Completes at once, within the call, with a fixed path; nothing is written there, and the
        // benchmark commands do not use it.
        completion(QStringLiteral("/tmp/bench.txt"));
    }
    std::optional<RunnerLanguage> languageForRunner(Runner&) override { return language; }
    // A non-empty script path alone selects compiling, so a benchmark chooses the kind of run by
    // which field it fills.
    bool shouldUseCompilerScriptForRunner(Runner&) override { return !language.compileScriptPath.isEmpty(); }
    QString runCommandForRunner(Runner&) override { return command; }
    void runnerDidFinishRunning(Runner&, int s, const QString&) override { status = s; }
    QString command;
    RunnerLanguage language;
    // Stays -1 until a run reports its end, so a run that never reported fails the check for 0 as
    // well.
    int status = -1;
};

// The order of the members matters: the runner holds pointers to the defaults, console and
// delegate, and being declared last it is destroyed first. The folder comes first because the
// defaults file lies in it.
struct Fixture {
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("defaults.plist")) };
    CountingConsole console;
    BenchDelegate delegate;
    Runner runner;

    Fixture()
    {
        runner.setDefaults(&defaults);
        runner.setDelegate(&delegate);
        runner.setConsole(&console);
        // A fixed PATH makes the commands resolve alike whatever the environment of the person
        // running the benchmark.
        runner.setEnvironmentProvider([](const RunnerLanguage*) {
            return Process::Environment { { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin") } };
        });
        // Answered in code, so no dialog can hold up an unattended run.
        runner.setLargeOutputAlert([] { return false; });
    }
};

struct Latency {
    std::vector<double> lateness; // ms beyond the 10 ms period
};

// Runs the command to its end while a 10 ms timer measures how late the main thread serves it.
Latency runWithLatencyProbe(Fixture& fixture, int mode = Runner::PlainMode)
{
    Latency latency;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // The gap since the previous tick, less the period: ticks at 10 and 27 ms give 17 - 10 = 7
        // ms late. A gap under 10 ms counts as 0, not as negative lateness.
        latency.lateness.push_back(std::max(0.0, (now - last) / 1e6 - 10.0));
        // Measured from the actual tick, not from a fixed schedule, so one stall of 100 ms adds a
        // single sample of 90 and does not make the later ticks late too.
        last = now;
    });
    probe.start(10);
    fixture.runner.run(mode);
    // The probe's ticks are delivered by this loop as well, so whatever the runner does on the
    // main thread shows up as lateness.
    while (fixture.runner.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return latency;
}

using bench::percentile;

void runFlood(benchmark::State& state, const QString& command, qint64 bytes)
{
    qv::bench::ensureApplication();
    std::vector<double> lateness;
    for (auto _ : state) {
        // A new fixture per iteration resets the status and the console's length; only the
        // lateness samples are pooled over the iterations.
        Fixture fixture;
        fixture.delegate.command = command;
        Latency latency = runWithLatencyProbe(fixture);
        if (fixture.delegate.status != 0)
            state.SkipWithError("run failed");
        lateness.insert(lateness.end(), latency.lateness.begin(), latency.lateness.end());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["timer_late_p50_ms"] = percentile(lateness, 0.5);
    state.counters["timer_late_p99_ms"] = percentile(lateness, 0.99);
}

// seq 1 10000000 prints 78,888,897 bytes.
constexpr qint64 SeqBytes = 78'888'897;
// 75,000,000 random bytes in base64 with its line breaks: 101,315,790 bytes.
constexpr qint64 Base64Bytes = 101'315'790;

void BM_RunnerSeqIntoConsole(benchmark::State& state)
{
    runFlood(state, QStringLiteral("seq 1 10000000"), SeqBytes);
}
BENCHMARK(BM_RunnerSeqIntoConsole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_RunnerBase64IntoConsole(benchmark::State& state)
{
    // The bytes are random but their number is not: 75,000,000 / 3 * 4 gives 100,000,000
    // characters, and lines of 76 add 1,315,790 newlines.
    runFlood(state, QStringLiteral("head -c 75000000 /dev/urandom | base64"), Base64Bytes);
}
BENCHMARK(BM_RunnerBase64IntoConsole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void scriptReference(benchmark::State& state, const std::string& command, qint64 bytes)
{
    // The command is put between single quotes, so it must not contain one itself; a pipe inside
    // it then runs within script's terminal.
    const std::string line = "script -q -c '" + command + "' /dev/null > /dev/null";
    for (auto _ : state) {
        if (std::system(line.c_str()) != 0)
            state.SkipWithError("script failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ScriptSeqToDevNull(benchmark::State& state)
{
    scriptReference(state, "seq 1 10000000", SeqBytes);
}
BENCHMARK(BM_ScriptSeqToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_ScriptBase64ToDevNull(benchmark::State& state)
{
    scriptReference(state, "head -c 75000000 /dev/urandom | base64", Base64Bytes);
}
BENCHMARK(BM_ScriptBase64ToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Console updates per second while a program floods for two seconds, running and compiling.
void BM_ConsoleUpdatesPerSecond(benchmark::State& state)
{
    qv::bench::ensureApplication();
    const bool compiling = state.range(0) == 1;
    double perSecond = 0;
    for (auto _ : state) {
        Fixture fixture;
        if (compiling) {
            const QString script = fixture.folder.filePath(QStringLiteral("compile.sh"));
            QFile file(script);
            file.open(QIODevice::WriteOnly);
            // The script floods for two seconds and then exits with 1, a failed compile; no run
            // command is set in this case.
            file.write("timeout 2 yes; exit 1\n");
            file.close();
            fixture.delegate.language.compileScriptPath = script;
        } else {
            fixture.delegate.command = QStringLiteral("timeout 2 yes");
        }
        QElapsedTimer elapsed;
        elapsed.start();
        runWithLatencyProbe(fixture, Runner::PlainMode);
        // The rate is taken over the whole run, start and end included: 60 updates in 2 seconds
        // give 30. Each iteration overwrites it, which is enough for the single one registered.
        perSecond = fixture.runner.consoleUpdateCount() / (elapsed.nsecsElapsed() / 1e9);
    }
    state.counters["updates_per_s"] = perSecond;
}
// Argument 0 floods from the run command, 1 from the compile script.
BENCHMARK(BM_ConsoleUpdatesPerSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
