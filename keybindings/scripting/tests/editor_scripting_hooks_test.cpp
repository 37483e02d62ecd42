#include "keybindings/scripting/tests/scripting_fixture.h"
#include "testsupport/qt_printers.h"

namespace qv {
namespace {

using testing::ScriptingTest;
using Ranges = QList<Range>;

class ScriptingHooksTest : public ScriptingTest { };

const QVariantList Surround { "surroundSelectionWithString:endString:", "<", ">" };

TEST_F(ScriptingHooksTest, AListRunsOncePerSelectionAndAFailingOneIsRolledBack)
{
    // Fails at the first of three selections: nothing changes and the key goes on to normal handling.
    start(QStringLiteral("a b a"), { Range(0, 1), Range(2, 1), Range(4, 1) });
    EXPECT_EQ(press(Surround + QVariantList { "testSelectedText:", "b" }), 2);
    EXPECT_EQ(editor->text(), QStringLiteral("a b a"));
    EXPECT_EQ(sentNormally, 0);

    // Succeeds at the first, fails at the second: the key is typed normally there only.
    start(QStringLiteral("a b a"), { Range(0, 1), Range(2, 1), Range(4, 1) });
    EXPECT_EQ(press(QVariantList { "testSelectedText:", "a" } + Surround), 1);
    EXPECT_EQ(editor->text(), QStringLiteral("<a> k <a>"));
    EXPECT_EQ(sentNormally, 1);
    EXPECT_FALSE(scripting().isPerformingCompoundCommand());
    EXPECT_EQ(scripting().performingCompoundCommandPreHistoryIndex(), NotFound);

    // A failing nested list takes back only its own changes.
    start(QStringLiteral("a"), { Range(0, 1) });
    const QVariantList nested { "surroundSelectionWithString:endString:", "(", ")", "testSelectedText:", "zzz" };
    EXPECT_EQ(press(QVariantList { "surroundSelectionWithString:endString:", "[", "]", nested, "testIsEditable" }), 1);
    EXPECT_EQ(editor->text(), QStringLiteral("[a]"));
}

TEST_F(ScriptingHooksTest, TheEditingBatchStaysOpenUntilTheKeyIsHandled)
{
    start(QStringLiteral("a"), { Range(0, 1) });
    editor->ensureEditorEventGrouping();
    auto perform = [&] { return CompoundCommandInterpreter(*manager, nullptr, editor.get(), false, {}).run(Surround); };
    EXPECT_EQ(scripting().keyBindingsOverrideCommands(Surround, perform, [] {}), 1);
    EXPECT_TRUE(scripting().hasDeferredEndEditing());
    scripting().keyBindingsDidHandleKeyEvent(2);
    EXPECT_TRUE(scripting().hasDeferredEndEditing());
    scripting().keyBindingsDidHandleKeyEvent(1);
    EXPECT_FALSE(scripting().hasDeferredEndEditing());
    editor->endEditorEventGrouping();

    // A run that leaves the history as it was closes the batch at once.
    const QVariantList failing { "testSelectedText:", "zzz" };
    auto performFailing
        = [&] { return CompoundCommandInterpreter(*manager, nullptr, editor.get(), false, {}).run(failing); };
    editor->ensureEditorEventGrouping();
    EXPECT_EQ(scripting().keyBindingsOverrideCommands(failing, performFailing, [] {}), 2);
    EXPECT_FALSE(scripting().hasDeferredEndEditing());
    editor->endEditorEventGrouping();

    // Switched off, every list fails without running.
    editor->preferences()->setPreference(QStringLiteral("compoundCommandsEnabled"), false, true);
    EXPECT_EQ(press(Surround), 2);
    EXPECT_EQ(editor->text(), QStringLiteral("<a>"));
}

TEST_F(ScriptingHooksTest, DebugStepsThroughTheCommandsThatFollow)
{
    QStringList shown;
    QList<int> answers;
    EditorScripting::setDebugAlert([&](const QString& message, const QString& informative) {
        shown.append(message + u'|' + informative);
        return answers.isEmpty() ? int(EditorScripting::DebugNext) : answers.takeFirst();
    });
    const QVariantList list { "debug", "findTextToEndOfDocument:", "foo", "saveSelectionWithName:", "s",
        "testIsEditable" };
    start(QStringLiteral("x foo"), { Range(0, 0) });
    EXPECT_EQ(press(list), 1);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], QStringLiteral("findTextToEndOfDocument:|Arguments: \"foo\"\nResult: 1"));
    EXPECT_EQ(shown[1], QStringLiteral("saveSelectionWithName:|Arguments: \"s\""));
    EXPECT_EQ(shown[2], QStringLiteral("testIsEditable|\nResult: 1"));
    EXPECT_EQ(editor->selectedRanges(), Ranges { Range(2, 3) });
    EXPECT_FALSE(scripting().isScriptingDebug());

    // Stop: the rest does not run and the key counts as handled.
    shown.clear();
    answers = { EditorScripting::DebugStop };
    start(QStringLiteral("abc"), { Range(0, 1) });
    EXPECT_EQ(press({ "debug", "surroundSelectionWithString:endString:", "<", ">", "testIsEditable" }), 1);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(editor->text(), QStringLiteral("abc"));

    // Debug Off: the rest runs unshown, and debug stays off for the rest of the event.
    shown.clear();
    answers = { EditorScripting::DebugOff };
    start(QStringLiteral("abc"), { Range(0, 1) });
    editor->ensureEditorEventGrouping();
    auto perform = [&](const QVariantList& l) {
        return [this, l] { return CompoundCommandInterpreter(*manager, nullptr, editor.get(), false, {}).run(l); };
    };
    const QVariantList again { "debug", "testIsEditable", "testIsEditable" };
    EXPECT_EQ(scripting().keyBindingsOverrideCommands(again, perform(again), [] {}), 1);
    EXPECT_EQ(scripting().keyBindingsOverrideCommands(again, perform(again), [] {}), 1);
    EXPECT_EQ(shown.size(), 1);
    editor->endEditorEventGrouping();
    EXPECT_EQ(press(again), 1);
    EXPECT_EQ(shown.size(), 3);
}

} // namespace
} // namespace qv
