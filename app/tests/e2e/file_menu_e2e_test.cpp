#include "app/tests/e2e/e2e_program.h"

#include "app/app_services.h"
#include "app/document_layer.h"
#include "app/main_menu.h"
#include "documents/document.h"
#include "documents/document_controller.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "platform/extended_attributes.h"
#include "platform/responder.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace qv::e2e {
namespace {

class FileMenu : public E2ETest {
protected:
    void TearDown() override
    {
        Document::setSavePanelRunner({});
        E2ETest::TearDown();
    }

    // The save panel answers the path (and notes the folder and name it proposed).
    void answerSavePanelWith(const QString& path)
    {
        Document::setSavePanelRunner([this, path](const Document&, const QString& folder, const QString& name) {
            proposedFolder = folder;
            proposedName = name;
            return path;
        });
    }

    Document* document() const { return program().document(); }
    static QString languageOf(const QString& extension)
    {
        return LanguageController::shared().languageUUIDForFileExtension(extension);
    }
    static bool hasAttribute(const QString& name, const QString& path)
    {
        return bool(extendedAttribute(name, path));
    }

    // Closes the next message box that shows (the user reads it and presses OK) and answers its text.
    QString dismissMessageBoxDuring(const std::function<void()>& action)
    {
        QString shown;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        watcher.start(20);
        action();
        return shown;
    }

    QString proposedFolder;
    QString proposedName;
};

// Save As names the document after its new file and gives it the language of the new extension at once; a
// language that only followed the name (or the plain-text fallback) is not written into the file's
// attributes, where it would outrank the name at every later opening.
// The question before a window with unsaved documents closes: a short title over the message, and Cancel
// keeps the window and its text.
TEST_F(FileMenu, TheCloseWindowQuestionHasAShortTitleOverItsMessage)
{
    program().closeAllWindows();
    open(writeFile(QStringLiteral("first.txt"), "one\n"));
    type(QStringLiteral("typed "));
    open(writeFile(QStringLiteral("second.txt"), "two\n"));
    type(QStringLiteral("typed "));
    menu(QStringLiteral("Window/Merge All Windows"));
    QMainWindow* shown = window();
    QString title, message;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* shownBox = qobject_cast<QMessageBox*>(widget); shownBox && shownBox->isVisible())
                box = shownBox;
        }
        if (!box || !title.isNull())
            return;
        title = box->windowTitle();
        message = box->text();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Cancel"))
                button->click();
        }
    });
    watcher.start(20);
    menu(QStringLiteral("File/Close Window"));
    ASSERT_TRUE(waitUntil([&] { return !title.isNull(); }));
    EXPECT_EQ(title.toStdString(), "Unsaved Changes");
    EXPECT_TRUE(message.startsWith(QStringLiteral("This window has 2 documents with unsaved changes.")))
        << message.toStdString();
    processEvents(50);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(text(), QStringLiteral("typed two\n"));
}

TEST_F(FileMenu, SaveAsTakesTheNewNameAndTheLanguageOfItsExtension)
{
    newDocument();
    const QString untitledName = document()->displayName();
    press(QStringLiteral("Ctrl+A")); // over the language's starting text, if the last language had one
    type(QStringLiteral("print('hi')\n"));
    const QString path = QDir(folder.path()).filePath(QStringLiteral("greet.py"));
    answerSavePanelWith(path);
    menu(QStringLiteral("File/Save As..."));

    EXPECT_EQ(fileBytes(path), "print('hi')\n");
    EXPECT_EQ(document()->filePath(), path);
    EXPECT_EQ(document()->fullDisplayName(), QStringLiteral("greet.py"));
    EXPECT_TRUE(window()->windowTitle().contains(QStringLiteral("greet.py"))) << window()->windowTitle().toStdString();
    EXPECT_FALSE(window()->windowTitle().contains(untitledName));
    EXPECT_FALSE(document()->isDocumentEdited());
    EXPECT_EQ(document()->currentLanguageUUID(), languageOf(QStringLiteral("py")));
    EXPECT_EQ(editor().grammar(), QStringLiteral("source.python"));
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Run/Run")));
    EXPECT_TRUE(menuItem(QStringLiteral("File/Open Recent/greet.py")));
    EXPECT_FALSE(hasAttribute(Document::GrammarAttribute, path));
    EXPECT_FALSE(hasAttribute(Document::LanguageAttribute, path));

    // Saving again keeps the file free of them, and the next opening goes by the name.
    type(QStringLiteral("x = 1\n"));
    press(QStringLiteral("Ctrl+S"));
    EXPECT_FALSE(hasAttribute(Document::GrammarAttribute, path));
    program().closeAllWindows();
    open(path);
    EXPECT_EQ(document()->currentLanguageUUID(), languageOf(QStringLiteral("py")));
}

