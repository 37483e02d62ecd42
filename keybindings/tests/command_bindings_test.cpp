/*
 * Checks how the key binding manager merges binding sets, menu items and standard text keys into
 * one list of commands, and which default key a binding gets. SetUp() writes three sets to a
 * temporary folder, creates a manager on it, builds a menu and registers some selectors. The tests
 * then read the merged list as "command key" rows or ask for single keys. The tests at the end
 * call the two helper functions for standard keys and default keys directly, without a manager.
 */
#include "keybindings/key_bindings.h"
#include "platform/property_list.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"

#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

QVariantMap keyed(const char* key, const char* command)
{
    return { { "keyEquivalent", QString::fromLatin1(key) }, { "command", QString::fromLatin1(command) } };
}

class CommandBindingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The choice of active set lives in the shared user defaults, outside the temporary
        // folders. It is cleared before the manager is created, and again in TearDown(), so that a
        // test starts with the default set active.
        UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey);
        // The command "kill" has two keys here, so that default keys must be shared out between
        // several bindings of one command.
        write("Default",
            { { "title", "Default" }, { "readOnly", true },
                { "keyBindings",
                    QVariantList {
                        keyed("@s", "save"), keyed("@o", "open"), keyed("@k", "kill"), keyed("@j", "kill") } } });
        // A compound command has a command list and an identifier but no command, so its row
        // begins with a space.
        QVariantMap compound { { "title", "Twice" }, { "keyEquivalent", "@2" }, { "identifier", "T1" },
            { "compoundCommandArray", QVariantList { "moveLeft:", "moveLeft:" } } };
        write(
            "Global", { { "title", "_Global_" }, { "readOnly", true }, { "keyBindings", QVariantList { compound } } });
        // Against its default set this one moves "open" to another key, keeps "kill" on "@j",
        // swaps "@k" for "^k" and leaves out "save".
        // ActiveBindingsReplaceTheDefaultsTheyWereMadeFrom relies on these differences.
        write("Other",
            { { "title", "Other" }, { "readOnly", true }, { "defaultSetTitle", "Default" },
                { "keyBindings", QVariantList { keyed("^o", "open"), keyed("@j", "kill"), keyed("^k", "kill") } } });
        manager = std::make_unique<KeyBindings>(KeyBindings::Folders { bundled.path(), user.path() });

        main.setTitle("MainMenu");
        QMenu* app = main.addMenu("Quorvel");
        add(app->addMenu("Services"), "Look Up", "lookUp:");
        QMenu* file = main.addMenu("File");
        add(file->addMenu("Open Recent"), "a.txt", "openRecent:");
        // The item directly in this menu stays out of the list, while the one in the submenu below
        // it is listed. "Revert To" is split in the same way: its last item shows, "Last Saved"
        // does not.
        QMenu* templates = file->addMenu("New from Template");
        add(templates, "Plain", "newFromTemplate:");
        add(templates->addMenu("Python"), "Script", "newFromTemplate:");
        QMenu* revert = file->addMenu("Revert To");
        add(revert, "Last Saved", "revertToSaved:");
        add(revert, "Browse All Versions…", "browseVersions:");
        add(file, "Run \"x.py\"", "runFile:");
        QMenu* edit = main.addMenu("Edit");
        add(edit, "Select All", "selectAll:")->setShortcut(QKeySequence("Ctrl+A"));
        add(edit, "Select Line", "selectLine:");
        QMenu* window = main.addMenu("Window");
        add(window, "x.py", "selectTab1:")->setShortcut(QKeySequence("Ctrl+1"));
        manager->menuPaths().setMainMenu(&main);
        // These selectors cover different sources of a key: "selectAll:" has a menu shortcut,
        // "insertNewline:" has standard text keys, and "frobnicate:" has neither a binding nor a
        // menu item.
        for (const char* selector : { "selectAll:", "selectLine:", "selectTab1:", "frobnicate:", "insertNewline:" })
            manager->registry().registerSelector(QString::fromLatin1(selector), CommandOption::Bindable);
    }
    void TearDown() override { UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey); }

    void write(const char* name, const QVariantMap& contents)
    {
        // A failed ASSERT leaves only this helper, not SetUp(), which goes on with the file
        // missing while the test is marked as failed.
        ASSERT_TRUE(PropertyList::writeFile(contents, bundled.filePath(QString::fromLatin1(name) + ".qvBindings")));
    }
    static QAction* add(QMenu* menu, const char* title, const char* selector)
    {
        // Titles are read as UTF-8 because one of them holds an ellipsis, which Latin-1 lacks.
        QAction* item = menu->addAction(QString::fromUtf8(title));
        Responder::setItemAction(item, QString::fromLatin1(selector));
        return item;
    }
    // "command key" rows of a list.
    static QStringList rows(const QList<KeyBindingPtr>& bindings)
    {
        QStringList list;
        // The space is there even when one side is empty: a command without a key ends in a space,
        // as in "frobnicate ", and a compound command starts with one, as in " @2".
        for (const KeyBindingPtr& binding : bindings)
            list.append(binding->command() + u' ' + binding->keyEquivalent());
        return list;
    }

    QTemporaryDir bundled;
    QTemporaryDir user;
    std::unique_ptr<KeyBindings> manager;
    QMenu main;
};

