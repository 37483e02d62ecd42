// The project search pane in the assembled program: Find in Project shows it in the window's sidebar
// with its search field focused, Return searches the chosen place, the results list the files and
// their matches, and a double click opens a file with its match selected.
#include "app/tests/e2e/e2e_program.h"

#include "documents/document.h"
#include "documents/windows/sidebar_view_controller.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/project/pane/search_results_model.h"
#include "find/project/pane/search_view_controller.h"
#include "find/project/project_search.h"
#include "platform/user_defaults.h"
#include "preferences/settings_item.h"
#include "preferences/settings_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <iostream>

namespace qv::e2e {
namespace {

// Drives the project search pane through a running program and checks what it shows. A test writes
// its own files, opens one to get a window, brings up the pane with Ctrl+Shift+F, picks a place
// from the location menu or sets it directly, and starts a search, which runs asynchronously. The
// tests therefore poll with waitUntil before they read the results model, where a header row
// stands for a file and its child rows for the matches, or the footer label. The helpers look up
// the pane of the current window at each call, so a change of window changes what they act on.
class SearchPaneE2E : public E2ETest {
protected:
    // Null when the window has no pane yet, which is why the tests' first wait checks pane()
    // before anything is called on it. The pointer is looked up again on each call and follows
    // window().
    SearchViewController* pane() const { return window()->findChild<SearchViewController*>(); }

    // Needs a pane, and is null while the pane's driver has no find bar. Waits check it before
    // asking for its focus.
    QWidget* searchField() const
    {
        FindBarViewController* bar = pane()->driver().findBarViewController();
        return bar ? bar->findSearchField() : nullptr;
    }

    // The location item standing for the folder, as the pop-up shows it.
    QAction* whereItemForFolder(const QString& folder) const
    {
        // The tests emit the menu's aboutToShow before they look here, as they don't open the menu
        // with a click.
        for (QAction* item : pane()->whereMenu()->actions()) {
            // An item without the property yields an empty URL, which differs from a folder's. The
            // comparison is of whole URLs, so the folder has to be given without a trailing slash,
            // as absolutePath() returns it.
            if (item->property("qvSearchURL").toUrl() == QUrl::fromLocalFile(folder))
                return item;
        }
        return nullptr;
    }

    // Finds an item that is told apart by its title instead of a folder. It is returned even if it
    // is hidden, so a caller has to check isVisible() itself.
    QAction* whereItem(const QString& title) const
    {
        for (QAction* item : pane()->whereMenu()->actions()) {
            if (item->text() == title)
                return item;
        }
        return nullptr;
    }

    // The options popover's control for the setting titled so.
    QWidget* optionControl(const QString& title) const
    {
        // The view exists only while the popover is open. With it closed the loop runs over an
        // empty list and the result is null, the same as for an unknown title.
        SettingsView* view = pane()->optionsView();
        for (SettingsItem* item : view ? view->items() : QList<SettingsItem*> {}) {
            if (item->title() == title)
                return view->viewForItem(item);
        }
        return nullptr;
    }

    // Opens the options popover with its button.
    void openOptions()
    {
        clickWidget(pane()->findChild<QToolButton*>(QStringLiteral("optionsButton")));
        ASSERT_TRUE(waitUntil([&] { return pane()->optionsView() && pane()->optionsView()->isVisible(); }));
    }

    // Needs the popover to be open. The click gives the field the keyboard focus, and the text is
    // added to what the field holds, since nothing is selected first.
    void typeIntoOption(const QString& title, const QString& text)
    {
        QWidget* field = optionControl(title);
        ASSERT_TRUE(qobject_cast<QLineEdit*>(field)) << title.toStdString();
        clickWidget(field);
        // The popover is a window of its own, so the keys go to its handle and not to the main
        // window's.
        type(text, field->window()->windowHandle());
    }

    void closeOptions()
    {
        // Escape is sent to the popover's own window. Once optionsView() is null again, controls
        // got earlier from optionControl() must not be used; a test that opens the popover again
        // looks them up again.
        QWidget* popover = pane()->optionsView()->window();
        press(QStringLiteral("Escape"), popover->windowHandle());
        ASSERT_TRUE(waitUntil([&] { return !pane()->optionsView(); }));
    }

