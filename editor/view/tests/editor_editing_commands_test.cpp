// The editing commands on a real editor with the shipped grammars and grammar support, reached by
// their selectors as keys, menus and key bindings send them.
#include "controls/prompt_window.h"
#include "editor/view/editor.h"
#include "platform/action_registry.h"
#include "platform/event.h"
#include "platform/responder.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Indentation by blanks, four to a level; the expected texts below depend on it.
const TabMode Blanks4 { true, 4 };

// The text with the selections written in: "|" a caret, "[" and "]" around a selection.
QString marked(const QString& text, const QList<Range>& selections)
{
    QString result = text;
    // Going from the last selection to the first keeps the earlier locations valid while marks are
    // inserted, provided the ranges are in ascending order and do not overlap. Carets at 1 and 2
    // in "abc" give "ab|c" first and then "a|b|c".
    for (auto it = selections.crbegin(); it != selections.crend(); ++it) {
        if (it->length == 0) {
            result.insert(it->location, u'|');
        } else {
            // The closing mark goes in first, because a mark inserted at the location would push
            // the end one further.
            result.insert(it->end(), u']');
            result.insert(it->location, u'[');
        }
    }
    return result;
}

// Reads a text written that way: the text and its selections.
std::pair<QString, QList<Range>> unmarked(const QString& text)
{
    QString plain;
    QList<Range> selections;
    // Where the latest "[" stood. One variable is enough because selections do not nest, and a "]"
    // must have a "[" before it.
    Index start = -1;
    for (QChar c : text) {
        if (c == u'|') {
            // Marks are not appended, so the size of the plain text so far is the location in the
            // unmarked text. "a [b] c" becomes "a b c" with the range at 2 of length 1. A text
            // read here therefore cannot contain "|", "[" or "]" as characters of its own.
            selections.append({ plain.size(), 0 });
        } else if (c == u'[') {
            start = plain.size();
        } else if (c == u']') {
            selections.append({ start, plain.size() - start });
        } else {
            plain.append(c);
        }
    }
    return { plain, selections };
}

// An editor in a window of its own, with a shipped grammar, a text and selections.
struct LanguageEditor {
    // Declared before the editor, since members are initialised in order of declaration and the
    // editor is built with this window's address.
    QWidget window;
    Editor* editor = new Editor(QRectF(0, 0, 400, 300), &window);

    LanguageEditor(const QString& grammar, const QString& markedText, TabMode mode = Blanks4)
    {
        editor->setGrammar(grammar);
        // As the program's defaults have it.
        editor->preferences()->setAutoIndentWhileTyping(true);
        const auto [text, selections] = unmarked(markedText);
        editor->setString(text);
        // After the text, which the editor guesses a tab mode from.
        editor->setTabMode(mode);
        // Last, because the ranges count characters in the text set above.
        editor->setSelectedRanges(selections);
    }
    void send(const QString& selector) { editor->doCommandBySelector(selector); }
    QString state() const { return marked(editor->text(), editor->selectedRanges()); }
    bool validates(const QString& selector) const
    {
        // Both answers are needed: a selector that the editor does not respond to counts as
        // disabled, whatever the validation says.
        return ActionRegistry::shared().validate(editor, selector)
            && ActionRegistry::shared().respondsToSelector(editor, selector);
    }
};

// Texts are parsed with the shipped grammars, as in the program.
class EditorEditingCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before each test body runs, so that the editors built there find the parser
        // when they get their grammar and text.
        ScopesParser::setShared(std::make_shared<GrammarScopesParser>(GrammarController::sharedInstance()));
    }
    // The parser is shared by the whole process, so it is taken out again for tests that run
    // later. The editors are locals of the test bodies and are gone by then.
    void TearDown() override { ScopesParser::setShared(nullptr); }
};

// One command run once: the text before and after, both with the selections written in. The name
// appears in the trace of a failure.
struct Case {
    const char* name;
    const char* grammar;
    const char* before;
    const char* selector;
    const char* after;
};

// Builds a fresh editor for the case, so no undo state, selection or tab mode carries over from
// the case before. The expected text is compared as it stands and not parsed, so it may hold
// square brackets that belong to the text. The expectation does not stop the test, and the
// caller's loop goes on to the next case.
void check(const Case& c)
{
    SCOPED_TRACE(c.name);
    LanguageEditor editor(QString::fromUtf8(c.grammar), QString::fromUtf8(c.before));
    editor.send(QString::fromUtf8(c.selector));
    EXPECT_EQ(editor.state().toStdString(), c.after);
}

