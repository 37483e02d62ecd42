// A debug run in the assembled program, per shipped debugger, on the small programs of the debugger
// bundles' end-to-end tests: from Run > Debug until the editor marks the line of the breakpoint (the
// compile included, where the language compiles), and from Run > Step Over until it marks the next line
// (p50 of each). Beside it, in the same run, the debugger driven directly through a pty with the same
// commands (pty_reference.py, with python3's pexpect). A debugger or tool missing here is skipped with a
// message.
//
// The program is built as the end-to-end tests build it, in a throw-away home, and its figures come from
// Google Benchmark inside its event loop. QV_BENCH_DEBUG_RUNS sets the number of runs (5); each run steps
// twice.

#include "app/tests/e2e/debugger_bundle_programs.h"
#include "app/tests/e2e/debugger_e2e_fixture.h"
#include "bench/bench_application.h"
#include "debugger/prompt_process.h"
#include "testsupport/test_environment.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace qv::e2e {
namespace {

const int Runs = qEnvironmentVariableIsSet("QV_BENCH_DEBUG_RUNS") ? qEnvironmentVariableIntValue("QV_BENCH_DEBUG_RUNS") : 5;
constexpr int Steps = 2;
const BundleCase* const Cases[] = { &C, &Cpp, &CLldb, &Python, &Java, &Perl, &JavaScript };

double millisecondsOf(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

class DebugRunBench : public DebuggerE2ETest {
protected:
    bool pausedAt(quint64 line)
    {
        return controller() && controller()->isUserInterfacePaused() && markedLine() == line;
    }
    // What a user waits for before the next command: the stack and variables fetched after a stop.
    void settle()
    {
        waitUntil(
            [&] {
                PromptProcess* prompt = controller() ? controller()->promptProcess() : nullptr;
                return prompt && prompt->status() == PromptProcess::Status::AtPrompt && prompt->queuedCommandCount() == 0
                    && pane() && !pane()->variableRows().isEmpty();
            },
            15000);
        processEvents(50);
    }
    bool triggered(const char* item)
    {
        if (!waitUntil([&] { return menuItemEnabled(QLatin1String(item)); }, 15000))
            return false;
        menu(QLatin1String(item));
        return true;
    }

    void debugRuns(benchmark::State& state, const BundleCase& bundle)
    {
        if (const QString missing = missingProgram(bundle); !missing.isEmpty()) {
            state.SkipWithError(qPrintable(missing + QStringLiteral(" is not installed")));
            return;
        }
        const BundleLanguageSetting setting(bundle);
        if (setting.languageMissing()) {
            state.SkipWithError("the program has no language of that UUID");
            return;
        }
        struct Closing {
            Program& program;
            ~Closing() { program.closeAllWindows(); }
        } closing { program() };
        const quint64 breakLine = lineWith(bundle.source, "@break");
        // A folder per case: cases of one language share the file name, and a file already open would
        // have its breakpoint clicked away.
        open(writeFile(QLatin1String(bundle.name) + QLatin1Char('/') + QLatin1String(bundle.fileName), bundle.source));
        program().document()->setInputString(QStringLiteral("hello\n"));
        clickGutter(breakLine);
        if (breakpointLines() != QList<quint64> { breakLine }) {
            state.SkipWithError("the breakpoint was not set");
            return;
        }
        std::vector<double> firstPause;
        std::vector<double> stepOver;
        for (auto _ : state) {
            for (int run = 0; run < Runs; ++run) {
                QElapsedTimer timer;
                timer.start();
                if (!triggered("Run/Debug") || !waitUntil([&] { return pausedAt(breakLine); }, 120000)) {
                    state.SkipWithError(("Debug did not stop at the breakpoint\n" + this->state()).c_str());
                    return;
                }
                firstPause.push_back(millisecondsOf(timer));
                for (int step = 1; step <= Steps; ++step) {
                    settle();
                    timer.start();
                    if (!triggered("Run/Step Over") || !waitUntil([&] { return pausedAt(breakLine + step); }, 60000)) {
                        state.SkipWithError(("Step Over did not show the next line\n" + this->state()).c_str());
                        return;
                    }
                    stepOver.push_back(millisecondsOf(timer));
                }
                settle();
                if (!triggered("Run/Stop") || !waitUntil([&] { return !program().document()->isProcessing(); }, 30000)) {
                    state.SkipWithError("the run did not stop");
                    return;
                }
            }
        }
        state.counters["debug_to_pause_p50_ms"] = bench::percentile(firstPause, 0.5);
        state.counters["step_over_p50_ms"] = bench::percentile(stepOver, 0.5);
    }
};

// The program's source under a plain name in the folder (the reference's commands do no quoting), its
// input beside it.
QString writeReferenceFiles(const QTemporaryDir& folder, const BundleCase& bundle)
{
    const QString name = QLatin1String(bundle.fileName).endsWith(QLatin1String(".java"))
        ? QFileInfo(QLatin1String(bundle.fileName)).fileName()
        : QStringLiteral("box.") + QFileInfo(QLatin1String(bundle.fileName)).suffix();
    QFile source(folder.filePath(name));
    QFile input(folder.filePath(QStringLiteral("input")));
    if (!source.open(QIODevice::WriteOnly) || source.write(bundle.source) < 0 || !input.open(QIODevice::WriteOnly)
        || input.write("hello\n") < 0)
        return {};
    return name;
}

void ptyReference(benchmark::State& state, const BundleCase& bundle)
{
    if (const QString missing = missingProgram(bundle); !missing.isEmpty()) {
        state.SkipWithError(qPrintable(missing + QStringLiteral(" is not installed")));
        return;
    }
    QProcess probe;
    probe.start(QStringLiteral("python3"), { QStringLiteral("-c"), QStringLiteral("import pexpect") });
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        state.SkipWithError("python3-pexpect is not installed");
        return;
    }
    QTemporaryDir folder;
    const QString name = writeReferenceFiles(folder, bundle);
    if (name.isEmpty()) {
        state.SkipWithError("the program was not written");
        return;
    }
    std::vector<double> firstPause;
    std::vector<double> stepOver;
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("python3"),
            { QStringLiteral(QV_BENCH_SOURCE_DIR "/bench/debugger_run/pty_reference.py"), QLatin1String(bundle.debugger),
                folder.path(), name, QString::number(lineWith(bundle.source, "@break")), QString::number(Runs),
                QString::number(Steps) });
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            python.kill();
            python.waitForFinished();
            state.SkipWithError(python.readAllStandardError().right(2000).constData());
            return;
        }
        for (const QString& line : QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList figures = line.split(QLatin1Char(' '));
            firstPause.push_back(figures.value(0).toDouble());
            for (qsizetype i = 1; i < figures.size(); ++i)
                stepOver.push_back(figures[i].toDouble());
        }
    }
    state.counters["debug_to_pause_p50_ms"] = bench::percentile(firstPause, 0.5);
    state.counters["step_over_p50_ms"] = bench::percentile(stepOver, 0.5);
}

TEST_F(DebugRunBench, Figures)
{
    for (const BundleCase* bundle : Cases) {
        benchmark::RegisterBenchmark((std::string("BM_DebugRunInProgram/") + bundle->name).c_str(),
            [this, bundle](benchmark::State& state) { debugRuns(state, *bundle); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("BM_DebugRunPtyReference/") + bundle->name).c_str(),
            [bundle](benchmark::State& state) { ptyReference(state, *bundle); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

} // namespace
} // namespace qv::e2e

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    qv::test::setEnvironmentDefaults();
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qv::test::useThrowAwayHome(home.path(), true);
    return qv::e2e::runEndToEndTests(argc, argv);
}