    // Types the search text into the pane's field and searches with Return, to the end of the search.
    void searchFor(const QString& text, int ms = 30000)
    {
        searchField()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return searchField()->hasFocus(); }));
        // The field may still hold the text of the search before. With that selected, typing
        // replaces it instead of adding to it.
        static_cast<FindBarFieldEditor*>(searchField())->selectAll();
        type(text);
        press(QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil([&] { return searchDone(); }, ms));
    }

    // The paths are relative to the folder and in the order of the model's rows, so comparing with
    // a list checks the order too. The + 1 drops the slash: for the folder "/t/opts", 7 characters
    // long, "/t/opts/sub/deep.txt" from position 8 is "sub/deep.txt".
    QStringList listedFiles(const QString& folder) const
    {
        SearchResultsModel* model = pane()->model();
        QStringList listed;
        for (int row = 0; row < model->rowCount(); ++row)
            listed.append(model->headerAt(model->index(row, 0))->URL.toLocalFile().mid(folder.size() + 1));
        return listed;
    }

    // Both halves are needed: before a first search nothing is running either, and only the
    // presence of a current search tells that state from a finished one.
    bool searchDone() const
    {
        const ProjectSearch& search = pane()->projectSearch();
        return search.currentSearch() && !search.isSearching();
    }

    // A double click on a row of the results, through the window system.
    void doubleClickRow(const QModelIndex& index)
    {
        QTreeView* view = pane()->outlineView();
        // visualRect() gives a usable place only for a row that is laid out and scrolled into the
        // viewport, so the scrolling and its events come before the position is worked out.
        view->scrollTo(index);
        processEvents();
        QWindow* handle = view->window()->windowHandle();
        // The row's rectangle is in the viewport's coordinates, while the event goes to the native
        // window. The point passes through global coordinates to get from one to the other.
        const QPoint at = handle->mapFromGlobal(view->viewport()->mapToGlobal(view->visualRect(index).center()));
        QTest::mouseClick(handle, Qt::LeftButton, {}, at);
        QTest::mouseDClick(handle, Qt::LeftButton, {}, at);
        processEvents();
    }
};

TEST_F(SearchPaneE2E, SearchesTheFoundationForUTF8StringAndOpensAMatch)
{
    // A few of the project's own foundation files, copied so that the counts do not follow the tree.
    const QStringList names { QStringLiteral("utf8_string.h"), QStringLiteral("utf8_string_lines.cpp"),
        QStringLiteral("onig_result.h"), QStringLiteral("character_set.h") };
    QString first;
    qsizetype expected = 0;
    QSet<QString> filesWithMatches;
    for (const QString& name : names) {
        QFile source(QStringLiteral(QV_SOURCE_DIR "/foundation/") + name);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = source.readAll();
        const QString path = writeFile(QStringLiteral("foundation/") + name, bytes);
        // The expected number is counted from the same bytes that are written, ignoring case. The
        // word cannot overlap itself, as its first letter occurs in it once, so this count equals
        // the number of separate matches.
        const qsizetype count = QString::fromUtf8(bytes).count(QStringLiteral("UTF8String"), Qt::CaseInsensitive);
        expected += count;
        // A file without the word must not be listed, so only paths with a match go into the
        // expected set.
        if (count > 0)
            filesWithMatches.insert(path);
        if (first.isEmpty())
            first = path;
    }
    // With two files or more the footer uses its plural form with the number of files, which is
    // checked below.
    ASSERT_GE(filesWithMatches.size(), 2);
    const QString folder = QFileInfo(first).absolutePath();
    open(QDir(folder).absoluteFilePath(QStringLiteral("character_set.h")));

    ASSERT_TRUE(menuItemEnabled(QStringLiteral("Edit/Find/Find in Project…")));
    press(QStringLiteral("Ctrl+Shift+F"));
    ASSERT_TRUE(waitUntil([&] { return pane() && pane()->isVisible() && searchField() && searchField()->hasFocus(); }))
        << "the pane shows with its search field focused";
    EXPECT_GT(pane()->height(), 200);

    // The document's folder is offered as a place to search.
    pane()->whereMenu()->aboutToShow();
    QAction* place = whereItemForFolder(folder);
    ASSERT_TRUE(place);
    place->trigger();
    EXPECT_EQ(pane()->wherePopUp()->text(), QStringLiteral("foundation"));

    type(QStringLiteral("UTF8String"));
    press(QStringLiteral("Return"));
    // The streamed values are evaluated only if the wait fails, and tell whether the search never
    // began, is still running or had no place to search.
    ASSERT_TRUE(waitUntil([&] { return searchDone(); }, 30000))
        << "search text " << pane()->projectSearch().textFinder().searchString().toStdString()
        << " current=" << pane()->projectSearch().currentSearch().has_value()
        << " searching=" << pane()->projectSearch().isSearching()
        << " urls=" << pane()->projectSearch().searchURLs().size()
        << " roots=" << pane()->searchRoots().size()
        << " focus=" << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
        << " items=" << pane()->projectSearch().items().size();
    SearchResultsModel* model = pane()->model();
    QSet<QString> listed;
    for (int row = 0; row < model->rowCount(); ++row)
        listed.insert(model->headerAt(model->index(row, 0))->URL.toLocalFile());
    // Sets are compared, so the order in which the files are listed doesn't matter here.
    EXPECT_EQ(listed, filesWithMatches);
    const QString footer = pane()->footerLabel()->text();
    // Only the start is compared, up to "files" without the closing parenthesis: 12 matches in 2
    // files would need "12 matches (in 2 files".
    EXPECT_TRUE(footer.startsWith(QStringLiteral("%1 matches (in %2 files").arg(expected).arg(filesWithMatches.size())))
        << footer.toStdString();

    // The first match's row shows its line, and a double click opens the file with the match selected.
    const QModelIndex header = model->index(0, 0);
    // Matches are children of their file's header row, so the header is the parent index and row 0
    // is the file's first match.
    const QModelIndex match = model->index(0, 0, header);
    EXPECT_TRUE(match.data().toString().contains(QStringLiteral("UTF8String"), Qt::CaseInsensitive));
    const QString opened = model->headerAt(header)->URL.toLocalFile();
    doubleClickRow(match);
    ASSERT_TRUE(waitUntil([&] { return program().document() && program().document()->filePath() == opened; }, 10000));
    // The selection can follow the opening of the document, hence a wait of its own. "UTF8String"
    // has 10 characters.
    ASSERT_TRUE(waitUntil([&] { return !selections().isEmpty() && selections().first().length == 10; }));
    const Range selected = selections().first();
    EXPECT_EQ(text().mid(selected.location, selected.length).compare(QStringLiteral("UTF8String"), Qt::CaseInsensitive), 0);
}

