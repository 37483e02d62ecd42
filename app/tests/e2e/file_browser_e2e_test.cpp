#include "app/tests/e2e/file_browser_fixture.h"

#include "app/app_services.h"
#include "browser/file_outline_view.h"
#include "browser/file_tree_model.h"
#include "browser/file_view_controller.h"
#include "documents/document.h"
#include "platform/user_defaults.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QUrl>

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
