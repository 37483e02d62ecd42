/*
 * Drives the file browser in a real window and checks its rows, selection, history, refreshes,
 * folder watching and drops. The fixture sets the user defaults, then has a WindowRegistry build
 * the window through a factory that gives the browser short delays and a counted beep. A typical
 * test makes files below root, shows the window, sets the path, notes a refresh count or a
 * persistent index, changes something and compares. Watching, typed filters and some selections
 * come later through the event loop, so those are awaited with waitUntil, while other results are
 * checked right after the call.
 */
#include "browser/file_outline_view.h"
#include "browser/file_system_item.h"
#include "browser/file_tree_model.h"
#include "browser/file_view_controller.h"
#include "documents/windows/window_registry.h"
#include "platform/user_defaults.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace qv {
namespace {

// A real window with its sidebar, whose browser is the file browser, waiting less than the program does.
class FileViewControllerTest : public ::testing::Test {
protected:
    // The defaults are shared by the tests and setPath writes FileViewDirectory, so they are put
    // in a known state before the window is built. With SortFoldersOnTop off, files and folders
    // mix in one name order, which the expected row lists count on.
    void SetUp() override
    {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("FileViewDirectory"));
        UserDefaults::standard().setBool(true, QStringLiteral("SidebarVisible"));
        UserDefaults::standard().setBool(false, QStringLiteral("SortFoldersOnTop"));
        // Paths are compared as strings, so a symbolic link on the way to the temporary folder has
        // to be resolved once, here.
        root = QFileInfo(folder.path()).canonicalFilePath();
        WindowServices services;
        // The delays are read when the browser is made. A test that changes the member later has
        // to pass it on with setDelays itself.
        services.makeFileBrowser = [this](WindowController& window) {
            auto made = std::make_unique<FileViewController>(&window);
            made->setDelays(delays);
            made->setBeep([this] { ++beeps; });
            return made;
        };
        registry = std::make_unique<WindowRegistry>(std::move(services));
        window = registry->makeWindowController();
        // The cast is unchecked and holds because the factory above makes nothing but a
        // FileViewController.
        browser = static_cast<FileViewController*>(window->fileViewController());
    }

    // The window is closed while its registry still exists; after this, window and browser must
    // not be used.
    void TearDown() override
    {
        window->close();
        registry.reset();
    }

    void showWindow()
    {
        window->mainWindow()->show();
        ASSERT_TRUE(waitUntil([&] { return browser->isVisible(); }));
        // Becoming the active window schedules a catching-up refresh; let it pass before measuring.
        window->mainWindow()->activateWindow();
        // The result is ignored on purpose: where windows are never activated, the wait ends after
        // a second and the test goes on.
        waitUntil([&] { return window->mainWindow()->isActiveWindow(); }, 1000);
        // A condition that never holds turns waitUntil into a pause, here 50 ms longer than the
        // delay before watching starts.
        waitUntil([] { return false; }, delays.startWatching + 50);
    }

    // A trailing slash asks for a folder, anything else for an empty file; missing parents are
    // made in both cases. The slash is cut from the result, so "A/" returns root + "/A", which can
    // be compared with rootPath().
    QString make(const QString& relative)
    {
        const QString path = root + QLatin1Char('/') + relative;
        if (relative.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(path);
            return path.chopped(1);
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

    // Gives the rows in the browser's order, relative to the fixture's root and not to the
    // browser's: with the browser at root + "/a", the row of b reads "a/b". It makes sense only
    // for rows below root, since it cuts a fixed number of characters.
    QStringList rowNames() const
    {
        QStringList names;
        for (const QString& path : browser->allRowPaths())
            names.append(path.mid(root.size() + 1));
        return names;
    }

    // The fixed pauses of 600, 800 and 900 ms in the tests are longer than each of these values.
    // Raising one here can make a "nothing more happened" check pass too early.
    FileViewController::Delays delays { 100, 300, 400, 500 };
    QTemporaryDir folder;
    QString root;
    std::unique_ptr<WindowRegistry> registry;
    // Neither pointer owns its object; both are set in SetUp and end with the window.
    WindowController* window = nullptr;
    FileViewController* browser = nullptr;
    int beeps = 0;
};

TEST_F(FileViewControllerTest, AFileRootsItsFolderAndAMissingPathItsNearestAncestor)
{
    make(QStringLiteral("a/b/file.txt"));
    // The path names a file, so its folder becomes the root, and the file isn't selected.
    browser->setPath(root + QStringLiteral("/a/b/file.txt"));
    EXPECT_EQ(browser->rootPath(), root + QStringLiteral("/a/b"));
    EXPECT_TRUE(browser->selectedItemPaths().isEmpty());
    // Neither "gone" nor "deeper" exists, so the search for a root climbs two levels to "a". That
    // folder, not the path asked for, is what the default then holds.
    browser->setPath(root + QStringLiteral("/a/gone/deeper"));
    EXPECT_EQ(browser->rootPath(), root + QStringLiteral("/a"));
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("FileViewDirectory")), root + QStringLiteral("/a"));
    EXPECT_EQ(rowNames(), QStringList { "a/b" });
}

