/*
 * Checks that a menu being tracked shows the keys of the active binding set and gets its own
 * shortcuts back afterwards. The fixture builds a small menu bar, and make() writes two set files,
 * activates one of them and creates a new manager over the same menus. Tests then call
 * menuDidBeginTracking() and menuDidEndTracking() by hand in place of real popups, and compare
 * shortcuts before, during and after. In key strings "@" stands for Qt's Ctrl and "^" for its
 * Meta.
 */
#include "keybindings/key_bindings.h"
#include "keybindings/key_display_names.h"
#include "keybindings/menu_key_tracking.h"
#include "platform/property_list.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"
#include "testsupport/qt_printers.h"

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// An invalid default key leaves the entry out of the map altogether, while an empty key is still
// written, because binding to no key is a case of its own.
QVariantMap binding(const QString& key, const char* command, const QVariant& defaultKey = {})
{
    QVariantMap map { { "keyEquivalent", key }, { "command", QString::fromLatin1(command) } };
    if (defaultKey.isValid())
        map.insert("defaultKeyEquivalent", defaultKey);
    return map;
}

// Counts the item changes a menu is told about.
class ChangeCounter : public QObject {
public:
    int changes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt sends ActionChanged to the widgets an action belongs to, so the filter has to be
        // installed on the menu and not on the item.
        if (event->type() == QEvent::ActionChanged)
            ++changes;
        // False lets the event go on to the menu, so counting doesn't alter what is being tested.
        return false;
    }
};

// Members are built in declaration order: the main menu, its submenus, then the items that add()
// puts in them. The manager comes last and so is destroyed first, while the menus it was given
// still exist.
class MenuKeyTrackingTest : public ::testing::Test {
protected:
    // The defaults are shared by the whole process, so the active set is reset both before and
    // after a test to keep one test's choice from reaching the next.
    void SetUp() override { UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey); }
    void TearDown() override { UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey); }

    // The bindings go into an active set of their own: in the Default set every binding's key would be
    // its own default key, which the menu already shows.
    void make(const QVariantList& bindings)
    {
        manager.reset();
        ASSERT_TRUE(PropertyList::writeFile(
            QVariantMap { { "title", "Default" }, { "readOnly", true }, { "keyBindings", QVariantList {} } },
            bundled.filePath("Default.qvBindings")));
        ASSERT_TRUE(PropertyList::writeFile(
            QVariantMap { { "title", "Mine" }, { "defaultSetTitle", "Default" }, { "keyBindings", bindings } },
            user.filePath("Mine.qvBindings")));
        // The choice is stored before the manager is constructed, so the tests don't depend on it
        // noticing a later change.
        UserDefaults::standard().setObject(QStringLiteral("Mine"), KeyBindings::ActiveSetDefaultsKey);
        manager = std::make_unique<KeyBindings>(KeyBindings::Folders { bundled.path(), user.path() });
        manager->menuPaths().setMainMenu(&main);
    }
    QAction* add(QMenu* menu, const char* title, const char* selector, const QKeySequence& shortcut)
    {
        QAction* item = menu->addAction(QString::fromLatin1(title));
        Responder::setItemAction(item, QString::fromLatin1(selector));
        item->setShortcut(shortcut);
        return item;
    }
    // Needs make() to have run, since the manager is null until then.
    MenuKeyTracking& tracking() { return manager->menuKeyTracking(); }

    QTemporaryDir bundled;
    QTemporaryDir user;
    QMenu main { "MainMenu" };
    QMenu* file = main.addMenu("File");
    QMenu* edit = main.addMenu("Edit");
    QAction* save = add(file, "Save", "saveDocument:", QKeySequence("Ctrl+S"));
    QAction* open = add(file, "Open", "openDocument:", QKeySequence("Ctrl+O"));
    QAction* close = add(file, "Close", "closeDocument:", QKeySequence("Ctrl+W"));
    QAction* print = add(file, "Print", "printDocument:", QKeySequence("Ctrl+P"));
    QAction* copy = add(edit, "Copy", "copy:", QKeySequence("Ctrl+C"));
    std::unique_ptr<KeyBindings> manager;
};

