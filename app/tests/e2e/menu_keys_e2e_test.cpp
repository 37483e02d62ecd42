// The keys the Edit menu shows, while it is open, are the keys that run its items' commands; the line and
// case commands show theirs, and the case commands run from their keys.
#include "app/tests/e2e/e2e_program.h"

#include "editor/view/editor.h"
#include "keybindings/key_bindings.h"
#include "keybindings/key_display_names.h"
#include "keybindings/menu_paths.h"
#include "platform/responder.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <functional>

namespace qv::e2e {
namespace {

using MenuKeys = E2ETest;

struct ShownItem {
    QString path;
    QString selector;
    QString shown; // the key the open menu shows, in the menu's own text
    QString runs; // the key that performs the item's command now
};

QString plainTitle(const QAction* item)
{
    return item->text().remove(u'&');
}

// Opens the menu as a user does, so that it shows the keys of the bindings in force, and reads each item.
void readOpenMenu(QMenu* menu, const QString& path, QList<ShownItem>& items)
{
    for (QAction* item : menu->actions()) {
        if (item->isSeparator() || !item->isVisible())
            continue;
        const QString itemPath = path + u'/' + plainTitle(item);
        if (QMenu* submenu = item->menu()) {
            readOpenMenu(submenu, itemPath, items);
            continue;
        }
        const QString selector = Responder::itemAction(item);
        if (selector.isEmpty())
            continue;
        KeyBindings& bindings = KeyBindings::shared();
        QString key;
        if (item->property("tag").toInt() == 0 && !Responder::itemTarget(item) && !item->data().isValid()) {
            // A command sent by name: the key that sends it.
            key = bindings.keyEquivalentStringForSelector(selector);
        } else if (const QString own = MenuPaths::keyEquivalentOfItem(item); !own.isEmpty()) {
            // An item that carries its own argument: its key when the key reaches this item.
            if (bindings.menuPaths().menuItemForKeyEquivalentString(own, bindings.menuPaths().mainMenu()) == item)
                key = own;
        }
        items.append({ itemPath, selector, item->shortcut().toString(QKeySequence::PortableText),
            key.isEmpty() ? QString() : KeyDisplayNames::keySequence(key).toString(QKeySequence::PortableText) });
    }
}

QMenu* mainMenuNamed(QMainWindow* window, const QString& title)
{
    for (QAction* item : window->menuBar()->actions())
        if (plainTitle(item) == title)
            return item->menu();
    return nullptr;
}

QList<ShownItem> shownItemsOfEditMenu(QMainWindow* window, const std::function<void(int)>& wait)
{
    QList<ShownItem> items;
    QMenu* edit = mainMenuNamed(window, QStringLiteral("Edit"));
    if (!edit)
        return items;
    edit->popup(window->mapToGlobal(QPoint(20, 20)));
    wait(100);
    readOpenMenu(edit, QStringLiteral("Edit"), items);
    edit->hide();
    wait(0);
    return items;
}

TEST_F(MenuKeys, EveryEditItemShowsTheKeyThatRunsItsCommand)
{
    open(writeFile(QStringLiteral("keys.py"), "def f():\n    return 1\n"));
    const QList<ShownItem> items = shownItemsOfEditMenu(window(), [this](int ms) { processEvents(ms); });
    ASSERT_GT(items.size(), 20);
    for (const ShownItem& item : items) {
        SCOPED_TRACE(item.path.toStdString() + " " + item.selector.toStdString());
        EXPECT_EQ(item.shown, item.runs);
    }

    // The keys the editor's line and case commands answer, written out.
    const struct {
        const char* path;
        const char* key;
    } expected[] = {
        { "Edit/Shift Right", "Ctrl+]" },
        { "Edit/Shift Left", "Ctrl+[" },
        { "Edit/Un/Comment Lines", "Ctrl+/" },
        { "Edit/Duplicate Line", "Ctrl+Shift+D" },
        { "Edit/Delete Line", "Ctrl+Shift+K" },
        { "Edit/Move Line Up", "Alt+Up" },
        { "Edit/Move Line Down", "Alt+Down" },
        { "Edit/Go to Line…", "Ctrl+J" },
        { "Edit/Transformations/Make Upper Case", "Alt+U" },
        { "Edit/Transformations/Make Lower Case", "Alt+L" },
        { "Edit/Transformations/Capitalize", "Alt+C" },
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.path);
        const auto found = std::find_if(items.cbegin(), items.cend(),
            [&](const ShownItem& item) { return item.path == QString::fromUtf8(row.path); });
        ASSERT_NE(found, items.cend());
        EXPECT_EQ(found->shown, QString::fromLatin1(row.key));
    }
}

// The case items change the word at the caret, by their keys and from the menu.
TEST_F(MenuKeys, TheCaseItemsChangeTheWordByKeyAndByMenu)
{
    const QString path = writeFile(QStringLiteral("case.txt"), "one two three\n");
    Editor& view = open(path);
    view.setSelectedRange({ 0, 0 });
    press(QStringLiteral("Alt+U"));
    EXPECT_EQ(text(), QStringLiteral("ONE two three\n"));
    menu(QStringLiteral("Edit/Transformations/Capitalize"));
    EXPECT_EQ(text(), QStringLiteral("ONE Two three\n"));
    press(QStringLiteral("Alt+L"));
    EXPECT_EQ(text(), QStringLiteral("ONE Two three\n"));
    view.setSelectedRange({ 0, 0 });
    press(QStringLiteral("Alt+L"));
    EXPECT_EQ(text(), QStringLiteral("one Two three\n"));
}

// Wherever the focus is in a document window, its File menu, opened, holds one Close Window.
TEST_F(MenuKeys, TheFileMenuHoldsOneCloseWindowWhereverTheFocusIs)
{
    open(writeFile(QStringLiteral("close.py"), "print('close')\n"));
    QMenu* file = mainMenuNamed(window(), QStringLiteral("File"));
    ASSERT_TRUE(file);
    const auto closeWindowItems = [&] {
        file->popup(window()->mapToGlobal(QPoint(20, 20)));
        processEvents(100);
        int count = 0;
        for (QAction* item : file->actions())
            count += item->isVisible() && item->text() == QStringLiteral("Close Window");
        file->hide();
        processEvents();
        return count;
    };
    EXPECT_EQ(closeWindowItems(), 1) << "editor";
    press(QStringLiteral("Ctrl+F"));
    processEvents(100);
    EXPECT_EQ(closeWindowItems(), 1) << "find bar";
    press(QStringLiteral("Escape"));
    menu(QStringLiteral("View/Show Console"));
    processEvents(100);
    EXPECT_EQ(closeWindowItems(), 1) << "console shown";
    menu(QStringLiteral("View/Show File Navigator"));
    processEvents(100);
    EXPECT_EQ(closeWindowItems(), 1) << "file navigator";
    window()->setFocus();
    processEvents(100);
    EXPECT_EQ(closeWindowItems(), 1) << "window";
}

} // namespace
} // namespace qv::e2e