TEST_F(FileViewControllerTest, GoingBackOverTwoPlacesLeavesThemForwardNearestFirst)
{
    const QString a = make(QStringLiteral("A/"));
    const QString b = make(QStringLiteral("B/"));
    const QString c = make(QStringLiteral("C/"));
    // Three places give two back entries, A and B: the first setPath adds none.
    browser->setPath(a);
    browser->setPath(b);
    browser->setPath(c);
    ASSERT_EQ(browser->history().backStack().size(), 2);

    // The menu lists the nearest place first, so action 0 is B and action 1 is A, two steps away.
    std::unique_ptr<QMenu> menu = browser->backForwardMenuForSegment(BrowserHistory::Back);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("B"));
    menu->actions().at(1)->trigger(); // A
    EXPECT_EQ(browser->rootPath(), a);
    EXPECT_TRUE(browser->history().backStack().isEmpty());
    // Going back from C to A puts C on the forward stack and then B. The nearest place is
    // therefore the last entry, and the first Forward click leads to B.
    ASSERT_EQ(browser->history().forwardStack().size(), 2);
    EXPECT_EQ(browser->history().forwardStack().at(0).path, c);
    EXPECT_EQ(browser->history().forwardStack().at(1).path, b);
    EXPECT_FALSE(browser->backButton()->isEnabled());
    EXPECT_TRUE(browser->forwardButton()->isEnabled());

    browser->backForwardSegmentClicked(BrowserHistory::Forward);
    EXPECT_EQ(browser->rootPath(), b);
    browser->backForwardSegmentClicked(BrowserHistory::Forward);
    EXPECT_EQ(browser->rootPath(), c);
    EXPECT_EQ(beeps, 0);
    // The forward stack is empty by now, so this click changes no place and only beeps.
    browser->backForwardSegmentClicked(BrowserHistory::Forward);
    EXPECT_EQ(beeps, 1);

    // A new place after going back empties the forward stack.
    browser->backForwardSegmentClicked(BrowserHistory::Back);
    browser->setPath(a);
    EXPECT_TRUE(browser->history().forwardStack().isEmpty());
}

TEST_F(FileViewControllerTest, ARestorableStateBringsBackExpansionSelectionAndScrollWithoutTheDefault)
{
    // Padding to two digits gives f00.txt to f59.txt, so name order is number order. Sixty rows in
    // a window 300 pixels high leave enough to scroll for the value 40.
    for (int i = 0; i < 60; ++i)
        make(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')));
    make(QStringLiteral("dir/inner/deep.txt"));
    make(QStringLiteral("other/"));
    showWindow();
    window->mainWindow()->resize(600, 300);
    // Visiting "other" first puts one entry on the back stack, which the saved state has to carry.
    browser->setPath(root + QStringLiteral("/other"));
    browser->setPath(root);
    ASSERT_TRUE(browser->setExpanded(root + QStringLiteral("/dir"), true));
    ASSERT_TRUE(browser->setExpanded(root + QStringLiteral("/dir/inner"), true));
    browser->selectItemsWithPaths({ root + QStringLiteral("/dir/inner/deep.txt"), root + QStringLiteral("/f05.txt") });
    browser->outlineView()->verticalScrollBar()->setValue(40);
    const QVariantMap saved = browser->restorableState();

    browser->setPath(root + QStringLiteral("/other"));
    // "other" is empty, so rows seen after the restore can't be left over from before.
    ASSERT_TRUE(browser->allRowPaths().isEmpty());
    // A value that no place in this test has would be overwritten if restoring wrote the default.
    UserDefaults::standard().setObject(QStringLiteral("/elsewhere"), QStringLiteral("FileViewDirectory"));
    browser->applyRestorableState(saved);

    EXPECT_EQ(browser->rootPath(), root);
    EXPECT_TRUE(browser->isItemExpandedForPath(root + QStringLiteral("/dir/inner")));
    EXPECT_EQ(browser->selectedItemPaths(),
        (QStringList { root + QStringLiteral("/dir/inner/deep.txt"), root + QStringLiteral("/f05.txt") }));
    EXPECT_EQ(browser->outlineView()->verticalScrollBar()->value(), 40);
    // The detour to "other" had raised the back stack to two entries. One entry shows that the
    // saved history replaced the current one instead of being added to it.
    EXPECT_EQ(browser->history().backStack().size(), 1);
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("FileViewDirectory")), QStringLiteral("/elsewhere"));
}