// A click on a match of a closed file opens it in a window of its own, scrolled down to the match and not
// sideways: the match's short line shows from its first character, as the window's width allows.
TEST_F(SearchPaneE2E, AMatchOpenedInANewWindowShowsItsLineFromItsStart)
{
    QByteArray bytes = "// " + QByteArray(400, 'x') + "\n";
    for (int line = 0; line < 300; ++line)
        bytes += "int filler" + QByteArray::number(line) + " = 0;\n";
    bytes += "    const int value_of_a_rather_long_name = call_the_needle_here();\n";
    const QString path = writeFile(QStringLiteral("wide/wide.cpp"), bytes);
    // Only the other file is opened, so the file with the match is closed when its row is clicked.
    open(writeFile(QStringLiteral("wide/other.txt"), "other\n"));
    QMainWindow* searching = window();
    press(QStringLiteral("Ctrl+Shift+F"));
    ASSERT_TRUE(waitUntil([&] { return pane() && pane()->isVisible() && searchField() && searchField()->hasFocus(); }));
    pane()->whereMenu()->aboutToShow();
    QAction* place = whereItemForFolder(QFileInfo(path).absolutePath());
    ASSERT_TRUE(place);
    place->trigger();
    type(QStringLiteral("the_needle"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return searchDone() && pane()->model()->rowCount() == 1; }, 30000));

    // New windows take the last window's frame: one wide enough for the match's whole line.
    UserDefaults::standard().setObject(QStringLiteral("40 40 1200 800"), QStringLiteral("NSWindow Frame MainWindow"));
    SearchResultsModel* model = pane()->model();
    const QModelIndex match = model->index(0, 0, model->index(0, 0));
    QTreeView* view = pane()->outlineView();
    view->scrollTo(match);
    processEvents();
    QWindow* handle = view->window()->windowHandle();
    // A single click is enough here, unlike in doubleClickRow().
    QTest::mouseClick(handle, Qt::LeftButton, {}, handle->mapFromGlobal(view->viewport()->mapToGlobal(view->visualRect(match).center())));
    ASSERT_TRUE(waitUntil([&] { return program().document() && program().document()->filePath() == path; }, 10000));
    // window() now answers with the window of the opened document, so it has to differ from the
    // one remembered before the search.
    EXPECT_NE(window(), searching);
    ASSERT_TRUE(waitUntil([&] { return !selections().isEmpty() && selections().first().length == 10; }));
    // Gives scrolling that comes after the selection time to happen, so that the position is read
    // once it has settled.
    processEvents(300);
    const QScrollBar* sideways = editor().scrollView()->horizontalScrollBar();
    // Checked before the value, because a position of 0 says something only if there is room to
    // scroll.
    EXPECT_GT(sideways->maximum(), 0) << "the long first line scrolls sideways";
    EXPECT_EQ(sideways->value(), 0) << "editor " << editor().width() << "x" << editor().height() << " window " << window()->width();
    EXPECT_EQ(editor().visibleRect().left(), 0);
}

