// Scrolling a wrapped line of a megabyte in the assembled program, as a user pages through a minified
// file: the program started in a fresh home with every installer, lines wrapped as the setting wraps them,
// the file opened as the command line opens it and left to settle (5 s, or QV_BENCH_SETTLE_MS). Its text is
// paged from the top to the bottom with the scroll bar's track, each page timed from the scroll to the
// paint that shows it. Beside it, in the same run, QPlainTextEdit wrapping at its width pages through the
// same text in a process of its own.
//
// Counters: screens, mean_ms, p90_ms, max_ms and cpu_ms_per_screen (the main thread's CPU time over the
// pages divided by their number) of the program; the same with plain_ of the reference; unpainted, the
// program's pages no paint showed within five seconds (counted as 5000 ms).

#include "bench/assembled_program.h"
#include "bench/bench_application.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>

namespace {

using qv::bench::AssembledProgram;

struct Paged {
    std::vector<double> ms;
    double cpuMsPerScreen = 0;
};

std::optional<Paged> pageThrough(AssembledProgram::Kind kind, const QString& path, int settleMs, QString* error)
{
    AssembledProgram program(kind);
    if (!program.ok(QStringLiteral("wrap")) || !program.ok(QStringLiteral("open ") + path)
        || !program.ok(QStringLiteral("serve %1").arg(settleMs), settleMs + 60000)) {
        *error = program.error();
        return std::nullopt;
    }
    const std::optional<double> cpuBefore = program.mainThreadCpuMs();
    const QString reply = program.command(QStringLiteral("scroll"), 600000);
    const std::optional<double> cpuAfter = program.mainThreadCpuMs();
    if (!reply.startsWith(QLatin1String("ms "))) {
        *error = program.error();
        return std::nullopt;
    }
    Paged paged;
    for (const QString& figure : reply.mid(3).split(u' ', Qt::SkipEmptyParts))
        paged.ms.push_back(figure.toDouble() < 0 ? 5000 : figure.toDouble());
    if (paged.ms.empty()) {
        *error = QStringLiteral("nothing to scroll");
        return std::nullopt;
    }
    if (cpuBefore && cpuAfter)
        paged.cpuMsPerScreen = (*cpuAfter - *cpuBefore) / double(paged.ms.size());
    return paged;
}

void BM_ProgramScrollThroughAWrappedMegabyteLine(benchmark::State& state)
{
    if (!AssembledProgram::built()) {
        state.SkipWithError("the program driver is built with the tests only (QV_BUILD_TESTS)");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("minified.txt"));
    QByteArray line;
    while (line.size() < 1'000'000)
        line += "value = compute(input, length); ";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(line + '\n') < 0) {
        state.SkipWithError("the file could not be written");
        return;
    }
    file.close();
    const int settleMs = qEnvironmentVariableIsSet("QV_BENCH_SETTLE_MS") ? qEnvironmentVariableIntValue("QV_BENCH_SETTLE_MS") : 5000;
    for (auto _ : state) {
        QString error;
        const std::optional<Paged> program = pageThrough(AssembledProgram::Kind::Program, path, settleMs, &error);
        const std::optional<Paged> plain
            = program ? pageThrough(AssembledProgram::Kind::PlainTextEdit, path, settleMs, &error) : std::nullopt;
        if (!plain) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        using qv::bench::percentile;
        const auto mean = [](const std::vector<double>& ms) {
            return std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
        };
        state.counters["screens"] = double(program->ms.size());
        state.counters["mean_ms"] = mean(program->ms);
        state.counters["p90_ms"] = percentile(program->ms, 0.9);
        state.counters["max_ms"] = percentile(program->ms, 1);
        state.counters["cpu_ms_per_screen"] = program->cpuMsPerScreen;
        state.counters["unpainted"] = double(std::count(program->ms.begin(), program->ms.end(), 5000.0));
        state.counters["plain_screens"] = double(plain->ms.size());
        state.counters["plain_mean_ms"] = mean(plain->ms);
        state.counters["plain_p90_ms"] = percentile(plain->ms, 0.9);
        state.counters["plain_max_ms"] = percentile(plain->ms, 1);
        state.counters["plain_cpu_ms_per_screen"] = plain->cpuMsPerScreen;
    }
}
BENCHMARK(BM_ProgramScrollThroughAWrappedMegabyteLine)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
