#include "app/app_services.h"
#include "app/tests/e2e/file_browser_fixture.h"
#include "browser/file_outline_view.h"
#include "browser/file_tree_model.h"
#include "browser/file_view_controller.h"
#include "documents/document.h"
#include "editor/view/editor.h"
#include "platform/user_defaults.h"
#include "testsupport/own_time_clock.h"
#include "testsupport/thread_cpu_clock.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

namespace qv::e2e {
namespace {

using FileBrowser = FileBrowserTest;

TEST_F(FileBrowser, TheSidebarListsTheDocumentsFolderAndFollowsTheDisk)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    writeFile(QStringLiteral("b.txt"), "bravo\n");
    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    writeFile(QStringLiteral(".hidden"), "");
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    EXPECT_TRUE(menuItem(QStringLiteral("View/Hide File Navigator")));

    EXPECT_EQ(browser->rootPath(), root);
    EXPECT_EQ(shownNames(true), (QStringList { "a.txt", "b.txt", "sub" }));
    EXPECT_EQ(browser->selectedItemPaths(), QStringList { root + QStringLiteral("/a.txt") });

    // Another process makes a file: it shows after one refresh, within about a second of the change.
    ASSERT_TRUE(waitUntil([&] { return browser->isWatching(); }, 3000));
    const int before = browser->refreshCount();
    ASSERT_EQ(QProcess::execute(QStringLiteral("touch"), { root + QStringLiteral("/new.txt") }), 0);
    ASSERT_TRUE(waitUntil([&] { return shownNames(true).contains(QStringLiteral("new.txt")); }, 2500));
    EXPECT_EQ(browser->refreshCount(), before + 1);
    EXPECT_EQ(browser->selectedItemPaths(), QStringList { root + QStringLiteral("/a.txt") });

    // Hiding the sidebar through the menu stops watching.
    menu(QStringLiteral("View/Hide File Navigator"));
    EXPECT_FALSE(browser->isVisible());
    EXPECT_FALSE(browser->isWatching());
}

// Counts the paints of a widget and of the widgets inside it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget)
        : m_widget(widget)
    {
        qApp->installEventFilter(this);
    }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && (watched == m_widget || m_widget->isAncestorOf(static_cast<QWidget*>(watched)))) {
            ++paints;
            if (m_sincePaint.isValid())
                longestBusy = std::max(longestBusy, m_sincePaint.restart());
            if (onPaint)
                onPaint();
        }
        return false;
    }
    // From now on, the most processor time the main thread spent between two paints: its own work, not
    // what a loaded machine keeps it waiting for (a processor, the display server).
    void startTimingGaps()
    {
        longestBusy = 0;
        m_sincePaint.start();
    }
    int paints = 0;
    qint64 longestBusy = 0;
    std::function<void()> onPaint;

private:
    QWidget* m_widget;
    ThreadCpuClock m_sincePaint;
};

