/*
 * Checks what registerWith puts into the command registry and that the registered commands then
 * work. The first tests read option bits from the registry, run compound commands through press
 * and compare the editor's text, or go through the standard key table and the manager's command
 * rows. The last two build their own KeyBindings over the bundled sets and a temporary user
 * folder. They depend on the active set title in the user defaults, so it is emptied around them,
 * and files and title must be in place before the manager is built.
 */
#include "keybindings/editor_commands.h"
#include "keybindings/scripting/tests/scripting_fixture.h"
#include "platform/action_registry.h"
#include "platform/event.h"
#include "platform/property_list.h"
#include "platform/text/key_binding_table.h"
#include "platform/user_defaults.h"

#include <QDial>
#include <QDir>
#include <QMultiHash>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace CommandOption;

class EditorCommandsTest : public testing::ScriptingTest {
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        EditorCommands::registerWith(*manager);
    }
    // Gives the option bits as one number; a selector the registry does not know comes back as 0,
    // which the tests take as refusal.
    unsigned options(const QString& selector) const { return manager->registry().optionsForCommand(selector); }
};

TEST_F(EditorCommandsTest, RegistersTheEditorsCommandsWithTheirBits)
{
    // Bits are compared for equality, so a selector that gains Bindable beside TakesArguments
    // fails as surely as one that loses it.
    const struct Case {
        const char* selector;
        unsigned bits;
    } cases[] = {
        // The text view's standard commands and the editor's own actions are bindable.
        { "moveWordLeft:", Registered | Bindable },
        { "moveToEndOfLine:", Registered | Bindable },
        { "transpose:", Registered | Bindable },
        { "moveSubwordLeft:", Registered | Bindable },
        { "yank:", Registered | Bindable },
        { "balanceDelimiters:", Registered | Bindable },
        { "selectColumnUp:", Registered | Bindable },
        { "splitSelectionByLines:", Registered | Bindable },
        { "undo:", Registered | Bindable },
        // Named by the editing protocol, bindable before an editor class answers them.
        { "duplicateLine:", Registered | Bindable },
        { "toggleCommentedSelection:", Registered | Bindable },
        { "moveLineUp:", Registered | Bindable },
        { "moveToEndOfIndentation", Registered | Bindable },
        // Usable with their argument in a compound command, never bound alone.
        { "insertText:", Registered | TakesArguments },
        { "insertTextAndSelect:", Registered | TakesArguments },
        { "insertSnippet:", Registered | TakesArguments },
        { "doCommandBySelector:", Registered | TakesArguments },
        // The key a moved command leaves behind is bound to it: it must stay refused.
        { "noop:", 0 },
        { "syntaxMenuItemClicked:", 0 },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.selector);
        EXPECT_EQ(options(QString::fromLatin1(row.selector)), row.bits);
    }
    const QStringList names = manager->registry().bindableCommandNames();
    for (const char* name : { "moveSubwordLeft", "yank", "balanceDelimiters", "duplicateLine", "toggleCommentedSelection",
             "moveWordLeft", "deleteToEndOfLine" })
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    // Both spellings are looked for: the list drops the final colon, so a bindable insertText:
    // would turn up as insertText and slip past the first check.
    EXPECT_FALSE(names.contains("insertText:"));
    EXPECT_FALSE(names.contains("insertText"));
}

TEST_F(EditorCommandsTest, ActionsAnEditorClassRegistersLaterBecomeBindable)
{
    // The action registry is a shared object, and registerWith has already run in SetUp. The three
    // actions come after it, so the bits expected below must follow from the later registration
    // itself.
    ActionRegistry& actions = ActionRegistry::shared();
    actions.registerAction(&Editor::staticMetaObject, "laterEditorCommandForTest:", [](QObject*, QObject*) { });
    actions.registerAction(&TextView::staticMetaObject, "laterTextViewCommandForTest:", [](QObject*, QObject*) { });
    // QDial is neither the editor nor the text view class, so its action must stay unknown to the
    // command registry.
    actions.registerAction(&QDial::staticMetaObject, "unrelatedCommandForTest:", [](QObject*, QObject*) { });
    EXPECT_EQ(options("laterEditorCommandForTest:"), Registered | Bindable);
    EXPECT_EQ(options("laterTextViewCommandForTest:"), Registered | Bindable);
    EXPECT_EQ(options("unrelatedCommandForTest:"), 0u);
    // Registering again keeps the bits.
    EditorCommands::registerWith(*manager);
    EXPECT_EQ(options("insertText:"), Registered | TakesArguments);
}

