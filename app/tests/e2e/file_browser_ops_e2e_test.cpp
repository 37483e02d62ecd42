/*
 * End-to-end tests that drive the file browser with simulated clicks, keys and menu commands, then
 * compare three things: the files on disk, the open documents and the rows of the tree. A test
 * writes its files under root and sets browser, in nearly all cases through openWithSidebar,
 * before it uses a row helper, since those read browser unchecked. Results arrive through the
 * event loop, so a test waits for a state with waitUntil, and gives the loop a fixed time where
 * nothing is meant to happen. The answer to a message box is arranged before the step that raises
 * it, or for an error that follows a confirmation, once that confirmation is answered.
 */
#include "app/tests/e2e/file_browser_fixture.h"

#include "app/app_services.h"
#include "app/document_layer.h"
#include "browser/file_outline_view.h"
#include "browser/file_tree_model.h"
#include "browser/file_view_controller.h"
#include "browser/source_pop_up_button.h"
#include "documents/document.h"
#include "documents/windows/tab_view.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "platform/user_defaults.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qv::e2e {
namespace {

// Adds to the shared fixture what the file operations need: the in-place name field, the trash
// folder, and the document of the window that holds the browser.
class FileBrowserOps : public FileBrowserTest {
protected:
    void SetUp() override
    {
        // These tests count the open documents: the untitled one made at launch is not theirs.
        program().closeAllWindows();
        // Runs after the closing, so the remembered FileViewDirectory is removed once the old
        // windows are gone, and root is set for the test.
        FileBrowserTest::SetUp();
    }

    // Looked up by object name at each call and not kept, because the field comes and goes with a
    // rename. The answer may be null or a hidden field, so callers test both.
    QLineEdit* nameField() const { return browser->outlineView()->findChild<QLineEdit*>(QStringLiteral("FileNameField")); }

    // Waits for the name field of a row; the window system may still be giving the window back its
    // activation after a menu closed.
    QLineEdit* waitForNameField()
    {
        // Assigned inside the wait's condition, so the field returned is the one that was seen
        // visible.
        QLineEdit* field = nullptr;
        if (!waitUntil([&] { return (field = nameField()) && field->isVisible(); }))
            return nullptr;
        // A widget gets the keyboard only in an active window, so the window is activated before
        // the field takes the focus. The result of the one-second wait is ignored on purpose: the
        // focus is set either way, and the test's later checks show whether the keys arrived.
        window()->activateWindow();
        waitUntil([&] { return window()->isActiveWindow(); }, 1000);
        field->setFocus(Qt::OtherFocusReason);
        return field;
    }

    static QString trashFolder()
    {
        // The home trash of the desktop trash layout: items lie in its "files" folder, and a
        // ".trashinfo" record for each in "info". Without XDG_DATA_HOME this is
        // ~/.local/share/Trash.
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    }

    // The document of the browser's window's front tab.
    QString browserDocumentPath() const
    {
        // Finds the window by its browser, not by which one is in front. The answer is empty when
        // no controller has both this browser and a document, which equals no file's path, so a
        // wait on a path simply goes on.
        for (WindowController* controller : program().services().documents->registry().windowControllers()) {
            if (controller->fileViewController() == browser && controller->document())
                return controller->document()->filePath();
        }
        return {};
    }

};

TEST_F(FileBrowserOps, AClickOpensATextFileAndAPngOnlyOnADoubleClickOrWhenOpen)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    writeFile(QStringLiteral("b.txt"), "bravo\n");
    // The eight-byte PNG signature followed by 64 zero bytes: enough to be recognised by its
    // start, but no picture that could be decoded.
    writeFile(QStringLiteral("picture.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0'));
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    // Counted after the browser is up and before the first click, so a click that opened a window
    // of its own would change the number.
    const qsizetype windows = program().services().documents->registry().windowControllers().size();

    clickRow(QStringLiteral("b.txt"));
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("bravo\n"); }));
    // A file opened from the browser is a tab of its window.
    EXPECT_EQ(program().services().documents->registry().windowControllers().size(), windows);

    clickRow(QStringLiteral("picture.png"));
    // That nothing happens cannot be waited for, so the loop gets 300 ms in which a wrong opening
    // would show. The front document must then still be b.txt.
    processEvents(300);
    EXPECT_EQ(program().document()->filePath(), root + QStringLiteral("/b.txt"));

    const QModelIndex png = row(QStringLiteral("picture.png"));
    QTest::mouseDClick(browser->outlineView()->viewport(), Qt::LeftButton, {}, browser->outlineView()->visualRect(png).center());
    ASSERT_TRUE(waitUntil([&] { return program().document()->filePath() == root + QStringLiteral("/picture.png"); }));

    // Open now, a single click brings it forward.
    clickRow(QStringLiteral("a.txt"));
    // The text file must be in front before the picture is clicked again. Otherwise the next wait
    // could pass at once on the picture still being in front from the double click.
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("alpha\n"); }));
    clickRow(QStringLiteral("picture.png"));
    EXPECT_TRUE(waitUntil([&] { return program().document()->filePath() == root + QStringLiteral("/picture.png"); }));

    // Several rows selected, or a Ctrl-click: nothing opens.
    clickRow(QStringLiteral("a.txt"));
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("alpha\n"); }));
    // The Ctrl-click adds b.txt to the selected a.txt, which makes two selected rows, and the
    // front text must stay that of a.txt.
    clickRow(QStringLiteral("b.txt"), Qt::ControlModifier);
    processEvents(300);
    EXPECT_EQ(text(), QStringLiteral("alpha\n"));
}

