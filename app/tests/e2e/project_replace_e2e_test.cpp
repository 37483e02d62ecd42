// Replacing project search results in the assembled program: the pane's replace row and its "Replace
// All" button change closed files on disk and open documents through their editors (one undo step, left
// for the user to save), the Find menu's Replace All reaches the pane, and the results' context menu
// undoes a replace.
#include "app/tests/e2e/e2e_program.h"

#include "documents/document.h"
#include "editor/view/editor.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_segmented_control.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/project/pane/search_results_model.h"
#include "find/project/pane/search_view_controller.h"
#include "find/project/project_search.h"
#include "platform/file_name_encoding.h"
#include "testsupport/raw_file_names.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <sys/stat.h>

namespace qv::e2e {
namespace {

class ProjectReplaceE2E : public E2ETest {
protected:
    SearchViewController* pane() const { return window()->findChild<SearchViewController*>(); }
    FindBarViewController* bar() const { return pane()->driver().findBarViewController(); }

    // Shows the pane, searches the folder for the text and waits for the results.
    void search(const QString& folder, const QString& text)
    {
        press(QStringLiteral("Ctrl+Shift+F"));
        ASSERT_TRUE(waitUntil([&] { return pane() && pane()->isVisible() && bar() && bar()->findSearchField()->hasFocus(); }));
        pane()->setSearchURLs({ QUrl::fromLocalFile(folder) });
        pane()->setSearchMode(1);
        bar()->findSearchField()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return bar()->findSearchField()->hasFocus(); }));
        processEvents(50);
        type(text);
        ASSERT_EQ(bar()->findSearchField()->text(), text);
        press(QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil([&] {
            const ProjectSearch& search = pane()->projectSearch();
            return search.currentSearch() && !search.isSearching();
        }, 30000));
    }

    // The operation pop-up's "Replace", then the replacement typed into the replace row.
    void enterReplacement(const QString& replacement)
    {
        QAction* replace = nullptr;
        for (QAction* item : bar()->operationPopUp()->menu()->actions()) {
            if (item->text() == QStringLiteral("Replace"))
                replace = item;
        }
        ASSERT_TRUE(replace && replace->isVisible()) << "the pane's bar offers the replace operation";
        replace->trigger();
        ASSERT_TRUE(waitUntil([&] { return bar()->replaceField()->isVisible(); }));
        clickWidget(bar()->replaceField());
        type(replacement);
    }

    bool replaceDone() const { return !pane()->isReplacing(); }

    // Answers the overwrite question with "Replace", ticking "Apply to All", and counts the questions.
    void answerOverwriteQuestions(QStringList* questions)
    {
        auto* poll = new QTimer(pane());
        QObject::connect(poll, &QTimer::timeout, poll, [questions] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->property("qvAnswered").toBool())
                return;
            box->setProperty("qvAnswered", true);
            *questions << box->text();
            if (box->checkBox()) {
                *questions << box->checkBox()->text();
                box->checkBox()->setChecked(true);
            }
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QStringLiteral("Replace"))
                    button->click();
            }
        });
        poll->start(20);
    }
};