TEST_F(FileViewControllerTest, ARefreshKeepsExpansionAndSelectionAndShowsNewFiles)
{
    make(QStringLiteral("dir/a.txt"));
    showWindow();
    browser->setPath(root);
    browser->setExpanded(root + QStringLiteral("/dir"), true);
    browser->selectItem(root + QStringLiteral("/dir/a.txt"));
    make(QStringLiteral("dir/b.txt"));
    // The rows are compared without waiting: in a visible browser, refresh() has read the folders
    // by the time it returns.
    browser->refresh();
    EXPECT_EQ(rowNames(), (QStringList { "dir", "dir/a.txt", "dir/b.txt" }));
    EXPECT_EQ(browser->selectedItemPaths(), QStringList { root + QStringLiteral("/dir/a.txt") });
}

// Every filter update replaces the whole tree: what the view and its selection hold afterwards must lie
// in the new tree, never in the freed one (the address sanitizer build reads through them here).
TEST_F(FileViewControllerTest, AFilterUpdateLeavesNoIndexIntoTheTreeItReplaced)
{
    for (const char* file : { "a/one.txt", "a/two.txt", "b/one.c", "c.txt" })
        make(QString::fromLatin1(file));
    showWindow();
    browser->setPath(root);
    browser->setExpanded(root + QStringLiteral("/a"), true);
    browser->setExpanded(root + QStringLiteral("/b"), true);
    browser->selectItem(root + QStringLiteral("/a/two.txt"));
    FileOutlineView* outline = browser->outlineView();
    // Points at a/two.txt, a row which the filter "one" takes away. A persistent index would
    // follow its row through inserts and removals, so it tells a replaced tree from a changed one.
    const QPersistentModelIndex held = outline->currentIndex();
    ASSERT_TRUE(held.isValid());

    // Climbs from the item to the top of its tree. An item of a replaced tree would end at a
    // different root than the browser's present one.
    const auto inCurrentTree = [&](const QModelIndex& index) {
        const FileSystemItem* item = browser->model()->itemAt(index);
        while (item && item->parent())
            item = item->parent();
        return item == browser->rootItem();
    };
    // Looks at each place where the view could keep an index: the selected rows, the current
    // index, and the rows on screen from the top down.
    const auto checkView = [&] {
        EXPECT_FALSE(held.isValid());
        for (const QModelIndex& index : outline->selectionModel()->selectedRows())
            EXPECT_TRUE(inCurrentTree(index));
        if (outline->currentIndex().isValid())
            EXPECT_TRUE(inCurrentTree(outline->currentIndex()));
        for (QModelIndex index = outline->indexAt(QPoint(4, 1)); index.isValid(); index = outline->indexBelow(index))
            EXPECT_TRUE(inCurrentTree(index));
    };

    // Typed: the update replaces the tree while the selection and the expanded folders are restored.
    QTest::keyClicks(browser->filterField(), QStringLiteral("one"));
    // Typing filters only after a delay, unlike clearFilter and setFilter below, whose rows are
    // checked at once. A folder stays when something inside it matches, so "one" keeps a and b but
    // drops a/two.txt and c.txt.
    ASSERT_TRUE(waitUntil([&] { return rowNames() == QStringList({ "a", "a/one.txt", "b", "b/one.c" }); }));
    checkView();
    // The row selected before, a/two.txt, is filtered out, yet one selected path is still
    // reported. The test leaves open which one.
    EXPECT_EQ(browser->selectedItemPaths().size(), 1);
    // repaint() paints before it returns, so a stale index would be read here and not at some
    // later moment.
    outline->viewport()->repaint();

    // Cleared at once, then a text that leaves nothing.
    browser->clearFilter();
    EXPECT_EQ(rowNames(), QStringList({ "a", "a/one.txt", "a/two.txt", "b", "b/one.c", "c.txt" }));
    checkView();
    browser->setFilter(QStringLiteral("zzz"));
    EXPECT_TRUE(rowNames().isEmpty());
    EXPECT_EQ(outline->noFilterResultSearchButtons().size(), 2);
    checkView();
    outline->viewport()->repaint();
}

