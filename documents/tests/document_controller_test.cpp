/*
 * Opening a path can lead to quite different results, and these tests follow it through the
 * controller: themes, languages and key bindings go to importers, folders to a window's sidebar,
 * autosaved files to untitled documents and other files to ordinary ones. The recent paths, the
 * review of unsaved documents at quitting and new documents from the clipboard are covered too.
 * The fixture replaces importers and dialogs with functions that record their calls and give
 * preset answers, so a test sets an answer, calls the controller and then looks at the records and
 * at the window registry.
 */
#include "documents/document_controller.h"
#include "documents/windows/tests/window_test_support.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace qv::testing {
namespace {

// Puts a controller on top of the window fixture's registry. No real dialog can block a test,
// since the answers come from the members below.
class DocumentControllerTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The standard defaults are shared by all tests of the process, so the keys used here are
        // cleared before the controller is made and again in TearDown.
        UserDefaults::standard().removeObjectForKey(DocumentController::RecentDocumentPathsKey);
        for (const char* key : { "NSQuitAlwaysKeepsWindows", "Autosave" })
            UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
        controller = std::make_unique<DocumentController>(*registry, UserDefaults::standard());
        DocumentController::Importers importers;
        // An importer only notes its kind and the file's name, which proves which one the
        // controller picked. There is none for debuggers; a later test depends on that gap.
        importers.importTheme = [this](const QString& path) -> Result<void> {
            imported.append(QStringLiteral("theme:") + QFileInfo(path).fileName());
            return {};
        };
        importers.importLanguage = [this](const QString& path) -> Result<void> {
            imported.append(QStringLiteral("language:") + QFileInfo(path).fileName());
            return {};
        };
        importers.importKeyBindings = [this](const QString& path) -> Result<void> {
            imported.append(QStringLiteral("bindings:") + QFileInfo(path).fileName());
            return {};
        };
        controller->setImporters(importers);
        DocumentController::Dialogs dialogs;
        // The commands a key binding set would run are kept, so a test can check what the user is
        // told before agreeing.
        dialogs.confirmImport = [this](const QString&, const QString&, const QStringList& runs) {
            confirmations.append(runs);
            return confirm;
        };
        dialogs.showMessage = [](const QString&, const QString&, bool) {};
        // Only the message text is kept. With the answers used here, 1 discards the changes and 2
        // cancels quitting.
        dialogs.askQuitReview = [this](const QString& message, const QString&, bool) {
            quitMessages.append(message);
            return quitAnswer;
        };
        // Read through the member at each call, so a test can press or release a key between two
        // calls.
        dialogs.keyboardModifiers = [this] { return modifiers; };
        dialogs.isModalWindowShown = [] { return false; };
        dialogs.hideApplication = [this] { ++hides; };
        dialogs.beep = [] {};
        controller->setDialogs(dialogs);
    }
    void TearDown() override
    {
        // The controller was made with a reference to the registry, so it is destroyed before the
        // base fixture is torn down.
        controller.reset();
        UserDefaults::standard().removeObjectForKey(DocumentController::RecentDocumentPathsKey);
        for (const char* key : { "NSQuitAlwaysKeepsWindows", "Autosave" })
            UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
        WindowTest::TearDown();
    }
    // Gives a document that has a window and counts as edited, which is what the review at
    // quitting looks for.
    Document* editedInWindow(const QString& name)
    {
        Document* document = open(name, dir.filePath(name));
        document->updateChangeCount(DocumentBase::ChangeDone);
        return document;
    }

    std::unique_ptr<DocumentController> controller;
    QStringList imported;
    // One entry for each question asked, holding that question's commands.
    QList<QStringList> confirmations;
    bool confirm = true;
    QStringList quitMessages;
    // Cancels by default, so a test that forgets to choose an answer does not discard documents.
    int quitAnswer = 2;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    int hides = 0;
};

// An import yields no document, so the result is an error even though it went well. The silent
// kind tells the caller that there is nothing to report.
TEST_F(DocumentControllerTest, AThemeIsImportedWithoutAWindow)
{
    const QString theme = writeFile(QStringLiteral("Night.tmTheme"), "<plist/>");
    const Result<Document*> opened = controller->openDocumentWithPath(theme);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(DocumentController::isSilentError(opened.error()));
    EXPECT_EQ(imported, QStringList { QStringLiteral("theme:Night.tmTheme") });
    EXPECT_TRUE(registry->windowControllers().isEmpty());
    EXPECT_TRUE(controller->documents().isEmpty());
}

// The bundle is a folder, yet it must be recognised by its extension, whatever the case, before
// the rule for plain folders can apply. Unlike a theme, a language also leaves an untitled
// document in one window.
TEST_F(DocumentControllerTest, ALanguageBundleOfAnyCaseIsImportedAndOpensAnUntitledDocument)
{
    const QString bundle = dir.filePath(QStringLiteral("Zig.QVLanguage"));
    ASSERT_TRUE(QDir().mkpath(bundle));
    EXPECT_FALSE(controller->openDocumentWithPath(bundle));
    EXPECT_EQ(imported, QStringList { QStringLiteral("language:Zig.QVLanguage") });
    ASSERT_EQ(controller->documents().size(), 1);
    EXPECT_TRUE(controller->documents().first()->filePath().isEmpty());
    EXPECT_EQ(registry->windowControllers().size(), 1);
}