TEST_F(CommandBindingsTest, MenuItemsSetsAndStandardKeysMakeTheList)
{
    // The active set is passed in, so this is the list for the default set, whatever the user
    // defaults say.
    const QStringList list = rows(manager->allCommandBindingsWithActiveSet(manager->defaultSet()));
    for (const QString& absent :
        { QString("MainMenu/Quorvel/Services/Look Up "), QString("MainMenu/File/Open Recent/a.txt "),
            QString("MainMenu/File/New from Template/Plain "), QString("MainMenu/File/Revert To/Last Saved "),
            QString("MainMenu/File/Run \"*\" "), QString("selectTab1 @1") })
        EXPECT_FALSE(list.contains(absent)) << absent.toStdString();
    for (const QString& present : { QString("MainMenu/File/New from Template/Python/Script "),
             QString::fromUtf8("MainMenu/File/Revert To/Browse All Versions… "), QString("selectAll @a"),
             QString("MainMenu/Edit/Select Line "), QString("save @s"), QString("kill @k"), QString("kill @j") })
        EXPECT_TRUE(list.contains(present)) << present.toStdString() << "\n" << list.join('\n').toStdString();
    // A bindable command without any binding or standard key has one keyless row; the keyed menu item
    // already gives Select All its row.
    EXPECT_EQ(list.count("frobnicate "), 1);
    EXPECT_EQ(list.filter(QRegularExpression("^selectAll ")).size(), 1)
        << list.filter(QRegularExpression("^selectAll")).join("|").toStdString();
    // The standard Return keys of insertNewline: show without their Enter aliases.
    EXPECT_TRUE(list.contains("insertNewline \r"));
    EXPECT_TRUE(list.filter(QRegularExpression("^insertNewline ")).size() >= 1);
    for (const QString& row : list.filter(QRegularExpression("^insertNewline ")))
        EXPECT_FALSE(row.contains(QChar(0x03))) << row.toStdString();
    // Sorted by command without regard to case; compound commands (no command) come last.
    EXPECT_TRUE(list.last().startsWith(' '));
    QStringList commands;
    // Compound rows have no command to compare and are left out. The rest are cut at their first
    // space, which also shortens menu paths: "MainMenu/File/New from Template/Python/Script"
    // counts as "MainMenu/File/New".
    for (const QString& row : list)
        if (!row.startsWith(' '))
            commands.append(row.section(' ', 0, 0));
    // Names that differ only in case count as equal in this order. A stable sort leaves them as
    // listed, so the comparison does not depend on which comes first.
    QStringList sorted = commands;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(commands, sorted);
}

TEST_F(CommandBindingsTest, ActiveBindingsReplaceTheDefaultsTheyWereMadeFrom)
{
    manager->setActiveKeyBindings("Other");
    const QStringList active = rows(manager->allActiveCommandBindings());
    EXPECT_TRUE(active.contains("open ^o"));
    EXPECT_FALSE(active.contains("open @o"));
    EXPECT_TRUE(active.contains("save @s")); // copied from Default into the shipped set

    // Plain pointers into the active set, which owns the bindings. They are good for as long as
    // the set keeps those bindings.
    KeyBinding* open = nullptr;
    KeyBinding *killJ = nullptr, *killK = nullptr;
    for (const KeyBindingPtr& binding : manager->activeSet()->keyBindings()) {
        if (binding->command() == "open")
            open = binding.get();
        if (binding->command() == "kill")
            (binding->keyEquivalent() == "@j" ? killJ : killK) = binding.get();
    }
    ASSERT_TRUE(open && killJ && killK);
    EXPECT_EQ(open->defaultKeyEquivalent(), "@o");
    // Defaults "@k" and "@j": the set's own "@j" stays listed beside "^k", which replaces "@k"; the
    // binding on "@j" keeps it as default, the other gets "@k".
    EXPECT_TRUE(active.contains("kill @j"));
    EXPECT_TRUE(active.contains("kill ^k"));
    EXPECT_FALSE(active.contains("kill @k"));
    EXPECT_EQ(killK->defaultKeyEquivalent(), "@k");
    EXPECT_EQ(killJ->defaultKeyEquivalent(), "@j");
}