TEST_F(SearchPaneE2E, EscapeClearsTheSearchTextAndKeepsTheBar)
{
    open(writeFile(QStringLiteral("a.txt"), "text\n"));
    press(QStringLiteral("Ctrl+Shift+F"));
    ASSERT_TRUE(waitUntil([&] { return searchField() && searchField()->hasFocus(); }));
    type(QStringLiteral("abc"));
    auto* field = static_cast<FindBarFieldEditor*>(searchField());
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    press(QStringLiteral("Escape"));
    EXPECT_EQ(field->text(), QString());
    // Escape empties the field but must not close the bar, so both the driver's state and the
    // field's own visibility are checked.
    EXPECT_TRUE(pane()->driver().isFindBarVisible());
    EXPECT_TRUE(field->isVisible());
}

TEST_F(SearchPaneE2E, OpenDocumentsOfTheWindowAreAPlaceWithTwoWindows)
{
    // It counts windows: the untitled one made at launch is not its own.
    program().closeAllWindows();
    const QString path = writeFile(QStringLiteral("docs/open.txt"), "saved\n");
    writeFile(QStringLiteral("docs/closed.txt"), "needle on disk\n");
    open(path);
    // The words are typed after the saved line and not saved, so "needle" is in the open document
    // but not in its file on disk.
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("needle typed"));
    press(QStringLiteral("Ctrl+Shift+F"));
    ASSERT_TRUE(waitUntil([&] { return pane() && pane()->isVisible(); }));
    pane()->whereMenu()->aboutToShow();
    EXPECT_FALSE(whereItem(QStringLiteral("Open Documents in This Window"))->isVisible()) << "one window";

    menu(QStringLiteral("File/New Window"));
    // An untitled document has an empty path, which shows that the new window has become the
    // current one.
    ASSERT_TRUE(waitUntil([&] { return program().document() && program().document()->filePath().isEmpty(); }));
    QMainWindow* second = window();
    QWidget* secondSidebar = second->findChild<SearchViewController*>();
    ASSERT_TRUE(secondSidebar);
    // Back in the first window: with two windows its documents are a place of their own.
    QMainWindow* firstWindow = nullptr;
    // window() and pane() now stand for the second window, so the first is found among the
    // top-level widgets: a visible main window with a search pane that isn't the second.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(top); main && main != second && main->isVisible()
            && main->findChild<SearchViewController*>())
            firstWindow = main;
    }
    ASSERT_TRUE(firstWindow);
    auto* firstPane = firstWindow->findChild<SearchViewController*>();
    firstPane->whereMenu()->aboutToShow();
    QAction* documents = nullptr;
    // whereItem() would read the menu of the current window's pane, so the first pane's menu is
    // walked here.
    for (QAction* item : firstPane->whereMenu()->actions()) {
        if (item->text() == QStringLiteral("Open Documents in This Window"))
            documents = item;
    }
    ASSERT_TRUE(documents);
    EXPECT_TRUE(documents->isVisible());
    documents->trigger();
    // The first pane is driven through its methods instead of keys, as the second window is the
    // current one.
    firstPane->setSearchString(QStringLiteral("needle"));
    firstPane->performTextFinderAction(2);
    ASSERT_TRUE(waitUntil([&] {
        return firstPane->projectSearch().currentSearch() && !firstPane->projectSearch().isSearching();
    }, 10000));
    // Only the open document, with its unsaved text.
    ASSERT_EQ(firstPane->model()->rowCount(), 1);
    // The closed file beside it holds "needle" on disk and would give a second row if the folder
    // were searched. The open file can match only through its typed text.
    EXPECT_EQ(firstPane->model()->headerAt(firstPane->model()->index(0, 0))->URL.toLocalFile(), path);
    EXPECT_EQ(firstPane->footerLabel()->text(), QStringLiteral("1 match"));
}

