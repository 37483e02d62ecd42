#include "app/app_delegate.h"
#include "app/app_services.h"
#include "app/tests/e2e/e2e_program.h"
#include "editor/view/editor.h"
#include "keybindings/key_bindings.h"
#include "keybindings/menu_paths.h"
#include "platform/action_registry.h"
#include "platform/property_list.h"
#include "platform/responder.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace qv::e2e {
namespace {

class KeyBindingsE2ETest : public E2ETest {
protected:
    void TearDown() override
    {
        KeyBindings::shared().setActiveKeyBindings(KeyBindingSet::DefaultTitle);
        E2ETest::TearDown();
    }

    // Imports a user set holding these bindings and makes it the active one.
    void useSet(const QString& title, const QVariantList& bindings)
    {
        const QVariantMap set { { "title", title }, { "defaultSetTitle", KeyBindingSet::DefaultTitle },
            { "keyBindings", bindings } };
        const QString path = writeFile(title + ".qvBindings", PropertyList::toXml(set).value());
        KeyBindings& manager = KeyBindings::shared();
        ASSERT_TRUE(manager.importKeyBindings(path));
        manager.setActiveKeyBindings(title);
        ASSERT_EQ(manager.activeSet()->title(), title);
    }
};

TEST_F(KeyBindingsE2ETest, AUserSetBindsCtrlDToDuplicateLine)
{
    open(writeFile("lines.txt", "one\ntwo\n"));
    useSet("Mine", { QVariantMap { { "keyEquivalent", "@d" }, { "command", "duplicateLine" } } });
    press("Ctrl+D");
    EXPECT_EQ(text(), "one\none\ntwo\n");
}

// Keys go to a modal dialog: neither a bound command nor a main-menu item runs behind it.
TEST_F(KeyBindingsE2ETest, BindingsWaitWhileAModalDialogIsOpen)
{
    open(writeFile("modal.txt", "one\n"));
    useSet("Modal",
        { QVariantMap { { "keyEquivalent", "@d" }, { "command", "duplicateLine" } },
            QVariantMap { { "keyEquivalent", "@e" }, { "command", "View/Smaller" } } });
    const int pointSize = program().services().delegate.editorFont().pointSize();
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* field = new QLineEdit(&dialog);
    dialog.show();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == &dialog; }));
    for (const char* key : { "Ctrl+D", "Ctrl+E", "Ctrl+-" })
        press(key, dialog.windowHandle());
    EXPECT_EQ(text(), "one\n");
    EXPECT_EQ(program().services().delegate.editorFont().pointSize(), pointSize);

    dialog.close();
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activeModalWidget(); }));
    window()->activateWindow();
    editor().setFocus();
    press("Ctrl+D");
    EXPECT_EQ(text(), "one\none\n");
}

// An open menu shows the keys that run its items in the active set.
TEST_F(KeyBindingsE2ETest, TheOpenFileMenuShowsTheKeysOfTheActiveSet)
{
    newDocument();
    useSet("Moved", { QVariantMap { { "keyEquivalent", "@o" }, { "command", "File/New Window" } } });
    QAction* newWindow = menuItem("File/New Window");
    ASSERT_TRUE(newWindow);
    QMenu* file = MenuPaths::menuOfItem(newWindow);
    file->popup(QPoint(0, 0));
    ASSERT_TRUE(waitUntil([&] { return file->isVisible(); }));
    const QString shownForNewWindow = newWindow->shortcut().toString(QKeySequence::PortableText);
    file->hide();
    EXPECT_EQ(shownForNewWindow.toStdString(), "Ctrl+O");
    // Closed, the menu shows its own keys again.
    EXPECT_EQ(newWindow->shortcut().toString(QKeySequence::PortableText).toStdString(), "Ctrl+Shift+N");
}

TEST_F(KeyBindingsE2ETest, ACompoundCommandMovesAndInserts)
{
    open(writeFile("compound.txt", "abc\ndef\n"));
    useSet("Compound",
        { QVariantMap { { "keyEquivalent", "@$e" },
            { "compoundCommandArray", QVariantList { "moveToEndOfLine:", "insertText:", "x" } } } });
    press("Ctrl+Shift+E");
    EXPECT_EQ(text(), "abcx\ndef\n");
}

