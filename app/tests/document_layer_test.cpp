/*
 * Runs the document layer as the program does: files are opened through openPaths or the document
 * controller, and the tests then follow the registry to the window, its documents and their
 * editors. They cover the launch with and without paths, parsing by file type, the placement of a
 * second window and the menus. An editor is reached through the focus proxy of the document's
 * widget. The menu test needs a shown, active window with focus in the editor, because validation
 * starts from the focused widget.
 */
#include "app/app_delegate.h"
#include "app/document_layer.h"
#include "app/document_windows.h"
#include "app/main_menu.h"
#include "app/tests/document_layer_fixture.h"
#include "documents/document.h"
#include "documents/document_controller.h"
#include "documents/document_editor_interface.h"
#include "documents/windows/window_closer.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"
#include "syntax/scope.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST_F(DocumentLayerFixture, AFileGivenAtLaunchOpensInAWindowWithAnEditorAndTheMenus)
{
    const QString path = writeFile(QStringLiteral("hello.py"), "print('hi')\n");
    layer.openPaths({ path });
    ASSERT_EQ(layer.registry().windowControllers().size(), 1);
    WindowController* window = layer.registry().windowControllers().first();
    ASSERT_EQ(window->documents().size(), 1);
    Document* document = window->document();
    EXPECT_EQ(document->filePath(), path);
    ASSERT_NE(document->editor(), nullptr);
    EXPECT_EQ(document->editor()->string(), QStringLiteral("print('hi')\n"));
    // The editor sits in its container, with its gutter.
    Editor* editor = qobject_cast<Editor*>(document->editor()->widget()->focusProxy());
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->viewManager(), nullptr);
    EXPECT_NE(editor->viewManager()->rulerView(), nullptr);
    EXPECT_FALSE(window->mainWindow()->menuBar()->actions().isEmpty());
    EXPECT_EQ(delegate.documentWindows().windows().size(), 1);

    // Without paths, the launch makes one untitled document.
    layer.documentController().documents().first()->close();
    layer.openPaths({});
    ASSERT_EQ(layer.registry().windowControllers().size(), 1);
    EXPECT_TRUE(layer.registry().windowControllers().first()->document()->filePath().isEmpty());
}

// The program parses documents with the grammar engine: a C++ file gets the C++ grammar's scopes.
TEST_F(DocumentLayerFixture, DocumentsAreParsedWithTheGrammarOfTheirFile)
{
    layer.openPaths({ writeFile(QStringLiteral("hello.cpp"), "int main() { return 0; } // note\n") });
    ASSERT_EQ(layer.registry().windowControllers().size(), 1);
    Document* document = layer.registry().windowControllers().first()->document();
    ASSERT_NE(document->editor(), nullptr);
    Editor* editor = qobject_cast<Editor*>(document->editor()->widget()->focusProxy());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->grammar(), QStringLiteral("source.cpp"));
    ScopedTextStorage& storage = *editor->scopedTextStorage();
    // Parts of the text may not have scopes yet; they are resolved over the whole length before
    // any scope is read.
    storage.resolveHolesForKey(QStringLiteral("syntax"), { 0, storage.length() });
    // The comment starts at index 25, after the 24 characters up to the closing brace and a space.
    const Index comment = QStringLiteral("int main() { return 0; } // note").indexOf(QStringLiteral("//"));
    // NotFound stays in place when no comment scope is enumerated, which the assertion below tells
    // apart from a wrong range.
    Range found { NotFound, 0 };
    storage.scopesInfoForKey(QStringLiteral("syntax"))
        ->scopes()
        .enumerateScopes(u"comment", { 0, storage.length() }, [&](const ScopePtr& scope, Index, bool&) {
            found = scope->range();
        });
    ASSERT_NE(found.location, NotFound) << "no comment scope";
    // The scope only has to contain index 25. Where exactly it begins and ends is left open, so
    // spaces before the comment or the line break after it may belong to it.
    EXPECT_TRUE(found.location <= comment && found.end() > comment) << "the comment is a comment scope";
}

