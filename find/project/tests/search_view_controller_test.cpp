/*
 * Drives a live search pane over files written to a temporary directory and checks what reaches
 * its menus, footer, result rows, clipboard, requests to open documents and the files on disk. The
 * fixture gives the pane callbacks that read its own fields, so a test steers the pane by changing
 * a field and sees the effect once the pane asks again. Files are written first, then a search is
 * run, and then its rows are addressed by header and child. Searches and replaces go on while the
 * test continues, so their state is polled before the outcome is looked at.
 */
#include "find/project/pane/search_view_controller.h"

#include "find/bar/find_bar_container_view.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_action.h"
#include "find/project/pane/search_file_browser.h"
#include "find/project/pane/search_results_model.h"
#include "find/project/project_search.h"
#include "find/tests/shared_search_scope.h"
#include "platform/appearance.h"
#include "platform/file_name_encoding.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "preferences/settings_item.h"
#include "preferences/settings_view.h"
#include "testsupport/raw_file_names.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QItemSelectionModel>
#include <QTreeView>

#include <iostream>

#include <unistd.h>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Answers straight from two public fields, so a test sets the root or the selection by assignment.
// Nothing announces such a change; the pane learns of it when it next asks, for instance in
// updateWherePopUp().
class FakeBrowser : public SearchFileBrowser {
public:
    QString root;
    QList<SearchLocations::BrowserItem> selection;
    QString rootPath() const override { return root; }
    QList<SearchLocations::BrowserItem> selectedItems() const override { return selection; }
    QList<PathMenuItem> pathMenuItems(const QString& path) const override { return { { QStringLiteral("root"), {}, path } }; }
    QString displayNameForPath(const QString& path) const override { return QFileInfo(path).fileName(); }
    void setPath(const QString& path) override { root = path; }
    bool selectItemWithPath(const QString&) override { return false; }
    void show() override { }
    const void* notificationSender() const override { return this; }
};

class SearchPaneTest : public ::testing::Test {
protected:
    // Each callback captures the fixture and reads its fields when called, not when the pane is
    // made, so raising windows to 2 later changes the next answer. openDocument records the path
    // and returns null, so opened holds the requests in order and no document is made.
    void SetUp() override
    {
        SearchPaneServices services;
        services.fileBrowser = [this]() -> SearchFileBrowser* { return &browser; };
        services.documentWindowCount = [this] { return windows; };
        services.openDocument = [this](const QString& path) -> QObject* {
            opened.append(path);
            return nullptr;
        };
        services.beep = [] { };
        pane = std::make_unique<SearchViewController>(services);
        pane->resize(320, 600);
    }

    // A name may hold folders: for "d3/f23.txt", d3 is made first. Writing an existing name
    // replaces its bytes, since WriteOnly truncates, and the file is closed when the QFile goes
    // out of scope, so its content is there for a search once the path is returned.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Runs a case-sensitive search of the temporary directory and returns when it has ended.
    // isSearching() is false before a search starts as well as after, so the wait also asks for a
    // current search, and the zero-length wait before it lets queued events run first. The return
    // type has to be void because ASSERT_TRUE returns without a value.
    void search(const QString& text)
    {
        pane->setSearchURLs({ QUrl::fromLocalFile(dir.path()) });
        pane->projectSearch().textFinder().setIgnoreCase(false);
        pane->setSearchString(text);
        pane->performTextFinderAction(int(TextFinderAction::NextMatch));
        QTest::qWait(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->projectSearch().currentSearch() && !pane->projectSearch().isSearching(); }, 20000));
    }

    // Matches the whole title and gives null when there is none. A title that the pane rewrites is
    // no longer found under its old text, so keep the pointer across an update.
    QAction* whereItem(const QString& title) const
    {
        for (QAction* item : pane->whereMenu()->actions()) {
            if (item->text() == title)
                return item;
        }
        return nullptr;
    }

    // Without a child this is the header of a result file, with one it is that match below the
    // header: row(1) is the second file, row(1, 0) its first match. An index belongs to the
    // model's present rows, so ask for it again after a new search.
    QModelIndex row(int header, int child = -1) const
    {
        const QModelIndex top = pane->model()->index(header, 0);
        return child < 0 ? top : pane->model()->index(child, 0, top);
    }

    // visualRect() is in viewport coordinates, so the events go to the viewport and not to the
    // view. The row has to be laid out, with its header expanded, or the rectangle is empty and
    // the click misses it.
    void clickRow(const QModelIndex& index, Qt::KeyboardModifiers modifiers = {}, bool twice = false)
    {
        QTreeView* view = pane->outlineView();
        const QPoint at = view->visualRect(index).center();
        if (twice)
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, modifiers, at);
        else
            QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, at);
    }

    QTemporaryDir dir;
    FakeBrowser browser;
    int windows = 1;
    QStringList opened;
    // Declared last so that it is destroyed first: its callbacks point into the fixture and use
    // the fields above.
    std::unique_ptr<SearchViewController> pane;
};

