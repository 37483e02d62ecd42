// The file browser's filter, its hand-over to the project search, its context menu, and where its items
// lead (documents of this window or a new one, a terminal, the desktop's default application, the go-to
// prompt), driven through the assembled program.
#include "app/tests/e2e/file_browser_fixture.h"

#include "app/app_services.h"
#include "app/document_layer.h"
#include "browser/file_tree_model.h"
#include "controls/prompt_window.h"
#include "controls/search_field.h"
#include "documents/document.h"
#include "documents/windows/sidebar_view_controller.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "find/project/pane/search_view_controller.h"
#include "find/project/project_search.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

namespace qv::e2e {

// Takes the URLs that the program hands to the desktop's opener.
class DesktopOpenerRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in the order of arrival with repeats, so comparing the whole list also catches a file
    // handed over twice.
    QList<QUrl> opened;

public Q_SLOTS:
    // QDesktopServices finds this slot by its name, given as a string, so renaming it or changing
    // its parameter breaks the test at run time and not when it is built.
    void open(const QUrl& url) { opened.append(url); }
};

namespace {

// Adds the way from the browser under test to its window, and from there to the sidebar and the
// search pane. The helpers look these up anew at each call from the browser pointer, so a test
// must have set that with openWithSidebar first.
class FileBrowserFilter : public FileBrowserTest {
protected:
    void SetUp() override
    {
        // These tests count windows: the untitled document made at launch is not theirs.
        program().closeAllWindows();
        FileBrowserTest::SetUp();
    }

    WindowRegistry& registry() const { return program().services().documents->registry(); }

    // Walks the open windows and compares their file browsers by pointer; null means that no open
    // window holds this browser.
    WindowController* controllerOf(const FileViewController* files) const
    {
        for (WindowController* controller : registry().windowControllers()) {
            if (controller->fileViewController() == files)
                return controller;
        }
        return nullptr;
    }

    SearchViewController* searchPane() const
    {
        WindowController* controller = controllerOf(browser);
        // The cast is unchecked: it relies on the window's search controller being a
        // SearchViewController.
        return controller ? static_cast<SearchViewController*>(controller->searchViewController()) : nullptr;
    }

    bool sidebarShowsSearch() const
    {
        WindowController* controller = controllerOf(browser);
        // The window is checked first, so a browser without one gives false and is not compared
        // with the null pane that searchPane would return.
        return controller && controller->sidebarViewController()->selectedViewController() == searchPane();
    }

    void focusFilter()
    {
        browser->filterField()->setFocus(Qt::OtherFocusReason);
        // A failed ASSERT leaves this helper only; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(waitUntil([&] { return browser->filterField()->hasFocus(); }));
    }

    // The visible items of a menu (separators left out): their titles, and "-" before disabled ones.
    static QStringList visibleItems(const QMenu* menu)
    {
        QStringList titles;
        for (const QAction* item : menu->actions()) {
            // A disabled Rename is listed as "-Rename", so one list of strings checks the titles,
            // their order and whether they can be chosen.
            if (item->isVisible() && !item->isSeparator())
                titles.append((item->isEnabled() ? QString() : QStringLiteral("-")) + item->text());
        }
        return titles;
    }


    // The prompt's title is told from its other labels by the colon at its end; without such a
    // label the result is empty.
    static QString promptTitle(const PromptWindow* asked)
    {
        for (const QLabel* label : asked->findChildren<QLabel*>()) {
            if (label->text().endsWith(QLatin1Char(':')))
                return label->text();
        }
        return {};
    }