// A change on disk changes only the rows that went and came: the other rows are the same rows (an index
// kept on one stays valid), and a folder expanded inside stays expanded.
TEST_F(FileViewControllerTest, ChangesOnDiskInsertAndRemoveRowsWithoutRebuildingTheTree)
{
    make(QStringLiteral("a.txt"));
    make(QStringLiteral("c.txt"));
    make(QStringLiteral("gone.txt"));
    make(QStringLiteral("open/x.txt"));
    showWindow();
    browser->setPath(root);
    ASSERT_TRUE(browser->setExpanded(root + QStringLiteral("/open"), true));
    // The files must not change before watching has begun, or no notice of the change would
    // arrive.
    ASSERT_TRUE(waitUntil([&] { return browser->isWatching(); }, 3000));
    FileTreeModel* model = browser->model();
    // Persistent indexes move along when rows are inserted or removed but become invalid when the
    // model is reset. Their staying valid is the proof that the tree wasn't rebuilt.
    const QPersistentModelIndex kept = model->indexOf(browser->itemForPath(root + QStringLiteral("/c.txt")));
    const QPersistentModelIndex inside = model->indexOf(browser->itemForPath(root + QStringLiteral("/open/x.txt")));
    ASSERT_TRUE(kept.isValid() && inside.isValid());

    const int before = browser->refreshCount();
    make(QStringLiteral("b.txt"));
    make(QStringLiteral("open/w.txt"));
    QFile::remove(root + QStringLiteral("/gone.txt"));
    ASSERT_TRUE(waitUntil([&] { return browser->refreshCount() > before; }, 5000));
    // Three changes in two folders need not arrive together, so a higher refresh count alone
    // doesn't prove that the new row is there.
    ASSERT_TRUE(waitUntil([&] { return rowNames().contains(QStringLiteral("b.txt")); }, 5000));
    EXPECT_EQ(rowNames(),
        QStringList({ QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"), QStringLiteral("open"),
            QStringLiteral("open/w.txt"), QStringLiteral("open/x.txt") }));
    EXPECT_TRUE(kept.isValid());
    // Being valid isn't enough: b.txt was inserted above, so the index must have moved down with
    // c.txt rather than stayed at its row number.
    EXPECT_EQ(kept.data(FileTreeModel::PathRole).toString(), root + QStringLiteral("/c.txt"));
    EXPECT_TRUE(inside.isValid());
    EXPECT_TRUE(browser->outlineView()->isExpanded(model->indexOf(browser->itemForPath(root + QStringLiteral("/open")))));
}