TEST_F(SearchPaneTest, LocationsFollowWindowsAndTheBrowserSelection)
{
    const QString windowDocuments = QStringLiteral("Open Documents in This Window");
    pane->updateWherePopUp();
    EXPECT_FALSE(whereItem(windowDocuments)->isVisible()) << "one window";
    windows = 2;
    pane->updateWherePopUp();
    EXPECT_TRUE(whereItem(windowDocuments)->isVisible());

    QAction* selected = whereItem(QStringLiteral("Selected Items in File Navigator"));
    ASSERT_TRUE(selected);
    EXPECT_FALSE(selected->isEnabled()) << "nothing selected";
    browser.selection = { { dir.filePath(QStringLiteral("a")), true }, { dir.filePath(QStringLiteral("b")), true },
        { dir.filePath(QStringLiteral("c.txt")), false } };
    pane->updateWherePopUp();
    EXPECT_TRUE(selected->isEnabled());
    EXPECT_EQ(selected->text(), QStringLiteral("3 Selected Items in File Navigator"));
}

TEST_F(SearchPaneTest, SetSearchURLsSelectsOnePlaceOrTheCustomList)
{
    browser.root = dir.path();
    const QString outside = QDir::tempPath();
    // The slash at the end is dropped on the way in: with "/tmp" as the temporary path, "/tmp/" is
    // handed over and the URL for "/tmp" is expected back, both as the selected place and as the
    // sole search root.
    pane->setSearchURLs({ QUrl::fromLocalFile(outside + QLatin1Char('/')) });
    ASSERT_TRUE(pane->selectedLocationURL());
    EXPECT_EQ(*pane->selectedLocationURL(), QUrl::fromLocalFile(outside));
    EXPECT_EQ(pane->searchRoots(), QList<QUrl> { QUrl::fromLocalFile(outside) });

    const QList<QUrl> three { QUrl::fromLocalFile(write(QStringLiteral("1"), "")), QUrl::fromLocalFile(write(QStringLiteral("2"), "")),
        QUrl::fromLocalFile(write(QStringLiteral("3"), "")) };
    pane->setSearchURLs(three);
    EXPECT_FALSE(pane->selectedLocationURL());
    EXPECT_EQ(pane->selectedLocationTag(), int(SearchLocation::CustomPathList));
    EXPECT_EQ(pane->searchRoots(), three);
    EXPECT_TRUE(pane->driver().isFindBarVisible());
}