    // Types into the prompt's field, replacing its text, through the window system.
    void typeIntoPrompt(PromptWindow* asked, const QString& text)
    {
        // With the old text selected, the first key typed replaces it.
        asked->textField()->selectAll();
        // The keys go to the prompt's own native window, so the prompt has to be on screen before
        // this is called.
        type(text, asked->windowHandle());
    }
};

// Counts the browser's refreshes to tell one update after a pause from one update per key, then
// checks that an emptied filter restores the tree as it was, by Backspace and by Escape.
TEST_F(FileBrowserFilter, TypingFiltersOnceAfterThePauseAndClearingBringsBackTheExpandedTree)
{
    const QString a = writeFile(QStringLiteral("alpha.txt"), "");
    writeFile(QStringLiteral("bravo.txt"), "");
    writeFile(QStringLiteral("charlie.txt"), "");
    writeFile(QStringLiteral("sub/inner.txt"), "");
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    browser->setExpanded(root + QStringLiteral("/sub"), true);
    // Rows are read from top to bottom with a folder's children right after it, so inner.txt
    // follows sub.
    const QStringList whole { "alpha.txt", "bravo.txt", "charlie.txt", "sub", "inner.txt" };
    ASSERT_EQ(shownNames(), whole);

    focusFilter();
    // Taken before the first key, so a refresh caused by any of the three keys shows in the
    // difference.
    const int before = browser->refreshCount();
    type(QStringLiteral("bra"));
    // This wait has to stay shorter than the filter's pause, or the update would already have run
    // and the count would differ.
    processEvents(150);
    EXPECT_EQ(browser->refreshCount(), before) << "nothing before the pause";
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList { "bravo.txt" }; }, 2000));
    // Leaves time for a late second update to arrive; without it the count could be read too early
    // to notice one.
    processEvents(400);
    EXPECT_EQ(browser->refreshCount(), before + 1) << "three keys, one update";
    EXPECT_EQ(browser->selectedItemPaths(), QStringList { root + QStringLiteral("/bravo.txt") });

    // Deleting the last character lists everything at once, the folder expanded as it was.
    press(QStringLiteral("Backspace"));
    press(QStringLiteral("Backspace"));
    press(QStringLiteral("Backspace"));
    // There is no wait for the list here, unlike after typing: clearing the field must not go
    // through the pause.
    EXPECT_EQ(shownNames(), whole);

    // "inn" keeps the expanded folder for its match; Escape empties the field and gives the tree the focus.
    type(QStringLiteral("inn"));
    // sub does not match "inn" itself and stays as the parent of the row that does.
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList { "sub", "inner.txt" }; }, 2000));
    press(QStringLiteral("Escape"));
    EXPECT_TRUE(browser->filterField()->text().isEmpty());
    EXPECT_EQ(shownNames(), whole);
    EXPECT_TRUE(browser->outlineView()->hasFocus());
}

// While a filter is typed the field shows its "Search..." button beside its clear button, not over it, and
// the sidebar keeps its width.
TEST_F(FileBrowserFilter, TheFieldsButtonsSitSideBySideAndTheSidebarKeepsItsWidth)
{
    const QString a = writeFile(QStringLiteral("alpha.txt"), "");
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    // Taken before the field holds any text, to be compared once the long text and both buttons
    // are in place.
    const int width = browser->width();
    QLineEdit* field = browser->filterField();
    focusFilter();
    type(QStringLiteral("a long filter text that goes on"));
    QToolButton* search = nullptr;
    QWidget* clear = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The search button is known by its text and may be found while still hidden, so its
        // visibility is part of the condition below; any other visible tool button in the field is
        // taken for the clear button.
        for (QToolButton* button : field->findChildren<QToolButton*>()) {
            if (button->text() == QStringLiteral("Search..."))
                search = button;
            else if (button->isVisible())
                clear = button;
        }
        return search && search->isVisible() && clear;
    })) << "no search or clear button";
    // Both areas are mapped into the field's coordinates, so they can be compared wherever the
    // buttons sit among its children.
    const QRect searchArea(search->mapTo(field, QPoint()), search->size());
    const QRect clearArea(clear->mapTo(field, QPoint()), clear->size());
    EXPECT_FALSE(searchArea.intersects(clearArea)) << searchArea.x() << "+" << searchArea.width() << " over " << clearArea.x();
    EXPECT_TRUE(field->rect().contains(searchArea));
    // Gives a delayed layout the time to change the width before it is read.
    processEvents(100);
    EXPECT_EQ(browser->width(), width);
}

