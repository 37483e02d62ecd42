#include "app/app_delegate.h"
#include "app/main_menu.h"
#include "app/main_window.h"
#include "bench/bench_application.h"
#include "bench/program_start.h"
#include "platform/user_defaults.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

using qv::bench::programEnvironment;
using qv::bench::startToMarker;

// A new process each time: from its start until its first window has painted (the time it reports on
// its standard error; it quits right after). Argument 0: every start is the first launch, in a fresh home
// (the shipped languages and themes are copied, the welcome document opens). Argument 1: a later launch,
// in a home an earlier start has set up. The program's files are in the page cache after the first run,
// so these are warm starts; BM_ProgramColdStartToFirstPaint drops the cache before each one.

// Starts the program in the home and waits until it has painted and quit: the milliseconds from its start
// to its first paint, or nothing when it did not paint and quit.
std::optional<double> startToFirstPaint(const QTemporaryDir& home)
{
    QProcessEnvironment environment = programEnvironment(home);
    environment.insert(QStringLiteral("QV_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    return startToMarker(QStringLiteral(QV_PROGRAM_PATH), {}, environment, QStringLiteral("qv-first-paint"));
}

// Empties the page cache (root only), so that the next start reads the program and its libraries from disk.
bool dropPageCache()
{
    ::sync();
    QFile caches(QStringLiteral("/proc/sys/vm/drop_caches"));
    return caches.open(QIODevice::WriteOnly) && caches.write("3\n") == 2;
}

void runStarts(benchmark::State& state, bool cold)
{
    const bool laterLaunch = state.range(0) == 1;
    std::optional<QTemporaryDir> home;
    if (laterLaunch) {
        home.emplace();
        if (!startToFirstPaint(*home)) {
            state.SkipWithError("the program did not start and quit");
            return;
        }
    }
    for (auto _ : state) {
        if (!laterLaunch)
            home.emplace();
        if (cold && !dropPageCache()) {
            state.SkipWithError("the page cache could not be dropped (needs root)");
            break;
        }
        const std::optional<double> milliseconds = startToFirstPaint(*home);
        if (!milliseconds) {
            state.SkipWithError("the program did not start, paint and quit");
            break;
        }
        state.SetIterationTime(*milliseconds / 1000);
    }
}

void BM_ProgramStartToFirstPaint(benchmark::State& state)
{
    runStarts(state, false);
}
BENCHMARK(BM_ProgramStartToFirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The same with the page cache dropped before each start. It empties the cache of the whole machine, so
// it runs only when asked for (QV_BENCH_DROP_CACHES=1, as root); otherwise it is not registered and the
// program says why once, instead of reporting an error among the figures.
void BM_ProgramColdStartToFirstPaint(benchmark::State& state)
{
    runStarts(state, true);
}
[[maybe_unused]] const bool coldStartRegistered = [] {
    if (!qEnvironmentVariableIsSet("QV_BENCH_DROP_CACHES")) {
        std::fprintf(stderr,
            "BM_ProgramColdStartToFirstPaint skipped: set QV_BENCH_DROP_CACHES=1 (as root) to drop the page "
            "cache before each start\n");
        return false;
    }
    benchmark::RegisterBenchmark("BM_ProgramColdStartToFirstPaint", BM_ProgramColdStartToFirstPaint)
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    return true;
}();

// Reads the process's output lines until one equals the line; false when the process ends or the
// time runs out first.
bool waitForLine(QProcess& process, const QByteArray& line, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        while (process.canReadLine()) {
            if (process.readLine().trimmed() == line)
                return true;
        }
        const qint64 left = milliseconds - clock.elapsed();
        if (left <= 0 || process.state() != QProcess::Running || !process.waitForReadyRead(int(left)))
            return false;
    }
}

// A second start with a file while the program runs: from its start until the running program has
// painted its window with the file (a new file each time). The second process hands the file over and
// ends once the first acknowledged.
//
// Without an event loop here, QProcess learns that a process started only in waitForStarted(); until
// then state() answers Starting. The running program's log (standard error, a few kilobytes for each
// document) is discarded, or the pipe nobody reads would fill up and block it.
void BM_SecondStartHandsOverAFile(benchmark::State& state)
{
    QTemporaryDir home;
    QProcessEnvironment environment = programEnvironment(home);
    QProcess first;
    QProcessEnvironment firstEnvironment = environment;
    firstEnvironment.insert(QStringLiteral("QV_REPORT_PAINT_AFTER_HANDOVER"), QStringLiteral("1"));
    first.setProcessEnvironment(firstEnvironment);
    first.setStandardErrorFile(QProcess::nullDevice());
    first.start(QStringLiteral(QV_PROGRAM_PATH), {});
    if (!first.waitForStarted(60000)) {
        state.SkipWithError("the program did not start");
        return;
    }
    const QString socket = home.filePath(QStringLiteral("quorvel.socket"));
    for (int i = 0; i < 3000 && !QFile::exists(socket); ++i)
        QThread::msleep(10);
    int number = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("a%1.py").arg(number++);
        QFile file(home.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write("print(1)\n");
        file.close();
        QProcess second;
        second.setProcessEnvironment(environment);
        second.setWorkingDirectory(home.path());
        second.setStandardOutputFile(QProcess::nullDevice());
        second.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        second.start(QStringLiteral(QV_PROGRAM_PATH), { name });
        const bool shown = waitForLine(first, "shown", 60000);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!second.waitForFinished(60000) || second.exitCode() != 0 || !shown) {
            second.kill();
            second.waitForFinished();
            state.SkipWithError(shown ? "the second start did not end" : "the file was not shown");
            break;
        }
    }
    first.kill();
    first.waitForFinished();
}
BENCHMARK(BM_SecondStartHandsOverAFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Inside a running process: the launch steps, the menus and the first window painted.
void BM_LaunchToFirstPaintInProcess(benchmark::State& state)
{
    qv::bench::ensureApplication();
    for (auto _ : state) {
        QTemporaryDir folder;
        qv::UserDefaults defaults(folder.filePath(QStringLiteral("UserDefaults.plist")));
        qv::AppDelegate delegate(defaults);
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching();
        qv::MainWindow window;
        delegate.mainMenu().installIn(window.menuBar());
        window.show();
        benchmark::DoNotOptimize(window.grab());
    }
}
BENCHMARK(BM_LaunchToFirstPaintInProcess)->Unit(benchmark::kMillisecond);

} // namespace