// The options popover is a settings view whose controls are bound to the pane's options both ways.
TEST_F(SearchPaneTest, TheOptionsPopoverEditsThePanesOptions)
{
    // The stored default and the pane's value have to start out equal, or "Make Default" would be
    // showing from the beginning.
    UserDefaults::standard().setObject(QStringLiteral(".git"), SearchOptions::ExcludedDirectoriesDefaultsKey);
    pane->setExcludedDirectories(QStringLiteral(".git"));
    pane->setSearchFileExtensions(QStringLiteral("txt"));
    pane->show();
    pane->editSearchOptions();
    SettingsView* view = pane->optionsView();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->window()->isVisible());
    const auto item = [&](const QString& title) -> SettingsItem* {
        for (SettingsItem* candidate : view->items()) {
            if (candidate->title() == title)
                return candidate;
        }
        return nullptr;
    };
    const auto control = [&](const QString& title) { return view->viewForItem(item(title)); };
    QStringList titles;
    for (SettingsItem* candidate : view->items())
        titles.append(candidate->title());
    // The order counts as well as the names. "Make Default" is absent because it is a child of
    // "Exclude Directories" and not an item of the top level.
    EXPECT_EQ(titles, QStringList({ "Search File Extensions", "Exclude File Extensions", "Exclude Directories",
                          "Search Scope Selector", "Subdirectories", "Hidden files", "Binary file contents",
                          "Ask before overwriting existing files" }));

    auto* extensions = qobject_cast<QLineEdit*>(control(QStringLiteral("Search File Extensions")));
    ASSERT_TRUE(extensions);
    EXPECT_EQ(extensions->text(), QStringLiteral("txt"));
    EXPECT_EQ(extensions->placeholderText(), QStringLiteral("Example: txt, html"));

    // "Make Default" shows only while the excluded folders differ from the stored default.
    auto* excluded = qobject_cast<QLineEdit*>(control(QStringLiteral("Exclude Directories")));
    ASSERT_TRUE(excluded);
    auto* makeDefault = qobject_cast<QPushButton*>(view->viewForItem(item(QStringLiteral("Exclude Directories"))->children().value(0)));
    ASSERT_TRUE(makeDefault);
    EXPECT_EQ(makeDefault->text(), QStringLiteral("Make Default"));
    EXPECT_TRUE(makeDefault->isHidden());
    QTest::keyClicks(excluded, QStringLiteral(", vendor"));
    EXPECT_EQ(pane->excludedDirectories(), QStringLiteral(".git, vendor"));
    EXPECT_FALSE(makeDefault->isHidden());
    // Eight backspaces take back the eight characters of ", vendor". The pane is compared without
    // Return or a change of focus, so each edit has to be written through as it is typed.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(excluded, Qt::Key_Backspace);
    EXPECT_EQ(pane->excludedDirectories(), QStringLiteral(".git"));
    EXPECT_TRUE(makeDefault->isHidden());

    // Check boxes write through; the overwrite box asks when ticked, so it shows the negated option.
    auto* hidden = qobject_cast<QCheckBox*>(control(QStringLiteral("Hidden files")));
    auto* ask = qobject_cast<QCheckBox*>(control(QStringLiteral("Ask before overwriting existing files")));
    ASSERT_TRUE(hidden && ask);
    EXPECT_FALSE(hidden->isChecked());
    EXPECT_TRUE(ask->isChecked());
    EXPECT_FALSE(pane->replaceOverwrite());
    hidden->click();
    ask->click();
    EXPECT_TRUE(pane->searchHiddenFiles());
    EXPECT_TRUE(pane->replaceOverwrite());
    // And the pane's options reach the open popover.
    pane->setSearchBinaryFiles(true);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(control(QStringLiteral("Binary file contents")))->isChecked());
    view->window()->close();
}

TEST_F(SearchPaneTest, AChangeInTheOptionsPopoverStopsTheSearch)
{
    // Three hundred files of about 2 KB in ten folders (i = 23 gives d3/f23.txt) keep the search
    // busy long enough for the test to meet it running.
    for (int i = 0; i < 300; ++i)
        write(QStringLiteral("d%1/f%2.txt").arg(i % 10).arg(i), QByteArray(2000, 'x') + "needle\n");
    pane->show();
    pane->setSearchURLs({ QUrl::fromLocalFile(dir.path()) });
    pane->setSearchString(QStringLiteral("needle"));
    pane->performTextFinderAction(int(TextFinderAction::NextMatch));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->projectSearch().isSearching(); }, 2000));
    pane->editSearchOptions();
    ASSERT_TRUE(pane->optionsView());
    QLineEdit* scope = nullptr;
    for (SettingsItem* item : pane->optionsView()->items()) {
        if (item->title() == QLatin1String("Search Scope Selector"))
            scope = qobject_cast<QLineEdit*>(pane->optionsView()->viewForItem(item));
    }
    ASSERT_TRUE(scope);
    QTest::keyClicks(scope, QStringLiteral("c"));
    EXPECT_FALSE(pane->projectSearch().isSearching());
    EXPECT_EQ(pane->scopeSelector(), QStringLiteral("c"));
}

