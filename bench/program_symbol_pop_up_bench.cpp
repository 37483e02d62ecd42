// The symbol pop-up of the editor bar in the assembled program, as a user opens it: the program started in
// a fresh home with every installer, a C file of 100,000 one-line functions open and its symbol list
// built, the pop-up clicked through the window system, timed from the click to the pop-up's first paint.
// Beside it, in the same program, the same for a C file of 100 such functions.
//
// Each file's pop-up is opened three times (closed with Escape in between); the figures are the medians.
// Counters: large_ms and small_ms (click to paint), large_cpu_ms and small_cpu_ms (the main thread's
// processor time meanwhile), ratio (large / small), large_symbols and small_symbols (the list's count).

#include "bench/assembled_program.h"
#include "bench/bench_application.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using qv::bench::AssembledProgram;

bool writeFunctions(const QString& path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("int function_%1(int value) { return value + %1; }\n").arg(i).toUtf8();
    return file.write(text) == text.size();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct PopUpFigures {
    double ms = 0;
    double cpuMs = 0;
    double symbols = 0;
};

// Opens the file and its pop-up three times; false (with the program's error) when a command failed.
bool measure(AssembledProgram& program, const QString& path, PopUpFigures& figures)
{
    if (!program.ok(QStringLiteral("open ") + path, 600000))
        return false;
    std::vector<double> ms;
    std::vector<double> cpu;
    for (int run = 0; run < 3; ++run) {
        const QString reply = program.command(QStringLiteral("symbols"), 900000);
        if (!reply.startsWith(QLatin1String("ms ")))
            return false;
        ms.push_back(reply.section(u' ', 1, 1).toDouble());
        cpu.push_back(reply.section(u' ', 2, 2).toDouble());
        figures.symbols = reply.section(u' ', 3, 3).toDouble();
        // A pop-up that takes seconds is measured once.
        if (ms.back() > 10000)
            break;
    }
    figures.ms = median(ms);
    figures.cpuMs = median(cpu);
    return true;
}

void BM_ProgramSymbolPopUpOf100000Functions(benchmark::State& state)
{
    if (!AssembledProgram::built()) {
        state.SkipWithError("the program driver is built with the tests only (QV_BUILD_TESTS)");
        return;
    }
    QTemporaryDir dir;
    const QString large = dir.filePath(QStringLiteral("large.c"));
    const QString small = dir.filePath(QStringLiteral("small.c"));
    if (!dir.isValid() || !writeFunctions(large, 100000) || !writeFunctions(small, 100)) {
        state.SkipWithError("the files could not be written");
        return;
    }
    for (auto _ : state) {
        AssembledProgram program(AssembledProgram::Kind::Program);
        PopUpFigures smallFigures;
        PopUpFigures largeFigures;
        if (!measure(program, small, smallFigures) || !measure(program, large, largeFigures)) {
            state.SkipWithError(qPrintable(program.error()));
            return;
        }
        state.counters["small_ms"] = smallFigures.ms;
        state.counters["large_ms"] = largeFigures.ms;
        state.counters["small_cpu_ms"] = smallFigures.cpuMs;
        state.counters["large_cpu_ms"] = largeFigures.cpuMs;
        state.counters["ratio"] = smallFigures.ms > 0 ? largeFigures.ms / smallFigures.ms : 0;
        state.counters["small_symbols"] = smallFigures.symbols;
        state.counters["large_symbols"] = largeFigures.symbols;
    }
}
BENCHMARK(BM_ProgramSymbolPopUpOf100000Functions)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