TEST_F(SearchPaneE2E, ALongSearchShowsItsProgressAndHidesItAtTheEnd)
{
    // Source files whose matches are checked against their grammar's comments: parsing every file makes a
    // search long enough for the indicator, which comes only after about half a second.
    QByteArray body;
    // Each line has "needle" twice, once in code and once in a comment. 300 lines in 200 files
    // give 60,000 matches in comments, and twice as many if the scope selector were ignored.
    for (int i = 0; i < 300; ++i)
        body += "int value" + QByteArray::number(i) + " = compute(needle); // the needle is here\n";
    QString root;
    for (int i = 0; i < 200; ++i) {
        const QString path = writeFile(QStringLiteral("big/d%1/f%2.cpp").arg(i % 20).arg(i), body);
        // Drops the last part of the first file's folder: from ".../big/d0" it keeps ".../big",
        // the parent of the 20 folders the files are spread over.
        if (root.isEmpty())
            root = QFileInfo(path).absolutePath().section(QLatin1Char('/'), 0, -2);
    }
    // Lies in the searched folder but has no match, so the count of 200 files stays right.
    open(writeFile(QStringLiteral("big/readme.txt"), "x\n"));
    press(QStringLiteral("Ctrl+Shift+F"));
    ASSERT_TRUE(waitUntil([&] { return pane() && searchField() && searchField()->hasFocus(); }));
    pane()->setSearchURLs({ QUrl::fromLocalFile(root) });
    pane()->setSearchMode(1);

    // The scope selector of the options popover.
    openOptions();
    typeIntoOption(QStringLiteral("Search Scope Selector"), QStringLiteral("comment"));
    closeOptions();
    EXPECT_EQ(pane()->scopeSelector(), QStringLiteral("comment"));

    searchField()->setFocus();
    type(QStringLiteral("needle"));
    QWidget* progress = pane()->driver().findBarViewController()->progressView();
    ASSERT_TRUE(progress);
    QElapsedTimer clock;
    clock.start();
    press(QStringLiteral("Return"));
    // -1 means the indicator has not been seen. The first poll that finds it visible stores the
    // time, so the value is never earlier than its real appearance.
    qint64 shownAfter = -1;
    ASSERT_TRUE(waitUntil([&] {
        if (shownAfter < 0 && progress->isVisible())
            shownAfter = clock.elapsed();
        return searchDone();
    }, 120000));
    const qint64 took = clock.elapsed();
    // The footer groups digits by the locale, so the comma is exchanged for its separator: where
    // that is a dot, "60.000 matches" is expected.
    EXPECT_EQ(pane()->footerLabel()->text(), QStringLiteral("60,000 matches (in 200 files)").replace(QLatin1Char(','), QLocale().groupSeparator()))
        << "only the matches in comments";
    // How long the search takes depends on the machine. If the indicator was seen, it must not
    // have come before 400 ms; a search of over 1500 ms must have shown it; a shorter one may end
    // without it, which is only noted.
    if (shownAfter >= 0)
        EXPECT_GE(shownAfter, 400) << "the indicator waits about half a second";
    if (took > 1500)
        EXPECT_GE(shownAfter, 0) << "a search of " << took << " ms shows its progress";
    else
        std::cout << "[ NOTE ] the search took only " << took << " ms\n";
    EXPECT_TRUE(waitUntil([&] { return !progress->isVisible(); }, 30000)) << "hidden once the search ended";
}