TEST_F(SearchPaneTest, ChoosingAModeStopsTheSearchButTheWindowsChoiceDoesNot)
{
    for (int i = 0; i < 300; ++i)
        write(QStringLiteral("d%1/f%2.txt").arg(i % 10).arg(i), QByteArray(2000, 'x') + "needle\n");
    const auto start = [&] {
        pane->setSearchURLs({ QUrl::fromLocalFile(dir.path()) });
        pane->setSearchString(QStringLiteral("needle"));
        pane->performTextFinderAction(int(TextFinderAction::NextMatch));
        return QTest::qWaitFor([&] { return pane->projectSearch().isSearching(); }, 2000);
    };
    ASSERT_TRUE(start());
    // The two setters differ in this: setSearchMode() leaves a running search alone, while
    // chooseSearchMode() has ended it by the time it returns.
    pane->setSearchMode(int(SearchWhat::Contents));
    EXPECT_TRUE(pane->projectSearch().isSearching());
    pane->chooseSearchMode(int(SearchWhat::Names));
    EXPECT_FALSE(pane->projectSearch().isSearching());
    EXPECT_EQ(pane->whatPopUp()->text(), QStringLiteral("Filenames"));
}

// A new search text from elsewhere (another pane, an editor's find bar) reaches every pane, but only a pane
// on screen searches with it: one behind another sidebar pane or in a closed window does not, and hiding a
// pane stops its search.
TEST_F(SearchPaneTest, APaneOutOfSightTakesANewSearchTextButDoesNotSearchWithIt)
{
    for (int i = 0; i < 300; ++i)
        write(QStringLiteral("d%1/f%2.txt").arg(i % 10).arg(i), QByteArray(2000, 'x') + "needle\n");
    test::SharedSearchScope shared;
    SearchPaneServices services;
    services.beep = [] { };
    SearchViewController hidden(services);
    hidden.setSearchURLs({ QUrl::fromLocalFile(dir.path()) });
    hidden.show();
    QTest::qWait(0);
    hidden.hide();
    pane->setSearchURLs({ QUrl::fromLocalFile(dir.path()) });
    pane->show();
    pane->setSearchString(QStringLiteral("needle"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hidden.driver().searchString() == QLatin1String("needle"); }, 2000));
    // The text has arrived by now; the extra 200 ms give a search that should not happen the time
    // to start. An absent current search then shows that none ran and ended unnoticed.
    QTest::qWait(200);
    EXPECT_FALSE(hidden.projectSearch().isSearching());
    EXPECT_FALSE(hidden.projectSearch().currentSearch());

    // Shown again, it searches when asked; hidden meanwhile, it stops.
    hidden.show();
    hidden.performTextFinderAction(int(TextFinderAction::NextMatch));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hidden.projectSearch().isSearching(); }, 2000));
    hidden.hide();
    // Checked with no wait in between: the search is over when hide() returns.
    EXPECT_FALSE(hidden.projectSearch().isSearching());
}

// A new window's pane takes the shared search while it is being made; a case setting other than its own
// stops its (not yet started) search on the way.
TEST_F(SearchPaneTest, APaneMadeWhileTheSharedSearchMatchesCaseTakesIt)
{
    test::SharedSearchScope shared;
    TextFinder editorFinder;
    // The case setting goes in before the text is published, so that both are in place when the
    // pane is made. The expectations follow the constructor directly, with no turn of the event
    // loop, so the pane has to take both while it is constructed.
    editorFinder.setIgnoreCase(false);
    editorFinder.setSearchStringToPasteboard(QStringLiteral("Needle"));
    SearchPaneServices services;
    services.beep = [] { };
    SearchViewController made(services);
    EXPECT_EQ(made.driver().searchString(), QStringLiteral("Needle"));
    EXPECT_FALSE(made.projectSearch().textFinder().ignoreCase());
}