// A language the user picked is the user's choice: it is written with the file and outlives the name.
TEST_F(FileMenu, ALanguagePickedByHandIsWrittenWithTheFile)
{
    const QString ruby = languageOf(QStringLiteral("rb"));
    ASSERT_FALSE(ruby.isEmpty());
    newDocument();
    press(QStringLiteral("Ctrl+A"));
    type(QStringLiteral("puts 1\n"));
    QAction pick;
    pick.setData(ruby);
    ASSERT_TRUE(Responder::tryToPerform(Responder::firstResponder(), QStringLiteral("languageMenuItemClicked:"), &pick));
    ASSERT_EQ(document()->currentLanguageUUID(), ruby);

    const QString path = QDir(folder.path()).filePath(QStringLiteral("script"));
    answerSavePanelWith(path);
    menu(QStringLiteral("File/Save As..."));
    EXPECT_EQ(document()->currentLanguageUUID(), ruby); // a name without extension keeps it
    const Result<QByteArray> written = extendedAttribute(Document::LanguageAttribute, path);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, ruby.toUtf8());

    program().closeAllWindows();
    open(path);
    EXPECT_EQ(document()->currentLanguageUUID(), ruby);
}

TEST_F(FileMenu, RevertToSavedTakesTheFilesTextAsOneUndoableChange)
{
    const QString path = writeFile(QStringLiteral("revert.txt"), "saved\n");
    open(path);
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("File/Revert to Saved"))); // nothing to revert
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("edit"));
    menu(QStringLiteral("File/Revert to Saved"));
    EXPECT_EQ(text(), QStringLiteral("saved\n"));
    EXPECT_FALSE(document()->isDocumentEdited());
    EXPECT_EQ(fileBytes(path), "saved\n");
    press(QStringLiteral("Ctrl+Z"));
    EXPECT_EQ(text(), QStringLiteral("saved\nedit"));
}

// Rename leaves no file at the old path and follows the new extension; Move To takes the file elsewhere.
TEST_F(FileMenu, RenameAndMoveToTakeTheFileAlong)
{
    const QString old = writeFile(QStringLiteral("a.py"), "print(1)\n");
    open(old);
    const QString renamed = QDir(folder.path()).filePath(QStringLiteral("b.rb"));
    answerSavePanelWith(renamed);
    menu(QStringLiteral("File/Rename..."));
    EXPECT_EQ(proposedName, QStringLiteral("a.py"));
    EXPECT_EQ(proposedFolder, folder.path());
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(fileBytes(renamed), "print(1)\n");
    EXPECT_EQ(document()->filePath(), renamed);
    EXPECT_EQ(document()->currentLanguageUUID(), languageOf(QStringLiteral("rb")));
    EXPECT_TRUE(window()->windowTitle().contains(QStringLiteral("b.rb")));
    EXPECT_TRUE(menuItem(QStringLiteral("File/Open Recent/b.rb")));

    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    const QString moved = QDir(folder.path()).filePath(QStringLiteral("sub/b.rb"));
    answerSavePanelWith(moved);
    menu(QStringLiteral("File/Move To..."));
    EXPECT_FALSE(QFileInfo::exists(renamed));
    EXPECT_EQ(fileBytes(moved), "print(1)\n");
    EXPECT_EQ(document()->filePath(), moved);

    // A target that is taken is refused and nothing moves.
    const QString taken = writeFile(QStringLiteral("taken.rb"), "other\n");
    answerSavePanelWith(taken);
    const QString reported = dismissMessageBoxDuring([&] { menu(QStringLiteral("File/Move To...")); });
    EXPECT_TRUE(reported.contains(QStringLiteral("already exists"))) << reported.toStdString();
    EXPECT_EQ(document()->filePath(), moved);
    EXPECT_EQ(fileBytes(taken), "other\n");
    EXPECT_EQ(fileBytes(moved), "print(1)\n");
}

