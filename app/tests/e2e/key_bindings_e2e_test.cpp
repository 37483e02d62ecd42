#include "app/app_delegate.h"
#include "app/app_services.h"
#include "app/document_layer.h"
#include "app/preferences_panes.h"
#include "preferences/preferences_window.h"
#include "documents/document.h"
#include "documents/windows/tab_view.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "app/tests/e2e/e2e_program.h"
#include "editor/view/editor.h"
#include "keybindings/key_bindings.h"
#include "keybindings/menu_paths.h"
#include "keybindings/ui/key_equivalent_cell.h"
#include "keybindings/ui/keyboard_pane.h"
#include "keybindings/ui/keyboard_preferences_view_controller.h"
#include "platform/action_registry.h"
#include "platform/property_list.h"
#include "platform/responder.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>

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

    // Opens the preferences at the Keyboard pane and waits until its table is on screen.
    KeyboardPreferencesViewController* showKeyboardPane()
    {
        AppDelegate& delegate = program().services().delegate;
        delegate.showPreferencesViewControllerWithIdentifier(KeyboardPreferencesViewController::Identifier);
        auto* window = dynamic_cast<ProgramPreferencesWindow*>(delegate.preferencesWindow());
        if (!window)
            return nullptr;
        auto* controller = dynamic_cast<KeyboardPreferencesViewController*>(
            window->preferences().viewControllerWithIdentifier(KeyboardPreferencesViewController::Identifier));
        if (!controller || !waitUntil([&] { return controller->tableView() && controller->tableView()->isVisible(); }))
            return nullptr;
        return controller;
    }

    void closePreferences()
    {
        if (auto* preferences = dynamic_cast<ProgramPreferencesWindow*>(program().services().delegate.preferencesWindow()))
            preferences->preferences().window()->close();
    }

    WindowRegistry& registry() const { return program().services().documents->registry(); }

    static QString shownTitle(KeyboardPreferencesViewController& controller, int row)
    {
        QAbstractItemModel* model = controller.tableView()->model();
        return model->data(model->index(row, 0)).toString();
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

// A key given to one command is taken from the menu item that had it: the open menus show it only on
// the item it runs, and pressing it runs that item alone.
TEST_F(KeyBindingsE2ETest, AKeyMovedOntoAnotherItemsKeyIsShownOnlyOnTheItemItRuns)
{
    const QString path = writeFile("taken.txt", "one\n");
    open(path);
    useSet("Taken", { QVariantMap { { "keyEquivalent", "@s" }, { "command", "Edit/Duplicate Line" } } });
    const auto shownKeys = [&](const QString& visible, const QStringList& items) {
        QMenu* menu = MenuPaths::menuOfItem(menuItem(visible));
        menu->popup(QPoint(0, 0));
        EXPECT_TRUE(waitUntil([&] { return menu->isVisible(); }));
        QStringList shown;
        for (const QString& item : items)
            shown << menuItem(item)->shortcut().toString(QKeySequence::PortableText);
        menu->hide();
        EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
        return shown.join(u'|').toStdString();
    };
    EXPECT_EQ(shownKeys("File/Save", { "File/Save", "File/Save As..." }), "|Ctrl+Shift+S");
    EXPECT_EQ(shownKeys("Edit/Duplicate Line", { "Edit/Duplicate Line", "Edit/Delete Line" }), "Ctrl+S|Ctrl+Shift+K");
    // Closed, the menus show their own keys again.
    EXPECT_EQ(menuItem("File/Save")->shortcut().toString(QKeySequence::PortableText).toStdString(), "Ctrl+S");

    window()->activateWindow();
    editor().setFocus();
    ASSERT_TRUE(waitUntil([&] { return editor().hasFocus(); }));
    press("Ctrl+S");
    EXPECT_EQ(text(), "one\none\n");
    processEvents(200);
    EXPECT_EQ(fileBytes(path), "one\n");
}

// The Keyboard pane tells the same as the menus: a key another command's binding took is listed on that
// command's row only, and the row that lost it says where its key went.
TEST_F(KeyBindingsE2ETest, TheKeyboardPaneListsATakenKeyOnlyOnTheRowItRuns)
{
    open(writeFile("pane-taken.txt", "one\n"));
    useSet("Taken", { QVariantMap { { "keyEquivalent", "@s" }, { "command", "Edit/Duplicate Line" } } });
    KeyboardPreferencesViewController* controller = showKeyboardPane();
    ASSERT_TRUE(controller);
    KeyboardPane& pane = controller->pane();
    pane.setSegment(KeyboardPane::MenuCommandsSegment);
    pane.updateTableData();
    processEvents(50);
    const QString separator = KeyboardPane::TitleSeparator;
    // The keys each title's rows show, and the row of each title.
    QHash<QString, QStringList> keysOf;
    QHash<QString, int> rowOf;
    for (int row = 0; row < pane.tableData().size(); ++row) {
        const QString title = shownTitle(*controller, row);
        KeyEquivalentCell* cell = pane.cellForBinding(*pane.tableData()[row]);
        keysOf[title].append(cell ? cell->currentDisplayName() : QStringLiteral("no cell"));
        rowOf.insert(title, row);
    }
    EXPECT_EQ(keysOf.value("File" + separator + "Save"), QStringList { "None" });
    EXPECT_TRUE(keysOf.value("Edit" + separator + "Duplicate Line").contains("Ctrl+S"))
        << keysOf.value("Edit" + separator + "Duplicate Line").join(", ").toStdString();
    EXPECT_EQ(keysOf.value("File" + separator + "Save As…"), QStringList { "Ctrl+Shift+S" });
    QAbstractItemModel* model = controller->tableView()->model();
    const QString why = model->data(model->index(rowOf.value("File" + separator + "Save"), 0), Qt::ToolTipRole).toString();
    EXPECT_TRUE(why.contains("Ctrl+S") && why.contains("Duplicate Line")) << why.toStdString();
    EXPECT_FALSE(model->data(model->index(rowOf.value("File" + separator + "Save"), 0), Qt::DecorationRole).isNull());

    // Back in the Default set, Save has its key again.
    KeyBindings::shared().setActiveKeyBindings(KeyBindingSet::DefaultTitle);
    pane.updateTableData();
    processEvents(50);
    QStringList saveKeys;
    for (int row = 0; row < pane.tableData().size(); ++row) {
        if (shownTitle(*controller, row) == "File" + separator + "Save")
            saveKeys << pane.cellForBinding(*pane.tableData()[row])->currentDisplayName();
    }
    EXPECT_EQ(saveKeys, QStringList { "Ctrl+S" });
    closePreferences();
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

// The window's tabs are walked by the keys Linux users know, Ctrl+PgDown/Ctrl+PgUp and Ctrl+Tab/Ctrl+Shift+Tab,
// from the last tab round to the first; each key is taken once, and the open Window menu shows the key.
TEST_F(KeyBindingsE2ETest, TheTabKeysWalkTheWindowsTabsRound)
{
    open(writeFile("one.txt", "one\n"));
    press("Ctrl+Tab"); // a single tab: nothing moves and nothing is typed
    EXPECT_EQ(text(), "one\n");
    for (const char* name : { "two", "three" }) {
        registry().setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Tab);
        open(writeFile(QString::fromLatin1(name) + ".txt", QByteArray(name) + "\n"));
    }
    ASSERT_EQ(registry().windowControllerForDocument(program().document(), false)->tabView()->count(), 3);

    const struct {
        const char* key;
        const char* shows;
    } steps[] = {
        { "Ctrl+PgDown", "one\n" }, // from the last round to the first
        { "Ctrl+PgUp", "three\n" },
        { "Ctrl+PgUp", "two\n" },
        { "Ctrl+Tab", "three\n" },
        { "Ctrl+Tab", "one\n" },
        { "Ctrl+Shift+Tab", "three\n" },
        { "Ctrl+Shift+Tab", "two\n" },
    };
    for (const auto& step : steps) {
        press(step.key);
        EXPECT_EQ(text(), step.shows) << step.key;
    }
    for (const char* name : { "one", "two", "three" })
        EXPECT_EQ(fileBytes(folder.filePath(QString::fromLatin1(name) + ".txt")), QByteArray(name) + "\n");

    // One binding per key, and no menu item of the main menu keeps one of them as its own key.
    KeyBindings& manager = KeyBindings::shared();
    const QString tab(u'\t');
    const QStringList keys { "@" + QString(QChar(0xF72D)), "@" + QString(QChar(0xF72C)), "@" + tab, "@$" + tab };
    for (const QString& key : keys) {
        EXPECT_EQ(manager.index().bindingsForKey(key).size(), 1) << key.toStdString();
        QAction* owner = manager.menuPaths().menuItemForKeyEquivalentString(key, manager.menuPaths().mainMenu());
        EXPECT_TRUE(!owner || owner->shortcut().isEmpty()) << key.toStdString();
    }

    QAction* next = menuItem("Window/Show Next Tab");
    QAction* previous = menuItem("Window/Show Previous Tab");
    ASSERT_TRUE(next && previous);
    QMenu* windowMenu = MenuPaths::menuOfItem(next);
    windowMenu->popup(window()->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(waitUntil([&] { return windowMenu->isVisible(); }));
    processEvents(50);
    const QString nextShows = next->shortcut().toString(QKeySequence::PortableText);
    const QString previousShows = previous->shortcut().toString(QKeySequence::PortableText);
    const bool enabled = next->isEnabled() && previous->isEnabled();
    windowMenu->hide();
    EXPECT_EQ(nextShows.toStdString(), "Ctrl+PgDown");
    EXPECT_EQ(previousShows.toStdString(), "Ctrl+PgUp");
    EXPECT_TRUE(enabled);
}

// The Menu Commands rows after the manager has rebuilt its command bindings twice: each row is titled
// after the menu item its command leads to, and no row is listed twice.
TEST_F(KeyBindingsE2ETest, MenuCommandRowsKeepTheirTitlesAcrossRebuilds)
{
    newDocument();
    KeyboardPreferencesViewController* controller = showKeyboardPane();
    ASSERT_TRUE(controller);
    KeyboardPane& pane = controller->pane();
    pane.setSegment(KeyboardPane::MenuCommandsSegment);
    KeyBindings& manager = KeyBindings::shared();
    useSet("Rebuilt", { QVariantMap { { "keyEquivalent", "@o" }, { "command", "File/New Window" } } });
    manager.setActiveKeyBindings(KeyBindingSet::DefaultTitle);
    processEvents(50);
    pane.updateTableData();

    MenuPaths& paths = manager.menuPaths();
    ASSERT_GT(pane.tableData().size(), 20);
    QSet<QString> seen;
    QStringList wrong, twice;
    for (int row = 0; row < pane.tableData().size(); ++row) {
        const KeyBindingPtr& binding = pane.tableData()[row];
        QAction* item = paths.menuItemForPath(binding->command(), paths.mainMenu());
        const QString shown = shownTitle(*controller, row);
        // Validation renames some items ("Close", "Close Window"): such a row keeps its menu and the
        // start of its title.
        const QString fresh = item ? pane.displayTitleForMenuItem(item) : shown;
        const QString separator = KeyboardPane::TitleSeparator;
        const bool renamed = shown.section(separator, 0, -2) == fresh.section(separator, 0, -2)
            && (fresh.section(separator, -1).startsWith(shown.section(separator, -1))
                || shown.section(separator, -1).startsWith(fresh.section(separator, -1)));
        if (shown != fresh && !renamed)
            wrong.append(binding->command() + " shows " + shown + " for " + fresh);
        const QString rowText = shown + " | " + binding->keyEquivalent();
        if (seen.contains(rowText))
            twice.append(rowText + " " + binding->command() + " / " + pane.tableData()[row - 1]->command());
        seen.insert(rowText);
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join("\n").toStdString();
    EXPECT_TRUE(twice.isEmpty()) << twice.join("\n").toStdString();
    closePreferences();
}

// The shipped set lists every menu item once per key: rows of one title are keys of the same item, never
// a keyless copy of it, and a key is shown on the item it runs.
TEST_F(KeyBindingsE2ETest, TheDefaultSetListsEachMenuItemOncePerKey)
{
    newDocument();
    KeyboardPreferencesViewController* controller = showKeyboardPane();
    ASSERT_TRUE(controller);
    KeyboardPane& pane = controller->pane();
    pane.setSegment(KeyboardPane::MenuCommandsSegment);
    pane.updateTableData();
    QHash<QString, QStringList> keysOfTitle;
    QStringList twice;
    for (int row = 0; row < pane.tableData().size(); ++row) {
        const QString shown = shownTitle(*controller, row);
        const KeyBindingPtr& binding = pane.tableData()[row];
        QStringList& keys = keysOfTitle[shown];
        if (!keys.isEmpty() && (keys.contains(binding->keyEquivalent()) || keys.contains(QString())
                                   || binding->keyEquivalent().isEmpty()))
            twice.append(shown + ": " + binding->command() + " " + binding->keyEquivalent());
        keys.append(binding->keyEquivalent());
    }
    EXPECT_GT(keysOfTitle.size(), 50);
    EXPECT_TRUE(twice.isEmpty()) << twice.join("\n").toStdString();
    const QString separator = KeyboardPane::TitleSeparator;
    EXPECT_EQ(keysOfTitle.value("File" + separator + "Save As…"), QStringList { "@$s" });
    EXPECT_EQ(keysOfTitle.value("File" + separator + "Quit Quorvel").size(), 1);
    closePreferences();
}

// File > Close Window is listed once, whichever window was in front before.
TEST_F(KeyBindingsE2ETest, TheFileMenuHasOneCloseWindow)
{
    newDocument();
    ASSERT_TRUE(showKeyboardPane());
    closePreferences();
    processEvents(50);
    window()->activateWindow();
    processEvents(50);
    QMenu* file = menuItem(QStringLiteral("File/Save"))->associatedObjects().isEmpty()
        ? nullptr
        : qobject_cast<QMenu*>(menuItem(QStringLiteral("File/Save"))->associatedObjects().first());
    ASSERT_TRUE(file);
    Q_EMIT file->aboutToShow();
    int closeWindow = 0;
    for (QAction* item : file->actions())
        closeWindow += item->isVisible() && item->text() == QStringLiteral("Close Window");
    EXPECT_EQ(closeWindow, 1);
    Q_EMIT file->aboutToHide();
}

// Keys read as the desktop writes them, the same as in the menus: no Mac glyphs, and a name for the
// Insert key.
TEST_F(KeyBindingsE2ETest, ThePaneNamesKeysAsTheMenusDo)
{
    newDocument();
    useSet("Named",
        { QVariantMap { { "keyEquivalent", "@$s" }, { "command", "File/Save As…" } },
            QVariantMap { { "keyEquivalent", QStringLiteral("@\uF727") }, { "command", "copy:" } },
            QVariantMap { { "keyEquivalent", QStringLiteral("$\uF727") }, { "command", "paste:" } } });
    KeyboardPreferencesViewController* controller = showKeyboardPane();
    ASSERT_TRUE(controller);
    KeyboardPane& pane = controller->pane();
    QStringList names;
    for (int segment : { KeyboardPane::MenuCommandsSegment, KeyboardPane::CommandsSegment }) {
        pane.setSegment(segment);
        for (const KeyBindingPtr& binding : pane.tableData()) {
            if (KeyEquivalentCell* cell = pane.cellForBinding(*binding))
                names.append(cell->currentDisplayName());
        }
    }
    ASSERT_FALSE(names.isEmpty());
    const QString glyphs = QStringLiteral("⌘⇧⌃⌥↩⌫⎋▲▼◀▶");
    auto isGlyphOrBox = [&](QChar c) { return glyphs.contains(c) || (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF); };
    for (const QString& name : std::as_const(names))
        EXPECT_FALSE(std::any_of(name.begin(), name.end(), isGlyphOrBox)) << name.toStdString();
    for (const char* expected : { "Ctrl+Shift+S", "Ctrl+Ins", "Shift+Ins" })
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    closePreferences();
}

// Entries that cannot work are told once each in the log, naming the file and the entry, and carry the
// error marker in the pane.
TEST_F(KeyBindingsE2ETest, BadSetEntriesAreLoggedAndMarked)
{
    newDocument();
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
              if (type == QtWarningMsg && message.startsWith("Key binding set"))
                  logged.append(message);
          });
    useSet("Faulty",
        { QVariantMap {
              { "title", "Broken List" }, { "keyEquivalent", "@$j" }, { "compoundCommandArray", "insertText:" } },
            QVariantMap { { "keyEquivalent", "@@@@" }, { "command", "duplicateLine" } },
            QVariantMap { { "keyEquivalent", "@$k" }, { "command", "noSuchCommandAnywhere" } },
            QVariantMap { { "keyEquivalent", "@d" }, { "command", "duplicateLine" } } });
    press("Ctrl+D"); // the key press builds the index, which checks the set again: nothing is told twice
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 3) << logged.join("\n").toStdString();
    for (const QString& line : std::as_const(logged))
        EXPECT_TRUE(line.contains("Faulty.qvBindings")) << line.toStdString();
    EXPECT_TRUE(logged[0].contains("Broken List") && logged[0].contains("not a list")) << logged[0].toStdString();
    EXPECT_TRUE(logged[1].contains("@@@@")) << logged[1].toStdString();
    EXPECT_TRUE(logged[2].contains("noSuchCommandAnywhere")) << logged[2].toStdString();

    KeyboardPreferencesViewController* controller = showKeyboardPane();
    ASSERT_TRUE(controller);
    KeyboardPane& pane = controller->pane();
    QAbstractItemModel* model = controller->tableView()->model();
    auto markedRows = [&] {
        QStringList marked;
        for (int row = 0; row < pane.tableData().size(); ++row) {
            if (!model->data(model->index(row, 0), Qt::DecorationRole).isNull())
                marked.append(pane.tableData()[row]->keyEquivalent());
        }
        return marked;
    };
    pane.setSegment(KeyboardPane::CommandsSegment);
    EXPECT_EQ(markedRows(), QStringList { "@@@@" });
    pane.setSegment(KeyboardPane::MenuCommandsSegment); // Duplicate Line is a menu item too
    QStringList marked = markedRows();
    marked.sort();
    EXPECT_EQ(marked, (QStringList { "@$k", "@@@@" }));
    pane.setSegment(KeyboardPane::CompoundCommandsSegment);
    EXPECT_EQ(markedRows(), QStringList { "@$j" });
    pane.selectRows({ 0 });
    EXPECT_TRUE(pane.errorShown());
    closePreferences();
}

// A compound command that fails takes back what it did, and one that changes no text leaves no trace:
// the text, the document's edited mark and the undo history are as before.
TEST_F(KeyBindingsE2ETest, CompoundCommandsThatChangeNothingLeaveTheDocumentUnedited)
{
    open(writeFile("failing.txt", "abc\n"));
    useSet("Failing",
        { QVariantMap { { "keyEquivalent", "@$e" },
              { "compoundCommandArray", QVariantList { "insertText:", "x", "fail:", 1 } } },
            QVariantMap {
                { "keyEquivalent", "@$m" }, { "compoundCommandArray", QVariantList { "moveToEndOfLine:" } } } });
    for (const char* key : { "Ctrl+Shift+E", "Ctrl+Shift+M" }) {
        press(key);
        EXPECT_EQ(text(), "abc\n") << key;
        EXPECT_FALSE(program().document()->isDocumentEdited()) << key;
        EXPECT_FALSE(window()->isWindowModified()) << key;
        EXPECT_FALSE(menuItemEnabled("Edit/Undo")) << key;
    }
    // The run that moved the caret did run.
    EXPECT_EQ(selections(), QList<Range> { Range(3, 0) });
}

} // namespace
} // namespace qv::e2e