TEST_F(SearchPaneTest, FooterCountsMatchesFilesAndNames)
{
    write(QStringLiteral("one.txt"), "needle needle\n");
    write(QStringLiteral("two.txt"), "a needle\n");
    write(QStringLiteral("needle.md"), "nothing\n");
    search(QStringLiteral("needle"));
    // Two matches in one.txt and one in two.txt make 3 in 2 files; the name needle.md adds 1,
    // giving 4. Its content has no match, yet it gets a header of its own, hence 3 rows.
    EXPECT_EQ(pane->footerLabel()->text(), QStringLiteral("4 matches (in 2 files, 1 name)"));
    EXPECT_EQ(pane->model()->rowCount(), 3);

    // With results shown, the shared search text is neither read nor written.
    EXPECT_EQ(pane->shouldReadSearchStringFromPasteboard(), std::optional<bool>(false));
    EXPECT_EQ(pane->shouldWriteSearchStringToPasteboard(), std::optional<bool>(false));

    search(QStringLiteral("a needle"));
    EXPECT_EQ(pane->footerLabel()->text(), QStringLiteral("1 match"));
    search(QStringLiteral("absent"));
    EXPECT_EQ(pane->footerLabel()->text(), QStringLiteral("No matches"));
}

// A result line is made once and kept; a change of the colours or of the application's appearance makes
// every line again (a changed file shows its new text then, since closed files are read for the lines).
TEST_F(SearchPaneTest, AChangeOfColoursOrAppearanceMakesTheResultLinesAgain)
{
    const QString a = write(QStringLiteral("a.txt"), "one needle\n");
    const QString b = write(QStringLiteral("b.txt"), "b needle\n");
    search(QStringLiteral("needle"));
    // Finds the file's header by path, since the order of the headers is not assumed, and reads
    // the text of its first match. Reading is what makes the line, so the first call for a file
    // fixes what later calls return until the lines are made again.
    const auto line = [&](const QString& path) {
        for (int header = 0; header < pane->model()->rowCount(); ++header) {
            if (pane->model()->headerAt(row(header))->URL.toLocalFile() == path)
                return row(header, 0).data().toString();
        }
        return QString();
    };
    // Reading b's line after each change leaves nothing of a's file read for display.
    const auto changeA = [&](const char* bytes) {
        write(QStringLiteral("a.txt"), bytes);
        EXPECT_EQ(line(b), QStringLiteral("b needle"));
    };
    ASSERT_EQ(line(a), QStringLiteral("one needle"));
    changeA("two needle\n");
    EXPECT_EQ(line(a), QStringLiteral("one needle")) << "a shown line is kept";

    NotificationCenter::defaultCenter().post(ColorController::ColorsChangedNotification);
    EXPECT_EQ(line(a), QStringLiteral("two needle"));

    changeA("six needle\n");
    const QPalette before = QApplication::palette();
    QPalette other = before;
    // The window colour is turned to the opposite of the present mode, white if dark and a dark
    // grey if light, so that the appearance really changes. Base is given the same colour to
    // match.
    other.setColor(QPalette::Window, Appearance::applicationDarkMode() ? QColor(Qt::white) : QColor(0x20, 0x20, 0x20));
    other.setColor(QPalette::Base, other.color(QPalette::Window));
    QApplication::setPalette(other);
    EXPECT_TRUE(QTest::qWaitFor([&] { return line(a) == QLatin1String("six needle"); }, 2000)) << line(a).toStdString();
    // The palette belongs to the whole application, so it is put back for the tests that follow.
    QApplication::setPalette(before);
}

TEST_F(SearchPaneTest, HidingTheFindInterfaceIsRefused)
{
    ASSERT_TRUE(pane->driver().isFindBarVisible());
    pane->performTextFinderAction(int(TextFinderAction::HideFindInterface));
    EXPECT_TRUE(pane->driver().isFindBarVisible());
}