TEST_F(DocumentLayerFixture, TheSecondWindowCascadesFromTheFirst)
{
    layer.openPaths({ writeFile(QStringLiteral("a.txt"), "a") });
    QMainWindow* first = layer.registry().windowControllers().first()->mainWindow();
    // Shown first, so that the second window has a placed one to cascade from.
    first->show();
    // Asks for a window of its own for the next document rather than a tab.
    layer.registry().setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Window);
    ASSERT_TRUE(layer.documentController().openDocumentWithPath(writeFile(QStringLiteral("b.txt"), "b")));
    ASSERT_EQ(layer.registry().windowControllers().size(), 2);
    // The registry lists the newest window first, so first() now gives another window than it did
    // above.
    QMainWindow* second = layer.registry().windowControllers().first()->mainWindow();
    ASSERT_NE(first, second);
    // The second window stands 21 to the right and 23 down.
    EXPECT_EQ(second->geometry().topLeft() - first->geometry().topLeft(), QPoint(21, 23));
}

// The Run menu reaches the document through the focused editor: Run Again names the parent run
// document, the document's own Run shows below it, and the encoding menu marks the document's encoding.
TEST_F(DocumentLayerFixture, TheRunAndEncodingMenusFollowTheFocusedDocument)
{
    layer.openPaths({ writeFile(QStringLiteral("main.txt"), "main") });
    // Both documents have to share one window here, as tabs.
    layer.registry().setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Tab);
    ASSERT_TRUE(layer.documentController().openDocumentWithPath(writeFile(QStringLiteral("part.txt"), "part")));
    WindowController* window = layer.registry().windowControllers().first();
    ASSERT_EQ(window->documents().size(), 2);
    Document* parent = window->documents().at(0);
    Document* child = window->documents().at(1);
    parent->setRunCommand(QStringLiteral("cat main.txt"));
    child->setRunCommand(QStringLiteral("cat part.txt"));
    child->setMirroredConsoleDocument(parent);
    // The child is tied to the parent's console and released again; the menu must still name
    // main.txt as the document to run again.
    child->setMirroredConsoleDocument(nullptr);
    window->selectTabForDocument(child);
    window->mainWindow()->show();
    QApplication::setActiveWindow(window->mainWindow());
    child->editor()->widget()->setFocus();
    // Focus set on the container lands on its proxy, the editor. Validating earlier would ask
    // whatever had the focus before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == child->editor()->widget()->focusProxy(); }));

    QMenu* run = delegate.mainMenu().runMenu();
    Responder::validateMenuItems(run);
    QStringList shown;
    for (const QAction* item : run->actions()) {
        // Takes the first two visible entries and marks disabled ones, so the comparison below
        // checks order, text and enabled state at once.
        if (item->isVisible() && !item->isSeparator() && shown.size() < 2)
            shown.append(item->text() + (item->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
    }
    EXPECT_EQ(shown, QStringList({ QStringLiteral("Run Again \"main.txt\""), QStringLiteral("Run") }));
    const QAction* build = MainMenu::itemWithAction(run, QStringLiteral("build:"));
    ASSERT_NE(build, nullptr);
    // The item keeps its place under this title but is disabled for a plain text document.
    EXPECT_EQ(build->text(), QStringLiteral("Run Diagnostics"));
    EXPECT_FALSE(build->isEnabled());

    QMenu* encodings = delegate.mainMenu().encodingMenu();
    // The delegate brings the menu's items up to date before validation sets their check marks;
    // the other way round, items added later would not be marked.
    delegate.menuNeedsUpdate(encodings);
    Responder::validateMenuItems(encodings);
    QStringList checked;
    for (const QAction* item : encodings->actions()) {
        if (item->isChecked())
            checked.append(item->text());
    }
    // Exactly one encoding may be checked.
    EXPECT_EQ(checked, QStringList({ QStringLiteral("Unicode (UTF-8)") }));
}

} // namespace
} // namespace qv