TEST_F(EditorEditingCommands, ReturnIndentsTheNewLineByTheLanguage)
{
    // The level comes from the code around the caret and not just from the line above: after the
    // nested block in Python, "y" stands at 4 and the new line does too, although "x" stood at 8.
    // With the caret between braces, Return makes two breaks: the caret's line goes one level in,
    // and the closing brace gets a line at the level of the line that opened it.
    const Case cases[] = {
        { "after a Python colon", "source.python", "def f():|", "insertNewline:", "def f():\n    |" },
        { "Python body goes on", "source.python", "def f():\n    x = 1|",
            "insertNewline:", "def f():\n    x = 1\n    |" },
        { "Python after a nested block", "source.python", "def f():\n    if a:\n        x\n    y|",
            "insertNewline:", "def f():\n    if a:\n        x\n    y\n    |" },
        { "Python inside brackets", "source.python", "x = (1,|", "insertNewline:", "x = (1,\n    |" },
        { "Python after a dedented else", "source.python", "if a:\n    x\nelse:|",
            "insertNewline:", "if a:\n    x\nelse:\n    |" },
        { "between C braces: three lines", "source.c", "int main() {|}", "insertNewline:", "int main() {\n    |\n}" },
        { "C braces inside a level", "source.c", "void f() {\n    if (x) {|}\n}",
            "insertNewline:", "void f() {\n    if (x) {\n        |\n    }\n}" },
        { "shell if opens a level", "source.shell", "if true; then|", "insertNewline:", "if true; then\n    |" },
        { "a blank line repeats its level", "source.c", "{\n    |", "insertNewline:", "{\n    \n    |" },
        { "text moved onto the new line", "source.c", "int main() {|return 0;",
            "insertNewline:", "int main() {\n    |return 0;" },
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(EditorEditingCommands, TabJumpsToTheLevelOnlyWhereTheLanguageDeterminesIt)
{
    // In the C cases two open braces make the level 2 x 4 = 8 blanks, so Tab at column 0 goes
    // straight to 8, and at 8 it adds one more level to reach 12. The same text in Python only
    // gets to 4. After "ab" the column is 2 and the next stop 4, hence two blanks.
    const Case cases[] = {
        { "C: straight to the grammar's level", "source.c", "{\n    {\n|\n    }\n}",
            "insertTab:", "{\n    {\n        |\n    }\n}" },
        { "C: at the level, one more", "source.c", "{\n    {\n        |\n    }\n}",
            "insertTab:", "{\n    {\n            |\n    }\n}" },
        { "Python: one level at a time", "source.python", "{\n    {\n|\n    }\n}",
            "insertTab:", "{\n    {\n    |\n    }\n}" },
        { "after text: to the next stop", "source.c", "ab|", "insertTab:", "ab  |" },
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(EditorEditingCommands, ShiftTabOutdentsTheSelectedLines)
{
    // Each line touched loses one level of four blanks, so lines at 4 and 8 end at 0 and 4 and
    // keep their relative indentation. A line already at column 0 stays as it is, and the
    // selections move with their text.
    const Case cases[] = {
        { "caret line", "source.python", "        x|", "insertBacktab:", "    x|" },
        { "every selected line", "source.c", "[    a\n        b]", "insertBacktab:", "[a\n    b]" },
        { "nothing left to outdent", "source.c", "x|", "insertBacktab:", "x|" },
        { "one line per caret", "source.c", "    a|\n    b|", "insertBacktab:", "a|\nb|" },
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(EditorEditingCommands, ToggleCommentUsesTheLanguagesMarkerAndUndoesItself)
{
    // The text after the first toggle is checked with its selections. In the indented Python case
    // "#" replaces the first of four blanks, so "return 1" still begins at column 4, and the
    // second toggle has to put that blank back.
    struct Toggle {
        const char* grammar;
        const char* before;
        const char* commented;
    } cases[] = {
        { "source.python", "x = 1|", "#x = 1|" },
        { "source.c", "x = 1;|", "//x = 1;|" },
        { "source.shell", "[echo a\necho b]", "[#echo a\n#echo b]" },
        // The marker takes the place of a blank, so the code keeps its column.
        { "source.python", "def f():\n    [return 1]", "def f():\n#   [return 1]" },
        { "source.css", "a {}|", "/*a {}*/|" },
    };
    for (const Toggle& c : cases) {
        SCOPED_TRACE(c.before);
        LanguageEditor editor(QString::fromUtf8(c.grammar), QString::fromUtf8(c.before));
        editor.send(QStringLiteral("toggleCommentedSelection:"));
        EXPECT_EQ(editor.state().toStdString(), c.commented);
        editor.send(QStringLiteral("toggleCommentedSelection:"));
        // Only the text is compared after the second toggle; where the selection ends up is left
        // open.
        EXPECT_EQ(editor.editor->text().toStdString(), unmarked(QString::fromUtf8(c.before)).first.toStdString());
    }
}

TEST_F(EditorEditingCommands, LineOperationsWorkOnEveryLineOnce)
{
    // Two carets on one line make one copy, and both move to the lower line. Deleting a line keeps
    // the caret's column on the line that takes its place: column 1 in "a" becomes column 1 in
    // "bc". Deleting the last line also removes the break before it, or an empty line would
    // remain. A line moved between braces gains the four blanks of its new level.
    const Case cases[] = {
        { "duplicate, no final break", "source.c", "ab|c", "duplicateLine:", "abc\nab|c" },
        { "duplicate, two carets on one line", "source.c", "a|b|c\n", "duplicateLine:", "abc\na|b|c\n" },
        { "delete keeps the column", "source.c", "a|\nbc", "deleteLine:", "b|c" },
        { "delete the last line", "source.c", "a\n|b", "deleteLine:", "a|" },
        { "delete, caret goes up", "source.c", "ab\ncd\ne|f", "deleteLineUp:", "ab\nc|d" },
        { "move up", "source.c", "a\nb|", "moveLineUp:", "b|\na" },
        { "move down", "source.c", "a|\nb", "moveLineDown:", "b\na|" },
        { "moved lines are re-indented", "source.c", "{\n}\nx;|", "moveLineUp:", "{\n    x;|\n}" },
        { "shift right", "source.c", "[a\nb]", "shiftRightSelection:", "[    a\n    b]" },
        { "shift left", "source.c", "    a|", "shiftLeftSelection:", "a|" },
        { "auto-indent", "source.c", "{\n[x;\n        y;]\n}", "autoIndent:", "{\n[    x;\n    y;]\n}" },
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(EditorEditingCommands, SurroundCommandsWrapAndUnwrap)
{
    // The selection stays on the inner text, outside of which the pair is added; that is how a
    // second call can find the parentheses and remove them. In the bracket case the outer pair of
    // "[[x]]" is text and the inner pair marks the selection.
    const Case cases[] = {
        { "parentheses", "source.c", "[x]", "parenthesizeSelection:", "([x])" },
        { "parentheses again remove them", "source.c", "([x])", "parenthesizeSelection:", "[x]" },
        { "brackets", "source.c", "[x]", "bracketSelection:", "[[x]]" },
        { "braces", "source.c", "[x]", "braceSelection:", "{[x]}" },
        { "single quotes", "source.c", "[x]", "singleQuoteSelection:", "'[x]'" },
        { "double quotes", "source.c", "[x]", "doubleQuoteSelection:", "\"[x]\"" },
    };
    for (const Case& c : cases)
        check(c);
}

// The prompt sheet the editor's window shows, once it is up.
PromptWindow* shownPrompt(QWidget& window)
{
    // A prompt is a window of its own although it has a parent, so it is looked for among the
    // top-level widgets. The parent tells apart the prompts of several editors open at once, and
    // the visibility check passes over one that is closed but not yet deleted.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* prompt = qobject_cast<PromptWindow*>(top); prompt && prompt->parentWidget() == &window)
            if (prompt->isVisible())
                return prompt;
    return nullptr;
}

TEST_F(EditorEditingCommands, PromptsAskOnTheEditorsWindow)
{
    LanguageEditor lines(QStringLiteral("source.c"), QStringLiteral("|one\ntwo\nthree\nfour"));
    lines.window.show();
    lines.send(QStringLiteral("goToLine:"));
    PromptWindow* prompt = shownPrompt(lines.window);
    // Stops the test here, since the lines below dereference the pointer.
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->textField()->placeholderText(), QStringLiteral("Line Number"));
    prompt->textField()->setText(QStringLiteral("3"));
    prompt->goButton()->click();
    EXPECT_EQ(lines.editor->selectedRanges().value(0).location, 8);

    LanguageEditor surround(QStringLiteral("source.c"), QStringLiteral("a [b] c"));
    surround.window.show();
    surround.send(QStringLiteral("surroundSelectionWithCustomString:"));
    prompt = shownPrompt(surround.window);
    ASSERT_TRUE(prompt);
    prompt->cancelButton()->click();
    // Cancelling must leave both the text and the selection alone.
    EXPECT_EQ(surround.state(), QStringLiteral("a [b] c"));
    surround.send(QStringLiteral("surroundSelectionWithCustomString:"));
    // Looked up again, because the earlier pointer belongs to the prompt that was cancelled.
    prompt = shownPrompt(surround.window);
    ASSERT_TRUE(prompt);
    prompt->textField()->setText(QStringLiteral("**"));
    prompt->goButton()->click();
    // The string typed goes on both sides, and the selection stays on the letter it was on.
    EXPECT_EQ(surround.state(), QStringLiteral("a **[b]** c"));
}

TEST_F(EditorEditingCommands, CommandsAreEnabledOnlyWhereTheyWouldAct)
{
    // A single line without indentation: it is first and last at once, so it can move neither way.
    LanguageEditor code(QStringLiteral("source.c"), QStringLiteral("x = 1;|"));
    for (const char* selector : { "toggleCommentedSelection:", "shiftRightSelection:", "duplicateLine:", "deleteLine:",
             "autoIndent:", "parenthesizeSelection:", "surroundSelectionWithCustomString:" })
        EXPECT_TRUE(code.validates(QString::fromUtf8(selector))) << selector;
    // The first line moves nowhere up, a line without indentation nowhere left.
    for (const char* selector : { "moveLineUp:", "moveLineDown:", "shiftLeftSelection:", "insertBacktab:" })
        EXPECT_FALSE(code.validates(QString::fromUtf8(selector))) << selector;

    // Plain text has no comment marker, which disables commenting but not the commands that need
    // no grammar.
    LanguageEditor plain(QStringLiteral("text.plain"), QStringLiteral("words|"));
    EXPECT_FALSE(plain.validates(QStringLiteral("toggleCommentedSelection:")));
    EXPECT_TRUE(plain.validates(QStringLiteral("duplicateLine:")));

    // The caret is on an indented second line of C, where these commands would have something to
    // act on. Being read-only is then the reason they are refused.
    LanguageEditor readOnly(QStringLiteral("source.c"), QStringLiteral("a\n    b|"));
    readOnly.editor->setEditable(false);
    for (const QString& selector : { QStringLiteral("toggleCommentedSelection:"), QStringLiteral("moveLineUp:"),
             QStringLiteral("shiftLeftSelection:"), QStringLiteral("duplicateLine:") })
        EXPECT_FALSE(readOnly.validates(selector)) << selector.toStdString();
}

TEST_F(EditorEditingCommands, ContextMenuSourceItemsReachTheCommands)
{
    LanguageEditor editor(QStringLiteral("source.c"), QStringLiteral("x = 1;|"));
    editor.editor->scopedTextStorage()->resolveHolesForKey(QStringLiteral("syntax"), { 0, 6 });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton, {});
    // The caller owns the menu returned, so it is held here until the items have been triggered.
    std::unique_ptr<QMenu> menu(editor.editor->menuForEvent(Event::fromQEvent(&press, editor.editor)));
    ASSERT_TRUE(menu);
    // Sets the enabled state of the items; the checks of isEnabled() below read what this call
    // leaves.
    Responder::validateMenuItems(menu.get());
    QHash<QString, QAction*> items;
    for (QAction* item : menu->actions())
        items.insert(item->text(), item);
    // value() gives a null pointer for a title that is not there, so the title is checked before
    // its action is used.
    ASSERT_TRUE(items.contains(QStringLiteral("Un/Comment Lines")));
    EXPECT_TRUE(items.value(QStringLiteral("Un/Comment Lines"))->isEnabled());
    EXPECT_TRUE(items.value(QStringLiteral("Shift Right"))->isEnabled());
    EXPECT_FALSE(items.value(QStringLiteral("Shift Left"))->isEnabled());
    items.value(QStringLiteral("Un/Comment Lines"))->trigger();
    EXPECT_EQ(editor.editor->text(), QStringLiteral("//x = 1;"));
    items.value(QStringLiteral("Shift Right"))->trigger();
    // The second item works on the text the first one left, so the four blanks go in front of the
    // comment marker.
    EXPECT_EQ(editor.editor->text(), QStringLiteral("    //x = 1;"));
}

} // namespace
} // namespace qv
