#include "bench/resident_memory.h"
#include "diagnostics/runner_linter.h"
#include "diagnostics/tests/lint_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <optional>

using namespace qv;

namespace {

// A lint tool printing `megabytes` MB of compiler lines of one file.
QString floodingTool(const QTemporaryDir& folder, qint64 megabytes)
{
    const QString path = folder.filePath(QStringLiteral("flood"));
    QFile tool(path);
    if (!tool.open(QIODevice::WriteOnly))
        return {};
    tool.write(QStringLiteral("#!/bin/sh\nyes 'a.py:1:1: error: flooded' | head -c %1\n").arg(megabytes << 20).toUtf8());
    tool.close();
    tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Serves the event loop until `done`, noting the longest time between two passes of the loop (what a
// key typed meanwhile would have waited) and the resident memory's peak above the start.
struct LoopWatch {
    double longestGapMs = 0;
    double peakGrowthMB = 0;

    void serveUntil(const std::function<bool()>& done)
    {
        bench::resetPeakResident();
        const double start = bench::residentMB();
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longestGapMs = std::max(longestGapMs, double(now - last));
            last = now;
        });
        tick.start(1);
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        // The pass that answered counts too.
        longestGapMs = std::max(longestGapMs, double(clock.elapsed() - last));
        peakGrowthMB = std::max(0.0, bench::peakResidentMB() - start);
    }
};

// A lint command printing 100 MB (range 0: 1 GB) through the linter: read as it arrives up to the
// parsers' cap, the rest dropped. The GUI thread's longest stall and the memory peak are the figures.
void BM_LintCommandFlood(benchmark::State& state)
{
    const qint64 megabytes = state.range(0);
    QTemporaryDir folder;
    const QString tool = floodingTool(folder, megabytes);
    QFile file(folder.filePath(QStringLiteral("a.py")));
    if (tool.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        state.SkipWithError("no tool");
        return;
    }
    file.close();
    const QVariantMap info = test::lintInfo(QStringLiteral("F"), 1, 3, 0, QStringLiteral("'%1'").arg(tool));
    test::FakeDocument document(QStringLiteral("bench"), test::languageWithLinters({ info }));
    document.path = file.fileName();
    LoopWatch watch;
    qsizetype characters = 0;
    for (auto _ : state) {
        RunnerLinter linter(info);
        linter.setLintInfo({ info });
        std::optional<QVariant> output;
        linter.lintDocument(document, [&output](const QVariant& answer) { output = answer; });
        watch.serveUntil([&output] { return output.has_value(); });
        characters = output->toString().size();
    }
    state.counters["longest_gui_stall_ms"] = watch.longestGapMs;
    state.counters["peak_growth_MB"] = watch.peakGrowthMB;
    state.counters["characters_read"] = double(characters);
}
BENCHMARK(BM_LintCommandFlood)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1);

// The reference: the same tool read as the linter did before, a process with merged channels whose
// whole output is read and decoded on the GUI thread once it has ended.
void BM_LintCommandFloodWholeOutputReference(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString tool = floodingTool(folder, state.range(0));
    LoopWatch watch;
    qsizetype characters = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        bool finished = false;
        QObject::connect(&process, &QProcess::finished, [&] {
            QStringDecoder decoder(QStringConverter::Utf8);
            characters = QString(decoder.decode(process.readAll())).size();
            finished = true;
        });
        process.start(tool, {});
        watch.serveUntil([&finished] { return finished; });
    }
    state.counters["longest_gui_stall_ms"] = watch.longestGapMs;
    state.counters["peak_growth_MB"] = watch.peakGrowthMB;
    state.counters["characters_read"] = double(characters);
}
BENCHMARK(BM_LintCommandFloodWholeOutputReference)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
