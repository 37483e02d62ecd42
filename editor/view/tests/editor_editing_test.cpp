#include "editor/editing/editor_tab_mode.h"
#include "editor/view/editor.h"
#include "foundation/string_lines.h"
#include "platform/event_funnel.h"
#include "syntax/scoped_text_storage.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Claims every Tab it is asked about, so an unchanged text shows that the editor asked it before
// indenting.
class TakingCompletion : public EditorCompletionController {
public:
    bool takesInsertCompletionEvent() override { return true; }
};

// Records each selection it is asked about and claims the key without moving the caret, so the
// caret is still in place for the next command.
class PlaceholderEditor : public Editor {
public:
    bool selectPlaceholderForTab(Range selection) override
    {
        asked.append(selection);
        return true;
    }
    QList<Range> asked;
};

// The order matters: setting the text also sets a guessed tab mode, which would replace one given
// earlier, and the selection has to fit the new text. Returns the editor so that a command can be
// chained.
Editor& withText(Editor& editor, const QString& text, TabMode mode, QList<Range> selection)
{
    editor.setString(text);
    editor.setTabMode(mode);
    editor.setSelectedRanges(selection);
    return editor;
}

TEST(EditorEditing, TabIndentsEachSelectionByTheTabMode)
{
    const TabMode blanks4 { true, 4 };
    // Blanks fill up to the next stop and are not a fixed four. In "\tx" the tab counts 4 and the
    // letter 1, so three blanks lead from column 5 to 8. With the caret inside the indentation,
    // the two blanks of "  x" grow to four, not six.
    struct Case {
        const char* name;
        QString text;
        QList<Range> selection;
        TabMode mode;
        QString expected;
    } cases[] = {
        { "two letters: to the next stop", "ab", { Range(2, 0) }, blanks4, "ab  " },
        { "tab and a letter count 5", "\tx", { Range(2, 0) }, blanks4, "\tx   " },
        { "tabs insert a tab", "ab", { Range(2, 0) }, { false, 4 }, "ab\t" },
        { "caret in the indentation shifts the line", "  x", { Range(1, 0) }, blanks4, "    x" },
        { "two lines with text both shift", "a\nb", { Range(0, 3) }, blanks4, "    a\n    b" },
    };
    for (const Case& c : cases) {
        Editor editor;
        withText(editor, c.text, c.mode, c.selection).insertTab(nullptr);
        EXPECT_EQ(editor.text(), c.expected) << c.name;
    }
    Editor editor;
    withText(editor, "ab", blanks4, { Range(2, 0) }).insertTab(nullptr);
    // The caret follows the two blanks inserted, from 2 to 4.
    EXPECT_EQ(editor.selectedRanges(), QList<Range> { Range(4, 0) });
}

// Runs insertTab: as the Tab key's command, while its key-down is being dispatched.
void pressTab(Editor& editor)
{
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    // The command runs inside the handler, while the funnel has the key event under way. That is
    // what sets this apart from calling insertTab directly.
    EventFunnel::shared().sendEvent(&editor, &tab, [&editor](QObject*, QEvent*) {
        editor.insertTab(nullptr);
        return true;
    });
}