TEST_F(CommandBindingsTest, DefaultKeysOfTheDefaultSetAndOfGlobalCompoundCommands)
{
    // The active set is its own default: each binding's own key, "" without one.
    ASSERT_EQ(manager->activeSet(), manager->defaultSet());
    // Belongs to no set and has no key, so there is nothing to offer as its default but the empty
    // string.
    KeyBinding keyless;
    keyless.setCommand("selectLine");
    EXPECT_EQ(manager->defaultKeyEquivalentForBinding(keyless), "");
    EXPECT_EQ(manager->activeSet()->keyBindings().first()->defaultKeyEquivalent(), "@s");

    // A compound command of the user's global set takes the key of its namesake in the shipped one.
    ASSERT_TRUE(manager->globalSet());
    const KeyBindingPtr twice = manager->globalSet()->keyBindings().value(0);
    ASSERT_TRUE(twice);
    // Moves the command off its shipped key. The default must still be "@2", which shows that it
    // comes from the shipped set and not from the binding's present key.
    twice->setKeyEquivalent("@3");
    EXPECT_EQ(manager->defaultKeyEquivalentForBinding(*twice), "@2");
    // Sharing the identifier "T1" is not enough to get the shipped key: this binding is no
    // compound command and is in no set.
    KeyBinding stray;
    stray.setIdentifier("T1");
    EXPECT_TRUE(manager->defaultKeyEquivalentForBinding(stray).isNull());
}

TEST_F(CommandBindingsTest, KeyOfASelectorComesFromBindingsThenMenuItems)
{
    EXPECT_EQ(manager->keyEquivalentStringForSelector("saveDocument:"), QString());
    // The set stores the command as "save", without the colon of the selector, and is found all
    // the same.
    EXPECT_EQ(manager->keyEquivalentStringForSelector("save:"), "@s");
    EXPECT_EQ(manager->keyEquivalentStringForSelector("selectAll:"), "@a");
    // A bindable command answers the text system's key, one without a key its keyless row's empty key,
    // an unknown one null.
    EXPECT_EQ(manager->keyEquivalentStringForSelector("selectLine:"), "@l");
    EXPECT_EQ(manager->keyEquivalentStringForSelector("frobnicate:"), "");
    // Null and empty strings compare equal in Qt, so a null answer has to be asked for with
    // isNull().
    EXPECT_TRUE(manager->keyEquivalentStringForSelector("nowhere:").isNull());
}

TEST(SystemBoundKeys, AliasesInvalidKeysAndOrder)
{
    // Return, Enter and newline count as one key, and so do the two delete characters. Of such a
    // group the lists below keep "\r" and "\b", while keys with a modifier, "$\r" and "^h", stay
    // as separate entries.
    const QMap<QString, QString> dictionary { { "\r", "insertNewline:" }, { "\x03", "insertNewline:" },
        { "\n", "insertNewline:" }, { "$\r", "insertNewline:" }, { "\b", "deleteBackward:" },
        { "\x7f", "deleteBackward:" }, { "^h", "deleteBackward:" }, { "", "broken:" } };
    // Plain string order: "\r" sorts before "$".
    EXPECT_EQ(systemBoundKeyEquivalents(dictionary, "insertNewline:"), (QStringList { "\r", "$\r" }));
    EXPECT_EQ(systemBoundKeyEquivalents(dictionary, "deleteBackward:"), (QStringList { "\b", "^h" }));
    // An unusable key and a selector without any entry give the same answer, a list with one empty
    // key and not an empty list.
    EXPECT_EQ(systemBoundKeyEquivalents(dictionary, "broken:"), QStringList { "" });
    EXPECT_EQ(systemBoundKeyEquivalents(dictionary, "absent:"), QStringList { "" });
}

TEST(DefaultKeyAssignment, KeepsMatchesThenHandsOutTheRest)
{
    // Without a second argument the binding is left with no stored default at all, which
    // hasDefaultKeyEquivalent() can tell.
    const auto binding = [](const char* key, const char* stored = nullptr) {
        auto b = std::make_shared<KeyBinding>();
        b->setKeyEquivalent(QString::fromLatin1(key));
        if (stored)
            b->setDefaultKeyEquivalent(QString::fromLatin1(stored));
        return b;
    };
    // A stale stored default is dropped; a binding whose own key is a default takes it.
    const auto stale = binding("^x", "@z");
    const auto own = binding("@b", "@a");
    const auto free = binding("^y");
    // The own key comes before the stored default: "own" sits on "@b" and takes it, giving up its
    // stored "@a". That leaves "@a" for "stale", the first binding still without a default, as its
    // "@z" is not on offer. Nothing remains for "free".
    assignDefaultKeyEquivalents({ stale, own, free }, { "@a", "@b" });
    EXPECT_EQ(own->defaultKeyEquivalent(), "@b");
    EXPECT_EQ(stale->defaultKeyEquivalent(), "@a");
    EXPECT_FALSE(free->hasDefaultKeyEquivalent());
}

} // namespace
} // namespace qv
