/*
 * Checks how menus are built, refreshed and validated from a faked list of document windows, and
 * that menu paths and shortcuts lead to the right items. Some tests pass the fake straight to
 * windowMenuItems(); the others attach it to an AppDelegate through the fixture and refresh a menu
 * with menuNeedsUpdate(). The delegate gets a pointer to the fake, so a test can change its public
 * fields between two calls and look at what the next refresh or validation makes of them.
 */
#include "app/app_delegate.h"
#include "app/document_windows.h"
#include "app/encoding_list.h"
#include "app/main_menu.h"
#include "app/window_menu_items.h"
#include "keybindings/command_registry.h"
#include "keybindings/menu_paths.h"
#include "platform/responder.h"
#include "platform/text/key_binding_table.h"
#include "platform/user_defaults.h"
#include "testsupport/qt_printers.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The getters return the public fields as they are, so a test sets up a state by plain assignment.
// It starts without a current document, because hasCurrentDocument() counts a negative number as
// none.
class FakeWindows : public DocumentWindows {
public:
    QList<Window> windows() const override { return list; }
    int currentWindowNumber() const override { return current; }
    bool hasCurrentDocument() const override { return current >= 0; }
    bool currentDocumentShowsConsole() const override { return console; }
    QList<Window> list;
    int current = -1;
    bool console = false;
};

// The display name is the part after the last slash, so "/p/a/main.c" gives "main.c". An empty
// path gives an empty name, and the caller then has to set displayName itself.
DocumentWindows::Tab tab(const QString& identifier, const QString& path)
{
    return { identifier, path.section(QLatin1Char('/'), -1), path, {} };
}

// Flattens the items into strings so that order, separators and nesting can be compared at once.
// Each indentation level becomes two spaces: "x.py" at level 1 reads "  x.py".
QStringList titles(const QList<WindowMenuItem>& items)
{
    QStringList result;
    for (const WindowMenuItem& item : items)
        result.append(item.kind == WindowMenuItem::Kind::Separator
                ? QStringLiteral("-")
                : QString(item.indentation * 2, QLatin1Char(' ')) + item.title);
    return result;
}

TEST(WindowMenuItems, GroupsTabsOfSeveralWindowsUnderHeaders)
{
    FakeWindows windows;
    // The number after the tabs is the index of the selected tab: 1 picks x.py, the item expected
    // to be On below.
    windows.list = { { 1, { tab("1", "/p/a/main.c"), tab("2", "/p/x.py"), tab("3", {}) }, 1, false, false, true },
        { 2, { tab("4", "/p/b/main.c") }, 0, false, false, false } };
    windows.list[0].tabs[2].displayName = QStringLiteral("Untitled");
    windows.current = 1;
    const QList<WindowMenuItem> items = windowMenuItems(windows, true, true);
    // Two tabs share the file name main.c, so their folders are added to tell them apart, while
    // x.py stays bare. The window with three tabs gets a header and indented tabs; the one with a
    // single tab gets neither. The leading separator comes from the last argument.
    EXPECT_EQ(titles(items), QStringList({ "-", "3 Tabs", "  main.c — a", "  x.py", "  Untitled", "main.c — b" }));
    EXPECT_EQ(items.at(3).state, WindowMenuItem::State::On);
    // Only tabs of the current window are numbered, starting at 1. Item 5 belongs to window 2 and
    // has 0, meaning no shortcut.
    EXPECT_EQ(items.at(2).tabShortcut, 1);
    EXPECT_EQ(items.at(4).tabShortcut, 3);
    EXPECT_EQ(items.at(5).tabShortcut, 0);

    windows.list[0].tabBarHidden = true;
    // Without the leading separator the header is the first item. Hiding the tab bar changes its
    // wording from "Tabs" to "Documents".
    EXPECT_EQ(windowMenuItems(windows, true, false).first().title, QStringLiteral("3 Documents"));
}