// A folder of 100,000 files shown, one of them touched every 0.2 s by another process: the window keeps
// answering, every key typed meanwhile paints soon (the bound is generous for a loaded machine; the
// refresh's own main-thread time is measured in bench/), and a file made meanwhile shows.
TEST_F(FileBrowser, AFolderOf100000FilesChangingEveryFifthOfASecondKeepsTypingPainted)
{
    for (int i = 0; i < 100000; ++i) {
        QFile file(root + QStringLiteral("/file%1.txt").arg(i, 6, 10, QLatin1Char('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString typed = root + QStringLiteral("/file000000.txt");
    browser = openWithSidebar(typed);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(waitUntil([&] { return browser->isWatching(); }, 10000));
    QProcess toucher;
    toucher.start(QStringLiteral("bash"),
        { QStringLiteral("-c"), QStringLiteral("for i in $(seq 50); do touch \"$1\"; sleep 0.2; done; touch \"$2\""),
            QStringLiteral("bash"), root + QStringLiteral("/file000500.txt"), root + QStringLiteral("/made.txt") });
    ASSERT_TRUE(toucher.waitForStarted());
    editor().setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return editor().hasFocus(); }));
    PaintCounter counter(&editor());
    QElapsedTimer clock;
    clock.start();
    const int refreshesBefore = browser->refreshCount();
    qint64 slowest = 0;
    int keys = 0;
    while (toucher.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
        const int paints = counter.paints;
        // In the main thread's own time: the scheduler's waits on a loaded machine are not the program's.
        OwnTimeClock key;
        key.start();
        type(QStringLiteral("x"));
        ASSERT_TRUE(waitUntil([&] { return counter.paints > paints; }, 30000));
        slowest = std::max(slowest, key.elapsed());
        ++keys;
        processEvents(50);
    }
    EXPECT_LT(slowest, 800) << keys << " keys";
    EXPECT_GT(browser->refreshCount(), refreshesBefore);
    EXPECT_TRUE(text().startsWith(QString(keys, QLatin1Char('x'))));
    EXPECT_TRUE(waitUntil([&] { return browser->itemForPath(root + QStringLiteral("/made.txt")) != nullptr; }, 5000));
}

// A thousand selected files moved to the trash with the Delete key: the window goes on painting while
// they go (the tree is asked to repaint every 20 ms; the trash's own main-thread time is measured in
// bench/), and the rows go once they are gone.
TEST_F(FileBrowser, TrashingAThousandSelectedFilesKeepsTheWindowPainting)
{
    QStringList paths;
    for (int i = 0; i < 1000; ++i)
        paths << writeFile(QStringLiteral("many/file%1.txt").arg(i, 4, 10, QLatin1Char('0')), "x\n");
    const QString kept = writeFile(QStringLiteral("kept.txt"), "kept\n");
    browser = openWithSidebar(kept);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->setExpanded(root + QStringLiteral("/many"), true));
    ASSERT_TRUE(waitUntil([&] { return browser->itemForPath(paths.last()) != nullptr; }));
    browser->selectItemsWithPaths(paths);
    ASSERT_EQ(browser->selectedItemPaths().size(), 1000);
    browser->outlineView()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return browser->outlineView()->hasFocus(); }));

    QWidget* viewport = browser->outlineView()->viewport();
    PaintCounter counter(viewport);
    // A paint while some of the files have gone and others not: the moves left the main thread free.
    QStringList sample;
    for (int i = 0; i < paths.size(); i += 100)
        sample << paths[i];
    int paintsWhileMoving = 0;
    counter.onPaint = [&] {
        const auto left
            = std::count_if(sample.cbegin(), sample.cend(), [](const QString& path) { return QFileInfo::exists(path); });
        if (left > 0 && left < sample.size())
            ++paintsWhileMoving;
    };
    QTimer repaint;
    repaint.setInterval(20);
    QObject::connect(&repaint, &QTimer::timeout, viewport, [viewport] { viewport->update(); });
    repaint.start();
    counter.startTimingGaps();
    QString texts;
    answerNextMessageBox(&texts);
    press(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return !texts.isEmpty(); }));
    EXPECT_TRUE(texts.startsWith(QStringLiteral("Are you sure you want to delete the 1000 selected items?"))) << texts.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !browser->isTrashing() && !QFileInfo::exists(paths.last()); }, 60000));
    repaint.stop();
    counter.onPaint = {};
    EXPECT_GT(paintsWhileMoving, 0) << counter.paints << " paints, none while the files went";
    // Moved on the GUI thread, the same files kept the main thread busy for 120-250 ms of processor time
    // without a paint; off it, at most 30 ms on a loaded machine (when the alert and the progress window
    // are shown).
    EXPECT_LT(counter.longestBusy, 100) << counter.paints << " paints";
    EXPECT_TRUE(QDir(root + QStringLiteral("/many")).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return browser->itemForPath(paths.first()) == nullptr && browser->itemForPath(paths.last()) == nullptr; }));
    EXPECT_TRUE(browser->itemForPath(kept));
    EXPECT_EQ(fileBytes(kept), "kept\n");
}

TEST_F(FileBrowser, ADoubleClickOpensAFile)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    writeFile(QStringLiteral("b.txt"), "bravo\n");
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    QWidget* viewport = browser->outlineView()->viewport();
    const QPoint point = rowCentre(QStringLiteral("b.txt"));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("bravo\n"); }));
    EXPECT_EQ(program().document()->filePath(), root + QStringLiteral("/b.txt"));
    // The new document's file is the selected row.
    EXPECT_EQ(browser->selectedItemPaths(), QStringList { root + QStringLiteral("/b.txt") });
}