// A FIFO among the files is no file to read: a double click on it in the browser, or its name on the
// command line, never waits for a writer, which would hold the window until another program wrote.
TEST_F(FileBrowserOps, OpeningAFifoNeverWaitsForAWriter)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    // mkfifo and open take bytes in the file system's encoding. The writer thread reads this array
    // too, so it is declared before the guard that joins the thread and outlives it.
    const QByteArray fifo = QFile::encodeName(root + QStringLiteral("/pipe.txt"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    // Should the window wait on the FIFO after all, a writer comes after a while and lets it go on, so
    // that the test ends and says so.
    std::atomic<bool> aReaderWaited = false;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        // At most 200 pauses of 50 ms, so ten seconds, before the writer steps in. Setting done
        // ends the pauses early.
        for (int i = 0; i < 200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Opening a FIFO for writing with O_NONBLOCK fails while no reader has it open, so a valid
        // descriptor proves that somebody is reading. The opening also releases a reader that is
        // blocked in its own open, and the close then gives it the end of the file.
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        aReaderWaited = fd >= 0;
        if (fd >= 0)
            ::close(fd);
    });
    // A failed ASSERT returns from the test early, and destroying a thread that is still joinable
    // ends the whole program. The guard is declared last, so it joins the thread before the flags
    // and the name that the thread uses are destroyed. It sets done first, to spare the rest of
    // the ten seconds.
    auto joinWriter = qScopeGuard([&] {
        done = true;
        writer.join();
    });
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("pipe.txt")).isValid(); }));
    QString texts;
    // Arranged only to catch a message that should not come: texts stays empty when no box opens,
    // which is checked below.
    answerNextMessageBox(&texts);
    const QModelIndex pipe = row(QStringLiteral("pipe.txt"));
    QTest::mouseDClick(browser->outlineView()->viewport(), Qt::LeftButton, {}, browser->outlineView()->visualRect(pipe).center());
    processEvents(1000);
    EXPECT_EQ(program().document()->filePath(), a);
    EXPECT_EQ(texts, QString()) << texts.toStdString();
    // Named on the command line.
    program().services().delegate.openArguments({ root + QStringLiteral("/pipe.txt") }, root);
    processEvents(1000);
    done = true;
    // Joined by hand, so that the writer's one attempt to open the FIFO is over before
    // aReaderWaited is read. The guard is then dismissed, since joining the same thread a second
    // time would throw.
    writer.join();
    joinWriter.dismiss();
    EXPECT_FALSE(aReaderWaited) << "the FIFO was opened to be read";
    EXPECT_EQ(program().document()->filePath(), a);
}

TEST_F(FileBrowserOps, AFileAboveTenMillionBytesAsksBeforeItOpens)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    // One byte above ten million, the smallest size that lies above the limit named in the test's
    // title.
    writeFile(QStringLiteral("big.txt"), QByteArray(10'000'001, 'x'));
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);

    QString texts;
    // Button 1 declines, so a.txt stays the document. Button 0, used further down, goes ahead and
    // opens the file.
    answerNextMessageBox(&texts, 1);
    clickRow(QStringLiteral("big.txt"));
    ASSERT_TRUE(waitUntil([&] { return !texts.isEmpty(); }));
    EXPECT_EQ(texts,
        QStringLiteral("The file you selected is too large to be opened safely in the editor.\n"
                       "Opening this file may result in unexpected behavior."));
    processEvents(200);
    EXPECT_EQ(program().document()->filePath(), a);

    texts.clear();
    answerNextMessageBox(&texts, 0);
    // The row is still selected, and a mouse click on a selected row starts a rename, so the
    // click's handler is called directly. Queued, it runs from the event loop while the wait below
    // turns it, and the test is not held inside the call while the alert is open.
    QMetaObject::invokeMethod(browser, [this] { browser->didClickCell(); }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return !texts.isEmpty(); }));
    // Twenty seconds, as loading ten million bytes takes far longer than the small files of the
    // other tests.
    EXPECT_TRUE(waitUntil([&] { return program().document()->filePath() == root + QStringLiteral("/big.txt"); }, 20000));
}