// Follows the keyboard from the filter field into the tree, and checks that Return does not open a
// selection left over from the text before.
TEST_F(FileBrowserFilter, DownLeadsIntoTheTreeAndReturnOpensTheSelectedMatch)
{
    const QString a = writeFile(QStringLiteral("alpha.txt"), "alpha\n");
    writeFile(QStringLiteral("beta.txt"), "beta\n");
    writeFile(QStringLiteral("gamma.txt"), "gamma\n");
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    focusFilter();
    type(QStringLiteral("ta"));
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList { "beta.txt" }; }, 2000));
    press(QStringLiteral("Escape"));

    focusFilter();
    // "a.t" occurs in alpha.txt, beta.txt and gamma.txt, so three rows stay and Down has another
    // one to go to.
    type(QStringLiteral("a.t"));
    ASSERT_TRUE(waitUntil([&] { return shownNames().size() == 3; }, 2000));
    const QStringList first = browser->selectedItemPaths();
    // Exactly one match is selected after the update, which gives Down a known row to move away
    // from.
    ASSERT_EQ(first.size(), 1);
    press(QStringLiteral("Down"));
    EXPECT_TRUE(browser->outlineView()->hasFocus());
    EXPECT_NE(browser->selectedItemPaths(), first);

    // Return right after typing: the pending update runs first, then its selected match opens.
    focusFilter();
    // The field may still hold "a.t"; selecting it makes "gam" replace it and not add to it.
    browser->filterField()->selectAll();
    type(QStringLiteral("gam"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("gamma\n"); }));
    EXPECT_EQ(program().document()->filePath(), root + QStringLiteral("/gamma.txt"));
}

// The word stands inside notes.txt and not in its name, so the same text finds nothing as a filter
// and one file as a search of the contents.
TEST_F(FileBrowserFilter, NoMatchOffersTheProjectSearchOnlyWhenTheRootHasFolders)
{
    const QString notes = writeFile(QStringLiteral("notes.txt"), "the word zqx is inside\n");
    browser = openWithSidebar(notes);
    ASSERT_TRUE(browser);
    browser->setFilter(QStringLiteral("zqx"));
    // Read without a wait: setFilter applies the filter before it returns, unlike typing.
    EXPECT_TRUE(shownNames().isEmpty());
    EXPECT_EQ(browser->outlineView()->emptyText(), QStringLiteral("No Filter Results"));
    EXPECT_TRUE(browser->outlineView()->noFilterResultSearchButtons().isEmpty()) << "files only: no buttons";

    // A folder in the root is all that is added, and the same filter then offers two buttons.
    QDir(root).mkdir(QStringLiteral("lib"));
    focusFilter();
    type(QStringLiteral("zqx"));
    QList<QAbstractButton*> buttons;
    // The list is read again at each poll, so the buttons used below are those of the last look.
    ASSERT_TRUE(waitUntil([&] { return (buttons = browser->outlineView()->noFilterResultSearchButtons()).size() == 2; }));
    EXPECT_EQ(buttons.at(0)->text(), QStringLiteral("Search Subdirectories"));
    EXPECT_EQ(buttons.at(1)->text(), QStringLiteral("Search File Contents"));
    EXPECT_TRUE(buttons.at(1)->isVisible());

    clickWidget(buttons.at(1));
    ASSERT_TRUE(waitUntil([&] { return sidebarShowsSearch(); }));
    SearchViewController* pane = searchPane();
    EXPECT_EQ(pane->searchMode(), 3);
    EXPECT_EQ(pane->searchRoots(), QList<QUrl> { QUrl::fromLocalFile(root) });
    EXPECT_EQ(pane->projectSearch().textFinder().searchString(), QStringLiteral("zqx"));
    // Handing the text over also empties the filter, so the browser is unfiltered when the user
    // comes back to it.
    EXPECT_TRUE(browser->filterField()->text().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return pane->projectSearch().items().size() == 1; }, 10000));
}

