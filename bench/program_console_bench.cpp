// `seq 1 10000000` run with Ctrl+R in the assembled program, as a user runs it: the program started in
// a fresh home with every installer and the shipped Bash language (its console entries and linters on),
// a shell script opened as the command line opens it, the large-output question answered "Continue
// Run". Timed from the key to the paint of the console after its last line came; beside it, in the same
// run, the same command through a pseudo-terminal into nothing: `script -q -c 'seq 1 N' /dev/null >
// /dev/null`. N is QV_BENCH_SEQ_LINES (10,000,000 unless set).
//
// Counters: program_s and script_s, their ratio; peak_resident_MB, the program's resident peak
// (VmHWM, its start included); resident_before_MB, its resident set before the run.

#include "bench/assembled_program.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using qv::bench::AssembledProgram;

qint64 seqLines()
{
    const int set = qEnvironmentVariableIntValue("QV_BENCH_SEQ_LINES");
    return set > 0 ? set : 10'000'000;
}

// Seconds `script` takes to run the command through a pseudo-terminal into nothing; negative on failure.
double scriptSeconds(const QString& command)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("script"), { QStringLiteral("-q"), QStringLiteral("-c"), command, QStringLiteral("/dev/null") });
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

void BM_ProgramConsoleSeq(benchmark::State& state)
{
    if (!AssembledProgram::built()) {
        state.SkipWithError("the program driver is built with the tests only (QV_BUILD_TESTS)");
        return;
    }
    const qint64 lines = seqLines();
    const QString command = QStringLiteral("seq 1 %1").arg(lines);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seq.sh"));
    if (!qv::bench::writeWholeFile(path, command.toUtf8() + '\n')) {
        state.SkipWithError("the script could not be written");
        return;
    }
    for (auto _ : state) {
        AssembledProgram program(AssembledProgram::Kind::Program);
        if (!program.openAndSettle(path)) {
            state.SkipWithError(qPrintable(program.error()));
            return;
        }
        const double before = program.residentMB();
        const QString reply = program.command(QStringLiteral("run ") + QString::number(lines), 660000);
        if (!reply.startsWith(QLatin1String("ms "))) {
            state.SkipWithError(qPrintable(program.error()));
            return;
        }
        const double programSeconds = reply.mid(3).toDouble() / 1000;
        const double peak = qv::bench::processMB(program.pid(), "status", "VmHWM:").value_or(0);
        const double script = scriptSeconds(command);
        if (script <= 0) {
            state.SkipWithError("script could not run the command");
            return;
        }
        state.counters["program_s"] = programSeconds;
        state.counters["script_s"] = script;
        state.counters["ratio"] = programSeconds / script;
        state.counters["peak_resident_MB"] = peak;
        state.counters["resident_before_MB"] = before;
    }
}
BENCHMARK(BM_ProgramConsoleSeq)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