// A link is a row of its own name: a click opens the file it names, and renaming or trashing the row acts
// on the link, never on the file elsewhere.
TEST_F(FileBrowserOps, ALinkIsListedByItsOwnNameOpensItsTargetAndIsRenamedAndTrashedItself)
{
    QTemporaryDir elsewhere;
    // The target lies outside root, so a change to it cannot be mistaken for a change to the link.
    // The canonical path is used because the temporary folder may itself be reached through a
    // link, and the path is compared below with the link's target and the document's path.
    const QString target = QFileInfo(elsewhere.path()).canonicalFilePath() + QStringLiteral("/real.txt");
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("the target\n") == 11);
    file.close();
    const QString notes = writeFile(QStringLiteral("notes.txt"), "notes\n");
    const QString link = root + QStringLiteral("/shortcut.txt");
    ASSERT_TRUE(QFile::link(target, link));
    browser = openWithSidebar(notes);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(waitUntil([&] { return shownNames().contains(QStringLiteral("shortcut.txt")); }))
        << shownNames().join(u' ').toStdString();
    EXPECT_FALSE(shownNames().contains(QStringLiteral("real.txt")));

    selectRows({ QStringLiteral("shortcut.txt") });
    press(QStringLiteral("F2"));
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = nameField()) && field->isVisible(); }));
    EXPECT_EQ(field->text(), QStringLiteral("shortcut.txt"));
    // The field opens with only the base name selected. Typing "renamed.txt" over that alone would
    // give "renamed.txt.txt", so the whole name is selected first.
    press(QStringLiteral("Ctrl+A"));
    type(QStringLiteral("renamed.txt"));
    press(QStringLiteral("Return"));
    const QString renamed = root + QStringLiteral("/renamed.txt");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(renamed).isSymLink(); }));
    // exists() follows a link and is false for one whose target is missing, so isSymLink() is
    // asked as well to show that the old name itself is gone.
    EXPECT_FALSE(QFileInfo(link).exists() || QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(renamed).symLinkTarget(), target);
    EXPECT_EQ(fileBytes(target), "the target\n");
    ASSERT_TRUE(waitUntil([&] { return shownNames().contains(QStringLiteral("renamed.txt")); }));

    browser->outlineView()->setFocus(Qt::OtherFocusReason);
    // Longer than the double-click interval, so the next click counts as a single one. The click
    // on notes.txt then takes the selection off the renamed row, because a click on a row already
    // selected would start a rename instead of opening it.
    processEvents(QApplication::doubleClickInterval() + 200);
    clickRow(QStringLiteral("notes.txt"));
    processEvents(QApplication::doubleClickInterval() + 200);
    clickRow(QStringLiteral("renamed.txt"));
    ASSERT_TRUE(waitUntil([&] { return browserDocumentPath() == target; })) << browserDocumentPath().toStdString();
    EXPECT_EQ(text(), QStringLiteral("the target\n"));

    selectRows({ QStringLiteral("renamed.txt") });
    QString texts;
    answerNextMessageBox(&texts);
    press(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo(renamed).isSymLink(); }));
    EXPECT_TRUE(texts.contains(QStringLiteral("\"renamed.txt\""))) << texts.toStdString();
    EXPECT_EQ(fileBytes(target), "the target\n");
    // The trash holds the link itself, not a copy of the file it names.
    EXPECT_TRUE(QFileInfo(trashFolder() + QStringLiteral("/files/renamed.txt")).isSymLink());
}

// The rows painted as selected, by the colour at the right end of each visible row.
QStringList highlightedNames(FileViewController* browser)
{
    FileOutlineView* outline = browser->outlineView();
    const QImage picture = Program::shared().shownPicture(outline->viewport(), outline->viewport()->rect());
    // The commonest colour of the picture is taken as the colour of a row that is not selected.
    // This holds as long as the selected rows cover less of the picture than the rest, so tests
    // should mark few rows at a time.
    const QRgb background = commonestColor(picture);
    QStringList names;
    for (QModelIndex index = outline->indexAt(QPoint(4, 1)); index.isValid(); index = outline->indexBelow(index)) {
        const QRect rect = outline->visualRect(index);
        // Rows are walked from the top of the view downwards. The first one whose sample point
        // falls outside the picture ends the walk, as the rows below it lie outside too and have
        // no pixel to read.
        if (!picture.rect().contains(QPoint(rect.right() - 2, rect.center().y())))
            break;
        // Sampled two pixels in from the right end at mid-height, where a short name does not
        // reach, so the letters of the name are not taken for a selection.
        if (picture.pixel(rect.right() - 2, rect.center().y()) != background)
            names.append(index.data().toString());
    }
    return names;
}

// A document opened through a link in the browser is marked as the current document on the link's row
// whenever its tab comes to the front, as any other file's is: also one opened inside a linked folder.
TEST_F(FileBrowserOps, ADocumentOpenedThroughALinkIsMarkedOnTheLinksRow)
{
    QTemporaryDir elsewhere;
    const QString outside = QFileInfo(elsewhere.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(outside).mkdir(QStringLiteral("lib")));
    const QString target = outside + QStringLiteral("/real.txt");
    const QString inner = outside + QStringLiteral("/lib/inner.txt");
    for (const QString& path : { target, inner }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("outside\n") == 8);
    }
    const QString notes = writeFile(QStringLiteral("notes.txt"), "notes\n");
    ASSERT_TRUE(QFile::link(target, root + QStringLiteral("/shortcut.txt")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/lib"), root + QStringLiteral("/linked")));
    browser = openWithSidebar(notes);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(waitUntil([&] { return shownNames().contains(QStringLiteral("shortcut.txt")); }));
    // The starting state: the document opened first is marked before any link is touched, so the
    // marks checked later come from the changes made here.
    ASSERT_TRUE(waitUntil([&] { return highlightedNames(browser) == QStringList { QStringLiteral("notes.txt") }; }))
        << highlightedNames(browser).join(u' ').toStdString();

    browser->outlineView()->expand(row(QStringLiteral("linked")));
    ASSERT_TRUE(waitUntil([&] { return shownNames().contains(QStringLiteral("inner.txt")); }));
    for (const QString& name : { QStringLiteral("shortcut.txt"), QStringLiteral("inner.txt") }) {
        browser->outlineView()->setFocus(Qt::OtherFocusReason);
        processEvents(QApplication::doubleClickInterval() + 200);
        // Each click opens a document other than the one in front, so a changed path is the sign
        // that it opened. Without this wait the second click could come before the first file is
        // open, and the tabs could end up in another order.
        const QString before = browserDocumentPath();
        clickRow(name);
        ASSERT_TRUE(waitUntil([&] { return browserDocumentPath() != before; })) << name.toStdString();
    }
    // The tabs now stand in the order notes.txt, real.txt, inner.txt with the last in front. The
    // steps below rely on it: two steps back lead to real.txt and notes.txt, two forward to
    // real.txt and inner.txt.
    ASSERT_EQ(browserDocumentPath(), inner);
    // The tabs walked back and forth: the front document's row is marked each time, by its own path.
    const struct {
        QString command;
        QString front;
        QString rowName;
        // The path by which the tree lists the row, through the link. For inner.txt this is root's
        // "linked/inner.txt", while front holds the path outside root, ending in "lib/inner.txt",
        // that the document goes by.
        QString rowPath;
    } steps[] = {
        { QStringLiteral("Window/Show Previous Tab"), target, QStringLiteral("shortcut.txt"), root + QStringLiteral("/shortcut.txt") },
        { QStringLiteral("Window/Show Previous Tab"), notes, QStringLiteral("notes.txt"), notes },
        { QStringLiteral("Window/Show Next Tab"), target, QStringLiteral("shortcut.txt"), root + QStringLiteral("/shortcut.txt") },
        { QStringLiteral("Window/Show Next Tab"), inner, QStringLiteral("inner.txt"), root + QStringLiteral("/linked/inner.txt") },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.rowName.toStdString());
        menu(step.command);
        ASSERT_TRUE(waitUntil([&] { return browserDocumentPath() == step.front; })) << browserDocumentPath().toStdString();
        // The painted rows and the selection are checked apart: the picture shows what the user
        // sees, and selectedItemPaths tells which path the row stands for.
        EXPECT_TRUE(waitUntil([&] { return highlightedNames(browser) == QStringList { step.rowName }; }))
            << highlightedNames(browser).join(u' ').toStdString();
        EXPECT_EQ(browser->selectedItemPaths(), QStringList { step.rowPath });
    }
}

