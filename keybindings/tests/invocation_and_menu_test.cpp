/*
 * Exercises two ways of carrying out a command: trySelector, which calls a handler on a responder
 * or answers itself, and MenuPaths, which resolves a slash-separated path to a menu item. For the
 * first, handlers in the shared command table record their calls, and the registry decides which
 * selectors may run. For the second, SetUp builds a small menu with a submenu filled on demand and
 * hands it to the manager, and the tests search it, register its actions and perform an item.
 */
#include "keybindings/key_bindings.h"
#include "platform/action_registry.h"
#include "platform/responder.h"

#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Commands of a test responder class (QLabel stands for a non-editable view).
struct LabelCommands {
    QStringList calls;
    QList<QVariantList> arguments;

    LabelCommands()
    {
        CommandTable& table = CommandTable::shared();
        const QMetaObject* cls = &QLabel::staticMetaObject;
        auto record = [this](const char* name) {
            return [this, name](QObject*, const QVariantList& args) {
                calls.append(QString::fromLatin1(name));
                arguments.append(args);
                return QVariant(QStringLiteral("done"));
            };
        };
        // This answer marks the label as not editable, which is what stops insertText: in the
        // first test.
        table.add(cls, "isEditable", 0, [](QObject*, const QVariantList&) { return QVariant(false); });
        table.add(cls, "insertText:", 1, record("insertText:"));
        table.add(cls, "moveUp:", 1, record("moveUp:"));
        table.add(cls, "pair::", 2, record("pair::"));
        table.add(cls, "secret:", 1, record("secret:"));
    }
};

class InvocationTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // The folder is declared first because members are initialised in order and the manager needs
    // its path. Both folder roles point to the same empty directory, so it holds no set files to
    // load.
    KeyBindings manager { { folder.path(), folder.path() } };
    LabelCommands commands;
    QLabel label;
};

TEST_F(InvocationTest, EditableCheckColonFallbackArgumentsAndRegistration)
{
    CommandRegistry& registry = manager.registry();
    registry.registerSelector("insertText:", CommandOption::TakesArguments);
    registry.registerSelector("moveUp:", CommandOption::Bindable);
    registry.registerSelector("pair::", CommandOption::TakesArguments | CommandOption::ReturnsResult);

    QVariant result;
    // Text insertion is blocked by the label's isEditable answer: the selector counts as handled,
    // so true is returned, but the handler is not called and the result is false.
    EXPECT_TRUE(manager.trySelector("insertText:", &label, false, { "x" }, &result));
    EXPECT_EQ(result, QVariant(false));
    EXPECT_TRUE(commands.calls.isEmpty());

    // A name without its colon falls back to moveUp:, and a null result pointer is accepted.
    EXPECT_TRUE(manager.trySelector("moveUp", &label, false, {}, nullptr));
    EXPECT_EQ(commands.calls, QStringList { "moveUp:" });

    result = QVariant();
    // Arguments are fitted to the two the handler was added with: 1, 2, 3 is cut to 1, 2, and
    // further down a lone 1 is padded with an empty variant.
    EXPECT_TRUE(manager.trySelector("pair::", &label, false, { 1, 2, 3 }, &result));
    EXPECT_EQ(commands.arguments.last(), (QVariantList { 1, 2 }));
    EXPECT_EQ(result, QVariant("done"));
    EXPECT_TRUE(manager.trySelector("pair::", &label, false, { 1 }, &result));
    EXPECT_EQ(commands.arguments.last(), (QVariantList { 1, QVariant() }));

    // secret: has a handler but was not registered, and moveUp: is registered but gets no
    // responder; both are refused. The count of 3 is one moveUp: and two pair:: calls.
    EXPECT_FALSE(manager.trySelector("secret:", &label, false, {}, nullptr));
    EXPECT_FALSE(manager.trySelector("moveUp:", nullptr, false, {}, nullptr));
    EXPECT_EQ(commands.calls.size(), 3);
}

TEST_F(InvocationTest, ManagerAnswersMissingCommandsAndDryRunsMenuItems)
{
    CommandRegistry& registry = manager.registry();
    registry.registerSelector("testIsEditable", CommandOption::ReturnsResult);
    registry.registerSelector("testNotSourceEditor", CommandOption::ReturnsResult);
    QVariant result;
    EXPECT_TRUE(manager.trySelector("testIsEditable", &label, false, {}, &result));
    EXPECT_EQ(result, QVariant(false)); // no key event is being handled
    EXPECT_TRUE(manager.trySelector("testNotSourceEditor", &label, false, {}, &result));
    EXPECT_EQ(result, QVariant(true));
    // The dry run reports the command as possible though no item has that path. The real call also
    // returns true, since the command was handled; its failure shows in the result.
    EXPECT_TRUE(manager.trySelector("selectMenuItem:", nullptr, true, { "Nowhere" }, nullptr));
    EXPECT_TRUE(manager.trySelector("selectMenuItem:", nullptr, false, { "Nowhere" }, &result));
    EXPECT_EQ(result, QVariant(false));
}

class MenuPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main.setTitle("MainMenu");
        file = main.addMenu("&File");
        add(file, "Open…", "openDocument:");
        recent = file->addMenu("Open Recent");
        // The filler clears the menu first, because it can run more than once and would otherwise
        // add the two entries again.
        MenuFiller::install(recent, [this](QMenu* menu) {
            ++fills;
            menu->clear();
            add(menu, "a.txt", "openRecent:")->setProperty("tag", 1);
            add(menu, "b.txt", "openRecent:")->setProperty("tag", 2);
        });
        save = add(file, "Save…", "saveDocument:");
        inputOutput = add(file, "Input/Output", "showIO:");
        QMenu* edit = main.addMenu("Edit");
        selectAll = add(edit, "Select All", "selectAll:");
        add(edit, "Press", "buttonClicked:");
        add(edit, "Hidden", "_private:");
        QMenu* run = main.addMenu("Run");
        runFile = add(run, "Run \"x.py\"", "runFile:");
        paths().setMainMenu(&main);
    }
    QAction* add(QMenu* menu, const char* title, const char* selector)
    {
        QAction* item = menu->addAction(QString::fromUtf8(title));
        Responder::setItemAction(item, QString::fromLatin1(selector));
        return item;
    }
    MenuPaths& paths() { return manager.menuPaths(); }

    QTemporaryDir folder;
    KeyBindings manager { { folder.path(), folder.path() } };
    QMenu main;
    QMenu* file = nullptr;
    QMenu* recent = nullptr;
    QAction* save = nullptr;
    QAction* inputOutput = nullptr;
    QAction* selectAll = nullptr;
    QAction* runFile = nullptr;
    int fills = 0;
};

TEST_F(MenuPathsTest, PathsFindItems)
{
    // The path may start at the root title, below it or at a nested submenu, and * takes the first
    // item, a.txt.
    for (const char* path : { "MainMenu/File/Open Recent/*", "File/Open Recent/*", "Open Recent/*" }) {
        QAction* item = paths().menuItemForPath(QString::fromLatin1(path), &main);
        ASSERT_TRUE(item) << path;
        EXPECT_EQ(item->text(), "a.txt") << path;
    }
    EXPECT_GE(fills, 1); // filled before the search
    EXPECT_EQ(paths().menuItemForPath("MainMenu/File/Save...", &main), save);
    EXPECT_EQ(paths().menuItemForPath("MainMenu/File/Open Recent", &main), recent->menuAction());
    // The last component may also be the item's command name: the title is Select All, its action
    // selectAll:.
    EXPECT_EQ(paths().menuItemForPath("MainMenu/Edit/selectAll", &main), selectAll);
    EXPECT_EQ(paths().menuItemForPath("", &main), nullptr);
    EXPECT_EQ(paths().menuItemForPath("File/Missing", &main), nullptr);
}

TEST_F(MenuPathsTest, DefaultPathsAndComponentMatching)
{
    EXPECT_EQ(paths().defaultPathForMenuItem(save), QString::fromUtf8("MainMenu/File/Save…"));
    const QString runPath = paths().defaultPathForMenuItem(runFile);
    // The quoted part of a title becomes a wildcard, so the path made for x.py still matches after
    // the item is renamed to other.py.
    EXPECT_EQ(runPath, "MainMenu/Run/Run \"*\"");
    runFile->setText("Run \"other.py\"");
    EXPECT_TRUE(paths().menuItemMatchesPath(runFile, runPath));
    // A slash separates components, so one inside a title is written as ?, which matches a single
    // character.
    EXPECT_EQ(MenuPaths::pathComponentForMenuTitle("Input/Output"), "Input?Output");
    EXPECT_TRUE(paths().menuItemMatchesPath(inputOutput, "File/Input?Output"));

    struct Case {
        const char* title;
        const char* component;
        bool matches;
    };
    // Matching covers the whole title and minds case, so Ed does not match Edit; an empty title is
    // not matched even by *.
    for (const Case& c : { Case { "Edit", "edit", false }, Case { "Edit", "*dit", true }, Case { "Edit", "E?it", true },
             Case { "Edit", "Ed", false }, Case { "Save…", "Save...", true }, Case { "", "*", false } }) {
        EXPECT_EQ(
            MenuPaths::menuTitleMatchesPathComponent(QString::fromUtf8(c.title), QString::fromLatin1(c.component)),
            c.matches)
            << c.title << " / " << c.component;
    }
    EXPECT_EQ(MenuPaths::simpleLastPathComponentForCommand(QString::fromUtf8("File/Save…")), "Save...");
    EXPECT_TRUE(MenuPaths::simpleLastPathComponentForCommand("Open Recent/*").isNull());
}

TEST_F(MenuPathsTest, CompletionRegistersQualifyingActions)
{
    paths().ensureCompleteMainMenu(true);
    const CommandRegistry& registry = manager.registry();
    // 9 is Registered (1) with Bindable (8). The button action, the underscore name and the tagged
    // items get no entry.
    EXPECT_EQ(registry.optionsForCommand("saveDocument:"), 9u);
    EXPECT_EQ(registry.optionsForCommand("buttonClicked:"), 0u);
    EXPECT_EQ(registry.optionsForCommand("_private:"), 0u);
    EXPECT_EQ(registry.optionsForCommand("openRecent:"), 0u); // tagged items
    EXPECT_EQ(paths().mainMenuItemForActionCommand().value("selectAll").data(), selectAll);
}

TEST_F(MenuPathsTest, SelectMenuItemPerformsOnlyEnabledValidItems)
{
    int performed = 0;
    QObject target;
    ActionRegistry::shared().registerAction(
        &QObject::staticMetaObject, "saveDocument:", [&](QObject*, QObject*) { ++performed; });
    Responder::setItemAction(save, "saveDocument:", &target);
    // A list holds alternatives tried in order: the first path finds nothing, the second performs
    // the item once. The disabled item and the number 5 below perform nothing, so the count stays
    // at 1.
    EXPECT_TRUE(paths().selectMenuItem(QVariantList { "File/Nothing", QString::fromUtf8("File/Save…") }));
    EXPECT_EQ(performed, 1);
    save->setEnabled(false);
    EXPECT_FALSE(paths().selectMenuItem(QString::fromUtf8("File/Save…")));
    EXPECT_FALSE(paths().selectMenuItem(5));
    EXPECT_EQ(performed, 1);
}

} // namespace
} // namespace qv
