/*
 * Checks that the file browser stays lazy on a tree of 100,000 files. One test runs this same
 * program again under strace, where the probe opens the tree's root, and then reads from the log
 * which folders were listed and how often entries were looked at. The other expands folders in a
 * window of its own and has a shell add files, counting the refreshes that follow. Both use one
 * tree made for the whole suite, so a test has to remove what it adds.
 */
#include "browser/file_outline_view.h"
#include "browser/file_view_controller.h"
#include "browser/tests/large_tree.h"
#include "documents/windows/window_registry.h"
#include "platform/user_defaults.h"
#include "testsupport/wait_until.h"

#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Carries the tree's path from the tracing test to the probe in the child process.
const char* const ProbeRootVariable = "QV_BROWSER_PROBE_ROOT";

// A shown browser window for one test. The defaults are set before the window controller is made,
// and the constructor returns after the waits, so a test starts from a settled window.
struct Window {
    Window()
    {
        UserDefaults::standard().setBool(true, QStringLiteral("SidebarVisible"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("FileViewDirectory"));
        WindowServices services;
        services.makeFileBrowser = [](WindowController& window) {
            auto browser = std::make_unique<FileViewController>(&window);
            browser->setDelays({ 200, 1000, 10000, 1000 });
            return browser;
        };
        registry = std::make_unique<WindowRegistry>(std::move(services));
        controller = registry->makeWindowController();
        browser = static_cast<FileViewController*>(controller->fileViewController());
        controller->mainWindow()->show();
        waitUntil([&] { return browser->isVisible(); });
        // Becoming the active window schedules a catching-up refresh; let it pass before measuring.
        controller->mainWindow()->activateWindow();
        waitUntil([&] { return controller->mainWindow()->isActiveWindow(); }, 1000);
        // The condition is never true, so this spends the whole time running events.
        waitUntil([] { return false; }, 300);
    }
    // The body of a destructor runs before the members are destroyed, so the registry still exists
    // while the controller closes.
    ~Window() { controller->close(); }

    std::unique_ptr<WindowRegistry> registry;
    WindowController* controller = nullptr;
    FileViewController* browser = nullptr;
};

// Run in a child process under strace by the test below: opens the browser on the tree and paints it.
TEST(LargeTreeProbe, OpenTheRoot)
{
    const QString root = qEnvironmentVariable(ProbeRootVariable);
    // In an ordinary run of all the tests the variable is unset and the probe is skipped.
    if (root.isEmpty())
        GTEST_SKIP() << "run by LargeTreeTest.OpeningTheRootListsOnlyTheRoot";
    Window window;
    window.browser->setPath(root);
    // Painting at once puts the file calls that drawing the rows makes inside the trace.
    window.browser->outlineView()->viewport()->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.browser->allRowPaths().size(), LargeTree::TopFolders);
}

// Making the tree is slow, so it is made once for the suite and deleted after its last test.
class LargeTreeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QTemporaryDir;
        s_root = LargeTree::generate(s_folder->path());
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    static inline QTemporaryDir* s_folder = nullptr;
    static inline QString s_root;
};

TEST_F(LargeTreeTest, OpeningTheRootListsOnlyTheRoot)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    QTemporaryDir scratch;
    const QString log = scratch.filePath(QStringLiteral("calls"));
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ProbeRootVariable), s_root);
    // The leak checker of an address-sanitizer build cannot run under a tracer and would fail the probe.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    probe.setProcessEnvironment(environment);
    // With -f the threads of the probe are traced too, and -y writes a descriptor's path beside
    // its number, which the pattern below depends on.
    probe.start(strace, { QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-o"), log,
                            QStringLiteral("-e"), QStringLiteral("trace=getdents64,statx,newfstatat,lstat,stat,openat"),
                            QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=LargeTreeProbe.*") });
    ASSERT_TRUE(probe.waitForFinished(120000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardOutput().toStdString();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList listedFolders;
    int statCalls = 0;
    // The ending slash leaves out looks at the root itself and counts those at what lies below it.
    const QString inside = s_root + QLatin1Char('/');
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        if (!line.contains(s_root))
            continue;
        // From "getdents64(7</tmp/x/tree>, ..." this takes "/tmp/x/tree". Listing one folder takes
        // several such calls, so a path is noted once.
        const QRegularExpressionMatch listed
            = QRegularExpression(QStringLiteral("getdents64\\(\\d+<([^>]*)>")).match(line);
        if (listed.hasMatch() && !listedFolders.contains(listed.captured(1)))
            listedFolders.append(listed.captured(1));
        if (line.contains(QLatin1String("stat")) && line.contains(inside))
            ++statCalls;
    }
    EXPECT_EQ(listedFolders, QStringList { s_root });
    // At most a few looks at each of the root's entries; nothing deeper is touched.
    EXPECT_LE(statCalls, 3 * LargeTree::TopFolders) << statCalls;
    RecordProperty("statCallsInTree", statCalls);
}

// How fast the rows appear and how long the event loop may stall meanwhile is measured by
// BM_FileBrowserFilesAppearInWatchedFolder in bench/; this test holds the behaviour only.
TEST_F(LargeTreeTest, ExpandingFoldersWatchesThemAndNewFilesAppearInOneRefresh)
{
    Window window;
    FileViewController* browser = window.browser;
    browser->setPath(s_root);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(browser->setExpanded(LargeTree::topFolder(s_root, i), true));
    ASSERT_TRUE(waitUntil([&] { return browser->isWatching(); }, 30000));
    // The 20 expanded folders and the root.
    EXPECT_EQ(browser->watchedFolders().size(), 21);

    const QString shown = LargeTree::topFolder(s_root, 3);
    // Read after the watching has begun, so refreshes caused by expanding are not counted.
    const int before = browser->refreshCount();
    QProcess maker;
    // The second "bash" fills $0 and the folder becomes $1, which spares quoting the path inside
    // the script. The braces give names padded to four digits, new0001.txt to new1000.txt.
    maker.start(QStringLiteral("bash"),
        { QStringLiteral("-c"), QStringLiteral("cd \"$1\" && touch new{0001..1000}.txt"), QStringLiteral("bash"), shown });
    ASSERT_TRUE(maker.waitForStarted(30000));
    const bool appeared = waitUntil(
        [&] { return browser->itemForPath(shown + QStringLiteral("/new1000.txt")) != nullptr; }, 60000);
    maker.waitForFinished(60000);
    ASSERT_TRUE(appeared);
    // The burst of events is coalesced into one refresh, and every new file has its row.
    EXPECT_EQ(browser->refreshCount(), before + 1);
    for (const int i : { 1, 500, 999 })
        EXPECT_NE(browser->itemForPath(shown + QStringLiteral("/new%1.txt").arg(i, 4, 10, QLatin1Char('0'))), nullptr) << i;
    // The tree is shared by the suite, so the added files are taken out again.
    for (int i = 1; i <= 1000; ++i)
        QFile::remove(shown + QStringLiteral("/new%1.txt").arg(i, 4, 10, QLatin1Char('0')));
}

} // namespace
} // namespace qv
