/*
 * Runs KeyboardPane against a real KeyBindings manager that reads shipped sets from one temporary
 * folder and writes user sets to another. The pane's questions, prompts and errors go to callbacks
 * that answer at once and record what was asked, so a test can check both outcome and wording.
 * Tests usually choose a segment, find a row by title, select or edit it, and then look at the
 * manager's sets. Changing a read-only set makes a customised copy active, so sets and rows are
 * looked up again after an edit. Typed code is stored after a delay, and files are checked after
 * synchronizeNow().
 */
#include "foundation/persistent_model_object.h"
#include "keybindings/compound_command_code.h"
#include "keybindings/ui/key_equivalent_cell.h"
#include "keybindings/ui/keyboard_pane.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Map = QVariantMap;
using List = QVariantList;

Map keyed(const char* key, const char* command)
{
    return { { "keyEquivalent", QString::fromUtf8(key) }, { "command", QString::fromLatin1(command) } };
}

// Holds the code twice, as text and as the commands parsed from it, so both forms agree from the
// start.
Map compound(const char* title, const char* key, const QString& code)
{
    return { { "title", QString::fromUtf8(title) }, { "keyEquivalent", QString::fromUtf8(key) },
        { "compoundCommandCode", code }, { "compoundCommandArray", CompoundCommandCode::parse(code).commands } };
}