TEST_F(FileMenu, DuplicateOpensAnUntitledCopy)
{
    const QString path = writeFile(QStringLiteral("original.py"), "x = 1\n");
    open(path);
    type(QStringLiteral("# unsaved "));
    Document* original = document();
    menu(QStringLiteral("File/Duplicate"));
    ASSERT_TRUE(waitUntil([&] { return document() && document() != original; }));
    EXPECT_TRUE(document()->filePath().isEmpty());
    EXPECT_EQ(text(), QStringLiteral("# unsaved x = 1\n"));
    EXPECT_EQ(document()->currentLanguageUUID().toStdString(), languageOf(QStringLiteral("py")).toStdString());
    EXPECT_EQ(original->filePath(), path);
}

TEST_F(FileMenu, OpenRecentListsOpenedFilesUntilCleared)
{
    const QString path = writeFile(QStringLiteral("recent.txt"), "again\n");
    open(path);
    program().closeAllWindows();
    ASSERT_FALSE(document());
    menu(QStringLiteral("File/Open Recent/recent.txt"));
    ASSERT_TRUE(waitUntil([&] { return document() && document()->filePath() == path; }));
    EXPECT_EQ(text(), QStringLiteral("again\n"));

    menu(QStringLiteral("File/Open Recent/Clear Menu"));
    EXPECT_EQ(menuItem(QStringLiteral("File/Open Recent/recent.txt")), nullptr);
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("File/Open Recent/Clear Menu")));
}

// The template menu of a window whose document is in another language lists Python's templates in a
// submenu; choosing one opens an untitled Python document with the template's text, numbered among the
// untitled documents of its own extension.
TEST_F(FileMenu, NewFromTemplateOpensADocumentWithTheTemplatesText)
{
    open(writeFile(QStringLiteral("notes.txt"), "notes\n"));
    newDocument(); // an untitled document in another language
    Document* before = document();
    QAction* python = menuItem(QStringLiteral("File/New from Template/Python"));
    ASSERT_TRUE(python);
    ASSERT_TRUE(python->menu()) << "languages other than the front document's are submenus";
    menu(QStringLiteral("File/New from Template/Python/Script"));
    ASSERT_TRUE(waitUntil([&] { return document() && document() != before; }));
    EXPECT_TRUE(document()->filePath().isEmpty());
    EXPECT_EQ(document()->currentLanguageUUID(), languageOf(QStringLiteral("py")));
    EXPECT_TRUE(text().startsWith(QStringLiteral("#!/usr/bin/env python3\n"))) << text().toStdString();
    EXPECT_FALSE(text().contains(QStringLiteral("<##>")));
    // Named as it will be saved: in its language's extension.
    EXPECT_NE(before->fullDisplayName(), QStringLiteral("Untitled.py"));
    EXPECT_TRUE(window()->windowTitle().startsWith(QStringLiteral("Untitled.py"))) << window()->windowTitle().toStdString();
    Document* first = document();
    menu(QStringLiteral("File/New from Template/Script"));
    ASSERT_TRUE(waitUntil([&] { return document() && document() != first; }));
    EXPECT_TRUE(window()->windowTitle().startsWith(QStringLiteral("Untitled 2.py"))) << window()->windowTitle().toStdString();

    // In a Python window its templates head the menu and Python is no submenu.
    EXPECT_TRUE(menuItem(QStringLiteral("File/New from Template/Script")));
    EXPECT_FALSE(menuItem(QStringLiteral("File/New from Template/Python")));
}

} // namespace
} // namespace qv::e2e