// Neither file name matches the word, so no row is selected and Return has nothing to open; the
// text goes to the project search instead. The rest of the test switches between browser and
// search in the other ways there are here.
TEST_F(FileBrowserFilter, ReturnWithNothingSelectedSearchesTheRootAndTheSearchButtonAndCtrlFSwitch)
{
    const QString notes = writeFile(QStringLiteral("notes.txt"), "a line with kwyjibo\n");
    writeFile(QStringLiteral("sub/more.txt"), "kwyjibo again\n");
    browser = openWithSidebar(notes);
    ASSERT_TRUE(browser);
    focusFilter();
    type(QStringLiteral("kwyjibo"));
    // While it is edited and holds text, the field offers its own search button.
    auto* field = static_cast<SearchField*>(browser->filterField());
    EXPECT_EQ(field->segmentTitles(), QStringList { "Search..." });
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return sidebarShowsSearch(); }));
    SearchViewController* pane = searchPane();
    EXPECT_EQ(pane->searchRoots(), QList<QUrl> { QUrl::fromLocalFile(root) });
    EXPECT_EQ(pane->projectSearch().textFinder().searchString(), QStringLiteral("kwyjibo"));
    EXPECT_TRUE(browser->filterField()->text().isEmpty());
    // One of the two files lies in sub, so the count also shows that the search goes into folders.
    EXPECT_TRUE(waitUntil([&] { return pane->projectSearch().items().size() == 2; }, 10000));

    // The browser's search button: back to the browser from the search, and to the search again.
    WindowController* controller = controllerOf(browser);
    // The hand-over left the search in front, so the browser has to be selected again before its
    // own button can be clicked.
    controller->sidebarViewController()->selectViewController(browser);
    ASSERT_TRUE(waitUntil([&] { return browser->searchButton()->isVisible(); }));
    clickWidget(browser->searchButton());
    EXPECT_TRUE(sidebarShowsSearch());
    browser->toggleSearchInterface();
    EXPECT_FALSE(sidebarShowsSearch());

    // Ctrl+F in the tree: the project search again.
    controller->sidebarViewController()->selectViewController(browser);
    browser->outlineView()->setFocus(Qt::OtherFocusReason);
    // A key goes to the widget that has the focus, so Ctrl+F must not be pressed until the tree
    // holds it.
    ASSERT_TRUE(waitUntil([&] { return browser->outlineView()->hasFocus(); }));
    press(QStringLiteral("Ctrl+F"));
    EXPECT_TRUE(sidebarShowsSearch());

    // The field's search button hands its text over as Return does.
    controller->sidebarViewController()->selectViewController(browser);
    focusFilter();
    type(QStringLiteral("again"));
    ASSERT_EQ(field->segmentTitles(), QStringList { "Search..." });
    // 0 is the segment's index in segmentTitles, which the line before has checked to hold that
    // one title.
    field->clickSegment(0);
    ASSERT_TRUE(waitUntil([&] { return sidebarShowsSearch(); }));
    // The pane found earlier is still the one in use, and its old search text has been replaced by
    // the new one.
    EXPECT_EQ(pane->projectSearch().textFinder().searchString(), QStringLiteral("again"));
}