// Follows one rename through everything that shows the name: the field, the disk, the document,
// the window title, the tab's label, the language and the selection in the tree.
TEST_F(FileBrowserOps, RenamingInPlaceSelectsTheBaseNameAndTheOpenDocumentFollows)
{
    const QString notes = writeFile(QStringLiteral("notes.txt"), "x = 1\n");
    writeFile(QStringLiteral("other.txt"), "");
    browser = openWithSidebar(notes);
    ASSERT_TRUE(browser);
    selectRows({ QStringLiteral("notes.txt") });
    press(QStringLiteral("F2"));
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = nameField()) && field->isVisible(); }));
    EXPECT_EQ(field->text(), QStringLiteral("notes.txt"));
    // Only the part before the extension is selected, so that typing a new name at once keeps
    // ".txt".
    EXPECT_EQ(field->selectedText(), QStringLiteral("notes"));

    press(QStringLiteral("Ctrl+A"));
    type(QStringLiteral("script.py"));
    press(QStringLiteral("Return"));
    const QString renamed = root + QStringLiteral("/script.py");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(renamed); }));
    EXPECT_FALSE(QFileInfo::exists(notes));
    EXPECT_EQ(fileBytes(renamed), "x = 1\n");

    Document* document = program().document();
    EXPECT_EQ(document->filePath(), renamed);
    EXPECT_TRUE(window()->windowTitle().contains(QStringLiteral("script.py")));
    WindowController* controller = program().services().documents->registry().windowControllerForDocument(document, false);
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->tabView()->labelAt(controller->tabViewItemForDocument(document)), QStringLiteral("script.py"));
    // The new extension decides the language again: the text opened as notes.txt is Python once
    // the file is called script.py.
    const LanguageRef language = LanguageController::shared().languageWithUUID(document->currentLanguageUUID());
    ASSERT_TRUE(language);
    EXPECT_EQ(language->name(), QStringLiteral("Python"));
    EXPECT_TRUE(waitUntil([&] { return browser->selectedItemPaths() == QStringList { renamed }; }));

    // A click on a row that is already selected starts renaming it; one on another row only selects.
    browser->outlineView()->setFocus(Qt::OtherFocusReason);
    clickRow(QStringLiteral("other.txt"));
    // A rename begun by a click may be held back until a double click is ruled out, so the check
    // waits past that interval. The pause also keeps the next click from forming a double click
    // with this one.
    processEvents(QApplication::doubleClickInterval() + 200);
    EXPECT_FALSE(nameField() && nameField()->isVisible());
    clickRow(QStringLiteral("other.txt"));
    EXPECT_TRUE(waitUntil([&] { return nameField() && nameField()->isVisible(); }));
    press(QStringLiteral("Escape"));
}

