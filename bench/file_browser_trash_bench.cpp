// Moving 1,000 selected files to the trash from the browser, against `gio trash` on the same files.
#include "bench/bench_application.h"
#include "browser/file_view_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int FileCount = 1000;

// A folder of 1,000 small files, and a trash of this run's own (XDG_DATA_HOME) emptied before each pass.
struct TrashFixture {
    TrashFixture()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qv::bench::ensureApplication();
    }

    QStringList makeFiles()
    {
        QDir(data.path() + QStringLiteral("/Trash")).removeRecursively();
        QStringList paths;
        for (int i = 0; i < FileCount; ++i) {
            const QString path = files.filePath(QStringLiteral("file %1.txt").arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("some text\n");
            paths.append(path);
        }
        return paths;
    }

    QTemporaryDir data;
    QTemporaryDir config;
    QTemporaryDir files;
};

TrashFixture& fixture()
{
    static TrashFixture instance;
    return instance;
}

// From the call to the rows gone, with the event loop running as in the program; the counter is the
// longest the main thread went without turning its event loop meanwhile (a timer of 5 ms probes it).
void BM_BrowserTrash1000(benchmark::State& state)
{
    TrashFixture& f = fixture();
    qv::FileViewController browser(nullptr);
    browser.setPath(f.files.path());
    qint64 longestGap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList paths = f.makeFiles();
        browser.refresh();
        QElapsedTimer sinceTick;
        QTimer probe;
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
        });
        bool finished = false;
        const QMetaObject::Connection done
            = QObject::connect(&browser, &qv::FileViewController::trashFinished, [&] { finished = true; });
        QElapsedTimer limit;
        limit.start();
        state.ResumeTiming();
        sinceTick.start();
        probe.start();
        browser.trashPaths(paths);
        while ((!finished || !browser.allRowPaths().isEmpty()) && limit.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        probe.stop();
        QObject::disconnect(done);
        if (!QDir(f.files.path()).isEmpty() || !browser.allRowPaths().isEmpty()) {
            state.SkipWithError("files or rows left behind");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["longest_main_thread_gap_ms"] = double(longestGap);
    state.SetItemsProcessed(state.iterations() * FileCount);
}
BENCHMARK(BM_BrowserTrash1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline: one `gio trash` process given the same 1,000 paths.
void BM_GioTrash1000(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) {
        state.SkipWithError("gio is not installed (libglib2.0-bin)");
        return;
    }
    TrashFixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList paths = f.makeFiles();
        state.ResumeTiming();
        QProcess gio;
        gio.start(QStringLiteral("gio"), QStringList { QStringLiteral("trash") } + paths);
        gio.waitForFinished(60000);
        state.PauseTiming();
        if (gio.exitCode() != 0 || !QDir(f.files.path()).isEmpty()) {
            state.SkipWithError("gio trash failed");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * FileCount);
}
BENCHMARK(BM_GioTrash1000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
