/*
 * Runs the line commands on short texts and checks the text and the selection they leave. The
 * table calls its commands through member pointers, and each row gets a fresh editor, so no edit
 * carries over to the next row. The other two tests look at what the table does not compare: the
 * count of beeps, and the indentation a moved line takes from the scopes around it.
 */
#include "editor/editing/editor_line_operations.h"
#include "editor/editing/tests/fake_editing_editor.h"

#include <gtest/gtest.h>

using namespace qv;
using qv::test::FakeEditingEditor;

TEST(EditorLineOperations, Table)
{
    using Command = void (EditorLineOperations::*)();
    struct Case {
        const char* name;
        Command command;
        const char* text;
        QList<Range> selection;
        const char* expected;
        QList<Range> expectedSelection;
    };
    // Carets are positions in the whole text, so a kept column moves with its line. Deleting up
    // from 7 in "ab\ncd\nef" starts at column 1 of the line at 6 and ends at 4, column 1 of the
    // line at 3. Where the next line is shorter the column is cut: 3 in "abcd" becomes 1, behind
    // "x". Two carets on one line make one copy; carets on two lines make one each, and the second
    // copy starts at 9.
    const Case cases[] = {
        { "duplicate, no final break", &EditorLineOperations::duplicateLine, "abc", { Range(1, 0) }, "abc\nabc",
            { Range(5, 0) } },
        { "duplicate, final break", &EditorLineOperations::duplicateLine, "abc\n", { Range(1, 0) }, "abc\nabc\n",
            { Range(5, 0) } },
        { "duplicate, two carets on one line", &EditorLineOperations::duplicateLine, "ab\ncd",
            { Range(0, 0), Range(2, 0) }, "ab\nab\ncd", { Range(3, 0), Range(5, 0) } },
        { "duplicate, carets on two lines", &EditorLineOperations::duplicateLine, "ab\ncd",
            { Range(0, 0), Range(3, 0) }, "ab\nab\ncd\ncd", { Range(3, 0), Range(9, 0) } },
        { "delete the last line", &EditorLineOperations::deleteLine, "a\nb", { Range(2, 0) }, "a", { Range(1, 0) } },
        { "delete keeps the column", &EditorLineOperations::deleteLine, "a\nbc", { Range(1, 0) }, "bc",
            { Range(1, 0) } },
        { "delete, column beyond the next line", &EditorLineOperations::deleteLine, "abcd\nx\n", { Range(3, 0) }, "x\n",
            { Range(1, 0) } },
        { "delete the empty last line", &EditorLineOperations::deleteLine, "a\n", { Range(2, 0) }, "a",
            { Range(1, 0) } },
        { "delete in an empty text", &EditorLineOperations::deleteLine, "", { Range(0, 0) }, "", { Range(0, 0) } },
        { "delete up", &EditorLineOperations::deleteLineUp, "ab\ncd\nef", { Range(7, 0) }, "ab\ncd", { Range(4, 0) } },
        { "delete up on the first line", &EditorLineOperations::deleteLineUp, "ab\ncd", { Range(1, 0) }, "cd",
            { Range(1, 0) } },
        { "move up, no final break", &EditorLineOperations::moveLineUp, "a\nb", { Range(2, 1) }, "b\na",
            { Range(0, 1) } },
        { "move up, final break", &EditorLineOperations::moveLineUp, "a\nb\n", { Range(3, 0) }, "b\na\n",
            { Range(1, 0) } },
        { "move up at the first line", &EditorLineOperations::moveLineUp, "a\nb", { Range(0, 0) }, "a\nb",
            { Range(0, 0) } },
        { "move down, no final break", &EditorLineOperations::moveLineDown, "a\nb", { Range(1, 0) }, "b\na",
            { Range(3, 0) } },
        { "move down the last line, final break", &EditorLineOperations::moveLineDown, "a\nb\n", { Range(2, 0) },
            "a\n\nb", { Range(3, 0) } },
        { "move down the last line, no final break", &EditorLineOperations::moveLineDown, "a\nb", { Range(2, 0) },
            "a\nb", { Range(2, 0) } },
        { "shift right", &EditorLineOperations::shiftRightSelection, "a\nb", { Range(0, 3) }, "    a\n    b",
            { Range(0, 11) } },
    };
    for (const Case& c : cases) {
        FakeEditingEditor editor(c.text);
        EditorLineOperations operations(editor, editor.commands);
        editor.run(c.selection, [&] { (operations.*c.command)(); });
        EXPECT_EQ(editor.text(), QString(c.expected)) << c.name;
        EXPECT_EQ(editor.selectedRanges(), c.expectedSelection) << c.name;
    }
}

TEST(EditorLineOperations, ShiftLeftBeepsWhenNothingMoves)
{
    FakeEditingEditor editor("a\nb");
    EditorLineOperations operations(editor, editor.commands);
    // Both lines are at level 0, so there is nothing to remove, and the selection over two lines
    // gives one beep, not two.
    editor.run({ Range(0, 3) }, [&] { operations.shiftLeftSelection(); });
    EXPECT_EQ(editor.beeps, 1);
    FakeEditingEditor indented("    a");
    EditorLineOperations indentedOperations(indented, indented.commands);
    // The caret stands at 4, behind the blanks, and the shift still takes the blanks before it.
    indented.run({ Range(4, 0) }, [&] { indentedOperations.shiftLeftSelection(); });
    EXPECT_EQ(indented.text(), QStringLiteral("a"));
    EXPECT_EQ(indented.beeps, 0);
}

TEST(EditorLineOperations, MovedLinesAreReindented)
{
    FakeEditingEditor editor("f {\n}\nx;\n");
    // The braces are looked up in the current text, so the level follows them when the move
    // changes their places.
    editor.useBracesOfTheText();
    EditorLineOperations operations(editor, editor.commands);
    // The caret at 6 is on "x;". Moved above the closing brace, the line comes inside the level
    // that starts after the opening one and gets four blanks.
    editor.run({ Range(6, 0) }, [&] { operations.moveLineUp(); });
    EXPECT_EQ(editor.text(), QStringLiteral("f {\n    x;\n}\n"));
}