// The Refresh command and a move of the browser's own read only the folders concerned and change their rows:
// the other rows (and the expanded folders) are the same rows as before.
TEST_F(FileViewControllerTest, RefreshAndMoveChangeRowsWithoutRebuildingTheTree)
{
    make(QStringLiteral("a.txt"));
    make(QStringLiteral("c.txt"));
    make(QStringLiteral("open/x.txt"));
    showWindow();
    browser->setPath(root);
    ASSERT_TRUE(browser->setExpanded(root + QStringLiteral("/open"), true));
    FileTreeModel* model = browser->model();
    const QPersistentModelIndex kept = model->indexOf(browser->itemForPath(root + QStringLiteral("/c.txt")));
    const QPersistentModelIndex inside = model->indexOf(browser->itemForPath(root + QStringLiteral("/open/x.txt")));
    ASSERT_TRUE(kept.isValid() && inside.isValid());

    make(QStringLiteral("b.txt"));
    make(QStringLiteral("open/w.txt"));
    browser->refreshListedFolders();
    // One name from each folder is awaited, since both root and "open" must have been read again.
    ASSERT_TRUE(waitUntil([&] { return rowNames().contains(QStringLiteral("open/w.txt")) && rowNames().contains(QStringLiteral("b.txt")); }, 5000))
        << rowNames().join(", ").toStdString();

    // The row leaves the top level and appears inside "open". The selection follows the file to
    // its new path only after the call has returned, hence the wait.
    ASSERT_TRUE(browser->moveOrCopyPaths({ root + QStringLiteral("/b.txt") }, TransferOperation::Move, root + QStringLiteral("/open")));
    ASSERT_TRUE(waitUntil([&] { return browser->selectedItemPaths() == QStringList { root + QStringLiteral("/open/b.txt") }; }, 5000))
        << browser->selectedItemPaths().join(", ").toStdString();
    EXPECT_EQ(rowNames(),
        QStringList({ QStringLiteral("a.txt"), QStringLiteral("c.txt"), QStringLiteral("open"), QStringLiteral("open/b.txt"),
            QStringLiteral("open/w.txt"), QStringLiteral("open/x.txt") }));
    EXPECT_TRUE(kept.isValid());
    EXPECT_EQ(kept.data(FileTreeModel::PathRole).toString(), root + QStringLiteral("/c.txt"));
    EXPECT_TRUE(inside.isValid());
}

// New items and renames change their folder's rows at once and read only that folder again: the other rows
// are the same rows as before, a new item's row is selected with its name field open, a renamed folder and
// the folders open inside it stay open.
TEST_F(FileViewControllerTest, NewItemsAndRenamesChangeRowsWithoutRebuildingTheTree)
{
    make(QStringLiteral("a.txt"));
    make(QStringLiteral("c.txt"));
    make(QStringLiteral("open/inner/y.txt"));
    showWindow();
    browser->setPath(root);
    ASSERT_TRUE(browser->setExpanded(root + QStringLiteral("/open"), true));
    ASSERT_TRUE(browser->setExpanded(root + QStringLiteral("/open/inner"), true));
    FileTreeModel* model = browser->model();
    const QPersistentModelIndex kept = model->indexOf(browser->itemForPath(root + QStringLiteral("/c.txt")));
    ASSERT_TRUE(kept.isValid());
    FileOutlineView* outline = browser->outlineView();

    // The loop variable hides the fixture's temporary folder of the same name; inside the loop
    // only root leads to it.
    for (const bool folder : { false, true }) {
        SCOPED_TRACE(folder ? "new folder" : "new file");
        // With nothing selected beforehand, the selection checked below can only come from the
        // item just made.
        outline->clearSelection();
        const Result<QString> made = browser->createNewItem(folder);
        ASSERT_TRUE(made);
        // The row is there at once, for a name typed right away.
        EXPECT_TRUE(browser->itemForPath(*made));
        // The row exists when createNewItem returns, but the name field opens later through the
        // event loop.
        ASSERT_TRUE(waitUntil([&] { return outline->isEditing(); }, 5000));
        EXPECT_EQ(browser->selectedItemPaths(), QStringList { *made });
        auto* field = outline->findChild<QLineEdit*>(QStringLiteral("FileNameField"));
        ASSERT_TRUE(field);
        // Escape ends the editing and keeps the given name, so "untitled file" and "untitled
        // folder" are still there after the loop.
        QTest::keyClick(field, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !outline->isEditing(); }, 5000));
        // Deletion of the field is deferred. Without this, findChild could return the old field by
        // its name in the second pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed field
    }
    EXPECT_TRUE(rowNames().contains(QStringLiteral("untitled file")));
    EXPECT_TRUE(rowNames().contains(QStringLiteral("untitled folder")));

    // The first rename moves a row from the top of the order to its end. The second changes the
    // path of an open folder, and with it the paths of everything inside.
    struct Case {
        const char* from;
        const char* to;
    } renames[] = { { "a.txt", "z.txt" }, { "open", "opened" } };
    for (const Case& c : renames) {
        SCOPED_TRACE(c.from);
        const QString renamed = root + QLatin1Char('/') + QLatin1String(c.to);
        ASSERT_TRUE(browser->renameItem(root + QLatin1Char('/') + QLatin1String(c.from), QLatin1String(c.to)));
        EXPECT_TRUE(browser->itemForPath(renamed));
        ASSERT_TRUE(waitUntil([&] { return browser->selectedItemPaths() == QStringList { renamed }; }, 5000))
            << browser->selectedItemPaths().join(", ").toStdString();
        EXPECT_FALSE(rowNames().contains(QLatin1String(c.from)));
    }
    // The rows of opened/inner and y.txt are listed only if both folders are still open under
    // their new paths.
    EXPECT_EQ(rowNames(),
        QStringList({ QStringLiteral("c.txt"), QStringLiteral("opened"), QStringLiteral("opened/inner"),
            QStringLiteral("opened/inner/y.txt"), QStringLiteral("untitled file"), QStringLiteral("untitled folder"),
            QStringLiteral("z.txt") }));
    EXPECT_TRUE(kept.isValid());
    EXPECT_EQ(kept.data(FileTreeModel::PathRole).toString(), root + QStringLiteral("/c.txt"));
}