TEST(WindowMenuItems, MarksSelectedTabsOfOtherWindowsAndLimitsShortcutsToTen)
{
    FakeWindows windows;
    DocumentWindows::Window many { 1, {}, 0, false, false, true };
    // Eleven tabs are one more than there are shortcuts, so both sides of the limit show up.
    for (int i = 1; i <= 11; ++i)
        many.tabs.append(tab(QString::number(i), QStringLiteral("/p/f%1.c").arg(i)));
    windows.list = { many, { 2, { tab("a", "/q/a.c"), tab("b", "/q/b.c") }, 1, false, false, false },
        { 3, { tab("m", "/q/m.c") }, 0, false, true, false } };
    windows.current = 1;
    const QList<WindowMenuItem> items = windowMenuItems(windows, true, false);
    // Window 1 gives a header and 11 tabs (0 to 11), window 2 a header and 2 tabs (12 to 14), and
    // window 3 a single item without header (15).
    ASSERT_EQ(items.size(), 1 + 11 + 1 + 2 + 1);
    EXPECT_EQ(items.at(1).state, WindowMenuItem::State::On);
    EXPECT_EQ(items.at(10).tabShortcut, 10);
    EXPECT_EQ(items.at(11).tabShortcut, 0);
    // Item 14 is b.c, selected in a window that is not the current one, hence Mixed. Item 15 is
    // the selected tab of its window as well, but being minimized takes precedence.
    EXPECT_EQ(items.at(14).state, WindowMenuItem::State::Mixed);
    EXPECT_EQ(items.at(15).state, WindowMenuItem::State::Minimized);
}

TEST(WindowMenuItems, OneWindowHasNoHeaderInTheWindowMenuButOneElsewhere)
{
    FakeWindows windows;
    windows.list = { { 1, { tab("1", "/p/a.c") }, 0, true, false, true } };
    EXPECT_EQ(titles(windowMenuItems(windows, true, false)), QStringList({ "a.c" }));
    // With the second argument false even a sole window gets its header, and its document moves in
    // by one level.
    EXPECT_EQ(titles(windowMenuItems(windows, false, false)), QStringList({ "1 Document", "  a.c" }));
}

// The order of the members matters: the defaults take their path from the folder, and the delegate
// takes the defaults. The fake is attached in the constructor body, when all members exist.
struct MenuFixture : ::testing::Test {
    MenuFixture() { delegate.setDocumentWindows(&windows); }
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("UserDefaults.plist")) };
    AppDelegate delegate { defaults };
    FakeWindows windows;
};

TEST_F(MenuFixture, EncodingMenuIsFilledOnceWithUtf8FirstAndASeparatorAfterAscii)
{
    QMenu* menu = delegate.mainMenu().encodingMenu();
    delegate.menuNeedsUpdate(menu);
    const int count = int(menu->actions().size());
    // Filling on demand must not append the encodings again when the menu is updated a second
    // time.
    delegate.menuNeedsUpdate(menu);
    ASSERT_EQ(menu->actions().size(), count);
    EXPECT_EQ(menu->actions().first()->data().toULongLong(), 4u);
    EXPECT_EQ(Responder::itemAction(menu->actions().first()), QStringLiteral("encodingMenuItemClicked:"));
    const QList<quint64>& ordered = EncodingList::orderedEncodings();
    // A 0 in the ordered list stands for the separator. The same index is used for the menu, so
    // list and menu have to agree up to that place.
    const qsizetype separator = ordered.indexOf(0);
    ASSERT_GT(separator, 0);
    EXPECT_EQ(ordered.at(separator - 1), 1u);
    EXPECT_TRUE(menu->actions().at(separator)->isSeparator());
    EXPECT_EQ(ordered.mid(0, 4), QList<quint64>({ 4, 10, 30, 5 }));
    // The rest is in name order.
    for (qsizetype i = separator + 2; i < ordered.size(); ++i)
        EXPECT_LE(EncodingList::localizedName(ordered.at(i - 1))
                      .localeAwareCompare(EncodingList::localizedName(ordered.at(i))),
            0);

    // Another menu gets the same encodings without the document's action.
    QMenu other;
    delegate.encodingMenuNeedsUpdate(&other);
    EXPECT_EQ(other.actions().size(), count);
    EXPECT_TRUE(Responder::itemAction(other.actions().first()).isEmpty());
}

