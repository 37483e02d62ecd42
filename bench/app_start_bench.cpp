#include "app/app_delegate.h"
#include "app/main_menu.h"
#include "app/main_window.h"
#include "bench/bench_application.h"
#include "platform/user_defaults.h"

#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A new process each time, with a fresh home: from the start of the program until its first window has
// painted (and it has quit again). The program's files are in the page cache after the first run, so
// this is a warm start of the process; a cold one needs the caches dropped between runs.
void BM_ProgramStartToFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QV_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
        environment.insert(QStringLiteral("HOME"), home.path());
        for (const char* folder : { "CONFIG", "DATA", "CACHE", "STATE" })
            environment.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(folder)),
                home.filePath(QString::fromLatin1(folder).toLower()));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QV_PROGRAM_PATH), {});
        if (!program.waitForFinished(60000) || program.exitCode() != 0) {
            program.kill();
            program.waitForFinished();
            state.SkipWithError("the program did not start and quit");
            break;
        }
    }
}
BENCHMARK(BM_ProgramStartToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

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