// A collapsed folder is not watched; expanding it again shows what another process made in it meanwhile,
// and the folders expanded inside it open again.
TEST_F(FileViewControllerTest, ExpandingACollapsedFolderShowsWhatChangedInItMeanwhile)
{
    make(QStringLiteral("sub/old.txt"));
    make(QStringLiteral("sub/deeper/y.txt"));
    showWindow();
    browser->setPath(root);
    ASSERT_TRUE(browser->setExpanded(root + QStringLiteral("/sub"), true));
    ASSERT_TRUE(browser->setExpanded(root + QStringLiteral("/sub/deeper"), true));
    // "deeper" is still expanded when its parent closes, so its state has to be remembered while
    // it has no visible row.
    ASSERT_TRUE(browser->setExpanded(root + QStringLiteral("/sub"), false));
    make(QStringLiteral("sub/new.txt"));
    QFile::remove(root + QStringLiteral("/sub/old.txt"));
    // The rows are compared right after this call, so expanding must read the folder again before
    // it returns and not rely on what was listed earlier.
    ASSERT_TRUE(browser->setExpanded(root + QStringLiteral("/sub"), true));
    EXPECT_EQ(rowNames(),
        QStringList({ QStringLiteral("sub"), QStringLiteral("sub/deeper"), QStringLiteral("sub/deeper/y.txt"),
            QStringLiteral("sub/new.txt") }));
}

TEST_F(FileViewControllerTest, RefreshesAskedForWhileHiddenRunOnceOnShow)
{
    make(QStringLiteral("a.txt"));
    showWindow();
    browser->setPath(root);
    window->setSidebarVisible(false, false);
    const int before = browser->refreshCount();
    // Three requests while hidden must leave the count alone and then add up to a single refresh
    // when the sidebar is shown, not three.
    for (int i = 0; i < 3; ++i)
        browser->refresh();
    EXPECT_EQ(browser->refreshCount(), before);
    window->setSidebarVisible(true, false);
    EXPECT_EQ(browser->refreshCount(), before + 1);
}

TEST_F(FileViewControllerTest, ChangesOnDiskRefreshOnceAfterTheDelayOnlyForShownFolders)
{
    make(QStringLiteral("open/x.txt"));
    make(QStringLiteral("closed/deeper/y.txt"));
    showWindow();
    browser->setPath(root);
    browser->setExpanded(root + QStringLiteral("/open"), true);
    ASSERT_TRUE(waitUntil([&] { return browser->isWatching(); }, 3000));
    // The two are root and "open"; "closed" has a row of its own, but its contents aren't shown.
    EXPECT_EQ(browser->watchedFolders().size(), 2);

    int before = browser->refreshCount();
    make(QStringLiteral("open/one.txt"));
    // Spaces the two changes out while the refresh delay of the first is still running, so that
    // one refresh has to cover both.
    waitUntil([] { return false; }, 100);
    make(QStringLiteral("two.txt"));
    ASSERT_TRUE(waitUntil([&] { return browser->refreshCount() > before; }, 3000));
    EXPECT_TRUE(rowNames().contains(QStringLiteral("open/one.txt")));
    EXPECT_TRUE(rowNames().contains(QStringLiteral("two.txt")));
    // Gives a second refresh time to happen; only then does a count of exactly one more mean that
    // the changes were merged.
    waitUntil([] { return false; }, 600);
    EXPECT_EQ(browser->refreshCount(), before + 1);

    // Two levels inside a collapsed folder: nothing to show, nothing refreshed.
    before = browser->refreshCount();
    // Adding z.txt changes the folder closed/deeper alone, and neither it nor "closed" is being
    // watched.
    make(QStringLiteral("closed/deeper/z.txt"));
    waitUntil([] { return false; }, 800);
    EXPECT_EQ(browser->refreshCount(), before);
}