TEST_F(MenuKeyTrackingTest, OpenMenusShowTheBoundKeysAndGetTheirOwnBack)
{
    const QString sep { QChar(KeyDisplayNames::SequenceSeparator) };
    // The four cases are a changed key, an empty key that takes the shortcut away, a two-stroke
    // sequence of which the menu shows the first stroke, and a key equal to the item's default.
    // The second names its item by command, "openDocument" for the selector "openDocument:", and
    // the others by menu path.
    make({ binding("@j", "File/Save"), binding("", "openDocument"), binding("^x" + sep + "^c", "File/Close"),
        binding("@p", "File/Print", "@p") });

    tracking().menuDidBeginTracking(file);
    EXPECT_EQ(save->shortcut(), QKeySequence("Ctrl+J"));
    EXPECT_TRUE(open->shortcut().isEmpty());
    EXPECT_EQ(close->shortcut(), QKeySequence("Meta+X"));
    EXPECT_EQ(print->shortcut(), QKeySequence("Ctrl+P"));
    // Save, Open and Close were changed and so saved; Print already showed Ctrl+P and needs no
    // restoring.
    EXPECT_EQ(tracking().savedItemCount(), 3);

    tracking().menuDidEndTracking(file);
    EXPECT_EQ(save->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(open->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(close->shortcut(), QKeySequence("Ctrl+W"));
    EXPECT_EQ(tracking().savedItemCount(), 0);
    EXPECT_EQ(tracking().trackingMenu(), nullptr);

    // With the switch off the interface's keys stay.
    tracking().setEnabled(false);
    tracking().menuDidBeginTracking(file);
    EXPECT_EQ(save->shortcut(), QKeySequence("Ctrl+S"));
}

TEST_F(MenuKeyTrackingTest, MenusWhoseKeysAreRightAreNotWritten)
{
    make({ binding("@s", "File/Save"), binding("@p", "File/Print", "@p") });
    ChangeCounter counter;
    file->installEventFilter(&counter);
    // The second round would also catch a write caused by state left over from the first.
    for (int i = 0; i < 2; ++i) {
        tracking().menuDidBeginTracking(file);
        tracking().menuDidEndTracking(file);
    }
    EXPECT_EQ(counter.changes, 0);
}

TEST_F(MenuKeyTrackingTest, ContextMenuItemsInheritTheMainMenuKey)
{
    make({ binding("@j", "File/Save") });
    QMenu context;
    // Copy has no binding and takes the Ctrl+C of the Edit menu's item with the same selector.
    // Nothing in the main menu has "paste:", so that item stays without a key.
    QAction* copyHere = add(&context, "Copy Selection", "copy:", {});
    QAction* saveHere = add(&context, "Save", "saveDocument:", {});
    QAction* other = add(&context, "Other", "paste:", {});
    other->setProperty("tag", 3);

    tracking().menuDidBeginTracking(&context);
    EXPECT_EQ(copyHere->shortcut(), QKeySequence("Ctrl+C"));
    EXPECT_EQ(saveHere->shortcut(), QKeySequence("Ctrl+J")); // its own binding through the main-menu item
    EXPECT_TRUE(other->shortcut().isEmpty());
    tracking().menuDidEndTracking(&context);
    EXPECT_TRUE(copyHere->shortcut().isEmpty());
    EXPECT_TRUE(saveHere->shortcut().isEmpty());
}

TEST_F(MenuKeyTrackingTest, ItemsAddedWhileOpenAreUpdatedOnce)
{
    make({ binding("@e", "File/Export") });
    // This test makes no tracking call after adding the item, so the change has to be noticed
    // through the application.
    tracking().installInApplication();
    tracking().menuDidBeginTracking(file);
    ChangeCounter counter;
    // Installed after tracking begins, so changes made on opening the menu aren't counted.
    file->installEventFilter(&counter);
    QAction* exportItem = add(file, "Export", "exportDocument:", {});
    EXPECT_EQ(exportItem->shortcut(), QKeySequence("Ctrl+E"));
    // Two changes of our own (the action and the shortcut written by the test) and one by the
    // tracking, which is not handled again.
    EXPECT_LE(counter.changes, 3);
    tracking().menuDidEndTracking(file);
    EXPECT_TRUE(exportItem->shortcut().isEmpty());
}

TEST_F(MenuKeyTrackingTest, AMenuThatNeverOpensShowsBoundKeysAfterEverySetChange)
{
    make({ binding("@j", "File/Save") });
    tracking().setShowsKeysWithoutTracking(true);
    EXPECT_EQ(save->shortcut(), QKeySequence("Ctrl+J"));

    // Editing the shipped set works on a copy that becomes active; its change is shown at once.
    manager->willChangeSet(manager->activeSet());
    // Asked for again after willChangeSet(), because the set that was active before that call is
    // not the one to edit.
    KeyBindingSet* copy = manager->activeSet();
    for (const KeyBindingPtr& each : copy->keyBindings()) {
        if (each->command() == "File/Save")
            each->setKeyEquivalent("@m");
    }
    manager->didChangeSet(copy);
    EXPECT_EQ(save->shortcut(), QKeySequence("Ctrl+M"));

    // Turning the switch off puts back the interface's key, Ctrl+S, and not the earlier bound
    // Ctrl+J.
    tracking().setShowsKeysWithoutTracking(false);
    EXPECT_EQ(save->shortcut(), QKeySequence("Ctrl+S"));
}

} // namespace
} // namespace qv