// Closed files are written; an open document takes the change as one undoable edit and its file waits
// for the user's Save, whether the document was clean or had unsaved changes; a read-only file is left
// as it is and named in the result.
TEST_F(ProjectReplaceE2E, ReplaceAllChangesClosedFilesAndOpenDocumentsInOneUndoStep)
{
    const QString closed = writeFile(QStringLiteral("proj/closed.sh"), "#!/bin/sh\necho old; echo old old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0755), 0);
    const QString clean = writeFile(QStringLiteral("proj/clean.txt"), "clean old\n");
    const QString open = writeFile(QStringLiteral("proj/open.txt"), "first old\nsecond line\n");
    const QString locked = writeFile(QStringLiteral("proj/locked.txt"), "locked old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0444), 0);
    const QString folder = QFileInfo(closed).absolutePath();
    this->open(clean);
    Document* cleanDocument = program().document();
    this->open(open);
    Document* document = program().document();
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("typed\n")); // unsaved
    ASSERT_TRUE(document->isDocumentEdited());
    ASSERT_FALSE(cleanDocument->isDocumentEdited());

    search(folder, QStringLiteral("old"));
    ASSERT_EQ(pane()->model()->rowCount(), 4);
    enterReplacement(QStringLiteral("newer"));
    FindBarSegmentedControl* control = pane()->replaceSegmentedControl();
    ASSERT_TRUE(control);
    ASSERT_TRUE(control->isVisible()) << "the replace control stands in the replace row";
    EXPECT_EQ(control->button(0)->text(), QStringLiteral("Replace Selected"));
    EXPECT_EQ(control->button(1)->text(), QStringLiteral("Replace All"));
    EXPECT_FALSE(control->isSegmentEnabled(0)) << "nothing selected";
    ASSERT_TRUE(control->isSegmentEnabled(1));

    clickWidget(control->button(1));
    ASSERT_TRUE(waitUntil([&] { return replaceDone(); }, 20000));
    EXPECT_EQ(fileBytes(closed), "#!/bin/sh\necho newer; echo newer newer\n");
    EXPECT_TRUE(QFileInfo(closed).isExecutable()) << "the script keeps its mode";
    EXPECT_EQ(fileBytes(locked), "locked old\n");
    EXPECT_TRUE(pane()->footerLabel()->text().contains(QStringLiteral("1 file not changed: read-only (locked.txt)")))
        << pane()->footerLabel()->text().toStdString();
    for (Document* changed : { document, cleanDocument }) {
        SCOPED_TRACE(changed->filePath().toStdString());
        EXPECT_TRUE(changed->isDocumentEdited());
        EXPECT_TRUE(changed->editor()->string().contains(QStringLiteral("newer")));
    }
    processEvents(500); // no save follows the replace
    EXPECT_EQ(fileBytes(open), "first old\nsecond line\n");
    EXPECT_EQ(fileBytes(clean), "clean old\n");
    EXPECT_EQ(document->editor()->string(), QStringLiteral("first newer\nsecond line\ntyped\n"));

    // One undo step in the document's editor, named after the replace; the typing before it stays.
    this->open(open);
    menu(QStringLiteral("Edit/Undo Replace All in Project"));
    EXPECT_EQ(text(), QStringLiteral("first old\nsecond line\ntyped\n"));
    press(QStringLiteral("Ctrl+Shift+Z"));
    EXPECT_EQ(text(), QStringLiteral("first newer\nsecond line\ntyped\n"));
}

// A file with a second name (a hard link) is changed under both names, by a replace in files and by the
// Save of its document: a write that replaced the file would leave the other name with the old text.
TEST_F(ProjectReplaceE2E, ReplaceInFilesAndSaveChangeAFileUnderAllItsNames)
{
    const QString path = writeFile(QStringLiteral("linked/notes.txt"), "one old\ntwo old\n");
    const QString other = QDir(folder.path()).filePath(QStringLiteral("also-notes.txt"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    struct stat before { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    open(writeFile(QStringLiteral("elsewhere.txt"), "x\n"));

    search(QFileInfo(path).absolutePath(), QStringLiteral("old"));
    ASSERT_EQ(pane()->model()->rowCount(), 1);
    enterReplacement(QStringLiteral("new"));
    clickWidget(pane()->replaceSegmentedControl()->button(1));
    ASSERT_TRUE(waitUntil([&] { return replaceDone(); }, 20000));
    EXPECT_EQ(fileBytes(path), "one new\ntwo new\n");
    EXPECT_EQ(fileBytes(other), "one new\ntwo new\n") << "the other name kept the old text";

    open(path);
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("three\n"));
    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(other) == "one new\ntwo new\nthree\n"; }))
        << "the other name holds " << fileBytes(other).toStdString();
    struct stat after { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("notes.txt") })
        << "a backup or temporary file was left beside the file";
}

// A file changed on disk after the search is not replaced: its rows say why and the footer counts it beside
// the files that were replaced.
TEST_F(ProjectReplaceE2E, FilesThatCouldNotBeReplacedAreCountedInTheFooter)
{
    const QString kept = writeFile(QStringLiteral("fail/kept.txt"), "one old\n");
    const QString changed = writeFile(QStringLiteral("fail/changed.txt"), "two old\n");
    open(writeFile(QStringLiteral("elsewhere.txt"), "x\n"));
    search(QFileInfo(kept).absolutePath(), QStringLiteral("old"));
    ASSERT_EQ(pane()->model()->rowCount(), 2);
    writeFile(QStringLiteral("fail/changed.txt"), "two odd\n");
    enterReplacement(QStringLiteral("new"));
    clickWidget(pane()->replaceSegmentedControl()->button(1));
    ASSERT_TRUE(waitUntil([&] { return replaceDone(); }, 20000));
    EXPECT_EQ(fileBytes(kept), "one new\n");
    EXPECT_EQ(fileBytes(changed), "two odd\n");
    const QString footer = pane()->footerLabel()->text();
    EXPECT_TRUE(footer.contains(QStringLiteral("1 file could not be replaced (changed.txt)"))) << footer.toStdString();
    EXPECT_FALSE(footer.contains(QStringLiteral("read-only"))) << footer.toStdString();
}