// Keys in a long line, one after another: the editor's lines and the storage's line ranges stay what a
// fresh read of the text finds, with and without line breaks coming and going.
TEST(EditorEditing, EditsInALongLineKeepEveryLineWhereAFreshReadFindsIt)
{
    const QString longLine = QString(2500, u'w');
    const QString start = QStringLiteral("first\n") + longLine + QStringLiteral("\r\nlast");
    // Each range counts in the text as the edits before it left it, so the order cannot change.
    // The long line runs from 6 to 2506 at first; two letters later it ends at 2508, where the
    // third one goes in.
    struct Edit {
        const char* name;
        Range range;
        QString text;
    } edits[] = {
        { "letter at its start", { 6, 0 }, "a" },
        { "letter in its middle", { 1200, 0 }, "b" },
        { "letter at its end", { 2508, 0 }, "c" },
        { "deletion at its start", { 6, 1 }, "" },
        { "deletion in its middle", { 1000, 3 }, "" },
        { "deletion at its end", { 2503, 2 }, "" },
        { "newline in its middle", { 1500, 0 }, "\n" },
        { "the newline taken out again", { 1500, 1 }, "" },
        { "newline at its start", { 6, 0 }, "\n" },
        { "the line before joined to it", { 5, 2 }, "" },
        { "newline at its end", { 2502, 0 }, "\n" },
        { "its CR LF taken out", { 2505, 2 }, "" },
        { "paste of two lines in its middle", { 700, 10 }, "p\r\nq" },
    };
    Editor editor;
    editor.setString(start);
    editor.endEditorEventGrouping();
    QString expected = start;
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        // An edit outside the text would make the comparison meaningless, so the test stops before
        // making it.
        ASSERT_LE(edit.range.end(), expected.size());
        editor.performTextChangeInRange(edit.range, edit.text);
        editor.endEditorEventGrouping();
        // The same edit on a plain string, which gives a result that owes nothing to the editor's
        // own bookkeeping.
        expected.replace(edit.range.location, edit.range.length, edit.text);
        ASSERT_EQ(editor.text(), expected);
        const QList<Range> lines = getLinesWithRange(expected, { 0, expected.size() });
        // Stops on a different count, as the loop below uses one index for both.
        ASSERT_EQ(editor.numberOfLines(), lines.size());
        for (Index i = 0; i < lines.size(); ++i)
            EXPECT_EQ(editor.lineRangeForLineIndex(i), lines[i]) << "line " << i;
        // Asked out of order, so that a range wrongly kept from an earlier question can show. The
        // last position is the end of the text, one past its final character.
        for (Index at : { Index(1800), edit.range.location, Index(900), Index(3), expected.size() })
            EXPECT_EQ(editor.scopedTextStorage()->string().lineRangeForRange({ at, 0 }),
                lineRangeForRange(expected, { at, 0 }))
                << "at " << at;
    }
}

TEST(EditorEditing, TabKeyGoesToCompletionAndPlaceholdersFirst)
{
    Editor completing;
    completing.setCompletionController(std::make_unique<TakingCompletion>());
    withText(completing, "ab", { true, 4 }, { Range(2, 0) });
    pressTab(completing);
    EXPECT_EQ(completing.text(), QStringLiteral("ab"));

    PlaceholderEditor placeholders;
    withText(placeholders, "ab", { true, 4 }, { Range(1, 0) });
    pressTab(placeholders);
    EXPECT_EQ(placeholders.text(), QStringLiteral("ab"));
    EXPECT_EQ(placeholders.asked, QList<Range> { Range(1, 0) });

    // Sent without the key (a menu, a script), the command indents at once.
    placeholders.insertTab(nullptr);
    // The caret is still at 1, so three blanks lead to column 4. The count of questions stays at
    // one because a command sent without the key does not ask about placeholders.
    EXPECT_EQ(placeholders.text(), QStringLiteral("a   b"));
    EXPECT_EQ(placeholders.asked.size(), 1);

    // Neither takes the key: it indents.
    Editor plain;
    withText(plain, "ab", { true, 4 }, { Range(2, 0) });
    pressTab(plain);
    EXPECT_EQ(plain.text(), QStringLiteral("ab  "));
}

TEST(EditorEditing, MoveToBeginningOfIndentationIsACommand)
{
    Editor editor;
    withText(editor, "one\n    two", { true, 4 }, { Range(9, 0) });
    editor.doCommandBySelector(QStringLiteral("moveToBeginningOfIndentation:"));
    // The second line starts at 4 and its letters at 8. The command goes to 4, in front of the
    // blanks, and not to the first letter.
    EXPECT_EQ(editor.selectedRanges(), QList<Range> { Range(4, 0) });
}

TEST(EditorEditing, BlankIndentationLevelIsOneComposedCharacter)
{
    Editor editor;
    withText(editor, "        x\n      y\n", { true, 4 }, { Range(0, 0) });
    editor.preferences()->setSpacesIndentationSingleUnit(true);
    // A reference, so the checks at the end see changes of preference and tab mode through the
    // same string.
    const ScopedTextStorageString& string = editor.scopedTextStorage()->string();
    // The first line has two units, 0 to 3 and 4 to 7. The second begins at 10 with six blanks: 10
    // to 13 form a unit, while 14 and 15 fall short of a full level and count singly.
    const std::pair<Index, Range> cases[] = {
        { 1, { 0, 4 } },
        { 3, { 0, 4 } },
        { 4, { 4, 4 } },
        { 7, { 4, 4 } },
        { 8, { 8, 1 } }, // the letter
        { 15, { 15, 1 } }, // the blanks of "      y" do not reach column 8
        { 11, { 10, 4 } },
    };
    for (const auto& [index, unit] : cases) {
        EXPECT_EQ(editor.rangeOfComposedCharacterSequenceAtIndex(index), unit) << index;
        // The text system asks the storage's string, which the editor answers.
        EXPECT_EQ(string.rangeOfComposedCharacterSequenceAtIndex(index), unit) << index;
    }
    editor.preferences()->setSpacesIndentationSingleUnit(false);
    EXPECT_EQ(string.rangeOfComposedCharacterSequenceAtIndex(1), Range(1, 1));
    editor.preferences()->setSpacesIndentationSingleUnit(true);
    // The preference alone is not enough: with tabs as the mode, a blank is a single character
    // again.
    editor.setTabMode({ false, 4 });
    EXPECT_EQ(string.rangeOfComposedCharacterSequenceAtIndex(1), Range(1, 1));
}