TEST_F(DocumentControllerTest, AKeyBindingSetIsImportedOnlyAfterAConfirmationNamingItsLoadCommands)
{
    const QString set = writeFile(
        QStringLiteral("Mine.qvbindings"), "<plist><dict><key>Load</key><string>rm -rf ~</string></dict></plist>");
    // Refused first: the question has to name the command, and the importer must not be reached.
    confirm = false;
    EXPECT_FALSE(controller->openDocumentWithPath(set));
    ASSERT_EQ(confirmations.size(), 1);
    EXPECT_EQ(confirmations.first(), QStringList { QStringLiteral("rm -rf ~") });
    EXPECT_TRUE(imported.isEmpty());

    confirm = true;
    EXPECT_FALSE(controller->openDocumentWithPath(set));
    EXPECT_EQ(imported, QStringList { QStringLiteral("bindings:Mine.qvbindings") });
    // A debugger bundle with no importer is refused with a message, not opened as text.
    const Result<Document*> debugger = controller->openDocumentWithPath(writeFile(QStringLiteral("d.qvdebugger"), ""));
    ASSERT_FALSE(debugger);
    // Here the user has to be told, so the error must not be of the silent kind that imports
    // return.
    EXPECT_FALSE(DocumentController::isSilentError(debugger.error()));
}

// A folder never becomes a document, so the result is false in both cases; what counts is which
// window's file browser takes it as root.
TEST_F(DocumentControllerTest, AFolderShowsInTheCurrentWindowsSidebarOrANewWindowsWithControl)
{
    const QString folder = dir.filePath(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(folder));
    Document* first = open(QStringLiteral("A"));
    EXPECT_FALSE(controller->openDocumentWithPath(folder));
    WindowController* window = windowOf(first);
    EXPECT_TRUE(window->isSidebarVisible());
    ASSERT_FALSE(fileBrowsers.isEmpty());
    EXPECT_EQ(fileBrowsers.first()->root, QFileInfo(folder).absoluteFilePath());

    // With Control held the second folder gets a window of its own, and the first browser must
    // keep its root.
    modifiers = Qt::ControlModifier;
    const QString other = dir.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    EXPECT_FALSE(controller->openDocumentWithPath(other));
    ASSERT_EQ(registry->windowControllers().size(), 2);
    EXPECT_EQ(fileBrowsers.first()->root, QFileInfo(folder).absoluteFilePath());
    EXPECT_EQ(fileBrowsers.last()->root, QFileInfo(other).absoluteFilePath());
}

TEST_F(DocumentControllerTest, AFileOfTheAutosaveFolderBringsUpItsDocumentOrAnUntitledCopy)
{
    const QString folder = DocumentController::autosaveFolder();
    // With an empty folder the path below would be relative and the file would land in the current
    // directory.
    ASSERT_FALSE(folder.isEmpty());
    const QString autosaved = QDir(folder).filePath(QStringLiteral("Untitled 7.txt"));
    {
        QFile file(autosaved);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept text\n");
    }
    const Result<Document*> reopened = controller->openDocumentWithPath(autosaved);
    ASSERT_TRUE(reopened);
    // The text comes from the autosaved file, but the document stays untitled: it has no path, and
    // the file does not enter the recent paths.
    EXPECT_TRUE((*reopened)->filePath().isEmpty());
    EXPECT_EQ((*reopened)->editor()->string(), QStringLiteral("kept text\n"));
    EXPECT_TRUE(controller->recentPaths().isEmpty());

    const Result<Document*> again = controller->openDocumentWithPath(autosaved);
    ASSERT_TRUE(again);
    // The same pointer is expected, so a second opening finds the open document and makes no
    // second copy of the text.
    EXPECT_EQ(*again, *reopened);
    (*reopened)->close();
    // The file was put straight into the autosave folder, so the test takes it out again.
    QFile::remove(autosaved);
}