TEST_F(ProjectReplaceE2E, TheFindMenuReplacesAllAndTheContextMenuUndoesIt)
{
    const QString path = writeFile(QStringLiteral("menu/doc.txt"), "alpha old\nbeta old\n");
    const QString other = writeFile(QStringLiteral("menu/other.txt"), "old\n");
    open(path);
    search(QFileInfo(path).absolutePath(), QStringLiteral("old"));
    enterReplacement(QStringLiteral("x"));
    // With the results focused, the Find menu's Replace All is the pane's.
    pane()->outlineView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return pane()->outlineView()->hasFocus(); }));
    menu(QStringLiteral("Edit/Find/Replace All"));
    ASSERT_TRUE(waitUntil([&] { return replaceDone(); }, 20000));
    EXPECT_EQ(fileBytes(other), "x\n");
    Document* document = nullptr;
    for (Document* live : Document::liveDocuments()) {
        if (live->filePath() == path)
            document = live;
    }
    ASSERT_TRUE(document);
    EXPECT_EQ(document->editor()->string(), QStringLiteral("alpha x\nbeta x\n"));

    // "Undo Replace" on the open document's first match: its old text is back and it can be replaced again.
    SearchResultsModel* model = pane()->model();
    QModelIndex match;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->headerAt(model->index(row, 0))->URL.toLocalFile() == path)
            match = model->index(0, 0, model->index(row, 0));
    }
    ASSERT_TRUE(match.isValid());
    std::unique_ptr<QMenu> contextMenu = pane()->contextMenuForRow(match);
    QAction* undo = nullptr;
    for (QAction* item : contextMenu->actions()) {
        if (item->text() == QStringLiteral("Undo Replace"))
            undo = item;
    }
    ASSERT_TRUE(undo);
    undo->trigger();
    ASSERT_TRUE(waitUntil([&] { return replaceDone(); }, 20000));
    EXPECT_EQ(document->editor()->string(), QStringLiteral("alpha old\nbeta x\n"));
    const SearchResultItemPtr item = model->itemAt(match);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->replacedString().isNull());
    EXPECT_EQ(item->matchedCharacters, QStringLiteral("old"));
    pane()->outlineView()->selectionModel()->select(match, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(pane()->replaceSegmentedControl()->isSegmentEnabled(0)) << "replaceable again";
    clickWidget(pane()->replaceSegmentedControl()->button(0));
    ASSERT_TRUE(waitUntil([&] { return replaceDone(); }, 20000));
    EXPECT_EQ(document->editor()->string(), QStringLiteral("alpha x\nbeta x\n"));
}

TEST_F(ProjectReplaceE2E, RenamingOntoExistingFilesAsksOnceWithApplyToAllAndTrashesWhatItReplaces)
{
    const QString first = writeFile(QStringLiteral("names/old-a.txt"), "a\n");
    writeFile(QStringLiteral("names/old-b.txt"), "b\n");
    writeFile(QStringLiteral("names/new-a.txt"), "in the way a\n");
    writeFile(QStringLiteral("names/new-b.txt"), "in the way b\n");
    const QString folder = QFileInfo(first).absolutePath();
    open(writeFile(QStringLiteral("elsewhere.txt"), "x\n"));
    press(QStringLiteral("Ctrl+Shift+F"));
    ASSERT_TRUE(waitUntil([&] { return pane() && bar() && bar()->findSearchField()->hasFocus(); }));
    pane()->setSearchURLs({ QUrl::fromLocalFile(folder) });
    pane()->setSearchMode(2);
    bar()->findSearchField()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return bar()->findSearchField()->hasFocus(); }));
    processEvents(50);
    type(QStringLiteral("old"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] {
        const ProjectSearch& search = pane()->projectSearch();
        return search.currentSearch() && !search.isSearching();
    }, 20000));
    ASSERT_EQ(pane()->model()->rowCount(), 2);
    enterReplacement(QStringLiteral("new"));
    ASSERT_FALSE(pane()->replaceOverwrite()) << "asking is the default";

    QStringList questions;
    answerOverwriteQuestions(&questions);
    clickWidget(pane()->replaceSegmentedControl()->button(1));
    ASSERT_TRUE(waitUntil([&] { return replaceDone(); }, 20000));
    ASSERT_EQ(questions.size(), 2) << questions.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("A file with the name \"new-")));
    EXPECT_EQ(questions[1], QStringLiteral("Apply to All"));
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/new-a.txt")), "a\n");
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/new-b.txt")), "b\n");
    EXPECT_FALSE(QFileInfo::exists(first));
    // What was in the way lies in the trash.
    const QDir trash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files"));
    EXPECT_EQ(trash.entryList(QDir::Files).filter(QStringLiteral("new-")).size(), 2) << trash.path().toStdString();
    QStringList shown;
    for (int row = 0; row < pane()->model()->rowCount(); ++row)
        shown << QFileInfo(pane()->model()->headerAt(pane()->model()->index(row, 0))->URL.toLocalFile()).fileName();
    shown.sort();
    EXPECT_EQ(shown, (QStringList { QStringLiteral("new-a.txt"), QStringLiteral("new-b.txt") }));
}