// A click shows the file and the tree keeps the keyboard: Down selects the next row and shows its file;
// Return hands the keyboard to the editor.
TEST_F(FileBrowser, AClickOpensAFileAndLeavesTheKeyboardInTheTree)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    writeFile(QStringLiteral("b.txt"), "bravo\n");
    writeFile(QStringLiteral("c.txt"), "charlie\n");
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    QTest::mouseClick(browser->outlineView()->viewport(), Qt::LeftButton, {}, rowCentre(QStringLiteral("b.txt")));
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("bravo\n"); }));
    processEvents(100);
    EXPECT_TRUE(browser->outlineView()->hasFocus());
    press(QStringLiteral("Down"));
    EXPECT_EQ(browser->selectedItemPaths(), QStringList { root + QStringLiteral("/c.txt") });
    EXPECT_EQ(text(), QStringLiteral("bravo\n")) << "the arrow did not move in the editor";
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("charlie\n"); }));
    EXPECT_TRUE(waitUntil([&] { return editor().hasFocus(); }));
}

TEST_F(FileBrowser, OpeningFoldersMakesAHistoryTheButtonsWalk)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    QDir(folder.path()).mkpath(QStringLiteral("one/two"));
    writeFile(QStringLiteral("one/two/deep.txt"), "");
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    EXPECT_FALSE(browser->backButton()->isEnabled());

    // Folders named on the command line become the root.
    program().services().delegate.openArguments({ root + QStringLiteral("/one") }, root);
    ASSERT_TRUE(waitUntil([&] { return browser->rootPath() == root + QStringLiteral("/one"); }));
    program().services().delegate.openArguments({ root + QStringLiteral("/one/two") }, root);
    ASSERT_TRUE(waitUntil([&] { return browser->rootPath() == root + QStringLiteral("/one/two"); }));
    EXPECT_EQ(shownNames(true), QStringList { "deep.txt" });

    ASSERT_TRUE(browser->backButton()->isEnabled());
    clickWidget(browser->backButton(), QPoint(6, browser->backButton()->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return browser->rootPath() == root + QStringLiteral("/one"); }));
    clickWidget(browser->backButton(), QPoint(6, browser->backButton()->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return browser->rootPath() == root; }));
    EXPECT_EQ(shownNames(true), (QStringList { "a.txt", "one" }));
    EXPECT_FALSE(browser->backButton()->isEnabled());
    ASSERT_TRUE(browser->forwardButton()->isEnabled());
    clickWidget(browser->forwardButton(), QPoint(6, browser->forwardButton()->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return browser->rootPath() == root + QStringLiteral("/one"); }));
    EXPECT_EQ(browser->history().forwardStack().size(), 1);
}

TEST_F(FileBrowser, RowsDroppedOnAFolderRowMoveAndOnTheirOwnFolderAreRefusedUnlessCopied)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    const QString b = writeFile(QStringLiteral("b.txt"), "bravo\n");
    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    FileTreeModel* model = browser->model();
    FileOutlineView* outline = browser->outlineView();
    const QModelIndex bRow = outline->indexAt(rowCentre(QStringLiteral("b.txt")));
    std::unique_ptr<QMimeData> dragged(model->mimeData({ bRow }));
    ASSERT_EQ(dragged->urls(), QList<QUrl> { QUrl::fromLocalFile(root + QStringLiteral("/b.txt")) });

    // Onto the root (between rows): its own folder.
    EXPECT_FALSE(model->canDropMimeData(dragged.get(), Qt::MoveAction, -1, 0, QModelIndex()));
    ASSERT_TRUE(model->dropMimeData(dragged.get(), Qt::CopyAction, -1, 0, QModelIndex()));
    ASSERT_TRUE(waitUntil([&] { return shownNames(true).contains(QStringLiteral("b 2.txt")); }));
    EXPECT_EQ(fileBytes(root + QStringLiteral("/b 2.txt")), "bravo\n");

    // The refresh made a new tree: the row is looked up again, as a drop does where it lands.
    const QModelIndex subRow = outline->indexAt(rowCentre(QStringLiteral("sub")));
    ASSERT_TRUE(model->canDropMimeData(dragged.get(), Qt::MoveAction, -1, 0, subRow));
    ASSERT_TRUE(model->dropMimeData(dragged.get(), Qt::MoveAction, -1, 0, subRow));
    EXPECT_EQ(fileBytes(root + QStringLiteral("/sub/b.txt")), "bravo\n");
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(waitUntil([&] { return !shownNames(true).contains(QStringLiteral("b.txt")); }));
}

} // namespace
} // namespace qv::e2e
