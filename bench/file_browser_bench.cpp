#include "bench/bench_application.h"
#include "browser/file_outline_view.h"
#include "browser/file_system_item.h"
#include "browser/file_tree_model.h"
#include "browser/file_view_controller.h"
#include "browser/tests/large_tree.h"
#include "documents/windows/window_registry.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QThread>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The generated tree of 100,000 files in 2,000 folders, made once per run.
const QString& treeRoot()
{
    static QTemporaryDir folder;
    static const QString root = qv::LargeTree::generate(folder.path());
    return root;
}

void prepare()
{
    static QTemporaryDir config;
    static bool once = [] {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        return true;
    }();
    (void)once;
    qv::bench::ensureApplication();
    qv::UserDefaults::standard().setBool(true, QStringLiteral("SidebarVisible"));
    qv::UserDefaults::standard().removeObjectForKey(QStringLiteral("FileViewDirectory"));
}

struct BrowserWindow {
    explicit BrowserWindow(int watcherRefresh = 1000)
    {
        qv::WindowServices services;
        services.makeFileBrowser = [watcherRefresh](qv::WindowController& window) {
            auto browser = std::make_unique<qv::FileViewController>(&window);
            browser->setDelays({ 0, watcherRefresh, 10000, 1000 });
            return browser;
        };
        registry = std::make_unique<qv::WindowRegistry>(std::move(services));
        controller = registry->makeWindowController();
        browser = static_cast<qv::FileViewController*>(controller->fileViewController());
        controller->mainWindow()->show();
        qv::bench::serveEventsUntil([&] { return browser->isVisible(); });
    }
    ~BrowserWindow() { controller->close(); }

    void expandTwenty()
    {
        for (int i = 0; i < 20; ++i)
            browser->setExpanded(qv::LargeTree::topFolder(treeRoot(), i), true);
    }

    std::unique_ptr<qv::WindowRegistry> registry;
    qv::WindowController* controller = nullptr;
    qv::FileViewController* browser = nullptr;
};

void touch(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (descriptor >= 0)
        ::close(descriptor);
}