TEST_F(SearchPaneE2E, TheOptionsButtonShowsTheSearchOptionsWhichTheNextSearchFollows)
{
    const QString top = writeFile(QStringLiteral("opts/top.txt"), "needle\n");
    writeFile(QStringLiteral("opts/sub/deep.txt"), "needle\n");
    writeFile(QStringLiteral("opts/vendor/lib.txt"), "needle\n");
    const QString folder = QFileInfo(top).absolutePath();
    open(top);
    press(QStringLiteral("Ctrl+Shift+F"));
    ASSERT_TRUE(waitUntil([&] { return pane() && searchField() && searchField()->hasFocus(); }));
    pane()->setSearchURLs({ QUrl::fromLocalFile(folder) });
    pane()->setSearchMode(1);
    UserDefaults& defaults = UserDefaults::standard();
    // The test changes this stored setting through the Make Default button, so the value from
    // before is kept and put back at the end.
    const QVariant storedDefault = defaults.objectForKey(SearchOptions::ExcludedDirectoriesDefaultsKey);

    openOptions();
    QWidget* popover = pane()->optionsView()->window();
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(qobject_cast<QLineEdit*>(optionControl(QStringLiteral("Search File Extensions")))->placeholderText(),
        QStringLiteral("Example: txt, html"));
    auto* makeDefault = popover->findChild<QPushButton*>();
    ASSERT_TRUE(makeDefault);
    EXPECT_EQ(makeDefault->text(), QStringLiteral("Make Default"));
    EXPECT_FALSE(makeDefault->isVisible()) << "the folders left out are the default ones";
    // The typed folder makes the pane's value differ from the default, which brings up the button.
    // Clicking it stores "vendor" as the default, the two agree again and the button hides.
    typeIntoOption(QStringLiteral("Exclude Directories"), QStringLiteral("vendor"));
    EXPECT_EQ(pane()->excludedDirectories(), QStringLiteral("vendor"));
    ASSERT_TRUE(makeDefault->isVisible());
    clickWidget(makeDefault);
    EXPECT_EQ(defaults.stringForKey(SearchOptions::ExcludedDirectoriesDefaultsKey), QStringLiteral("vendor"));
    EXPECT_FALSE(makeDefault->isVisible());
    closeOptions();

    searchFor(QStringLiteral("needle"));
    // "vendor/lib.txt" holds the word too and is missing because its folder is excluded. The
    // folder's own file comes before the one in the subfolder.
    EXPECT_EQ(listedFiles(folder), QStringList({ "top.txt", "sub/deep.txt" }));

    // Without subfolders only the folder's own files.
    openOptions();
    auto* subfolders = qobject_cast<QCheckBox*>(optionControl(QStringLiteral("Subdirectories")));
    ASSERT_TRUE(subfolders);
    EXPECT_TRUE(subfolders->isChecked());
    clickWidget(subfolders);
    EXPECT_FALSE(pane()->searchSubdirectories());
    closeOptions();
    searchFor(QStringLiteral("needle"));
    EXPECT_EQ(listedFiles(folder), QStringList({ "top.txt" }));

    // An invalid value means that there was none before. The key is then removed, since storing an
    // empty value would not be the same as having none.
    if (storedDefault.isValid())
        defaults.setObject(storedDefault, SearchOptions::ExcludedDirectoriesDefaultsKey);
    else
        defaults.removeObjectForKey(SearchOptions::ExcludedDirectoriesDefaultsKey);
}

// At the sidebar's default width the mode and the location pop-ups have room for their whole titles; a
// folder name too long for it ends in an ellipsis and its path is the pop-up's tool tip.
TEST_F(SearchPaneE2E, ThePopUpsShowTheirWholeTitlesAtTheDefaultWidth)
{
    const QString file = writeFile(QStringLiteral("a-project-folder/main.c"), "int needle;\n");
    const QString longName = QStringLiteral("a-folder-whose-name-is-far-longer-than-any-sidebar-shows-whole");
    writeFile(longName + QStringLiteral("/other.c"), "int needle;\n");
    const QString folder = QFileInfo(file).absolutePath();
    open(file);
    press(QStringLiteral("Ctrl+Shift+F"));
    ASSERT_TRUE(waitUntil([&] { return pane() && pane()->isVisible() && searchField() && searchField()->hasFocus(); }));
    pane()->whereMenu()->aboutToShow();
    QAction* place = whereItemForFolder(folder);
    ASSERT_TRUE(place);
    place->trigger();
    processEvents(100);

    QToolButton* where = pane()->wherePopUp();
    auto* what = pane()->findChild<QToolButton*>(QStringLiteral("whatPopUp"));
    ASSERT_TRUE(what);
    EXPECT_EQ(where->text(), QStringLiteral("a-project-folder"));
    EXPECT_EQ(what->text(), QStringLiteral("File Contents + Filenames"));
    for (QToolButton* popUp : { where, what }) {
        // A button at least as wide as its size hint has room for its whole title. The next check
        // maps its right edge into the pane, so a button can't pass by reaching beyond it: one at
        // x 60 and 120 wide needs a pane of at least 180.
        EXPECT_GE(popUp->width(), popUp->sizeHint().width()) << popUp->text().toStdString() << " is cut at " << pane()->width();
        EXPECT_LE(popUp->mapTo(pane(), QPoint(popUp->width(), 0)).x(), pane()->width()) << "inside the pane";
    }

    // The long folder lies beside the first one, so its path is built from that folder's parent.
    const QString longFolder = QFileInfo(folder).absolutePath() + QLatin1Char('/') + longName;
    pane()->setSearchURLs({ QUrl::fromLocalFile(longFolder) });
    processEvents(100);
    EXPECT_EQ(where->text(), longName);
    // text() still returns the whole name. That it doesn't fit shows in the size hint, which is
    // wider than the button.
    EXPECT_LT(where->width(), where->sizeHint().width()) << "too long for the sidebar";
    EXPECT_EQ(where->toolTip(), longFolder) << "the whole path is the tool tip";
}

