/*
 * Times two parsers of compiler output on one shared text: the Unix-style parser, and the
 * regular-expression parser with the lint controller's default pattern. The text is built once, on
 * first use and before either timed loop starts; if the capture can't be opened it stays empty,
 * and both benchmarks then skip. Each reports the record count of its last pass, so a change in
 * what is found shows beside the time.
 */
#include "diagnostics/lint_controller.h"
#include "diagnostics/regex_output.h"
#include "diagnostics/unix_style_output.h"

#include <QFile>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

// 50,000 characters of real gcc 12 output (the captured test output, repeated with other line numbers).
const QString& gccOutput()
{
    static const QString text = [] {
        QFile file(QStringLiteral(QV_BENCH_SOURCE_DIR "/diagnostics/tests/data/gcc12.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QString once = QString::fromUtf8(file.readAll());
        QString result;
        // The copies differ in file name, not in line numbers: "main.c:" becomes "main0.c:", then
        // "main1.c:".
        for (int copy = 0; result.size() < 50000; ++copy)
            result += QString(once).replace(QStringLiteral("main.c:"), QStringLiteral("main%1.c:").arg(copy));
        // The cut ignores line ends, so the last line may be partial.
        return result.left(50000);
    }();
    return text;
}

void BM_UnixStyleGccOutput(benchmark::State& state)
{
    const QString& text = gccOutput();
    if (text.isEmpty()) {
        state.SkipWithError("captured gcc output not found");
        return;
    }
    qsizetype records = 0;
    for (auto _ : state)
        records = parseUnixStyleTextOutput(text, Range(0, text.size()), {}).size();
    state.counters["records"] = double(records);
}
BENCHMARK(BM_UnixStyleGccOutput)->Unit(benchmark::kMillisecond);

void BM_RegexModeGccOutput(benchmark::State& state)
{
    const QString& text = gccOutput();
    if (text.isEmpty()) {
        state.SkipWithError("captured gcc output not found");
        return;
    }
    qsizetype records = 0;
    for (auto _ : state)
        records = parseTextOutput(text, Range(0, text.size()), LintController::DefaultOutputRegex, {}).size();
    state.counters["records"] = double(records);
}
BENCHMARK(BM_RegexModeGccOutput)->Unit(benchmark::kMillisecond);

} // namespace