TEST_F(FileViewControllerTest, TheDiskRootIsNeverWatchedAndAHiddenSidebarStopsWatching)
{
    showWindow();
    browser->setPath(QStringLiteral("/"));
    // That something never starts can't be awaited, so the test pauses and then looks.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(browser->isWatching());

    browser->setPath(root);
    ASSERT_TRUE(waitUntil([&] { return browser->isWatching(); }, 3000));
    // Hiding stops the watching before the call returns. Showing refreshes at once, but watching
    // starts again only after its delay, so it is still off directly after the refresh.
    window->setSidebarVisible(false, false);
    EXPECT_FALSE(browser->isWatching());
    const int before = browser->refreshCount();
    window->setSidebarVisible(true, false);
    EXPECT_EQ(browser->refreshCount(), before + 1);
    EXPECT_FALSE(browser->isWatching());
    EXPECT_TRUE(waitUntil([&] { return browser->isWatching(); }, 3000));
}

TEST_F(FileViewControllerTest, AWindowInTheBackgroundStopsWatchingAndCatchesUpWhenItComesBack)
{
    // The stop delay is raised above the 1000 ms allowed for the other window to become active, so
    // that the browser can still be seen watching after the switch.
    delays.backgroundStop = 1500;
    browser->setDelays(delays);
    showWindow();
    browser->setPath(root);
    window->mainWindow()->activateWindow();
    if (!waitUntil([&] { return window->mainWindow()->isActiveWindow(); }, 2000))
        GTEST_SKIP() << "this window system does not activate windows";
    ASSERT_TRUE(waitUntil([&] { return browser->isWatching(); }, 3000));
    QWidget other;
    other.show();
    other.activateWindow();
    QElapsedTimer away;
    away.start();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow(); }, 1000));
    EXPECT_TRUE(browser->isWatching());
    ASSERT_TRUE(waitUntil([&] { return !browser->isWatching(); }, 4000));
    // The clock starts only after the other window was asked to come forward, so the measured time
    // may fall a little short: with a delay of 1500 ms, 1400 is accepted.
    EXPECT_GE(away.elapsed(), delays.backgroundStop - 100);

    // Nothing is watched at this point, so the row can only appear through the catching-up when
    // the window is active again.
    make(QStringLiteral("while-away.txt"));
    window->mainWindow()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window->mainWindow()->isActiveWindow(); }, 2000));
    EXPECT_TRUE(waitUntil([&] { return browser->isWatching(); }, 2000));
    EXPECT_TRUE(waitUntil([&] { return rowNames().contains(QStringLiteral("while-away.txt")); }, 2000));
}