// Compares whole menus, order included, for the empty space and for several rows; an item added to
// the menu or moved within it has to be changed here too.
TEST_F(FileBrowserFilter, TheContextMenuFollowsTheRowTheSelectionAndWritability)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "");
    writeFile(QStringLiteral("b.txt"), "");
    writeFile(QStringLiteral("c.txt"), "");
    QDir(root).mkdir(QStringLiteral("sub"));
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    // The clipboard outlives a single test, so it is emptied to keep what was copied earlier from
    // changing the menu.
    QApplication::clipboard()->clear();

    // The empty space: only what needs no row.
    browser->outlineView()->clearSelection();
    // An empty name asks for the menu of the empty space below the rows.
    QMenu* shown = openContextMenu(QString());
    ASSERT_TRUE(shown);
    EXPECT_EQ(visibleItems(shown),
        (QStringList { "Show in File Manager", "Open Terminal Window Here",
            QStringLiteral("Search \"%1\"...").arg(QFileInfo(root).fileName()), "New File", "New Folder",
            "Go to File or Folder…", "Refresh" }));
    shown->close();

    // One of three selected rows: the search counts them and the one-item commands are off.
    selectRows({ QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt") });
    // The row under the pointer is one of the three selected, so the menu stands for all three.
    shown = openContextMenu(QStringLiteral("b.txt"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(visibleItems(shown),
        (QStringList { "-Open", "-Open in New Window", "-Open With Default Application", "-Show in File Manager",
            "-Open Terminal Window Here", "Search 3 Items...", "New File", "New Folder", "-Rename", "Duplicate",
            "Move to Trash", "Copy", "Go to File or Folder…", "Refresh" }));
    // Edit > Copy goes by the selection, not by the row under the pointer.
    browser->outlineView()->clearSelection();
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("Edit/Copy")));
    shown->close();

    // A folder row names the folder in the search and the terminal item.
    selectRows({});
    shown = openContextMenu(QStringLiteral("sub"));
    ASSERT_TRUE(shown);
    const QStringList folderItems = visibleItems(shown);
    EXPECT_TRUE(folderItems.contains(QStringLiteral("Open Terminal Window")));
    EXPECT_TRUE(folderItems.contains(QStringLiteral("Search \"sub\"...")));
    // The list is searched for whole titles, so this fails for a disabled item, which would read
    // "-Rename".
    EXPECT_TRUE(folderItems.contains(QStringLiteral("Rename")));
    shown->close();
}

// The folder's permissions decide here, so the test can run only where the fixture manages to make
// a file that is held read-only.
TEST_F(FileBrowserFilter, ItemsOfAFolderThatCannotBeWrittenCannotBeRenamedOrTrashed)
{
    QString skipReason;
    // An empty path means that no such file could be made; the test is then skipped with the
    // reason and does not fail.
    const QString held = readOnlyFile(QStringLiteral("held.txt"), {}, &skipReason);
    if (held.isEmpty())
        GTEST_SKIP() << skipReason.toStdString();

    browser = openWithSidebar(held);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("held.txt")).isValid(); }));
    QMenu* shown = openContextMenu(QStringLiteral("held.txt"));
    ASSERT_TRUE(shown);
    const QStringList items = visibleItems(shown);
    // These two hold whether the item is hidden or disabled, since a disabled one is listed with
    // "-" before its title.
    EXPECT_FALSE(items.contains(QStringLiteral("Rename")));
    EXPECT_FALSE(items.contains(QStringLiteral("Move to Trash")));
    EXPECT_TRUE(items.contains(QStringLiteral("Duplicate")));
    shown->close();
}

