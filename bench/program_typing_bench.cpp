// Typing in the assembled program, as a user types: the program started in a fresh home with every
// installer, the shipped C language (its grammar and theme, automatic completion, the Clang linter when
// the system has libclang), the file opened as the command line opens it. Each key goes through the
// window system to the front window and is timed to the end of the paint that shows it (the window's
// paint and flush). Beside it, in the same run, QPlainTextEdit with a QSyntaxHighlighter types the same keys into the same text, in a
// process of its own.
//
// Argument 0: 40 keys at the end of a 100,000-line C file; 1: "{" and its deletion at line 50,000 of it;
// 2: the same 40 keys at the end of a 30-line C file. The keys start a while after the file opened (25 s,
// or QV_BENCH_SETTLE_MS), long after the first parse, as the user's report has it. Counters: p50_ms,
// p90_ms, max_ms of the program; plain_p50_ms, plain_p90_ms, plain_max_ms of the reference; resident_MB
// and plain_resident_MB, each process's resident set after the keys; cpu_ms_per_key and
// plain_cpu_ms_per_key, each one's main-thread CPU time over the keys divided by their number;
// unpainted, the program's keys that no paint showed within five seconds (counted as 5000 ms);
// turn_p90_ms and plain_turn_p90_ms, the p90 to the end of the event loop's turn that painted each key,
// work that turn ran after the paint included.

#include "bench/assembled_program.h"
#include "bench/bench_application.h"
#include "bench/c_text.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using qv::bench::AssembledProgram;

struct Typed {
    std::vector<double> ms;
    std::vector<double> turnMs;
    double residentMB = 0;
    double cpuMsPerKey = 0;
};

// The keys of a case: a few words typed and deleted again, or an opening brace and its deletion.
QStringList keysOf(int place)
{
    QStringList keys;
    if (place == 1) {
        for (int i = 0; i < 10; ++i)
            keys << QStringLiteral("{") << QStringLiteral("Backspace");
        return keys;
    }
    keys << QStringLiteral("Return");
    for (const char* word : { "int", "value", "sum" }) {
        for (const char* c = word; *c; ++c)
            keys << QString(QLatin1Char(*c));
        keys << QStringLiteral("Space");
    }
    const qsizetype typed = keys.size();
    for (qsizetype i = 0; i < typed; ++i)
        keys << QStringLiteral("Backspace");
    return keys;
}

std::optional<Typed> typeInto(AssembledProgram::Kind kind, const QString& path, int place, int settleMs, QString* error)
{
    AssembledProgram program(kind);
    const QString caret = place == 1 ? QStringLiteral("caret 50000") : QStringLiteral("caret end");
    if (!program.ok(QStringLiteral("open ") + path) || !program.ok(QStringLiteral("serve %1").arg(settleMs), settleMs + 60000)
        || !program.ok(caret)) {
        *error = program.error();
        return std::nullopt;
    }
    Typed typed;
    const QStringList keys = keysOf(place);
    const std::optional<double> cpuBefore = program.mainThreadCpuMs();
    typed.ms = program.keys(keys, &typed.turnMs);
    const std::optional<double> cpuAfter = program.mainThreadCpuMs();
    if (cpuBefore && cpuAfter)
        typed.cpuMsPerKey = (*cpuAfter - *cpuBefore) / double(keys.size());
    if (typed.ms.empty()) {
        *error = program.error();
        return std::nullopt;
    }
    typed.residentMB = program.residentMB();
    return typed;
}

void BM_ProgramKeyToPaint(benchmark::State& state)
{
    const int place = int(state.range(0));
    if (!qv::bench::AssembledProgram::built()) {
        state.SkipWithError("the program driver is built with the tests only (QV_BUILD_TESTS)");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("typed.c"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(qv::bench::cText(place == 2 ? 30 : 100000).toUtf8()) < 0) {
        state.SkipWithError("the file could not be written");
        return;
    }
    file.close();
    const int settleMs = qEnvironmentVariableIsSet("QV_BENCH_SETTLE_MS") ? qEnvironmentVariableIntValue("QV_BENCH_SETTLE_MS") : 25000;
    for (auto _ : state) {
        QString error;
        const std::optional<Typed> program = typeInto(AssembledProgram::Kind::Program, path, place, settleMs, &error);
        const std::optional<Typed> plain
            = program ? typeInto(AssembledProgram::Kind::PlainTextEdit, path, place, settleMs, &error) : std::nullopt;
        if (!plain) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        using qv::bench::percentile;
        state.counters["p50_ms"] = percentile(program->ms, 0.5);
        state.counters["p90_ms"] = percentile(program->ms, 0.9);
        state.counters["max_ms"] = percentile(program->ms, 1);
        state.counters["unpainted"] = double(std::count(program->ms.begin(), program->ms.end(), 5000.0));
        state.counters["resident_MB"] = program->residentMB;
        state.counters["plain_p50_ms"] = percentile(plain->ms, 0.5);
        state.counters["plain_p90_ms"] = percentile(plain->ms, 0.9);
        state.counters["plain_max_ms"] = percentile(plain->ms, 1);
        state.counters["plain_resident_MB"] = plain->residentMB;
        state.counters["cpu_ms_per_key"] = program->cpuMsPerKey;
        state.counters["plain_cpu_ms_per_key"] = plain->cpuMsPerKey;
        state.counters["turn_p90_ms"] = percentile(program->turnMs, 0.9);
        state.counters["plain_turn_p90_ms"] = percentile(plain->turnMs, 0.9);
    }
}
BENCHMARK(BM_ProgramKeyToPaint)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