TEST_F(MenuFixture, WindowMenuRebuildsItsDocumentItemsAndMergeNeedsTwoWindows)
{
    QMenu* menu = delegate.mainMenu().windowMenu();
    // Counted before the first update, so that the later size check shows just what the updates
    // added.
    const qsizetype own = menu->actions().size();
    windows.list = { { 1, { tab("1", "/p/a.c") }, 0, false, false, true } };
    windows.current = 1;
    delegate.menuNeedsUpdate(menu);
    // The second update has to replace the document items of the first; adding to them would give
    // own + 4 instead of own + 2.
    delegate.menuNeedsUpdate(menu);
    ASSERT_EQ(menu->actions().size(), own + 2); // a separator and the document
    EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("a.c"));
    EXPECT_TRUE(menu->actions().last()->isChecked());
    EXPECT_FALSE(delegate.validateAction(QStringLiteral("mergeAllWindows:")));
    windows.list.append({ 2, { tab("2", "/p/b.c") }, 0, false, false, false });
    // No menu update comes between the two checks, so validation has to read the window list at
    // the time it is asked.
    EXPECT_TRUE(delegate.validateAction(QStringLiteral("mergeAllWindows:")));
}

TEST_F(MenuFixture, ViewMenuTitlesFollowTheCurrentDocument)
{
    QMenu* menu = delegate.mainMenu().viewMenu();
    // Looks the item up by its action at each call, because the title is the very thing that
    // changes.
    const auto consoleTitle = [&] { return MainMenu::itemWithAction(menu, QStringLiteral("toggleConsole:"))->text(); };
    delegate.menuNeedsUpdate(menu);
    EXPECT_EQ(consoleTitle(), QStringLiteral("Show Console"));
    windows.current = 1;
    windows.console = true;
    delegate.menuNeedsUpdate(menu);
    EXPECT_EQ(consoleTitle(), QStringLiteral("Hide Console"));
}

TEST_F(MenuFixture, MenuPathsReachTheItemsAndTheMenusMadeOnDemand)
{
    CommandRegistry registry;
    MenuPaths paths(registry);
    paths.setMainMenu(delegate.mainMenu().rootMenu());
    QAction* save = paths.menuItemForPath(QStringLiteral("MainMenu/File/Save"), delegate.mainMenu().rootMenu());
    ASSERT_TRUE(save);
    EXPECT_EQ(Responder::itemAction(save), QStringLiteral("saveDocument:"));
    // Nothing in this test has called menuNeedsUpdate() on the encoding menu, so its items have to
    // be made here before a path into it can be resolved.
    paths.ensureCompleteMainMenu(true);
    EXPECT_TRUE(paths.menuItemForPath(
        QStringLiteral("MainMenu/File/Text Encoding/Unicode (UTF-8)"), delegate.mainMenu().rootMenu()));
}

// Walks the menus depth first. An item that opens a submenu is only descended into, so a shortcut
// on such an item would not be collected.
void collectShortcuts(QMenu* menu, QList<QAction*>& items)
{
    for (QAction* item : menu->actions()) {
        if (QMenu* submenu = MenuPaths::submenu(item))
            collectShortcuts(submenu, items);
        else if (!item->shortcut().isEmpty())
            items.append(item);
    }
}

// A text view takes the keys of the standard table before any shortcut: a menu key in the table would
// never reach its item (unless the table runs the item's own action).
TEST_F(MenuFixture, NoKeyOfTheTextViewsTakesAMainMenuShortcut)
{
    QList<QAction*> items;
    collectShortcuts(delegate.mainMenu().rootMenu(), items);
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE(items.isEmpty());
    for (QAction* item : items) {
        const QString key = MenuPaths::keyEquivalentOfItem(item);
        SCOPED_TRACE(MenuPaths::titleOfItem(item).toStdString() + " " + key.toStdString());
        // A key missing from the table is free for the menu. A key that is present is accepted
        // only when the table maps it to the same action as the item.
        const auto it = standardKeyBindings().constFind(key);
        if (it != standardKeyBindings().constEnd())
            EXPECT_EQ(*it, Responder::itemAction(item));
    }
}

TEST_F(MenuFixture, OpenQuicklyIsDisabledUntilThereIsAPanelToOpen)
{
    EXPECT_FALSE(delegate.validateAction(QStringLiteral("openQuickly:")));
    QAction* item = MainMenu::itemWithAction(delegate.mainMenu().fileMenu(), QStringLiteral("openQuickly:"));
    ASSERT_TRUE(item);
    // The verdict has to be the same when the item itself is validated through Responder, not just
    // when the delegate is asked by action name.
    EXPECT_FALSE(Responder::validateMenuItem(item));
}

} // namespace
} // namespace qv