namespace qv::e2e {
namespace {

// A menu opened by a click on its title and closed with Escape gives the keys back to the editor: the
// menu bar kept them, so that typing went to its titles and the next menu greyed Save As and Print.
TEST_F(MenuKeys, EscapeFromAMenuOpenedByItsTitleGivesTheKeysBackToTheEditor)
{
    Editor& shown = open(writeFile(QStringLiteral("escape.py"), "x = 1\n"));
    QMenuBar* bar = window()->menuBar();
    ASSERT_TRUE(bar);
    QAction* fileTitle = nullptr;
    for (QAction* title : bar->actions()) {
        if (title->menu() && title->menu()->title().remove(u'&') == QStringLiteral("File"))
            fileTitle = title;
    }
    ASSERT_TRUE(fileTitle);
    QMenu* file = fileTitle->menu();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        clickWidget(bar, bar->actionGeometry(fileTitle).center());
        ASSERT_TRUE(waitUntil([&] { return file->isVisible(); }));
        const auto item = [&](const QString& title) {
            for (QAction* entry : file->actions())
                if (entry->text() == title)
                    return entry;
            return static_cast<QAction*>(nullptr);
        };
        ASSERT_TRUE(item(QStringLiteral("Save As…")) && item(QStringLiteral("Print…")));
        EXPECT_TRUE(item(QStringLiteral("Save As…"))->isEnabled());
        EXPECT_TRUE(item(QStringLiteral("Print…"))->isEnabled());
        press(QStringLiteral("Escape"), file->windowHandle());
        ASSERT_TRUE(waitUntil([&] { return !file->isVisible(); }));
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &shown; }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
    }
    type(QStringLiteral("y"));
    EXPECT_TRUE(waitUntil([&] { return text().contains(QStringLiteral("y")); })) << text().toStdString();
}

// A menu walked with the keyboard (Alt and a title's letter) holds the keys while it is open, and gives them
// back after: its commands are still the editor's. The Find submenu greyed every find command, and a command
// chosen there went to the menu bar instead of the editor.
TEST_F(MenuKeys, AMenuOpenedWithItsLetterActsOnTheEditor)
{
    open(writeFile(QStringLiteral("letter.txt"), "one two one\n"));
    QMenuBar* bar = window()->menuBar();
    ASSERT_TRUE(bar);
    QMenu* edit = nullptr;
    for (QAction* title : bar->actions()) {
        if (title->menu() && title->menu()->title().remove(u'&') == QStringLiteral("Edit"))
            edit = title->menu();
    }
    ASSERT_TRUE(edit);
    press(QStringLiteral("Alt+E"));
    ASSERT_TRUE(waitUntil([&] { return edit->isVisible(); }));
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Edit/Find/Find…")));
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Edit/Find/Select All Occurrences")));
    QAction* find = menuItem(QStringLiteral("Edit/Find/Find…"));
    ASSERT_TRUE(find);
    find->trigger();
    edit->hide();
    EXPECT_TRUE(waitUntil([&] {
        auto* field = window()->findChild<QWidget*>(QStringLiteral("findBar"));
        return field && field->isVisible();
    }));
}

} // namespace
} // namespace qv::e2e