// The edits not yet saved stay in the document, which follows its file to the new name: the rename
// writes none of them, no question about a vanished file comes, and Save writes them under the new name.
TEST_F(FileBrowserOps, RenamingAFileWithUnsavedEditsKeepsThemAndSaveWritesTheNewName)
{
    const QString notes = writeFile(QStringLiteral("notes.txt"), "saved\n");
    writeFile(QStringLiteral("new\nline.txt"), "");
    browser = openWithSidebar(notes);
    ASSERT_TRUE(browser);
    // A name with a newline keeps to its row, the newline shown as its symbol.
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("new\u240Aline.txt")).isValid(); })) << shownNames().join(u'|').toStdString();
    Document* document = program().document();
    editor().setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return editor().hasFocus(); }));
    type(QStringLiteral("typed "));
    ASSERT_TRUE(document->isDocumentEdited());

    browser->outlineView()->setFocus(Qt::OtherFocusReason);
    selectRows({ QStringLiteral("notes.txt") });
    press(QStringLiteral("F2"));
    ASSERT_TRUE(waitForNameField());
    press(QStringLiteral("Ctrl+A"));
    // A name with a leading dash must be taken as a name like any other, not as an option.
    type(QStringLiteral("-renamed.txt"));
    press(QStringLiteral("Return"));
    const QString renamed = root + QStringLiteral("/-renamed.txt");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(renamed); }));
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("-renamed.txt")).isValid(); })) << shownNames().join(u'|').toStdString();
    // The disk and the document differ here on purpose: the renamed file still holds "saved",
    // while the document holds "typed saved" and counts as edited.
    EXPECT_EQ(fileBytes(renamed), "saved\n");
    EXPECT_FALSE(QFileInfo::exists(notes));
    EXPECT_EQ(document->filePath(), renamed);
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->editor()->string(), QStringLiteral("typed saved\n"));
    EXPECT_TRUE(window()->windowTitle().contains(QStringLiteral("-renamed.txt"))) << window()->windowTitle().toStdString();
    // A while for the watcher to see the old name go: nothing asks about it.
    processEvents(1500);
    // The class name is only asked for when the check fails, so the missing modal widget is not
    // dereferenced when all is well.
    EXPECT_FALSE(QApplication::activeModalWidget()) << QApplication::activeModalWidget()->metaObject()->className();
    EXPECT_EQ(program().document(), document);

    editor().setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return editor().hasFocus(); }));
    press(QStringLiteral("Ctrl+S"));
    ASSERT_TRUE(waitUntil([&] { return fileBytes(renamed) == "typed saved\n"; })) << fileBytes(renamed).toStdString();
    // Waited for apart from the bytes, as the new contents can be on disk before the document is
    // marked as saved.
    ASSERT_TRUE(waitUntil([&] { return !document->isDocumentEdited(); }));
    EXPECT_FALSE(QFileInfo::exists(notes)) << "nothing is written under the old name";
}

// Two documents, one directly in the folder and one two levels further down, must both get the
// folder's new name in their paths.
TEST_F(FileBrowserOps, RenamingAFolderRebasesOpenDocumentsAtAnyDepth)
{
    const QString deep = writeFile(QStringLiteral("lib/a/b/deep.txt"), "deep\n");
    const QString top = writeFile(QStringLiteral("lib/top.txt"), "top\n");
    open(deep);
    browser = openWithSidebar(top);
    ASSERT_TRUE(browser);
    // The browser starts at the folder of the opened file, here "lib" itself. It has to go up to
    // root before "lib" is a row that can be renamed.
    browser->setPath(root);
    selectRows({ QStringLiteral("lib") });
    press(QStringLiteral("F2"));

    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = nameField()) && field->isVisible(); }));
    // A folder's name without an extension is selected whole, so the new name can be typed
    // straight over it.
    EXPECT_EQ(field->selectedText(), QStringLiteral("lib"));
    type(QStringLiteral("core"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(root + QStringLiteral("/core/a/b/deep.txt")); }));

    QStringList paths;
    for (Document* document : program().services().documents->registry().allDocuments())
        paths.append(document->filePath());
    // Sorted so that the comparison does not depend on the order in which the registry lists the
    // documents.
    paths.sort();
    EXPECT_EQ(paths, (QStringList { root + QStringLiteral("/core/a/b/deep.txt"), root + QStringLiteral("/core/top.txt") }));
}

TEST_F(FileBrowserOps, ARenameNeverOverwritesAndRefusesASlash)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    const QString b = writeFile(QStringLiteral("b.txt"), "bravo\n");
    // With "sub" present, "sub/a.txt" names a place the file could be moved to, so the refusal
    // must come from the slash and not from a missing folder.
    QDir(root).mkdir(QStringLiteral("sub"));
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);

    struct Case {
        const char* name;
        const char* typed;
        // The second line of the alert. The first is the same for both cases and is put in front
        // when the texts are compared.
        const char* informative;
    } cases[] = {
        { "taken name", "b.txt", "An item named \"b.txt\" already exists in this location." },
        { "slash", "sub/a.txt", "A name cannot contain \"/\"." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selectRows({ QStringLiteral("a.txt") });
        press(QStringLiteral("F2"));
        ASSERT_TRUE(waitUntil([&] { return nameField() && nameField()->isVisible(); }));
        QString texts;
        answerNextMessageBox(&texts);
        press(QStringLiteral("Ctrl+A"));
        type(QString::fromUtf8(c.typed));
        press(QStringLiteral("Return"));
        ASSERT_TRUE(waitUntil([&] { return !texts.isEmpty(); }));
        EXPECT_EQ(texts, QStringLiteral("The requested file operation could not be completed.\n") + QString::fromUtf8(c.informative));
        // After a refusal both files keep their contents and a.txt stays the document, so the next
        // case can start from the same row.
        EXPECT_EQ(fileBytes(a), "alpha\n");
        EXPECT_EQ(fileBytes(b), "bravo\n");
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/sub/a.txt")));
        EXPECT_EQ(program().document()->filePath(), a);
    }
}

TEST_F(FileBrowserOps, TypingInTheTreeFiltersAndEscapeClearsIt)
{
    const QString a = writeFile(QStringLiteral("alpha.txt"), "");
    writeFile(QStringLiteral("bravo.txt"), "");
    writeFile(QStringLiteral("charlie.txt"), "");
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    // Typed while the tree has the focus. The first letter has to reach the filter field along
    // with the move of the focus, so the field must hold "br" and not just "r".
    type(QStringLiteral("br"));
    EXPECT_EQ(browser->filterField()->text(), QStringLiteral("br"));
    EXPECT_TRUE(browser->filterField()->hasFocus());
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList { "bravo.txt" }; }));
    // The filter also selects the row it leaves, so the match can be acted on without a click.
    EXPECT_EQ(browser->selectedItemPaths(), QStringList { root + QStringLiteral("/bravo.txt") });

    press(QStringLiteral("Escape"));
    EXPECT_TRUE(browser->filterField()->text().isEmpty());
    EXPECT_EQ(shownNames(), (QStringList { "alpha.txt", "bravo.txt", "charlie.txt" }));
    EXPECT_TRUE(browser->outlineView()->hasFocus());

    // With the tree's focus, Escape clears a filter too; a filter matching nothing says so.
    browser->setFilter(QStringLiteral("zzz"));
    // Checked without a wait: setFilter has to have changed the rows by the time it returns.
    EXPECT_TRUE(shownNames().isEmpty());
    EXPECT_EQ(browser->outlineView()->emptyText(), QStringLiteral("No Filter Results"));
    browser->outlineView()->setFocus(Qt::OtherFocusReason);
    press(QStringLiteral("Escape"));
    EXPECT_EQ(shownNames().size(), 3);
}