// From setting the root of the tree to the outline's first painted frame.
void BM_FileBrowserOpenToFirstPaint(benchmark::State& state)
{
    prepare();
    const QString root = treeRoot();
    for (auto _ : state) {
        state.PauseTiming();
        BrowserWindow window;
        state.ResumeTiming();
        window.browser->setPath(root);
        window.browser->outlineView()->viewport()->repaint();
        state.PauseTiming();
        window.controller->close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FileBrowserOpenToFirstPaint)->Iterations(50)->Unit(benchmark::kMillisecond);

// A root folder holding 100,000 files itself: the longest the main thread went without serving its event
// loop from setting the root to the last row listed, and the time to it.
void BM_FileBrowserFlatFolderLongestMainThreadStall(benchmark::State& state)
{
    prepare();
    // Made and removed here: the program ends without running the destructors of statics.
    QTemporaryDir flat;
    for (int i = 0; i < 100000; ++i)
        touch(flat.filePath(QStringLiteral("file%1.txt").arg(i, 6, 10, QLatin1Char('0'))));
    qv::bench::MainThreadStallProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        BrowserWindow window;
        state.ResumeTiming();
        probe.start();
        window.browser->setPath(flat.path());
        if (!qv::bench::serveEventsUntil([&] { return window.browser->outlineView()->model()->rowCount() >= 100000; }, 120000))
            state.SkipWithError("the rows were not all listed");
        window.browser->outlineView()->viewport()->repaint();
        probe.stop();
        state.PauseTiming();
        window.controller->close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = double(probe.longestMs());
}
BENCHMARK(BM_FileBrowserFlatFolderLongestMainThreadStall)->Iterations(3)->Unit(benchmark::kMillisecond);

// A refresh (a new tree, 20 folders expanded again, selection and scroll put back).
void BM_FileBrowserRefreshWith20Expanded(benchmark::State& state)
{
    prepare();
    BrowserWindow window;
    window.browser->setPath(treeRoot());
    window.expandTwenty();
    for (auto _ : state)
        window.browser->refresh();
    state.counters["rows"] = double(window.browser->allRowPaths().size());
}
BENCHMARK(BM_FileBrowserRefreshWith20Expanded)->Iterations(100)->Unit(benchmark::kMillisecond);

// From making a file in an expanded folder to its row, with the program's 1 s coalescing wait (arg 1000)
// and without it (arg 0: the watching and refreshing alone).
void BM_FileBrowserEventToRefreshedRow(benchmark::State& state)
{
    prepare();
    BrowserWindow window(int(state.range(0)));
    window.browser->setPath(treeRoot());
    window.expandTwenty();
    qv::bench::serveEventsUntil([&] { return window.browser->isWatching(); });
    const QString folder = qv::LargeTree::topFolder(treeRoot(), 5);
    int n = 0;
    for (auto _ : state) {
        const QString path = folder + QStringLiteral("/event%1.txt").arg(n++);
        touch(path);
        if (!qv::bench::serveEventsUntil([&] { return window.browser->itemForPath(path) != nullptr; }))
            state.SkipWithError("the row did not appear");
    }
    for (int i = 0; i < n; ++i)
        QFile::remove(folder + QStringLiteral("/event%1.txt").arg(i));
}
BENCHMARK(BM_FileBrowserEventToRefreshedRow)->Arg(0)->Arg(1000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// A thousand files made at once in an expanded folder (20 expanded, the program's 1 s coalescing wait) to
// the last one's row; "longestGapMs" is the longest the event loop went without serving meanwhile.
void BM_FileBrowserFilesAppearInWatchedFolder(benchmark::State& state)
{
    prepare();
    BrowserWindow window;
    window.browser->setPath(treeRoot());
    window.expandTwenty();
    qv::bench::serveEventsUntil([&] { return window.browser->isWatching(); });
    const QString folder = qv::LargeTree::topFolder(treeRoot(), 3);
    qint64 longestGap = 0;
    int run = 0;
    for (auto _ : state) {
        const QString prefix = QStringLiteral("burst%1-").arg(run++);
        QElapsedTimer clock;
        clock.start();
        QProcess maker;
        maker.start(QStringLiteral("bash"),
            { QStringLiteral("-c"), QStringLiteral("cd \"$1\" && touch \"$2\"{0001..1000}.txt"), QStringLiteral("bash"),
                folder, prefix });
        qint64 last = 0;
        const QString lastPath = folder + QLatin1Char('/') + prefix + QStringLiteral("1000.txt");
        if (!qv::bench::serveEventsUntil([&] {
                const qint64 now = clock.elapsed();
                longestGap = std::max(longestGap, now - last);
                last = now;
                return window.browser->itemForPath(lastPath) != nullptr;
            })) {
            state.SkipWithError("the rows did not appear");
            break;
        }
        state.PauseTiming();
        maker.waitForFinished();
        for (int i = 1; i <= 1000; ++i)
            QFile::remove(folder + QLatin1Char('/') + prefix + QStringLiteral("%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        qv::bench::serveEventsUntil([] { return false; }, 1500); // the removals' refresh passes before the next burst
        state.ResumeTiming();
    }
    state.counters["longestGapMs"] = double(longestGap);
}
BENCHMARK(BM_FileBrowserFilesAppearInWatchedFolder)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// One folder of 100,000 files, made once per run.
const QString& flatFolder()
{
    static QTemporaryDir folder;
    static const QString root = [] {
        const QString path = QFileInfo(folder.path()).canonicalFilePath();
        for (int i = 0; i < 100000; ++i)
            touch(path + QStringLiteral("/file%1.txt").arg(i, 6, 10, QLatin1Char('0')));
        return path;
    }();
    return root;
}

// With the folder of 100,000 files as the root and watched, a file made in it (arg 0) or a file touched in
// it (arg 1) to the refresh applied: the time is the main thread's longest stretch without serving events
// meanwhile (the reading and comparing run on a worker); "wholeMs" is from the change to the refresh.
void BM_FileBrowserMainThreadPerRefreshIn100000Files(benchmark::State& state)
{
    prepare();
    const QString root = flatFolder();
    BrowserWindow window(0);
    window.browser->setPath(root);
    qv::bench::serveEventsUntil([&] { return window.browser->isWatching(); });
    const bool touchOnly = state.range(0) == 1;
    double whole = 0;
    int n = 0;
    for (auto _ : state) {
        const int before = window.browser->refreshCount();
        const QString path = touchOnly ? root + QStringLiteral("/file000123.txt") : root + QStringLiteral("/made%1.txt").arg(n);
        ++n;
        QElapsedTimer clock;
        clock.start();
        if (touchOnly)
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0);
        else
            touch(path);
        qint64 last = 0;
        qint64 longestGap = 0;
        if (!qv::bench::serveEventsUntil([&] {
                const qint64 now = clock.nsecsElapsed();
                longestGap = std::max(longestGap, now - last);
                last = now;
                return window.browser->refreshCount() > before
                    && (touchOnly || window.browser->model()->rootItem()->children().size() >= size_t(100000 + n));
            }))
            state.SkipWithError("the refresh did not come");
        state.SetIterationTime(double(longestGap) / 1e9);
        whole += double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["wholeMs"] = benchmark::Counter(whole, benchmark::Counter::kAvgIterations);
    state.counters["rows"] = double(window.browser->model()->rootItem()->children().size());
    for (int i = 0; i < n; ++i)
        QFile::remove(root + QStringLiteral("/made%1.txt").arg(i));
}
BENCHMARK(BM_FileBrowserMainThreadPerRefreshIn100000Files)->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The main thread's longest stretch without serving events from the action (included) until `done`
// holds, in nanoseconds; -1 when it never did.
qint64 longestStretchUntil(const std::function<void()>& act, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    act();
    qint64 last = 0;
    qint64 longest = 0;
    const bool held = qv::bench::serveEventsUntil([&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        return done();
    });
    return held ? longest : -1;
}

// With the folder of 100,000 files as the root and watched, New File to its name field open, as the
// button or menu item gives it (arg 0), and an inline rename to the row of the new name selected (arg 1):
// the time is the main thread's longest stretch without serving events, the command's own call included.
void BM_FileBrowserMainThreadOnNewItemOrRenameIn100000Files(benchmark::State& state)
{
    prepare();
    const QString root = flatFolder();
    BrowserWindow window(0);
    window.browser->setPath(root);
    qv::bench::serveEventsUntil([&] { return window.browser->isWatching(); });
    qv::FileOutlineView* outline = window.browser->outlineView();
    const bool rename = state.range(0) == 1;
    QStringList made;
    QList<std::pair<QString, QString>> renamed;
    for (auto _ : state) {
        qint64 stretch = -1;
        if (rename) {
            const QString from = root + QStringLiteral("/file%1.txt").arg(renamed.size() * 1000 + 500, 6, 10, QLatin1Char('0'));
            const QString to = root + QStringLiteral("/renamed%1.txt").arg(renamed.size());
            renamed.append({ from, to });
            stretch = longestStretchUntil([&] { window.browser->renameItem(from, QFileInfo(to).fileName()); },
                [&] { return window.browser->selectedItemPaths() == QStringList { to }; });
        } else {
            outline->clearSelection();
            stretch = longestStretchUntil(
                [&] {
                    if (const qv::Result<QString> path = window.browser->createNewItem(false))
                        made.append(*path);
                },
                [&] { return outline->isEditing(); });
        }
        if (stretch < 0) {
            state.SkipWithError(rename ? "the renamed row was not selected" : "the name field did not open");
            break;
        }
        state.SetIterationTime(double(stretch) / 1e9);
        state.PauseTiming();
        if (QLineEdit* field = outline->findChild<QLineEdit*>(QStringLiteral("FileNameField")); field && outline->isEditing())
            QTest::keyClick(field, Qt::Key_Escape);
        qv::bench::serveEventsUntil([&] { return !outline->isEditing(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed field
        state.ResumeTiming();
    }
    state.counters["rows"] = double(window.browser->model()->rootItem()->children().size());
    for (const QString& path : made)
        QFile::remove(path);
    for (const auto& [from, to] : renamed)
        QFile::rename(to, from);
}
BENCHMARK(BM_FileBrowserMainThreadOnNewItemOrRenameIn100000Files)->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reference: the whole tree made again on the main thread (the Refresh command) in the same folder.
void BM_FileBrowserWholeRefreshOf100000Files(benchmark::State& state)
{
    prepare();
    BrowserWindow window;
    window.browser->setPath(flatFolder());
    for (auto _ : state)
        window.browser->refresh();
}
BENCHMARK(BM_FileBrowserWholeRefreshOf100000Files)->Iterations(5)->Unit(benchmark::kMillisecond);

// The baseline: inotifywait reporting the same kind of event in the same folder.
void BM_InotifywaitSeesTheEvent(benchmark::State& state)
{
    prepare();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("inotifywait"));
    if (program.isEmpty()) {
        state.SkipWithError("inotifywait is not installed (inotify-tools)");
        return;
    }
    const QString folder = qv::LargeTree::topFolder(treeRoot(), 6);
    QProcess watcher;
    watcher.start(program, { QStringLiteral("-m"), QStringLiteral("-e"), QStringLiteral("create"), folder });
    watcher.waitForStarted();
    qv::bench::serveEventsUntil([&] {
        watcher.waitForReadyRead(10);
        return watcher.readAllStandardError().contains("Watches established");
    });
    int n = 0;
    for (auto _ : state) {
        touch(folder + QStringLiteral("/seen%1.txt").arg(n++));
        while (!watcher.canReadLine())
            watcher.waitForReadyRead(100);
        watcher.readLine();
    }
    watcher.kill();
    watcher.waitForFinished();
    for (int i = 0; i < n; ++i)
        QFile::remove(folder + QStringLiteral("/seen%1.txt").arg(i));
}
BENCHMARK(BM_InotifywaitSeesTheEvent)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file-status calls one event costs inside the tree (the refresh it causes, 20 folders expanded),
// counted by strace attached to this process.
void BM_FileBrowserStatCallsPerEvent(benchmark::State& state)
{
    prepare();
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        state.SkipWithError("strace is not installed");
        return;
    }
    BrowserWindow window(0);
    window.browser->setPath(treeRoot());
    window.expandTwenty();
    qv::bench::serveEventsUntil([&] { return window.browser->isWatching(); });
    const QString folder = qv::LargeTree::topFolder(treeRoot(), 7);
    QTemporaryDir scratch;
    double calls = 0;
    int n = 0;
    for (auto _ : state) {
        const QString log = scratch.filePath(QStringLiteral("calls%1").arg(n));
        QProcess tracer;
        tracer.start(strace, { QStringLiteral("-f"), QStringLiteral("-o"), log, QStringLiteral("-e"),
                                 QStringLiteral("trace=statx,newfstatat,lstat,stat,access,readlink"),
                                 QStringLiteral("-p"), QString::number(QCoreApplication::applicationPid()) });
        qv::bench::serveEventsUntil([&] {
            tracer.waitForReadyRead(10);
            return tracer.readAllStandardError().contains("attached");
        });
        const int before = window.browser->refreshCount();
        const QString path = folder + QStringLiteral("/stat%1.txt").arg(n++);
        touch(path);
        qv::bench::serveEventsUntil([&] { return window.browser->refreshCount() > before; });
        tracer.terminate();
        tracer.waitForFinished();
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        const QByteArray inside = QFile::encodeName(treeRoot());
        int count = 0;
        while (!file.atEnd()) {
            if (file.readLine().contains(inside))
                ++count;
        }
        calls += count;
        QFile::remove(path);
    }
    state.counters["statCallsPerEvent"] = benchmark::Counter(calls, benchmark::Counter::kAvgIterations);
    state.counters["rows"] = double(window.browser->allRowPaths().size());
}
BENCHMARK(BM_FileBrowserStatCallsPerEvent)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A burst of three keys in the filter field to the filtered tree shown, 20 folders expanded: the pause
// after the last key (300 ms) and one rebuild of the tree.
void BM_FileBrowserFilterBurstToFilteredTree(benchmark::State& state)
{
    prepare();
    BrowserWindow window;
    window.browser->setPath(treeRoot());
    window.expandTwenty();
    QLineEdit* field = window.browser->filterField();
    int refreshes = 0;
    for (auto _ : state) {
        const int before = window.browser->refreshCount();
        for (const QChar key : QStringLiteral("s07"))
            QTest::keyClick(field, key.toLatin1());
        if (!qv::bench::serveEventsUntil([&] { return window.browser->refreshCount() > before; })) {
            state.SkipWithError("the tree was not filtered");
            break;
        }
        window.browser->outlineView()->viewport()->repaint();
        state.PauseTiming();
        refreshes += window.browser->refreshCount() - before;
        state.counters["rows"] = double(window.browser->allRowPaths().size());
        window.browser->clearFilter();
        state.ResumeTiming();
    }
    state.counters["rebuildsPerBurst"] = benchmark::Counter(refreshes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FileBrowserFilterBurstToFilteredTree)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// One filter update alone, with the check for folders behind "No Filter Results": a text that matches
// nothing in the 20 expanded folders; the check reads the root's entries only up to its first folder.
void BM_FileBrowserFilterUpdate(benchmark::State& state)
{
    prepare();
    BrowserWindow window;
    window.browser->setPath(treeRoot());
    window.expandTwenty();
    const QString text = state.range(0) ? QStringLiteral("zqzq") : QStringLiteral("s07");
    for (auto _ : state) {
        window.browser->setFilter(text);
        state.PauseTiming();
        state.counters["rows"] = double(window.browser->allRowPaths().size());
        state.counters["buttons"] = double(window.browser->outlineView()->noFilterResultSearchButtons().size());
        window.browser->setFilter(QString());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FileBrowserFilterUpdate)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