// The text system's keys of the editor's commands: Ctrl+K kills to the end of the line, Ctrl+Y yanks.
TEST_F(KeyBindingsE2ETest, TheKillRingKeysCutAndYank)
{
    open(writeFile("kill.txt", "abc def\nxyz"));
    click(4);
    press("Ctrl+K");
    EXPECT_EQ(text(), "abc \nxyz");
    press("Ctrl+End");
    press("Ctrl+Y");
    EXPECT_EQ(text(), "abc \nxyzdef");
}

TEST_F(KeyBindingsE2ETest, UndoAndRedoKeysWalkTheHistoryWithoutAMenu)
{
    newDocument();
    for (int i = 0; i < 20; ++i) {
        type(QString(QChar(u'a' + i)));
        press("Return");
    }
    const QString typed = text();
    QStringList states { typed };
    for (int i = 0; i < 20; ++i) {
        press("Ctrl+Z");
        states.append(text());
        EXPECT_NE(states.at(i + 1), states.at(i)) << "undo " << i + 1;
    }
    for (int i = 0; i < 20; ++i) {
        press("Ctrl+Shift+Z");
        EXPECT_EQ(text(), states.at(19 - i)) << "redo " << i + 1;
    }
    EXPECT_EQ(text(), typed);
}

TEST_F(KeyBindingsE2ETest, OpenQuicklyIsDisabledAndItsKeyTypesNothing)
{
    open(writeFile("quick.txt", "x"));
    ASSERT_TRUE(menuItem("File/Open Quickly…"));
    EXPECT_FALSE(menuItemEnabled("File/Open Quickly…"));
    press("Ctrl+Shift+O");
    EXPECT_EQ(text(), "x");
}

// Every menu item, context-menu item and shipped binding either reaches a receiver or is disabled.
TEST_F(KeyBindingsE2ETest, NoDeadCommand)
{
    Editor& editor = open(writeFile("dead.py", "def f():\n    return 1\n"));
    QStringList dead;
    auto checkItem = [&](QAction* item, const QString& where) {
        const QString selector = Responder::itemAction(item);
        if (selector.isEmpty() || !item->isVisible())
            return;
        QObject* target = Responder::itemTarget(item);
        QObject* receiver = target ? (ActionRegistry::shared().respondsToSelector(target, selector) ? target : nullptr)
                                   : Responder::targetForAction(selector, Responder::firstResponder());
        if (Responder::validateMenuItem(item) && !receiver)
            dead.append(where + ": " + selector);
    };
    std::function<void(QMenu*, const QString&)> walk = [&](QMenu* menu, const QString& path) {
        for (QAction* item : menu->actions()) {
            const QString title = MenuPaths::titleOfItem(item);
            if (QMenu* submenu = MenuPaths::submenu(item))
                walk(submenu, path + "/" + title);
            else
                checkItem(item, path + "/" + title);
        }
    };
    KeyBindings& manager = KeyBindings::shared();
    manager.menuPaths().ensureCompleteMainMenu(true);
    walk(manager.menuPaths().mainMenu(), "MainMenu");

    const QPointF inside(20, 10);
    QMouseEvent click(
        QEvent::MouseButtonPress, inside, editor.mapToGlobal(inside), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    std::unique_ptr<QMenu> context(editor.menuForEvent(Event::fromQEvent(&click, &editor)));
    ASSERT_TRUE(context);
    walk(context.get(), "Context");

    for (KeyBindingSet* set : { manager.defaultSet(), manager.globalDefaultSet() }) {
        ASSERT_TRUE(set);
        for (const KeyBindingPtr& binding : set->keyBindings()) {
            const QString command = binding->command();
            if (command.isEmpty())
                continue;
            if (QAction* item = manager.menuPaths().menuItemForPath(command, manager.menuPaths().mainMenu())) {
                checkItem(item, set->title() + " " + binding->keyEquivalent());
                continue;
            }
            const QString selector = manager.registry().selectorForCommandName(command);
            if (!Responder::targetForAction(selector, &editor))
                dead.append(set->title() + " " + binding->keyEquivalent() + ": " + selector);
        }
    }
    EXPECT_TRUE(dead.isEmpty()) << dead.join("\n").toStdString();
}

} // namespace
} // namespace qv::e2e