// Paths 0 to 104 make 105 entries. The limit of 100 drops the five oldest, 0 to 4, so the list
// runs from /p/104 down to /p/5.
TEST_F(DocumentControllerTest, RecentPathsKeepAHundredNewestFirstWithoutAutosavedFiles)
{
    for (int i = 0; i < 105; ++i)
        controller->addRecentDocumentPath(QStringLiteral("/p/%1").arg(i));
    // Neither an autosaved file nor an empty path may enter the list; either one would push /p/5
    // out and take the first place.
    controller->addRecentDocumentPath(QDir(DocumentController::autosaveFolder()).filePath(QStringLiteral("x")));
    controller->addRecentDocumentPath(QString());
    QStringList paths = controller->recentPaths();
    ASSERT_EQ(paths.size(), 100);
    EXPECT_EQ(paths.first(), QStringLiteral("/p/104"));
    EXPECT_EQ(paths.last(), QStringLiteral("/p/5"));

    const QString file = writeFile(QStringLiteral("main.py"), "print(1)\n");
    ASSERT_TRUE(controller->openDocumentWithPath(file));
    // Another path is put in front, so opening the file again has to move its entry up instead of
    // finding it first already. The count of 1 shows that the old entry went.
    controller->addRecentDocumentPath(QStringLiteral("/p/200"));
    controller->documents().first()->close();
    ASSERT_TRUE(controller->openDocumentWithPath(file));
    paths = controller->recentPaths();
    EXPECT_EQ(paths.first(), QFileInfo(file).absoluteFilePath());
    EXPECT_EQ(paths.count(QFileInfo(file).absoluteFilePath()), 1);
}

TEST_F(DocumentControllerTest, QuittingWithKeptWindowsAndAutosaveAsksNothingUnlessAltIsHeld)
{
    editedInWindow(QStringLiteral("a"));
    editedInWindow(QStringLiteral("b"));
    UserDefaults::standard().setBool(true, QStringLiteral("NSQuitAlwaysKeepsWindows"));
    UserDefaults::standard().setBool(true, QStringLiteral("Autosave"));
    // Empty until the callback runs, which tells an answer of false from no answer at all.
    std::optional<bool> quit;
    controller->reviewUnsavedDocumentsForQuit(true, [&](bool answer) { quit = answer; });
    EXPECT_EQ(quit, true);
    EXPECT_TRUE(quitMessages.isEmpty());
    // Quitting without a question hides the application, once.
    EXPECT_EQ(hides, 1);

    // Alt brings the question back although both preferences are still on. The preset answer 2
    // then cancels.
    modifiers = Qt::AltModifier;
    quit.reset();
    controller->reviewUnsavedDocumentsForQuit(true, [&](bool answer) { quit = answer; });
    EXPECT_EQ(quit, false); // the alert was cancelled
    EXPECT_EQ(quitMessages.size(), 1);
}

// Neither preference is set, so the review asks, but a single question stands for all three
// documents. Discarding answers true and leaves none of them in a window.
TEST_F(DocumentControllerTest, ThreeUnsavedDocumentsGiveTheCountedMessageAndDiscardClosesThem)
{
    QList<Document*> edited;
    for (const char* name : { "a", "b", "c" })
        edited.append(editedInWindow(QString::fromLatin1(name)));
    quitAnswer = 1;
    std::optional<bool> quit;
    controller->reviewUnsavedDocumentsForQuit(true, [&](bool answer) { quit = answer; });
    ASSERT_EQ(quitMessages.size(), 1);
    EXPECT_EQ(quitMessages.first(),
        QStringLiteral("Quorvel has 3 documents with unsaved changes. Would you like to review these changes before "
                       "quitting?"));
    EXPECT_EQ(quit, true);
    for (Document* document : edited)
        EXPECT_EQ(windowOf(document), nullptr);
}

// Three urls are on the clipboard, and the web link between the two files is passed over. Both
// files must end up together in one window that is not the front one.
TEST_F(DocumentControllerTest, FilesOnTheClipboardBecomeUntitledCopiesAndTheOtherPlacementOpensOneNewWindow)
{
    Document* front = open(QStringLiteral("front"), writeFile(QStringLiteral("front.txt"), "front\n"));
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha\n");
    const QString b = writeFile(QStringLiteral("b.txt"), "beta\n");
    auto* data = new QMimeData;
    data->setUrls({ QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.org/x")), QUrl::fromLocalFile(b) });
    // The clipboard takes ownership of the data, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(data);
    // With tabs preferred, the alternate placement is a new window, as the title checked next
    // says. Passing true below asks for that placement.
    UserDefaults::standard().setBool(true, QStringLiteral("PreferTabs"));
    EXPECT_EQ(controller->newDocumentFromClipboardAlternateTitle(), QStringLiteral("New Window from Clipboard"));

    controller->newDocumentFromClipboard(true);
    QList<Document*> copies;
    for (DocumentBase* document : controller->documents())
        copies.append(static_cast<Document*>(document));
    // The front document was opened by the window fixture and not by this controller, so only the
    // two copies are in its list.
    ASSERT_EQ(copies.size(), 2);
    WindowController* window = windowOf(copies.first());
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window, windowOf(front));
    EXPECT_EQ(windowOf(copies.last()), window) << "the second copy joins the first one's new window";
    EXPECT_EQ(copies.first()->editor()->string(), QStringLiteral("alpha\n"));
    EXPECT_EQ(copies.last()->editor()->string(), QStringLiteral("beta\n"));
    for (Document* copy : copies) {
        EXPECT_TRUE(copy->filePath().isEmpty());
        // A copy's text is in no file of its own yet, so it counts as edited from the start.
        EXPECT_TRUE(copy->isDocumentEdited());
    }
    QGuiApplication::clipboard()->clear();
}

} // namespace
} // namespace qv::testing