TEST_F(FileViewControllerTest, DropsChooseTheirFolderAndOperation)
{
    const QString a = make(QStringLiteral("a.txt"));
    make(QStringLiteral("dir/b.txt"));
    showWindow();
    browser->setPath(root);

    // Back into its own folder: refused, unless copied.
    EXPECT_FALSE(FileViewController::dropOperation({ a }, root, Qt::NoModifier));
    // A copy is allowed here because it gets a free name of its own; a move would change nothing.
    EXPECT_EQ(FileViewController::dropOperation({ a }, root, Qt::AltModifier), TransferOperation::Copy);
    EXPECT_EQ(
        FileViewController::dropOperation({ a }, root + QStringLiteral("/dir"), Qt::NoModifier), TransferOperation::Move);

    // From another file system a drop copies unless Shift asks for a move.
    QTemporaryDir there(QStringLiteral("/dev/shm/qv-drop-XXXXXX"));
    // Without a second file system only these two checks are left out; the rest of the test still
    // runs.
    if (there.isValid() && !isOnSameFileSystem(there.path(), root)) {
        const QString far = there.filePath(QStringLiteral("far.txt"));
        // The unnamed QFile is closed and destroyed at the end of the statement, which leaves an
        // empty file.
        QFile(far).open(QIODevice::WriteOnly);
        EXPECT_EQ(FileViewController::dropOperation({ far }, root, Qt::NoModifier), TransferOperation::Copy);
        EXPECT_EQ(FileViewController::dropOperation({ far }, root, Qt::ShiftModifier), TransferOperation::Move);
    }

    // A drop on a file row goes to the file's folder.
    browser->setExpanded(root + QStringLiteral("/dir"), true);
    FileSystemItem* file = browser->itemForPath(root + QStringLiteral("/dir/b.txt"));
    ASSERT_TRUE(file);
    EXPECT_EQ(browser->dropDestination(browser->model()->indexOf(file)), root + QStringLiteral("/dir"));
    // An invalid index stands for the space outside the rows, where a drop goes to the root
    // folder.
    EXPECT_EQ(browser->dropDestination(QModelIndex()), root);

    // Dragging out gives text/uri-list; a copy by Alt lands as "a 2.txt" and is selected.
    const QModelIndex index = browser->model()->indexOf(browser->itemForPath(a));
    // mimeData returns a new object that belongs to the caller.
    std::unique_ptr<QMimeData> data(browser->model()->mimeData({ index }));
    ASSERT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_EQ(data->urls(), QList<QUrl> { QUrl::fromLocalFile(a) });
    // Row -1 with an invalid parent means a drop on the view itself, thus into root. As a.txt
    // already lies there, the model refuses the move but takes the copy.
    EXPECT_FALSE(browser->model()->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, QModelIndex()));
    ASSERT_TRUE(browser->model()->canDropMimeData(data.get(), Qt::CopyAction, -1, 0, QModelIndex()));
    ASSERT_TRUE(browser->model()->dropMimeData(data.get(), Qt::CopyAction, -1, 0, QModelIndex()));
    const QString copy = root + QStringLiteral("/a 2.txt");
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(a));
    // The file is on disk when dropMimeData returns, but its row gets selected later.
    ASSERT_TRUE(waitUntil([&] { return browser->selectedItemPaths() == QStringList { copy }; }, 2000));
}

TEST_F(FileViewControllerTest, OneFailingMoveOfTwoBeepsOnceMovesTheOtherAndSelectsNothing)
{
    const QString a = make(QStringLiteral("a.txt"));
    const QString destination = make(QStringLiteral("dir/"));
    showWindow();
    browser->setPath(root);
    browser->selectItem(a);
    // The call returns true although one path failed, because the other was moved; the failure
    // shows only in the beep.
    EXPECT_TRUE(browser->moveOrCopyPaths(
        { root + QStringLiteral("/missing.txt"), a }, TransferOperation::Move, destination));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(QFile::exists(destination + QStringLiteral("/a.txt")));
    ASSERT_TRUE(waitUntil([&] { return !rowNames().contains(QStringLiteral("a.txt")); }, 2000));
    // a.txt was selected before the move. After a partial failure the selection is dropped instead
    // of following the file into "dir".
    EXPECT_TRUE(browser->selectedItemPaths().isEmpty());
}

TEST_F(FileViewControllerTest, TheBrowsersOwnMoveRefreshesOnce)
{
    const QString a = make(QStringLiteral("a.txt"));
    const QString destination = make(QStringLiteral("dir/"));
    showWindow();
    browser->setPath(root);
    // With "dir" open, the move changes two watched folders, root and "dir", and each could ask
    // for a refresh besides the browser's own.
    browser->setExpanded(destination, true);
    ASSERT_TRUE(waitUntil([&] { return browser->isWatching(); }, 3000));
    const int before = browser->refreshCount();
    ASSERT_TRUE(browser->moveOrCopyPaths({ a }, TransferOperation::Move, destination));
    // Outlasts the delays, so a late refresh caused by the watching would be counted as well.
    waitUntil([] { return false; }, 900);
    EXPECT_EQ(browser->refreshCount(), before + 1);
    EXPECT_EQ(browser->selectedItemPaths(), QStringList { destination + QStringLiteral("/a.txt") });
}

} // namespace
} // namespace qv