// A shipped read-only Default and _Global_, and a user folder; the pane answers every question with
// `answer` and takes `promptAnswer` for every prompt.
class KeyboardPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name of the active set lives in the shared defaults. It is cleared before the
        // manager is built and again in TearDown, so that a set chosen in one test does not carry
        // over to the next.
        UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey);
        // The set mixes rows with a key, a row without one, a compound command with code and one
        // with a dictionary. "Untitled" and "Dict" are also the taken titles that the numbering
        // tests run into.
        write(bundled.path(), "Default",
            { { "title", "Default" }, { "readOnly", true },
                { "keyBindings",
                    List { keyed("@s", "save"), keyed("@o", "open"), keyed("", "revert"), keyed("~x", "selectAll"),
                        compound("Untitled", "", QStringLiteral("[\"insertText:\", \"a\"]")),
                        Map { { "title", "Dict" }, { "keyEquivalent", "" },
                            { "compoundCommandDictionary", Map { { "a", List { "selectAll" } } } } } } } });
        // Calls "Untitled" from another set, so the rename test can show that calls outside the
        // renamed command's set stay as they are.
        write(bundled.path(), "Global",
            { { "title", "_Global_" }, { "readOnly", true },
                { "keyBindings",
                    List { compound("G", "", QStringLiteral("[\"callCompoundCommand:\", \"Untitled\"]")) } } });
        write(bundled.path(), "Other", { { "title", "Other" }, { "readOnly", true }, { "keyBindings", List {} } });
        manager = std::make_unique<KeyBindings>(KeyBindings::Folders { bundled.path(), user.path() });
        // Makes selectAll a bindable command, which is how it comes to be the one row of the
        // Commands segment.
        manager->registry().registerSelector(QStringLiteral("selectAll"), CommandOption::Bindable);
        pane = std::make_unique<KeyboardPane>(*manager);
        // Replies before returning, so the action that asked has run to its end when the pane's
        // method returns. Message and info are joined with " | " to let a test search both.
        pane->confirm = [this](const QString& message, const QString& info, const std::function<void(bool)>& done) {
            questions.append(message + " | " + info);
            done(answer);
        };
        pane->prompt = [this](PromptOptions options) {
            prompted = options;
            // The validator goes first and a refused answer never reaches the completion handler,
            // so nothing is changed by it. Without a validator any answer is accepted.
            const bool accepted = !options.validator || options.validator(promptAnswer);
            if (accepted)
                options.completionHandler(promptAnswer);
            promptAccepted = accepted;
        };
        pane->showError = [this](const QString& message) { errors.append(message); };
    }
    void TearDown() override
    {
        // The pane was built on a reference to the manager, so it has to go first.
        pane.reset();
        manager.reset();
        UserDefaults::standard().setObject(QVariant(), KeyBindings::ActiveSetDefaultsKey);
        // The delay is static, so a test that shortens it to 50 ms would otherwise change it for
        // the tests after it.
        KeyboardPane::setCommitDelay(1000);
    }

    static void write(
        const QString& folder, const char* name, const Map& contents, const char* extension = "qvBindings")
    {
        // A fatal assertion needs a function returning void, and it leaves only this helper, not
        // the test that called it.
        ASSERT_TRUE(
            PropertyList::writeFile(contents, QDir(folder).filePath(QString::fromUtf8(name) + '.' + extension)));
    }
    QStringList titles() const
    {
        QStringList list;
        for (const KeyBindingPtr& binding : pane->tableData())
            list.append(pane->displayTitleForBinding(binding));
        return list;
    }
    // Gives -1 for a title the current segment or filter does not list, so the right segment has
    // to be chosen before the result is used as an index.
    int row(const QString& title) { return int(titles().indexOf(title)); }
    QStringList userFiles() const { return QDir(user.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir bundled;
    QTemporaryDir user;
    std::unique_ptr<KeyBindings> manager;
    std::unique_ptr<KeyboardPane> pane;
    // Tests that need a refusal set this to false before the call, since confirm reads it at the
    // moment of asking.
    bool answer = true;
    QStringList questions;
    QStringList errors;
    QString promptAnswer;
    PromptOptions prompted;
    bool promptAccepted = false;
};

// -- The table --

TEST_F(KeyboardPaneTest, TheFilterMatchesTitlesInOrderAndKeysInAnyOrder)
{
    ASSERT_TRUE(titles().contains("revert")) << titles().join(", ").toStdString();
    // "rt" finds r and then t in "revert", while "tr" fails because no r follows its only t. "s@"
    // matches the key "@s" although the characters are swapped.
    const struct {
        const char* filter;
        QStringList listed;
        QStringList hidden;
    } cases[] = {
        { "rt", { "revert" }, {} }, { "tr", {}, { "revert" } }, // a keyless row matches only its title, in order
        { "s@", { "save" }, { "revert" } }, // a key in any order
        { "⌘O", { "open" }, { "save" } }, // the key's display name
    };
    for (const auto& c : cases) {
        pane->setFilter(QString::fromUtf8(c.filter));
        for (const QString& title : c.listed)
            EXPECT_TRUE(titles().contains(title)) << c.filter << " " << title.toStdString();
        for (const QString& title : c.hidden)
            EXPECT_FALSE(titles().contains(title)) << c.filter << " " << title.toStdString();
    }
    // Changing the segment also empties the filter; otherwise the last filter would still be
    // hiding rows here.
    pane->setSegment(KeyboardPane::CommandsSegment);
    EXPECT_EQ(pane->filter(), "");
    EXPECT_EQ(titles(), QStringList { "selectAll" });
}

TEST_F(KeyboardPaneTest, PlaceholdersOfKeylessRows)
{
    pane->setSegment(KeyboardPane::CompoundCommandsSegment);
    // The rows come sorted by title, although the set lists "Untitled" before "Dict".
    EXPECT_EQ(titles(), (QStringList { "Dict", "Untitled" }));
    // Neither row has a key. The one with a command dictionary shows "Custom", the one with a
    // plain command list "None".
    EXPECT_EQ(pane->cellForBinding(*pane->tableData()[row("Dict")])->currentDisplayName(), "Custom");
    EXPECT_EQ(pane->cellForBinding(*pane->tableData()[row("Untitled")])->currentDisplayName(), "None");
}

TEST_F(KeyboardPaneTest, RecordingIntoTheShippedSetMakesItsCustomisedCopyAndShowsReset)
{
    const int saveRow = row("save");
    ASSERT_GE(saveRow, 0);
    // The arguments are the first and last row to look at. Nothing differs from the defaults yet,
    // so no row calls for the column.
    EXPECT_FALSE(pane->resetColumnShown(0, int(pane->tableData().size()) - 1));
    KeyEquivalentCell* cell = pane->cellForBinding(*pane->tableData()[saveRow]);
    cell->setTitle(QStringLiteral("@$s"));
    // Sends the signal by hand, standing in for a finished recording; the pane reacts to it by
    // storing the cell's title as the key.
    Q_EMIT cell->action(cell);

    EXPECT_EQ(manager->activeSet()->title(), "Default (Customized)");
    EXPECT_FALSE(manager->activeSet()->readOnly());
    EXPECT_EQ(manager->defaultSet()->title(), "Default");
    // "(none)" tells a command missing from the set apart from one that is present with an empty
    // key.
    auto keyOf = [](const KeyBindingSet* set, const char* command) {
        for (const KeyBindingPtr& binding : set->keyBindings())
            if (binding->command() == command)
                return binding->keyEquivalent();
        return QStringLiteral("(none)");
    };
    EXPECT_EQ(keyOf(manager->activeSet(), "save"), "@$s");
    EXPECT_EQ(keyOf(manager->setWithTitle("Default"), "save"), "@s");
    // Writes the set out now, so the file can be checked on the next line.
    manager->activeSet()->synchronizeNow();
    EXPECT_TRUE(QFileInfo::exists(user.filePath("Default (Customized).qvBindings")));
    // Looked up afresh, because the table now shows the customised copy instead of the shipped
    // set.
    const int now = row("save");
    EXPECT_TRUE(pane->rowShowsReset(now));
    EXPECT_TRUE(pane->resetColumnShown(now, now));
    EXPECT_FALSE(pane->rowShowsReset(row("revert"))); // no default key

    // Puts "@s" back in the copy. That was the only difference from the shipped set, so the reset
    // column disappears, while the copy stays active.
    pane->resetRow(now);
    EXPECT_EQ(keyOf(manager->activeSet(), "save"), "@s");
    EXPECT_FALSE(pane->resetColumnShown(0, int(pane->tableData().size()) - 1));
}

TEST_F(KeyboardPaneTest, TheSelectionSurvivesASetChange)
{
    pane->setSegment(KeyboardPane::CompoundCommandsSegment);
    pane->selectRows({ row("Untitled") });
    const KeyBindingPtr selected = pane->firstSelectedBinding();
    // Disabling another row is a change to a read-only set, so it switches to the customised copy
    // while "Untitled" is selected.
    pane->setRowEnabled(row("Dict"), false);
    ASSERT_EQ(manager->activeSet()->title(), "Default (Customized)");
    // Compares pointers, so the very same binding object must still be selected, not just one with
    // equal contents.
    EXPECT_EQ(pane->firstSelectedBinding(), selected);
    EXPECT_TRUE(pane->tableData()[row("Dict")]->disabled());
    EXPECT_EQ(pane->editorText(), "[\"insertText:\", \"a\"]");
}

// -- Sets --

TEST_F(KeyboardPaneTest, DuplicateNamesAndPlaces)
{
    promptAnswer = QStringLiteral("Default (Customized)");
    pane->duplicateSet();
    EXPECT_EQ(prompted.defaultText, "Default (Customized)");
    EXPECT_EQ(manager->activeSet()->title(), "Default (Customized)");
    // Never a second "(Customized)".
    EXPECT_EQ(manager->defaultDuplicateNameForName("Default (Customized)"), "Default (Customized) 2");
    // "Default" would give "Default (Customized)", which is taken by now, so the next number is
    // added. Starting from the customised name gives the same result.
    EXPECT_EQ(manager->defaultDuplicateNameForName("Default"), "Default (Customized) 2");

    // Goes back to the shipped set so that the second copy is made from it and not from the first
    // copy.
    pane->chooseSet(QStringLiteral("Default"));
    promptAnswer = QStringLiteral("Default (Customized) 2");
    pane->duplicateSet();
    EXPECT_EQ(
        pane->popupTitles(), (QStringList { "Default", "Default (Customized)", "Default (Customized) 2", "Other" }));
    EXPECT_FALSE(pane->popupTitles().contains(KeyBindingSet::GlobalTitle));
}

TEST_F(KeyboardPaneTest, DuplicatingAUserSetLeavesTwoFiles)
{
    manager->duplicateWithName(QStringLiteral("Mine"));
    // The file must exist before its bytes are read for the comparison below.
    manager->activeSet()->synchronizeNow();
    const QByteArray before = [&] {
        QFile file(user.filePath("Mine.qvBindings"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());
    manager->duplicateWithName(QStringLiteral("Mine 2"));
    // Flushes every set, so a stray change to "Mine" caused by the duplication would reach its
    // file and show up.
    for (const auto& set : manager->sets())
        set->synchronizeNow();
    // Sorted by name, "Mine 2" comes first because a space sorts before a dot.
    EXPECT_EQ(userFiles().filter("Mine"), (QStringList { "Mine 2.qvBindings", "Mine.qvBindings" }));
    QFile file(user.filePath("Mine.qvBindings"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(manager->activeSet()->title(), "Mine 2");
    // The copy takes the set it was made from as its default, here "Mine" and not the shipped
    // "Default".
    EXPECT_EQ(manager->activeSet()->defaultSetTitle(), "Mine");
}

TEST_F(KeyboardPaneTest, RenameAndDelete)
{
    manager->duplicateWithName(QStringLiteral("Mine"));
    // Keeping the set's own title is accepted, but "Other" belongs to another set, so the
    // validator turns it down.
    promptAnswer = QStringLiteral("Mine");
    pane->renameSet();
    EXPECT_TRUE(promptAccepted);
    promptAnswer = QStringLiteral("Other");
    pane->renameSet();
    EXPECT_FALSE(promptAccepted);
    // A title never names a file outside the folder.
    EXPECT_TRUE(manager->renameActiveSet(QStringLiteral("../../x")));
    manager->activeSet()->synchronizeNow();
    EXPECT_TRUE(userFiles().contains(":..:x.qvBindings")) << userFiles().join(", ").toStdString();
    EXPECT_FALSE(manager->renameActiveSet(QStringLiteral("..")));

    // Deleting asks once, quotes the title rather than the file name, removes the file and falls
    // back to "Default".
    pane->deleteSet();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith("Are you sure you want to delete the key bindings set \"../../x\"?"));
    EXPECT_EQ(manager->activeSet()->title(), "Default");
    EXPECT_FALSE(manager->setWithTitle("../../x"));
    EXPECT_TRUE(userFiles().filter("x.qvBindings").isEmpty()) << userFiles().join(", ").toStdString();
}

// -- Import and export --

TEST_F(KeyboardPaneTest, ASetFileImportsUnderAFreeTitleWithoutBecomingActive)
{
    QTemporaryDir outside;
    // The title clashes with the shipped "Default" on purpose, so the import has to settle on
    // "Default 2".
    write(outside.path(), "Shared",
        { { "title", "Default" },
            { "keyBindings", List { compound("Load", "", QStringLiteral("[\"insertText:\", \"x\"]")) } } });
    // Load commands run with the set active at the time.
    int loads = 0;
    manager->setCompoundCommandRunner([&](const QString& title, QObject*) {
        // Counts a run only if "Default 2" is already active at that moment, so running the
        // commands before the switch would leave the count at 0.
        if (title == "Load" && manager->activeSet()->title() == "Default 2")
            ++loads;
    });
    QObject editor;
    manager->firstResponderDidChange(&editor, true);

    // Refusing does not stop the import: the set is added and saved, but it stays inactive and its
    // Load commands are marked unconfirmed.
    answer = false;
    pane->importFile(outside.filePath("Shared.qvBindings"));
    KeyBindingSet* imported = manager->setWithTitle("Default 2");
    ASSERT_TRUE(imported);
    EXPECT_EQ(manager->activeSet()->title(), "Default");
    ASSERT_EQ(questions.size(), 1);
    // The question shows the code of the Load command, so the user sees what would run before
    // agreeing.
    EXPECT_TRUE(questions[0].contains("[\"insertText:\", \"x\"]")) << questions[0].toStdString();
    EXPECT_TRUE(imported->loadCommandsUnconfirmed());
    EXPECT_TRUE(QFileInfo::exists(user.filePath("Default 2.qvBindings")));

    // Choosing it asks again; refused, it stays inactive.
    pane->chooseSet(QStringLiteral("Default 2"));
    EXPECT_EQ(manager->activeSet()->title(), "Default");
    // Even when made active some other way, its Load commands do not run unconfirmed.
    manager->setActiveKeyBindings(QStringLiteral("Default 2"));
    EXPECT_EQ(loads, 0);
    answer = true;
    // Leaves the set first, so that choosing it again is a real change that asks, confirms and
    // then activates it.
    manager->setActiveKeyBindings(QStringLiteral("Default"));
    pane->chooseSet(QStringLiteral("Default 2"));
    EXPECT_EQ(manager->activeSet()->title(), "Default 2");
    EXPECT_FALSE(imported->loadCommandsUnconfirmed());
    EXPECT_GT(loads, 0);
}

TEST_F(KeyboardPaneTest, AKeyBindingDictionaryBecomesASet)
{
    QTemporaryDir outside;
    // Only the last extension is dropped for the title, so the inner dot survives and the set is
    // called "My Keys.v2".
    const QString path = outside.filePath("My Keys.v2.dict");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Covers a single command, two command lists, a nested dictionary and an entry with an empty
    // key. The last one is skipped, which leaves four bindings.
    file.write("{\n \"^a\" = \"selectAll:\";\n \"^b\" = (\"insertText:\", \"x\", \"selectAll:\");\n"
               " \"^c\" = (\"insertText:\", \"y\");\n \"^x\" = { \"^s\" = \"save:\"; };\n \"\" = \"save:\";\n"
               "}\n");
    file.close();
    pane->importFile(path);
    ASSERT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    KeyBindingSet* set = manager->setWithTitle("My Keys.v2");
    ASSERT_TRUE(set);
    // A QMap sorts by key, so the order of the bindings in the set does not matter to the
    // comparison.
    QMap<QString, KeyBindingPtr> byKey;
    for (const KeyBindingPtr& binding : set->keyBindings())
        byKey.insert(binding->keyEquivalent(), binding);
    EXPECT_EQ(byKey.keys(), (QStringList { "^a", "^b", "^c", "^x" }));
    // Command lists bring no title of their own, so they get a numbered one: "^b" takes the plain
    // name and "^c" the number 2.
    EXPECT_EQ(byKey["^b"]->title(), "Compound Command");
    EXPECT_EQ(byKey["^c"]->title(), "Compound Command 2");
    // The code names bindable commands without their colon; the stored list keeps what was read.
    EXPECT_EQ(byKey["^b"]->compoundCommandCode(), "[\n\t\"insertText:\",\n\t\"x\",\n\t\"selectAll\"\n]");
    EXPECT_EQ(byKey["^b"]->compoundCommandArray().last(), "selectAll:");
    EXPECT_TRUE(byKey["^x"]->hasCompoundCommandDictionary());

    const QString bad = outside.filePath("bad.dict");
    QFile badFile(bad);
    ASSERT_TRUE(badFile.open(QIODevice::WriteOnly));
    // Neither entry is usable, one having an empty key and the other a data value as its command,
    // so the whole file is rejected and no set is added.
    badFile.write("{ \"\" = \"save:\"; \"^e\" = <0102>; }");
    badFile.close();
    const auto setsBefore = manager->sets().size();
    pane->importFile(bad);
    // Waits because the error may be reported after importFile() has returned.
    EXPECT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_TRUE(errors.value(0).startsWith("The key bindings file you selected is not valid."));
    EXPECT_EQ(manager->sets().size(), setsBefore);
}

TEST_F(KeyboardPaneTest, ExportLeavesOutReadOnly)
{
    QTemporaryDir outside;
    const QString path = outside.filePath("Out.qvBindings");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Starts with a file already in place, so the export has to replace it rather than fail or
    // append.
    old.write("old contents");
    old.close();
    ASSERT_TRUE(manager->activeSet()->readOnly());
    EXPECT_TRUE(pane->exportFile(path));
    const Result<QVariant> read = PropertyList::readFile(path);
    ASSERT_TRUE(read);
    // The active set is read-only, but the exported file must not say so.
    EXPECT_FALSE(read->toMap().contains("readOnly"));
    EXPECT_EQ(read->toMap().value("title"), "Default");
    // The exported file is the only one in the folder, so no temporary file may be left next to
    // it.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList { "Out.qvBindings" });
    EXPECT_FALSE(pane->exportFile(outside.filePath("missing/Out.qvBindings")));
    // One error in all: the export into a missing folder reports it, and the successful one before
    // reported none.
    EXPECT_EQ(errors.size(), 1);
}

// -- Items --

TEST_F(KeyboardPaneTest, NewCompoundCommandsAreNumberedAndEditedAtOnce)
{
    pane->setSegment(KeyboardPane::CompoundCommandsSegment);
    // The pane asks for the title to be edited through this signal, once for each added item.
    QSignalSpy editing(pane.get(), &KeyboardPane::startEditingTitle);
    pane->addItem();
    pane->addItem();
    // "Untitled" already exists in the set, so numbering starts at 2.
    EXPECT_TRUE(titles().contains("Untitled 2"));
    EXPECT_TRUE(titles().contains("Untitled 3"));
    EXPECT_EQ(editing.count(), 2);
    // The item added last is the selected one, and the editor shows its default code.
    EXPECT_EQ(pane->displayTitleForBinding(pane->firstSelectedBinding()), "Untitled 3");
    EXPECT_EQ(pane->editorText(), CompoundCommandCode::defaultCode());
}

TEST_F(KeyboardPaneTest, APastedCompoundCommandLosesAKeyBoundElsewhere)
{
    pane->setSegment(KeyboardPane::CompoundCommandsSegment);
    // "@s" already belongs to "save". The key is set directly on the binding, without going
    // through the recorder.
    pane->tableData()[row("Untitled")]->setKeyEquivalent(QStringLiteral("@s"));
    pane->selectRows({ row("Untitled") });
    ASSERT_TRUE(pane->copyItems());
    pane->paste();
    const KeyBindingPtr pasted = pane->firstSelectedBinding();
    // The paste gets the next free title, and its key is left empty because the same key is bound
    // elsewhere in the set.
    EXPECT_EQ(pasted->title(), "Untitled 2");
    EXPECT_EQ(pasted->keyEquivalent(), "");
    EXPECT_FALSE(pane->canPaste(QStringLiteral("nothing here")));
}

TEST_F(KeyboardPaneTest, RenamingRewritesQuotedCallsOfTheSameSet)
{
    pane->setSegment(KeyboardPane::CompoundCommandsSegment);
    // Mixes call and include commands with an insertText: argument that merely looks the same, and
    // with a call whose title is spelled with a JSON escape. The odd space before the first comma
    // is there to show that the text is edited in place.
    auto caller = std::make_shared<KeyBinding>(compound("Caller", "",
        QStringLiteral("[\"callCompoundCommand:\" ,\"Untitled\", \"includeCompoundCommand:\", \"Untitled\", "
                       "\"insertText:\", \"Untitled\", \"callCompoundCommand:\", \"Unt\\u0069tled\"]")));
    pane->addBinding(caller);
    // "Dict" is taken, so the command becomes "Dict 2", and that final title is what the calls
    // must receive.
    pane->renameCompoundCommand(row("Untitled"), QStringLiteral("Dict"));
    EXPECT_TRUE(titles().contains("Dict 2")); // a taken title gets the next number
    // Call and include arguments change, spacing stays, the insertText: argument is left alone,
    // and so is the escaped spelling, since the quoted text itself has to match.
    EXPECT_EQ(caller->compoundCommandCode(),
        "[\"callCompoundCommand:\" ,\"Dict 2\", \"includeCompoundCommand:\", \"Dict 2\", \"insertText:\", "
        "\"Untitled\", \"callCompoundCommand:\", \"Unt\\u0069tled\"]");
    // Index 1 is the argument of the first call, so the parsed list is updated along with the
    // text.
    EXPECT_EQ(caller->compoundCommandArray().value(1), "Dict 2");
    // The global set's call is left alone.
    EXPECT_EQ(
        manager->globalSet()->keyBindings().front()->compoundCommandCode(), "[\"callCompoundCommand:\", \"Untitled\"]");
}

TEST(CompoundCommandCodeTest, ParsesJsonWithCommentsAndOldPropertyLists)
{
    // A null becomes false. Comments are dropped, but "//" inside a string is kept. The older
    // format with parentheses and unquoted words also works, and a dictionary is accepted at the
    // top level. A lone string or an unterminated one fails.
    const struct {
        const char* code;
        bool ok;
        QVariant commands;
    } cases[] = {
        { "[\"selectAll\", null]", true, List { "selectAll", false } },
        { "[\n\t// go\n\t\"selectAll\", /* \"x\" */ \"a // b\"\n]", true, List { "selectAll", "a // b" } },
        { "(selectAll, \"insertText:\", x)", true, List { "selectAll", "insertText:", "x" } },
        { "{ \"a\" = (b); }", true, Map { { "a", List { "b" } } } },
        { "\"just a string\"", false, {} },
        { "[\"unterminated", false, {} },
    };
    for (const auto& c : cases) {
        const CompoundCommandCode::Parsed parsed = CompoundCommandCode::parse(QString::fromUtf8(c.code));
        EXPECT_EQ(parsed.ok, c.ok) << c.code;
        // For code that fails only the flag is checked, not what the command list then holds.
        if (c.ok)
            EXPECT_EQ(parsed.commands, c.commands) << c.code;
    }
}

TEST_F(KeyboardPaneTest, FastTypingStoresOnceAfterTheLastKeyAlsoAfterSwitchingRows)
{
    // Short enough to test quickly; the later waits of 100 ms are twice as long, so a second,
    // unwanted commit would have time to show.
    KeyboardPane::setCommitDelay(50);
    // Works in a user set from the start, so the edits below need no customised copy.
    manager->duplicateWithName(QStringLiteral("Mine"));
    pane->setSegment(KeyboardPane::CompoundCommandsSegment);
    pane->selectRows({ row("Untitled") });
    const KeyBindingPtr binding = pane->firstSelectedBinding();
    // Created after the duplication, so that its signals are not counted.
    QSignalSpy changes(manager.get(), &KeyBindings::setsChanged);
    pane->editorDidChangeText(QStringLiteral("[\"a\""));
    // Errors follow the text at once, without waiting for the commit: the unclosed list shows one
    // and the completed list clears it.
    EXPECT_TRUE(pane->errorShown());
    pane->editorDidChangeText(QStringLiteral("[\"ab\""));
    pane->editorDidChangeText(QStringLiteral("[\"abc\"]"));
    EXPECT_FALSE(pane->errorShown());
    // The binding still has its old code, because the delay has not run out.
    EXPECT_EQ(binding->compoundCommandCode(), "[\"insertText:\", \"a\"]");
    ASSERT_TRUE(waitUntil([&] { return binding->compoundCommandCode() == "[\"abc\"]"; }));
    QTest::qWait(100);
    // Three edits in a row lead to a single stored change, since only the last text is committed.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(binding->compoundCommandArray(), List { "abc" });

    // Switching rows before the commit: the last text of the row left is still stored.
    pane->editorDidChangeText(QStringLiteral("[\"x\"]"));
    pane->editorDidChangeText(QStringLiteral("[\"xy\"]"));
    // Leaves the row while "[\"xy\"]" is still waiting to be stored. "Dict" has no code, so the
    // editor goes empty.
    pane->selectRows({ row("Dict") });
    EXPECT_EQ(pane->editorText(), "");
    ASSERT_TRUE(waitUntil([&] { return binding->compoundCommandCode() == "[\"xy\"]"; }));
    QTest::qWait(100);
    // Checked again after another wait, so that the empty text of the new row is not written into
    // the binding just left.
    EXPECT_EQ(binding->compoundCommandCode(), "[\"xy\"]");
}

TEST_F(KeyboardPaneTest, TheDelayedCommitChangesTheSetHoldingTheBinding)
{
    // Long enough for the segment to change before the commit, short enough to keep the test
    // quick.
    KeyboardPane::setCommitDelay(50);
    pane->setSegment(KeyboardPane::GlobalSegment);
    pane->selectRows({ 0 });
    // Kept as a pointer because the row is no longer in the table once the segment has changed.
    const KeyBindingPtr global = pane->firstSelectedBinding();
    pane->editorDidChangeText(QStringLiteral("[\"selectAll\"]"));
    // The user moves on to the menu commands of the shipped (read-only) set before the commit.
    pane->setSegment(KeyboardPane::MenuCommandsSegment);
    ASSERT_TRUE(waitUntil([&] { return global->compoundCommandCode() == "[\"selectAll\"]"; }));
    // Committing against the active set instead would have hit the read-only "Default" and made a
    // copy of it.
    EXPECT_EQ(manager->activeSet()->title(), "Default"); // no customised copy was made for it
    manager->globalSet()->synchronizeNow();
    // The shipped global set is read-only, so the changed one is stored in the user folder under
    // its own title.
    const Result<QVariant> stored = PropertyList::readFile(user.filePath("_Global_.qvBindings"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->toMap().value("keyBindings").toList().value(0).toMap().value("compoundCommandCode")
        == "[\"selectAll\"]");
}

} // namespace
} // namespace qv