// A pattern that does not compile says why under the results, in red, and the footer counts again once
// the pattern is mended.
TEST_F(SearchPaneE2E, ABadPatternsReasonIsShownInTheFooter)
{
    const QString file = writeFile(QStringLiteral("bad/code.c"), "call fo(o);\n");
    open(file);
    press(QStringLiteral("Ctrl+Shift+F"));
    ASSERT_TRUE(waitUntil([&] { return pane() && pane()->isVisible() && searchField() && searchField()->hasFocus(); }));
    pane()->setSearchURLs({ QUrl::fromLocalFile(QFileInfo(file).absolutePath()) });
    pane()->setSearchMode(1);
    FindBarViewController* bar = pane()->driver().findBarViewController();
    QAction* regex = nullptr;
    for (QAction* item : bar->matchingTypePopUp()->menu()->actions()) {
        if (item->text() == QStringLiteral("Regular Expression"))
            regex = item;
    }
    ASSERT_TRUE(regex);
    regex->trigger();

    searchField()->setFocus();
    type(QStringLiteral("fo(o"));
    press(QStringLiteral("Return"));
    QLabel* footer = pane()->footerLabel();
    const QString reason = QStringLiteral("Error: End pattern with unmatched parenthesis");
    // The wait is for the reason itself in the footer and not for searchDone(), as this pattern
    // gives no results to wait for.
    ASSERT_TRUE(waitUntil([&] { return footer->text() == reason; }, 5000)) << footer->text().toStdString();
    processEvents(100);
    EXPECT_TRUE(footer->isVisible());
    // The reason may wrap. The height it needs at the label's present width has to fit in the
    // label, or its last lines would be cut off.
    EXPECT_LE(footer->heightForWidth(footer->width()), footer->height()) << "the whole reason is shown";
    // The text is drawn in red.
    const auto redPixels = [&] {
        const QImage shown = footer->grab().toImage();
        int red = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                // A pixel counts if its red is strong and more than double both other channels;
                // the condition adds 1 or 0. (200, 60, 50) counts, while grey (200, 200, 200) and
                // the pale edge of a letter (255, 140, 140) do not.
                red += c.red() > 150 && c.red() > 2 * c.green() && c.red() > 2 * c.blue();
            }
        }
        return red;
    };
    EXPECT_GT(redPixels(), 20);
    // With the variable set to a folder, the window is also saved there as an image. It has no
    // part in the checks.
    if (const QByteArray shots = qgetenv("QV_E2E_SHOT"); !shots.isEmpty())
        window()->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/bad-pattern.png"));

    // The bad pattern is selected so that the mended one replaces it. The escaped parenthesis
    // stands for itself, so the pattern finds the "fo(o" in the file once.
    static_cast<FindBarFieldEditor*>(searchField())->selectAll();
    type(QStringLiteral("fo\\(o"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return searchDone() && footer->text() == QStringLiteral("1 match"); }, 10000))
        << footer->text().toStdString();
    // The footer label is the same one, so its red has to be taken back along with the text.
    EXPECT_EQ(redPixels(), 0);
}

} // namespace
} // namespace qv::e2e