// Follows the number of windows and of the first window's tabs through each way of opening: a
// click, the command for a new window on a file and on a folder, and a click on a file already
// open elsewhere.
TEST_F(FileBrowserFilter, TheBrowserOpensFilesAsTabsHereOrInANewWindow)
{
    // With the preference off, the tab that the click below makes can come only from the browser's
    // own rule.
    UserDefaults::standard().setBool(false, QStringLiteral("PreferTabs"));
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    writeFile(QStringLiteral("b.txt"), "bravo\n");
    writeFile(QStringLiteral("c.txt"), "charlie\n");
    writeFile(QStringLiteral("lib/inner.txt"), "inner\n");
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    WindowController* first = controllerOf(browser);
    // One window is the starting point for the counts of two and three below; it depends on SetUp
    // having closed the window made at launch.
    ASSERT_EQ(registry().windowControllers().size(), 1);

    // A user who prefers windows still gets a tab here from the browser.
    clickRow(QStringLiteral("b.txt"));
    ASSERT_TRUE(waitUntil([&] { return first->documents().size() == 2; }));
    EXPECT_EQ(registry().windowControllers().size(), 1);

    contextMenuCommand(QStringLiteral("c.txt"), QStringLiteral("Open in New Window"));
    ASSERT_TRUE(waitUntil([&] { return registry().windowControllers().size() == 2; }));
    Document* c = nullptr;
    // The document is found by its path and its pointer is kept, so the last step can ask where
    // this same document has gone.
    for (Document* document : registry().allDocuments()) {
        if (document->filePath() == root + QStringLiteral("/c.txt"))
            c = document;
    }
    ASSERT_TRUE(c);
    EXPECT_NE(registry().windowHoldingDocument(c), first);
    // Still a.txt and b.txt: c.txt went to the new window and was not added here as well.
    EXPECT_EQ(first->documents().size(), 2);

    // A folder: a new window whose browser shows it; this browser stays where it was.
    contextMenuCommand(QStringLiteral("lib"), QStringLiteral("Open in New Window"));
    ASSERT_TRUE(waitUntil([&] { return registry().windowControllers().size() == 3; }));
    WindowController* third = nullptr;
    for (WindowController* controller : registry().windowControllers()) {
        // The new window is known by the root of its browser; a controller without a file browser
        // gives null and is passed over.
        auto* files = qobject_cast<FileViewController*>(controller->fileViewController());
        if (files && files->rootPath() == root + QStringLiteral("/lib"))
            third = controller;
    }
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->isSidebarVisible());
    EXPECT_EQ(third->sidebarViewController()->selectedViewController(), third->fileViewController());
    EXPECT_EQ(browser->rootPath(), root);

    // A user who prefers tabs gets a document open elsewhere moved here.
    UserDefaults::standard().setBool(true, QStringLiteral("PreferTabs"));
    selectRows({});
    clickRow(QStringLiteral("c.txt"));
    ASSERT_TRUE(waitUntil([&] { return registry().windowHoldingDocument(c) == first; }));
    // a.txt, b.txt and now c.txt. The pointer c found in this window shows that the document
    // itself moved and was not opened a second time.
    EXPECT_EQ(first->documents().size(), 3);
}

TEST_F(FileBrowserFilter, OnlyItsOwnCommandHandsAFileToTheDesktop)
{
    DesktopOpenerRecorder recorder;
    // The handler counts for the whole process: a file URL now reaches the recorder and starts no
    // application. The guard is declared after the recorder, so it runs first and takes the
    // handler away before the recorder is destroyed, also when an ASSERT ends the test early.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    const QString picture = writeFile(QStringLiteral("picture.png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);

    // Clicks, double clicks and the open command open in the editor.
    clickRow(QStringLiteral("picture.png"));
    QTest::mouseDClick(browser->outlineView()->viewport(), Qt::LeftButton, {}, rowCentre(QStringLiteral("picture.png")));
    ASSERT_TRUE(waitUntil([&] { return program().document()->filePath() == picture; }));
    contextMenuCommand(QStringLiteral("a.txt"), QStringLiteral("Open"));
    ASSERT_TRUE(waitUntil([&] { return program().document()->filePath() == a; }));
    // Checked before the command below, so the one URL recorded later can come only from that
    // command.
    EXPECT_TRUE(recorder.opened.isEmpty());

    contextMenuCommand(QStringLiteral("picture.png"), QStringLiteral("Open With Default Application"));
    EXPECT_EQ(recorder.opened, QList<QUrl> { QUrl::fromLocalFile(picture) });
}