// Goes through the three places a new item can land: root with nothing selected, inside a selected
// folder, and beside a selected file.
TEST_F(FileBrowserOps, NewItemsGetUntitledNamesWhereTheSelectionSaysAndAreNamedInPlace)
{
    UserDefaults::standard().setBool(true, QStringLiteral("OpenPresetsEnabled"));
    const QString script = writeFile(QStringLiteral("script.py"), "print(1)\n");
    // With "untitled file.py" and "untitled file 2.py" taken, the next free name is "untitled file
    // 3.py".
    writeFile(QStringLiteral("untitled file.py"), "");
    writeFile(QStringLiteral("untitled file 2.py"), "");
    writeFile(QStringLiteral("lib/inner.py"), "");
    browser = openWithSidebar(script);
    ASSERT_TRUE(browser);
    browser->outlineView()->clearSelection();

    // An empty name right-clicks the space below the rows, so with nothing selected the file goes
    // into root.
    contextMenuCommand(QString(), QStringLiteral("New File"));
    const QString third = root + QStringLiteral("/untitled file 3.py");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(third); }));
    QLineEdit* field = waitForNameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("untitled file 3.py"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("untitled file 3"));

    // Named, the empty file gets the language's template and opens.
    type(QStringLiteral("tool"));
    // "tool" replaces the selected "untitled file 3" and leaves the extension, which gives
    // "tool.py".
    press(QStringLiteral("Return"));
    const QString tool = root + QStringLiteral("/tool.py");
    ASSERT_TRUE(waitUntil([&] { return browserDocumentPath() == tool; }));
    EXPECT_FALSE(QFileInfo::exists(third));
    EXPECT_FALSE(fileBytes(tool).isEmpty());
    // Its editor takes the keyboard once its tab is current, a turn of the loop after it opened.
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<Editor*>(QApplication::focusWidget()) != nullptr; }));

    // A selected collapsed folder takes the new folder and is expanded; Ctrl+N in the tree makes it.
    selectRows({ QStringLiteral("lib") });
    press(QStringLiteral("Ctrl+N"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(root + QStringLiteral("/lib/untitled folder")).isDir(); }));
    EXPECT_TRUE(browser->isItemExpandedForPath(root + QStringLiteral("/lib")));
    ASSERT_TRUE(waitForNameField());
    // Escape gives up the naming but not the folder. "untitled folder" stays in lib, which is why
    // the next one there is numbered 2.
    press(QStringLiteral("Escape"));

    // A selected file inside lib: the next one goes beside it.
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("inner.py")).isValid(); }));
    selectRows({ QStringLiteral("inner.py") });
    contextMenuCommand(QStringLiteral("inner.py"), QStringLiteral("New Folder"));
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(root + QStringLiteral("/lib/untitled folder 2")).isDir(); }));
}

TEST_F(FileBrowserOps, DeletingAsksWithTheRightTextsAndMovesItemsToTheTrash)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    writeFile(QStringLiteral("gone.txt"), "gone\n");
    writeFile(QStringLiteral("dir/inside.txt"), "inside\n");
    writeFile(QStringLiteral("keep.txt"), "keep\n");
    // The program started from another folder: the trash is the home's all the same, never that folder.
    QTemporaryDir startedFrom;
    const QString workingFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(startedFrom.path()));
    // The working folder belongs to the whole process, so it is put back even when an ASSERT
    // leaves the test early. Declared after startedFrom, the guard runs first, and the process has
    // left the temporary folder before it is removed.
    const auto restoreWorkingFolder = qScopeGuard([&] { QDir::setCurrent(workingFolder); });
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);

    selectRows({ QStringLiteral("gone.txt") });
    QString texts;
    answerNextMessageBox(&texts);
    press(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(root + QStringLiteral("/gone.txt")); }));
    EXPECT_EQ(texts, QStringLiteral("Are you sure you want to delete the file \"gone.txt\"?\nThe file will be moved to the Trash."));
    EXPECT_EQ(fileBytes(trashFolder() + QStringLiteral("/files/gone.txt")), "gone\n");
    const QByteArray info = fileBytes(trashFolder() + QStringLiteral("/info/gone.txt.trashinfo"));
    // The record keeps the original path percent-encoded with its slashes left as they are, so the
    // expected text is built the same way.
    EXPECT_TRUE(info.contains(QByteArray(QByteArray("Path=") + QUrl::toPercentEncoding(root + QStringLiteral("/gone.txt"), "/"))));

    // A folder and a file inside it: only the folder goes to the trash, the file with it.
    browser->setExpanded(root + QStringLiteral("/dir"), true);
    // The alert counts what is selected, so it speaks of two items, though only the folder is
    // moved and takes the file along.
    selectRows({ QStringLiteral("dir"), QStringLiteral("inside.txt") });
    texts.clear();
    answerNextMessageBox(&texts);
    press(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(root + QStringLiteral("/dir")); }));
    EXPECT_EQ(texts, QStringLiteral("Are you sure you want to delete the 2 selected items?\nThe items will be moved to the Trash."));
    EXPECT_EQ(fileBytes(trashFolder() + QStringLiteral("/files/dir/inside.txt")), "inside\n");
    EXPECT_FALSE(QFileInfo::exists(trashFolder() + QStringLiteral("/files/inside.txt")));
    EXPECT_EQ(fileBytes(root + QStringLiteral("/keep.txt")), "keep\n");
    // Hidden entries are listed too, so a trash folder made under a dotted name in the working
    // folder would also be found.
    EXPECT_EQ(QDir(startedFrom.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST_F(FileBrowserOps, TheConfirmationKeepsItsItemsThroughARefresh)
{
    const QString a = writeFile(QStringLiteral("b.txt"), "bravo\n");
    writeFile(QStringLiteral("c.txt"), "charlie\n");
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    selectRows({ QStringLiteral("c.txt") });
    // While the alert is open a new file appears above the row, and the tree is listed again.
    QTimer::singleShot(100, browser, [this] {
        // The rows were b.txt and c.txt with the second selected. Once a.txt is listed above them,
        // the second row is b.txt, so a deletion that remembered the row and not the item would
        // take the wrong file.
        writeFile(QStringLiteral("a.txt"), "alpha\n");
        browser->refresh();
    });
    QString texts;
    // 200 ms after the refresh, so the tree has been listed again while the question was still
    // open. Answering sooner would leave nothing to test.
    QTimer::singleShot(300, browser, [&texts] { answerNextMessageBox(&texts); });
    press(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return !texts.isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(root + QStringLiteral("/c.txt")); }));
    EXPECT_EQ(fileBytes(root + QStringLiteral("/a.txt")), "alpha\n");
    EXPECT_EQ(fileBytes(root + QStringLiteral("/b.txt")), "bravo\n");
}