// A name's bytes pick its file: a name that is not UTF-8 is listed with a replacement character, beside a
// file whose name is that character, and a newline in a name shows as its symbol; Replace All writes
// the files listed and nothing else, and a double click opens the file of those very bytes.
TEST_F(ProjectReplaceE2E, AFileIsListedOpenedAndReplacedByTheBytesOfItsName)
{
    const QString plain = writeFile(QStringLiteral("bytes/plain.txt"), "old plain\n");
    const QString folder = QFileInfo(plain).absolutePath();
    const auto cleanUp = qScopeGuard([&] {
        for (const QByteArray& name : test::entryNames(folder))
            ::unlink(QByteArray(QFile::encodeName(folder) + '/' + name).constData());
    });
    const QByteArray stray = "stray\xff.txt";
    const QByteArray twin = "stray\xef\xbf\xbd.txt"; // the name a replacement character would spell
    const QByteArray newline = "new\nline.txt";
    ASSERT_TRUE(test::writeEntry(folder, stray, "old stray\n"));
    ASSERT_TRUE(test::writeEntry(folder, twin, "the twin\n"));
    ASSERT_TRUE(test::writeEntry(folder, newline, "old newline\n"));
    const auto pathOf = [&](const QByteArray& name) { return decodeFileName(QByteArray(QFile::encodeName(folder) + '/' + name)); };
    open(writeFile(QStringLiteral("elsewhere.txt"), "x\n"));

    search(folder, QStringLiteral("old"));
    SearchResultsModel* model = pane()->model();
    QStringList shown;
    QModelIndex strayMatch;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex header = model->index(row, 0);
        shown.append(header.data().toString());
        if (model->headerAt(header)->URL.toLocalFile() == pathOf(stray))
            strayMatch = model->index(0, 0, header);
    }
    shown.sort();
    EXPECT_EQ(shown, (QStringList { QStringLiteral("new\u240Aline.txt"), QStringLiteral("plain.txt"), QStringLiteral("stray\uFFFD.txt") }));
    ASSERT_TRUE(strayMatch.isValid());

    enterReplacement(QStringLiteral("new"));
    clickWidget(pane()->replaceSegmentedControl()->button(1));
    ASSERT_TRUE(waitUntil([&] { return replaceDone(); }, 20000));
    EXPECT_EQ(fileBytes(plain), "new plain\n");
    EXPECT_EQ(test::bytesOfEntry(folder, stray), "new stray\n");
    EXPECT_EQ(test::bytesOfEntry(folder, newline), "new newline\n");
    EXPECT_EQ(test::bytesOfEntry(folder, twin), "the twin\n");

    QTreeView* view = pane()->outlineView();
    view->scrollTo(strayMatch);
    processEvents();
    QWindow* handle = view->window()->windowHandle();
    const QPoint at = handle->mapFromGlobal(view->viewport()->mapToGlobal(view->visualRect(strayMatch).center()));
    QTest::mouseClick(handle, Qt::LeftButton, {}, at);
    QTest::mouseDClick(handle, Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitUntil([&] { return program().document() && program().document()->filePath() == pathOf(stray); }, 10000));
    EXPECT_EQ(text(), QStringLiteral("new stray\n"));
    EXPECT_EQ(test::entryNames(folder), (QList<QByteArray> { newline, "plain.txt", twin, stray }));
}

} // namespace
} // namespace qv::e2e