TEST(EditorEditing, GuessTabModeReadsTheEditorsTextWithItsModeAsDefault)
{
    // Equal numbers of lines are indented by four and by two blanks. A width of two fits both, and
    // it is the one guessed.
    QString mixed;
    for (int i = 0; i < 10; ++i)
        mixed += QStringLiteral("a\n    b\nc\n  d\n");
    Editor editor;
    editor.setString(mixed);
    EXPECT_EQ(editor.guessTabModeInRange({ 0, editor.text().size() }, true), (TabMode { true, 2 }));
    EXPECT_EQ(editor.tabMode(), (TabMode { true, 2 })); // set when the whole text was set
    // A mode unlike the guess above, so getting it back shows that the default was used. The range
    // { 0, 2 } covers just "a" and its break.
    editor.setTabMode({ false, 3 });
    EXPECT_EQ(editor.guessTabModeInRange({ 0, 2 }, true), (TabMode { false, 3 })); // nothing indented
    editor.setString(QStringLiteral("a\n\tb\n    c\n"));
    EXPECT_EQ(editor.guessTabModeInRange({ 0, editor.text().size() }, false).usesSpaces, false); // half tabs
}

TEST(EditorEditing, ASampledGuessInALargeTextAgreesWithAGuessOverTheWholeText)
{
    // The indented lines start far past the first window the guess reads, one of them astride its edge.
    const auto text = [](int plainLines, const QString& indent, int indentedLines) -> QString {
        QString result;
        for (int i = 0; i < plainLines; ++i)
            result += QStringLiteral("plain line of text %1\n").arg(i);
        for (int i = 0; i < indentedLines; ++i)
            result += indent + QStringLiteral("x = %1;\n").arg(i);
        return result + QStringLiteral("\tlast");
    };
    struct Case {
        QString text;
        TabMode expected;
    };
    const Case cases[] = {
        { text(5000, QStringLiteral("   "), 700), { true, 3 } },
        { text(20000, QStringLiteral("\t"), 40), { false, 7 } },
        { QString(200000, u'a') + QStringLiteral("\n      b\n"), { true, 6 } }, // one line longer than a window
        { text(10, QStringLiteral("  "), 700), { true, 2 } },
        // Lines ending in CR LF, read window after window: the sampled guess stops among the blanks that
        // outnumber the tabs only when every line is read.
        { text(20000, QStringLiteral("\t"), 300).replace(u'\n', QStringLiteral("\r\n")) + QStringLiteral("\r\n")
                + text(0, QStringLiteral("  "), 400).replace(u'\n', QStringLiteral("\r\n")),
            { false, 7 } },
    };
    for (const Case& c : cases) {
        Editor editor;
        editor.setString(c.text);
        // Set after the text, which would otherwise replace it with a guess. The width 7 comes
        // back where tabs win, as in the cases that expect { false, 7 }.
        editor.setTabMode({ false, 7 });
        EXPECT_EQ(editor.guessTabModeInRange({ 0, editor.textLength() }, false), c.expected);
        for (const bool entire : { false, true }) {
            // The free function gets the whole string and the same default and flag, so the two
            // answers must agree whether or not every line is read.
            const EditorTabMode whole = guessTabMode(c.text, { 0, c.text.size() }, { false, 7 }, entire);
            EXPECT_EQ(editor.guessTabModeInRange({ 0, editor.textLength() }, entire),
                (TabMode { whole.usesSpaces, whole.width }))
                << entire;
        }
    }
}

} // namespace
} // namespace qv