TEST_F(FileBrowserOps, TrashingTheOnlyOpenDocumentLeavesAnUntitledDocumentInItsWindow)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    // Kept to show at the end that the window itself stayed and was not closed and replaced by a
    // new one.
    QMainWindow* shown = window();
    selectRows({ QStringLiteral("a.txt") });
    QString texts;
    answerNextMessageBox(&texts);
    press(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(a); }));
    // The document closes once the trash has ended, after the file went.
    ASSERT_TRUE(waitUntil([&] {
        // All three must hold at once: the trash has ended, one document is left, and that one has
        // no file. The document is tested for null first, as there may be none for a moment while
        // one closes and the other is made.
        return !browser->isTrashing() && program().services().documents->registry().allDocuments().size() == 1
            && program().document() && program().document()->filePath().isEmpty();
    }));
    EXPECT_EQ(window(), shown);
}

// Deleting from a read-only mount has to fail, which lets the test check that a refused trash
// costs neither the file nor the edits. It is skipped where no such mount can be made.
TEST_F(FileBrowserOps, AFailedTrashKeepsTheEditedDocumentAndSaysWhy)
{
    QString skipReason;
    const QString held = readOnlyFile(QStringLiteral("held.txt"), "held\n", &skipReason);
    if (held.isEmpty())
        GTEST_SKIP() << skipReason.toStdString();

    open(held);
    // Typed before the sidebar is shown. openWithSidebar would give the focus to the tree, where
    // typing filters the rows instead of editing the text, so its steps are done by hand below.
    type(QStringLiteral("edited "));
    const QString edited = text();
    if (menuItem(QStringLiteral("View/Show File Navigator")))
        menu(QStringLiteral("View/Show File Navigator"));
    browser = window()->findChild<FileViewController*>();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("held.txt")).isValid(); }));
    selectRows({ QStringLiteral("held.txt") });
    QString confirmation;
    answerNextMessageBox(&confirmation);
    press(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return !confirmation.isEmpty(); }));
    QString error;
    // The second answer is arranged only once the first box has been read, so the confirmation and
    // the error end up in separate texts.
    answerNextMessageBox(&error);
    ASSERT_TRUE(waitUntil([&] { return !error.isEmpty(); }));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The requested file operation could not be completed.\n")));
    EXPECT_TRUE(error.contains(QStringLiteral("held.txt")));
    EXPECT_EQ(fileBytes(held), "held\n");
    EXPECT_EQ(program().document()->filePath(), QFileInfo(held).canonicalFilePath());
    EXPECT_EQ(text(), edited);
    EXPECT_TRUE(program().document()->isDocumentEdited());
}

TEST_F(FileBrowserOps, DuplicatesTakeCopyNames)
{
    const QString report = writeFile(QStringLiteral("report.txt"), "report\n");
    browser = openWithSidebar(report);
    ASSERT_TRUE(browser);
    contextMenuCommand(QStringLiteral("report.txt"), QStringLiteral("Duplicate"));
    // The first copy must exist before the second is asked for: the number 2 is given because
    // "report copy.txt" is already taken.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(root + QStringLiteral("/report copy.txt")); }));
    contextMenuCommand(QStringLiteral("report.txt"), QStringLiteral("Duplicate"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(root + QStringLiteral("/report copy 2.txt")); }));
    EXPECT_EQ(fileBytes(root + QStringLiteral("/report copy 2.txt")), "report\n");
    EXPECT_EQ(browser->selectedItemPaths(), QStringList { root + QStringLiteral("/report copy 2.txt") });
}