// Uses a folder name that a shell would read as two commands, and a script in the terminal's place
// that reports the folder it was started in and the arguments it was given.
TEST_F(FileBrowserFilter, TheTerminalStartsInTheFolderWithNothingOnItsCommandLine)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "");
    // Put unquoted into a shell command, this name would run "touch x" after the semicolon; a file
    // named x would then give it away.
    const QString odd = QStringLiteral("a b;touch x");
    QDir(root).mkdir(odd);
    writeFile(odd + QStringLiteral("/inside.txt"), "");
    // A stand-in terminal that writes down its working folder and its arguments.
    const QString record = root + QStringLiteral("/record");
    // Writes the working folder, the number of arguments and then one argument per line. Started
    // in the odd folder with no arguments, it leaves "<root>/a b;touch x", then "0", and nothing
    // more.
    const QString terminal = writeFile(QStringLiteral("terminal.sh"),
        QStringLiteral("#!/bin/sh\n{ pwd -P; echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '%1'\n").arg(record).toUtf8());
    // Without the owner's execute permission the script could not be started as a program.
    QFile::setPermissions(terminal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray saved = qgetenv("TERMINAL");
    qputenv("TERMINAL", terminal.toLocal8Bit());
    // The variable belongs to the whole process, so it is put back on every way out of the test, a
    // failed ASSERT included.
    const auto restore = qScopeGuard([&] { qputenv("TERMINAL", saved); });
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);

    contextMenuCommand(odd, QStringLiteral("Open Terminal Window"));
    // The shell creates the record before anything is written to it, so the wait is for content
    // and not for the file to exist.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(record).size() > 0; }));
    EXPECT_EQ(fileBytes(record), (root + QLatin1Char('/') + odd + QStringLiteral("\n0\n")).toUtf8());
    // x would be made in the working folder of whatever ran the command, so both likely places are
    // looked at: the root here and the odd folder next.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/x")));
    EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + odd + QStringLiteral("/x")));

    // With two rows selected, a right click on a folder: the root.
    QFile::remove(record);
    selectRows({ QStringLiteral("a.txt"), QStringLiteral("terminal.sh") });
    contextMenuCommand(odd, QStringLiteral("Open Terminal Window"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(record).size() > 0; }));
    EXPECT_EQ(fileBytes(record), (root + QStringLiteral("\n0\n")).toUtf8());

    // No such terminal: the user is told which program was missing and what to do.
    qputenv("TERMINAL", (root + QStringLiteral("/no-such-terminal")).toLocal8Bit());
    QString texts;
    // Arranged before the command, because a message box can keep the call that shows it from
    // returning until it is answered.
    answerNextMessageBox(&texts);
    contextMenuCommand(odd, QStringLiteral("Open Terminal Window"));
    ASSERT_TRUE(waitUntil([&] { return !texts.isEmpty(); }));
    EXPECT_TRUE(texts.contains(QStringLiteral("no-such-terminal"))) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("TERMINAL"))) << texts.toStdString();
}

