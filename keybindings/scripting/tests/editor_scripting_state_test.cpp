/*
 * Runs scripting commands in a small editor and checks those whose answer depends on state: saved
 * selections, edit history, editability, scopes and the typed key. A test calls start() to set
 * text and selections, then asks single commands through call() or runs a list through press(),
 * which goes over it once per selection. The fixture resets the shared named texts and the typed
 * key source around a test, so nothing carries over.
 */
#include "keybindings/scripting/tests/scripting_fixture.h"
#include "syntax/scope.h"
#include "syntax/scoped_text_storage.h"
#include "testsupport/qt_printers.h"

namespace qv {
namespace {

using testing::ScriptingTest;
using Ranges = QList<Range>;

class ScriptingStateTest : public ScriptingTest { };

TEST_F(ScriptingStateTest, EditsSinceANamedSelection)
{
    start(QStringLiteral("abc"), { Range(1, 0) });
    const QString edited = QStringLiteral("testDocumentEditedSinceSelectionWithName:");
    call(QStringLiteral("saveSelectionWithName:"), { "s" });
    EXPECT_EQ(call(edited, { "s" }), QVariant(false));
    EXPECT_EQ(call(QStringLiteral("testDocumentNotEditedSinceSelectionWithName:"), { "s" }), QVariant(true));
    editor->history().addMarker(); // items without a text change do not count
    EXPECT_EQ(call(edited, { "s" }), QVariant(false));
    editor->performTextChangeInRange(Range(1, 0), QStringLiteral("x"));
    EXPECT_EQ(call(edited, { "s" }), QVariant(true));
    // Saving under a name already in use moves its mark in the history, so the "x" inserted before
    // this no longer counts.
    call(QStringLiteral("saveSelectionWithName:"), { "s" });
    EXPECT_EQ(call(edited, { "s" }), QVariant(false));
    // A name never saved counts from the start of the history.
    EXPECT_EQ(call(edited, { "never" }), QVariant(true));
}

TEST_F(ScriptingStateTest, SelectionTests)
{
    // The first selection is a caret before the open bracket, the second covers ") ", so the
    // selected length is 0 + 2 = 2.
    start(QStringLiteral("a (b) c"), { Range(2, 0), Range(4, 2) });
    struct Case {
        const char* command;
        QVariant argument;
        bool expected;
    };
    // Arguments are loosely typed: the string "1" is read as a number, and 5 given as a name or
    // scope answers false. A length of -1 ranks above the real 2, as in an unsigned comparison.
    const Case cases[] = {
        { "testSelectedLengthEqualTo:", 2, true },
        { "testSelectedLengthLessThan:", -1, true },
        { "testSelectedLengthGreaterThan:", -1, false },
        { "testSelectedLengthGreaterThan:", "1", true },
        { "testHasMultipleSelections", {}, true },
        { "testHasSingleSelection", {}, false },
        { "testIsSourceEditor", {}, true },
        { "testNotSourceEditor", {}, false },
        { "testSelectionIsAfterSelectionWithName:", "never", true },
        { "testSelectionIsBeforeSelectionWithName:", "never", false },
        { "testSelectionWithNameExists:", 5, false },
        { "testActiveSyntax:", 5, false },
        { "testSelectedCharacterIsBalanced", {}, false }, // empty, even next to a bracket
        { "testSelectedCharacterNotBalanced", {}, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(QString::fromLatin1(c.command), { c.argument }), QVariant(c.expected)) << c.command;

    editor->setSelectedRange(Range(2, 1));
    EXPECT_EQ(call(QStringLiteral("testSelectedCharacterIsBalanced")), QVariant(true));
    editor->setSelectedRange(Range(0, 1));
    EXPECT_EQ(call(QStringLiteral("testSelectedCharacterIsBalanced")), QVariant(false));

    // The named selection compared with the selection; a moved caret makes them differ.
    editor->setSelectedRanges({ Range(0, 0), Range(6, 0) });
    call(QStringLiteral("saveSelectionWithName:"), { "two" });
    EXPECT_EQ(call(QStringLiteral("testSelectionIsEqualToSelectionWithName:"), { "two" }), QVariant(true));
    // The first caret stays at 0 and the second goes from 6 to 7, which is enough to rank the
    // selection after the saved one.
    editor->setSelectedRanges({ Range(0, 0), Range(7, 0) });
    EXPECT_EQ(call(QStringLiteral("testSelectionNotEqualToSelectionWithName:"), { "two" }), QVariant(true));
    EXPECT_EQ(call(QStringLiteral("testSelectionIsAfterSelectionWithName:"), { "two" }), QVariant(true));
}

TEST_F(ScriptingStateTest, EditabilityIsDecidedOnceForARun)
{
    start(QStringLiteral("a b c"), { Range(0, 1), Range(2, 1), Range(4, 1) });
    ASSERT_TRUE(editor->isEditable());
    // The first of three passes already asks for a locked editor. If the second saw that,
    // testIsEditable would fail there and press() would count a key sent on normally.
    EXPECT_EQ(press({ "testIsEditable", "makeNotEditable" }), 1);
    EXPECT_EQ(sentNormally, 0); // every pass still saw the editor editable
    EXPECT_FALSE(editor->isEditable());
    EXPECT_EQ(call(QStringLiteral("testNotEditable")), QVariant(true));

    // A toggle over three selections toggles once.
    const QVariantList toggle { QVariantList { "negate:", QVariantList { "testIsEditable" }, "makeEditable", "exit" },
        "makeNotEditable" };
    // The editor is locked here, so the negated test holds, makeEditable runs, and exit keeps
    // makeNotEditable from undoing it.
    EXPECT_EQ(press(toggle), 1);
    EXPECT_TRUE(editor->isEditable());
    // Now the negated test fails, which gives up the inner list, and the outer one goes on to
    // makeNotEditable.
    EXPECT_EQ(press(toggle), 1);
    EXPECT_FALSE(editor->isEditable());

    // Outside a run, making an editable editor editable changes nothing.
    editor->setEditable(true);
    call(QStringLiteral("makeEditable"));
    EXPECT_TRUE(editor->isEditable());
    EXPECT_EQ(call(QStringLiteral("testIsEditable")), QVariant(true));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST_F(ScriptingStateTest, ActiveSyntaxIsTheInnermostSourceOrTextScope)
{
    start(QStringLiteral("ab <?cd?> ef"), { Range(1, 0) });
    // The scopes nest: HTML covers all 12 characters, PHP the 6 from index 3, "<?cd?>". The caret
    // at 1 lies in HTML alone, the later selection of "cd" in both.
    editor->scopedTextStorage()->addManualScopes({ Scope::manualScopeWithName(u"text.html.test", { 0, 12 }, 0),
                                                     Scope::manualScopeWithName(u"source.php.test", { 3, 6 }, 0) },
        QStringLiteral("syntax"));
    const QString active = QStringLiteral("testActiveSyntax:");
    EXPECT_EQ(call(active, { "text.html.test" }), QVariant(true));
    EXPECT_EQ(call(active, { "source.php.test" }), QVariant(false));
    editor->setSelectedRange(Range(5, 2));
    EXPECT_EQ(call(active, { "source.php.test" }), QVariant(true));
    EXPECT_EQ(call(active, { "text.html.test" }), QVariant(false));
    EXPECT_EQ(call(QStringLiteral("testActiveSyntaxNot:"), { "text.html.test" }), QVariant(true));
}

TEST_F(ScriptingStateTest, OneTypedCharacterServesEverySelectionOfARun)
{
    start(QStringLiteral("a-b-c-"), { Range(0, 0), Range(2, 0), Range(4, 0) });
    int asked = 0;
    // The source counts its calls through a reference to a local variable; TearDown replaces it
    // before another test runs.
    EditorScripting::setTypedKeySource([&asked] {
        ++asked;
        return QStringLiteral("-");
    });
    EXPECT_EQ(press({ "findTypedCharacterToEndOfDocument" }), 1);
    EXPECT_EQ(asked, 1);
    // The carets at 0, 2 and 4 find the hyphens at 1, 3 and 5. The typed hyphen serves as search
    // text and is not inserted.
    EXPECT_EQ(editor->selectedRanges(), (Ranges { Range(1, 1), Range(3, 1), Range(5, 1) }));
    EXPECT_EQ(editor->text(), QStringLiteral("a-b-c-"));
}

} // namespace
} // namespace qv