TEST_F(EditorCommandsTest, CompoundCommandsReachTheEditorWithTheirArguments)
{
    const struct Case {
        const char* name;
        // One flat list holds commands and arguments in turn. With the caret at 0 in "ab\ncd",
        // moveToEndOfLine: takes it to 2 and insertText: consumes "x", giving "abx\ncd";
        // doCommandBySelector: consumes the selector after it as its argument.
        QVariantList list;
        const char* expected;
    } cases[] = {
        { "move then insert", { "moveToEndOfLine:", "insertText:", "x" }, "abx\ncd" },
        { "command names without colon", { "moveToEndOfDocument", "insertText:", "!" }, "ab\ncd!" },
        { "by selector", { "doCommandBySelector:", "moveToEndOfLine:", "insertText:", "-" }, "ab-\ncd" },
        { "insert and select", { "insertTextAndSelect:", "new" }, "newab\ncd" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        start("ab\ncd", { { 0, 0 } });
        EXPECT_EQ(press(row.list), CompoundCommandResult::Positive);
        EXPECT_EQ(editor->text(), QString::fromLatin1(row.expected));
    }
    start("ab\ncd", { { 0, 0 } });
    press({ "insertTextAndSelect:", "new" });
    // The table compares text alone, so the selection gets its own run: the three inserted
    // characters are selected, start 0 and length 3.
    EXPECT_EQ(editor->selectedRanges(), QList<Range>({ { 0, 3 } }));
}

TEST_F(EditorCommandsTest, EveryCommandOfTheStandardKeyTableIsRegistered)
{
    for (auto it = standardKeyBindings().begin(); it != standardKeyBindings().end(); ++it) {
        SCOPED_TRACE(it.key().toStdString() + " " + it.value().toStdString());
        EXPECT_TRUE(options(it.value()) & Bindable);
    }
}

// The Keyboard pane's command rows: every editor command, with the text system's key where it has one.
TEST_F(EditorCommandsTest, TheCommandRowsListTheEditorCommandsWithTheirKeys)
{
    // A multi-hash, because a command may appear in several rows with different keys; a row
    // without a key is kept under the empty string.
    QMultiHash<QString, QString> keys;
    for (const KeyBindingPtr& binding : manager->allActiveCommandBindings())
        keys.insert(binding->command(), binding->keyEquivalent());
    const struct Case {
        const char* command;
        QString key;
    } cases[] = {
        { "toggleCommentedSelection", "@/" },
        { "duplicateLine", "@$d" },
        { "yank", "@y" },
        { "balanceDelimiters", "@$m" },
        { "moveSubwordLeft", QStringLiteral("~") + QChar(FunctionKey::LeftArrow) },
        { "splitSelectionByLines", "@$l" },
        { "selectParagraph", "" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.command);
        const QStringList bound = keys.values(QString::fromLatin1(row.command));
        // Looking for the empty key of selectParagraph still needs a row: an unlisted command
        // gives an empty list, which does not contain even the empty string.
        EXPECT_TRUE(bound.contains(row.key)) << bound.join(' ').toStdString();
    }
    EXPECT_FALSE(keys.contains("insertText:"));
}

// The sets that ship with the program, loaded from its resources.
class ShippedSetsTest : public ::testing::Test {
protected:
    // With no title stored the manager takes the default set, so a title left by another test
    // cannot decide which set is active.
    void SetUp() override { UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey); }
    void TearDown() override { UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey); }
    QTemporaryDir user;
};

TEST_F(ShippedSetsTest, DefaultAndGlobalSetsLoadReadOnly)
{
    ASSERT_TRUE(QDir(KeyBindings::bundledKeyBindingsDirectory()).exists());
    KeyBindings manager({ KeyBindings::bundledKeyBindingsDirectory(), user.path() });
    ASSERT_TRUE(manager.activeSet());
    EXPECT_EQ(manager.activeSet()->title(), KeyBindingSet::DefaultTitle);
    EXPECT_TRUE(manager.activeSet()->readOnly());
    EXPECT_EQ(manager.defaultSet(), manager.activeSet());
    ASSERT_TRUE(manager.globalDefaultSet());
    EXPECT_TRUE(manager.globalDefaultSet()->readOnly());
    // The user's global set is an editable copy of the shipped one.
    ASSERT_TRUE(manager.globalSet());
    EXPECT_FALSE(manager.globalSet()->readOnly());
    EXPECT_EQ(manager.sets().front()->title(), KeyBindingSet::GlobalTitle);
    EXPECT_FALSE(manager.index().bindingsForKey(QStringLiteral("@\\")).isEmpty());
}

TEST_F(ShippedSetsTest, AUserSetOverridesAKeyAndInheritsTheRest)
{
    // The file goes into the user folder and its title into the defaults first, so that the
    // manager built below finds both.
    ASSERT_TRUE(PropertyList::writeFile(
        QVariantMap { { "title", "Mine" }, { "defaultSetTitle", "Default" },
            { "keyBindings", QVariantList { QVariantMap { { "keyEquivalent", "@\\" }, { "command", "duplicateLine" } } } } },
        QDir(user.path()).filePath("Mine.qvBindings")));
    UserDefaults::standard().setObject(QStringLiteral("Mine"), KeyBindings::ActiveSetDefaultsKey);
    KeyBindings manager({ KeyBindings::bundledKeyBindingsDirectory(), user.path() });
    ASSERT_EQ(manager.activeSet()->title(), "Mine");
    // The literal is two characters, @ and a backslash. The user's binding has to come first in
    // the list, ahead of a shipped one on the same key.
    const QList<KeyBindingPtr> onKey = manager.index().bindingsForKey(QStringLiteral("@\\"));
    ASSERT_FALSE(onKey.isEmpty());
    EXPECT_EQ(onKey.first()->command(), "duplicateLine");
    // The shipped binding this set does not replace comes with it.
    bool inherited = false;
    for (const KeyBindingPtr& binding : manager.index().bindingsForKey(QStringLiteral("@i")))
        inherited = inherited || binding->command() == "lookUpSymbolInDocs";
    EXPECT_TRUE(inherited);
}

} // namespace
} // namespace qv