// Takes the prompt through a refused path, a completed one, a loose match, a full path and a
// relative one, first as the browser's command and then as File > Open Path…, which leaves the
// browser's root alone.
TEST_F(FileBrowserFilter, GoingToAPathResolvesCompletesAndRefuses)
{
    // Files opened from the prompt go where the user's choice puts them: here, tabs of this window.
    UserDefaults::standard().setBool(true, QStringLiteral("PreferTabs"));
    const QString a = writeFile(QStringLiteral("a.txt"), "");
    writeFile(QStringLiteral("src/main.c"), "int main;\n");
    writeFile(QStringLiteral("docs/guide.txt"), "");
    // "~" stands for the program's home, so this is what "~/Docu" completes to; letters lies one
    // level deeper to show that completion stops after one component.
    QDir(program().home()).mkpath(QStringLiteral("Documents/letters"));
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);

    // The context menu's item goes: a folder becomes the root.
    contextMenuCommand(QString(), QStringLiteral("Go to File or Folder…"));
    PromptWindow* asked = prompt();
    ASSERT_TRUE(asked);
    EXPECT_EQ(promptTitle(asked), QStringLiteral("Go to the file or folder:"));
    EXPECT_EQ(asked->goButton()->text(), QStringLiteral("Go"));
    // The prompt starts out with the browser's root as its text.
    EXPECT_EQ(asked->textField()->text(), root);
    typeIntoPrompt(asked, QStringLiteral("/nonexistent"));
    asked->goButton()->click();
    processEvents(100);
    EXPECT_TRUE(asked->isVisible()) << "refused, the prompt stays";
    // Completion adds one component and keeps the "~".
    typeIntoPrompt(asked, QStringLiteral("~/Docu"));
    EXPECT_EQ(asked->textField()->text(), QStringLiteral("~/Documents/"));
    // The added part stays selected, so typing on replaces it and a wrong guess does not get in
    // the way.
    EXPECT_EQ(asked->textField()->selectedText(), QStringLiteral("ments/"));
    // "sc" names no entry: the best match among the root's entries.
    typeIntoPrompt(asked, QStringLiteral("sc"));
    press(QStringLiteral("Return"), asked->windowHandle());
    ASSERT_TRUE(waitUntil([&] { return browser->rootPath() == root + QStringLiteral("/src"); }));
    // What is remembered is the text as typed, not the folder it led to.
    EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("GoToFolderPath")), QStringLiteral("sc"));

    // The button goes to a file: it opens and its folder becomes the root.
    browser->setPath(root);
    clickWidget(browser->goToFolderButton());
    asked = prompt();
    ASSERT_TRUE(asked);
    typeIntoPrompt(asked, root + QStringLiteral("/docs/guide.txt"));
    press(QStringLiteral("Return"), asked->windowHandle());
    ASSERT_TRUE(waitUntil([&] { return program().document()->filePath() == root + QStringLiteral("/docs/guide.txt"); }));
    EXPECT_EQ(browser->rootPath(), root + QStringLiteral("/docs"));

    // File > Open Path… only opens a file.
    browser->setPath(root);
    menu(QStringLiteral("File/Open Path…"));
    asked = prompt();
    ASSERT_TRUE(asked);
    EXPECT_EQ(promptTitle(asked), QStringLiteral("Open Path:"));
    EXPECT_EQ(asked->goButton()->text(), QStringLiteral("Open"));
    // The path is taken from the browser's root: the front document now lies in docs, where there
    // is no src/main.c.
    typeIntoPrompt(asked, QStringLiteral("src/main.c"));
    const QString typed = asked->textField()->text();
    // The prompt may be deleted once Return is accepted. The text is therefore copied beforehand,
    // and the QPointer turns null with the window, so the failure message can still be put
    // together.
    const QPointer<PromptWindow> last(asked);
    press(QStringLiteral("Return"), asked->windowHandle());
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("int main;\n"); }))
        << "typed " << typed.toStdString() << ", prompt shown " << (last && last->isVisible()) << ", front document "
        << program().document()->filePath().toStdString();
    // The go-to command would have made src the root, as it did with docs for guide.txt.
    EXPECT_EQ(browser->rootPath(), root);
}

// Both ways must reach the file's folder and not just its row, so the browser is sent back to the
// root before each.
TEST_F(FileBrowserFilter, TheCurrentFileIsShownFromTheViewMenuAndAnAltClickOnTheGoToButton)
{
    const QString deep = writeFile(QStringLiteral("one/two/deep.txt"), "deep\n");
    browser = openWithSidebar(deep);
    ASSERT_TRUE(browser);
    browser->setPath(root);

    menu(QStringLiteral("View/Show Current File in File Navigator"));
    EXPECT_EQ(browser->rootPath(), root + QStringLiteral("/one/two"));
    EXPECT_EQ(browser->selectedItemPaths(), QStringList { deep });

    browser->setPath(root);
    // No point is given, so where to click is left to the helper; the Alt key is what turns the
    // go-to button into this command.
    clickWidget(browser->goToFolderButton(), std::nullopt, Qt::AltModifier);
    EXPECT_EQ(browser->rootPath(), root + QStringLiteral("/one/two"));
    // A prompt could appear a moment after the click, so it gets time to show before the windows
    // are searched for one.
    processEvents(100);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<PromptWindow*>(top) && top->isVisible()) << "no prompt";
}

} // namespace
} // namespace qv::e2e

#include "file_browser_filter_e2e_test.moc"