TEST_F(FileBrowserOps, CopyAndPasteGoThroughTheClipboardsUriList)
{
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    QDir(root).mkdir(QStringLiteral("sub"));
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);

    // Nothing selected: Edit > Copy has nothing to copy.
    browser->outlineView()->clearSelection();
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("Edit/Copy")));

    selectRows({ QStringLiteral("a.txt") });
    press(QStringLiteral("Ctrl+C"));
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->urls(), QList<QUrl> { QUrl::fromLocalFile(a) });
    // The form in which GNOME's file manager marks copied files: the word "copy" on its own line,
    // then the addresses. The plain list of addresses alone would not tell a copy from a cut.
    EXPECT_EQ(copied->data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + QUrl::fromLocalFile(a).toEncoded());

    // Edit > Delete asks about the selected item; cancelled, nothing goes.
    QString texts;
    // Button 1 cancels, so the file must still be there after the loop has had time to run.
    answerNextMessageBox(&texts, 1);
    menu(QStringLiteral("Edit/Delete"));
    ASSERT_TRUE(waitUntil([&] { return !texts.isEmpty(); }));
    EXPECT_TRUE(texts.startsWith(QStringLiteral("Are you sure you want to delete the file \"a.txt\"?")));
    processEvents(100);
    EXPECT_TRUE(QFileInfo::exists(a));

    // A selected folder is where the paste goes. With a file selected, as further down, it goes
    // into that file's folder.
    selectRows({ QStringLiteral("sub") });
    ASSERT_TRUE(menuItemEnabled(QStringLiteral("Edit/Paste")));
    press(QStringLiteral("Ctrl+V"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(root + QStringLiteral("/sub/a.txt")); }));
    // Into its own folder: a numbered copy beside it, nothing overwritten.
    selectRows({ QStringLiteral("a.txt") });
    menu(QStringLiteral("Edit/Paste"));
    // A paste beside the original takes a plain number, "a 2.txt", unlike Duplicate, which writes
    // "copy" into the name.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(root + QStringLiteral("/a 2.txt")); }));
    EXPECT_EQ(fileBytes(a), "alpha\n");
}

TEST_F(FileBrowserOps, ThePopUpClimbsRevealsAndTakesDrops)
{
    const QString a = writeFile(QStringLiteral("project/a.txt"), "alpha\n");
    writeFile(QStringLiteral("other/b.txt"), "bravo\n");
    browser = openWithSidebar(a);
    ASSERT_TRUE(browser);
    QStringList revealed;
    // Replaces the step that shows a path in the file manager with one that notes it, so the test
    // starts no other program and can compare the paths.
    browser->setRevealer([&revealed](const QString& path) {
        revealed.append(path);
        return true;
    });
    SourcePopUpButton* popUp = browser->sourcePopUp();
    ASSERT_TRUE(popUp->isVisible());
    EXPECT_EQ(popUp->text(), QStringLiteral("project"));
    const QList<QAction*> places = popUp->menu()->actions();
    // The places run from the present root upwards: entry 0 is "project", entry 1 its parent, the
    // last but one "/", and the last the computer. Four is the fewest that gives each of these an
    // entry of its own.
    ASSERT_GE(places.size(), 4);
    EXPECT_EQ(places.at(1)->text(), QFileInfo(root).fileName());
    EXPECT_EQ(places.at(places.size() - 2)->text(), QStringLiteral("/"));
    EXPECT_TRUE(popUp->showsArrow());

    // Ctrl-choosing reveals; choosing roots; Ctrl+Up in the tree climbs too.
    browser->sourcePopupClicked(root, Qt::ControlModifier);
    EXPECT_EQ(revealed, QStringList { root });
    // The actions listed above are used here for the last time. The menu's entries depend on the
    // root, so they must be read again once it has changed.
    browser->sourcePopupClicked(places.at(1)->data().toString());
    EXPECT_EQ(browser->rootPath(), root);
    browser->setPath(root + QStringLiteral("/project"));
    browser->outlineView()->setFocus(Qt::OtherFocusReason);
    press(QStringLiteral("Ctrl+Up"));
    EXPECT_EQ(browser->rootPath(), root);

    // One file dropped: its folder becomes the root and the file is selected.
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint centre = popUp->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(popUp, &enter);
        // As in a true drag, the drop is sent only when the button has accepted the drag on
        // entering. False therefore means refused at either stage.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(popUp, &dropped);
        return dropped.isAccepted();
    };
    const QString b = root + QStringLiteral("/other/b.txt");
    // Two files name no single folder to go to, so the drop is refused and the root stays as it
    // was.
    EXPECT_FALSE(drop({ QUrl::fromLocalFile(a), QUrl::fromLocalFile(b) }));
    EXPECT_EQ(browser->rootPath(), root);
    EXPECT_TRUE(drop({ QUrl::fromLocalFile(b) }));
    EXPECT_EQ(browser->rootPath(), root + QStringLiteral("/other"));
    EXPECT_EQ(browser->selectedItemPaths(), QStringList { b });

    // The context menu reveals the clicked row.
    revealed.clear();
    contextMenuCommand(QStringLiteral("b.txt"), QStringLiteral("Show in File Manager"));
    EXPECT_EQ(revealed, QStringList { b });

    // The computer is the last place: one entry, no arrow.
    browser->sourcePopupClicked(FileViewController::ComputerPath);
    EXPECT_EQ(browser->rootPath(), FileViewController::ComputerPath);
    EXPECT_EQ(popUp->menu()->actions().size(), 1);
    EXPECT_FALSE(popUp->showsArrow());
    // Under the computer the file system's own root is an ordinary row.
    EXPECT_TRUE(browser->allRowPaths().contains(QStringLiteral("/")));
}

} // namespace
} // namespace qv::e2e