TEST_F(SearchPaneTest, ClicksOpenMatchesButCtrlClicksAndBigFilesDoNot)
{
    const QString small = write(QStringLiteral("a.txt"), "one needle\n");
    QByteArray big(12 * 1000 * 1000, 'x');
    big.replace(0, 6, "needle");
    const QString large = write(QStringLiteral("b.txt"), big);
    // As large, under a name that is not UTF-8: its size is looked at under its own name.
    ASSERT_TRUE(test::writeEntry(dir.path(), "c\xff.txt", big));
    const QByteArray stray = QFile::encodeName(dir.path()) + "/c\xff.txt";
    const auto removeStray = qScopeGuard([&] { ::unlink(stray.constData()); });
    pane->setSearchMode(int(SearchWhat::Contents));
    search(QStringLiteral("needle"));
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    ASSERT_EQ(pane->model()->rowCount(), 3);

    // Row 0 is a.txt, row 1 the large b.txt and row 2 the file with the raw name. The selection is
    // cleared between the single clicks, so each of them is a fresh choice of its row.
    clickRow(row(0, 0), Qt::ControlModifier);
    EXPECT_TRUE(opened.isEmpty()) << "Ctrl-click";
    pane->outlineView()->clearSelection();
    clickRow(row(0, 0));
    EXPECT_EQ(opened, QStringList { small });

    opened.clear();
    pane->outlineView()->clearSelection();
    clickRow(row(1, 0));
    EXPECT_TRUE(opened.isEmpty()) << "a single click on a closed 12 MB file";
    pane->outlineView()->clearSelection();
    clickRow(row(2, 0));
    EXPECT_TRUE(opened.isEmpty()) << "a single click on a closed 12 MB file whose name is not UTF-8";
    // A double click does open a large file, and once, not twice: the list holds one entry. It is
    // not cleared before the next double click, so the last comparison has both paths in order.
    clickRow(row(1, 0), {}, true);
    EXPECT_EQ(opened, QStringList { large });
    clickRow(row(2, 0), {}, true);
    EXPECT_EQ(opened, (QStringList { large, decodeFileName(stray) }));
}

TEST_F(SearchPaneTest, TheContextMenuActsOnAnUnselectedClickedRowAloneAndCopiesPaths)
{
    const QString a = write(QStringLiteral("a.txt"), "needle\nneedle\n");
    const QString b = write(QStringLiteral("b.txt"), "needle\n");
    pane->setSearchMode(int(SearchWhat::Contents));
    search(QStringLiteral("needle"));
    QItemSelectionModel* selection = pane->outlineView()->selectionModel();
    selection->select(row(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(row(0, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // Both matches of a.txt are selected. A row outside the selection is acted on alone; one
    // inside it stands for the whole selection, here 2 rows.
    EXPECT_EQ(pane->rowsActedOn(row(1, 0)), QList<QModelIndex> { row(1, 0) });
    const QList<QModelIndex> both = pane->rowsActedOn(row(0, 1));
    EXPECT_EQ(both.size(), 2);

    std::unique_ptr<QMenu> menu = pane->contextMenuForRow(row(0, 1));
    QStringList titles;
    for (QAction* item : menu->actions())
        titles.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(titles, (QStringList { QStringLiteral("Open"), QStringLiteral("Copy Paths"),
                          QStringLiteral("Show in File Manager"), QStringLiteral("-"), QStringLiteral("Select All"),
                          QStringLiteral("Deselect All") }));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), a) << "the file of two matches once";

    // Paths are copied in the order of the rows passed in, not in the order of the results, with a
    // line break between them and none at the end.
    pane->copyPaths({ row(1, 0), row(0, 0) });
    EXPECT_EQ(QApplication::clipboard()->text(), b + QLatin1Char('\n') + a);

    // Copy: each selected row as its path and line.
    selection->select(row(1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    pane->copySelectedRows();
    EXPECT_EQ(QApplication::clipboard()->text(),
        QStringLiteral("%1:1: needle\n%1:2: needle\n%2").arg(a, b));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST_F(SearchPaneTest, ReplaceSelectedTakesACollapsedHeadersMatchesAndTheSelectedOnesOfAnother)
{
    const QString a = write(QStringLiteral("a.txt"), "old old\n");
    const QString b = write(QStringLiteral("b.txt"), "old old old\n");
    search(QStringLiteral("old"));
    ASSERT_EQ(pane->model()->rowCount(), 2);
    pane->driver().setOperation(TextFinderOperation::Replace);
    pane->driver().setReplacement(QStringLiteral("new"));
    FindBarSegmentedControl* control = pane->replaceSegmentedControl();
    ASSERT_TRUE(control);
    // Segment 0 replaces the selected matches and so needs a selection; segment 1 replaces them
    // all and is ready while nothing is selected.
    EXPECT_FALSE(control->isSegmentEnabled(0)) << "nothing selected";
    EXPECT_TRUE(control->isSegmentEnabled(1));

    const int first = pane->model()->headerAt(row(0))->URL.toLocalFile() == a ? 0 : 1;
    const int second = 1 - first;
    pane->outlineView()->collapse(row(first));
    QItemSelectionModel* selection = pane->outlineView()->selectionModel();
    selection->select(row(first), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(row(second, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(control->isSegmentEnabled(0));
    // The collapsed header of a.txt stands for both its matches and b.txt adds the one selected
    // match: 2 + 1 = 3.
    EXPECT_EQ(pane->selectedItemsForReplace().size(), 3);

    // A header with some but not all of its children selected gives only those children.
    selection->select(row(second), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Selecting the header of b.txt as well changes nothing: counting all its matches would give 2
    // + 3 = 5.
    EXPECT_EQ(pane->selectedItemsForReplace().size(), 3);

    pane->replaceSegmentedControlDidClickSegment(0);
    EXPECT_FALSE(control->isSegmentEnabled(1)) << "nothing while the replace runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->isReplacing(); }, 20000));
    QFile fileA(a);
    QFile fileB(b);
    ASSERT_TRUE(fileA.open(QIODevice::ReadOnly) && fileB.open(QIODevice::ReadOnly));
    EXPECT_EQ(fileA.readAll(), "new new\n");
    EXPECT_EQ(fileB.readAll(), "old new old\n");

    // The context menu offers to undo what it acts on, and all that is left to replace.
    const std::unique_ptr<QMenu> menu = pane->contextMenuForRow(row(second, 1));
    QStringList titles;
    for (QAction* item : menu->actions())
        titles << item->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Undo Replace"))) << titles.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("Replace All")));
    const std::unique_ptr<QMenu> other = pane->contextMenuForRow(row(second, 0));
    titles.clear();
    for (QAction* item : other->actions())
        titles << item->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Replace 1 Result"))) << titles.join(QLatin1Char('|')).toStdString();
}

TEST_F(SearchPaneTest, TheStopButtonCancelsAReplaceAndNoActionRunsMeanwhile)
{
    for (int i = 0; i < 40; ++i)
        write(QStringLiteral("f%1.txt").arg(i), QByteArray(20000, 'x') + " old\n");
    search(QStringLiteral("old"));
    pane->driver().setOperation(TextFinderOperation::Replace);
    pane->driver().setReplacement(QStringLiteral("new"));
    pane->replaceSegmentedControlDidClickSegment(1);
    ASSERT_TRUE(pane->isReplacing());
    EXPECT_EQ(pane->shouldPerformTextFinderAction(int(TextFinderAction::NextMatch)), std::optional<bool>(false));
    EXPECT_TRUE(pane->cancelSearch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->isReplacing(); }, 20000));
    // How many replaces got through before the stop depends on timing, so the number is printed
    // and not checked. What must hold either way is that no item is still marked as in progress.
    int replaced = 0;
    for (int row = 0; row < pane->model()->rowCount(); ++row) {
        for (const SearchResultItemPtr& item : pane->model()->headerAt(this->row(row))->children) {
            EXPECT_FALSE(item->replaceInProgress);
            replaced += !item->replacedString().isNull();
        }
    }
    std::cout << "[ NOTE ] " << replaced << " of 40 replaced before the stop\n";
}

TEST_F(SearchPaneTest, APaneClosedDuringAReplaceLeavesEachFileWhole)
{
    QStringList paths;
    // "old" and "new" are equally long, so a whole file is 200000 + 5 = 200005 bytes whether it
    // was replaced or not. A file cut short by the closing would fail the size or the ending.
    for (int i = 0; i < 40; ++i)
        paths << write(QStringLiteral("f%1.txt").arg(i), QByteArray(200000, 'x') + " old\n");
    search(QStringLiteral("old"));
    pane->driver().setOperation(TextFinderOperation::Replace);
    pane->driver().setReplacement(QStringLiteral("new"));
    pane->replaceSegmentedControlDidClickSegment(1);
    ASSERT_TRUE(pane->isReplacing());
    // Destroys the pane with the replace under way; the wait after it is a fixed time because
    // there is no longer a pane to ask.
    pane.reset();
    // The replace thread runs out by itself; nothing it reports reaches the closed pane.
    QTest::qWait(1500);
    for (const QString& path : std::as_const(paths)) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.endsWith(" old\n") || bytes.endsWith(" new\n")) << path.toStdString();
        EXPECT_EQ(bytes.size(), 200005);
    }
}

} // namespace
} // namespace qv
