#include "editor/editing/tests/fake_editing_editor.h"

#include <gtest/gtest.h>

using namespace qv;
using qv::test::FakeEditingEditor;

namespace {

const QString Indentation = QStringLiteral("indentation");

void addBraces(FakeEditingEditor& editor)
{
    const QString text = editor.text();
    const Index open = text.indexOf(u'{'), close = text.lastIndexOf(u'}');
    editor.fakeScopes.entries.clear();
    editor.fakeScopes.add(Indentation, "indentation.level.1", { open + 1, close - open });
    editor.fakeScopes.add(Indentation, "indentation.end", { close, 1 }, 2);
}

} // namespace

TEST(EditorIndentationCommands, TabInsertsBlanksToTheNextStop)
{
    const std::tuple<const char*, Index, Index> cases[] = { { "ab", 2, 2 }, { "\ta", 2, 3 }, { "abcd", 4, 4 } };
    for (const auto& [text, caret, blanks] : cases) {
        FakeEditingEditor editor(text);
        editor.run({ Range(caret, 0) }, [&] { editor.commands.insertTab(); });
        EXPECT_EQ(editor.text(), QString(text) + QString(blanks, u' ')) << text;
        EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(caret + blanks, 0) }));
    }
    FakeEditingEditor tabs("ab", { false, 4 });
    tabs.run({ Range(1, 0) }, [&] { tabs.commands.insertTab(); });
    EXPECT_EQ(tabs.text(), QStringLiteral("a\tb"));
}

TEST(EditorIndentationCommands, TabInLeadingWhiteSpace)
{
    // Deterministic language: the first Tab jumps to the auto level, the next one shifts by a level.
    FakeEditingEditor editor("f {\n\n}\n");
    editor.deterministic = true;
    addBraces(editor);
    editor.run({ Range(4, 0) }, [&] { editor.commands.insertTab(); });
    EXPECT_EQ(editor.text(), QStringLiteral("f {\n    \n}\n"));
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(8, 0) }));
    addBraces(editor);
    editor.run({ Range(8, 0) }, [&] { editor.commands.insertTab(); });
    EXPECT_EQ(editor.text(), QStringLiteral("f {\n        \n}\n"));
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(12, 0) }));

    // Over two lines with text: both shift; over white space and breaks only: deleted and re-indented.
    FakeEditingEditor lines("a\nb\n");
    lines.run({ Range(0, 3) }, [&] { lines.commands.insertTab(); });
    EXPECT_EQ(lines.text(), QStringLiteral("    a\n    b\n"));
    FakeEditingEditor blank("x\n  \n  \ny");
    blank.run({ Range(2, 5) }, [&] { blank.commands.insertTab(); });
    EXPECT_EQ(blank.text(), QStringLiteral("x\n\ny"));
}

TEST(EditorIndentationCommands, ReturnIndentsTheNewLine)
{
    // Between braces: three lines at levels 1, 2 and 1, the caret on the middle one.
    FakeEditingEditor braces("    f {}");
    braces.run({ Range(7, 0) }, [&] { braces.commands.insertNewline(); });
    EXPECT_EQ(braces.text(), QStringLiteral("    f {\n        \n    }"));
    EXPECT_EQ(braces.selectedRanges(), QList<Range>({ Range(16, 0) }));
    braces.history().undo(); // one undo step
    EXPECT_EQ(braces.text(), QStringLiteral("    f {}"));

    // The user's extra indentation of the line above carries on.
    FakeEditingEditor extra("f {\n        a;\n}\n");
    addBraces(extra);
    extra.run({ Range(14, 0) }, [&] { extra.commands.insertNewline(); });
    EXPECT_EQ(extra.text(), QStringLiteral("f {\n        a;\n        \n}\n"));

    // A line of white space only keeps it and repeats its level.
    FakeEditingEditor blank("x\n    ");
    blank.run({ Range(6, 0) }, [&] { blank.commands.insertNewline(); });
    EXPECT_EQ(blank.text(), QStringLiteral("x\n    \n    "));
    EXPECT_EQ(blank.selectedRanges(), QList<Range>({ Range(11, 0) }));

    // Inside a level the new line takes the auto level.
    FakeEditingEditor level("f {\n}\n");
    addBraces(level);
    level.run({ Range(3, 0) }, [&] { level.commands.insertNewline(); });
    EXPECT_EQ(level.text(), QStringLiteral("f {\n    \n}\n"));

    struct ReadOnly : FakeEditingEditor {
        using FakeEditingEditor::FakeEditingEditor;
        bool isEditable() const override { return false; }
    } readOnly("a");
    readOnly.run({ Range(1, 0) }, [&] { readOnly.commands.insertNewline(); });
    EXPECT_EQ(readOnly.text(), QStringLiteral("a"));
    EXPECT_EQ(readOnly.beeps, 1);
}

TEST(EditorIndentationCommands, Shifting)
{
    // With the stop flag a left shift stops at the least indented line.
    FakeEditingEditor stop("    a\n\n            b\n");
    stop.run({ Range(0, 0) }, [&] { stop.commands.shiftRange({ 0, stop.text().size() }, -2, true); });
    EXPECT_EQ(stop.text(), QStringLiteral("a\n\n        b\n"));
    stop.history().undo();
    EXPECT_EQ(stop.text(), QStringLiteral("    a\n\n            b\n"));

    // A single line between levels: the shift in the direction of the rounding completes it.
    const std::tuple<const char*, Index, const char*> cases[] = {
        { "  a", -1, "a" },
        { "  a", 1, "    a" },
        { "     a", -1, "    a" },
        { "     a", 1, "        a" },
        { "\ta", 1, "        a" },
    };
    for (const auto& [text, count, expected] : cases) {
        FakeEditingEditor editor(text);
        const int by = count; // a lambda cannot capture a structured binding under Clang 14
        editor.run({ Range(0, 0) }, [&] { editor.commands.shiftRange({ 0, 0 }, by); });
        EXPECT_EQ(editor.text(), QString(expected)) << text << " by " << count;
    }
}

TEST(EditorIndentationCommands, AutoIndentAndBlankLines)
{
    FakeEditingEditor editor("f {\na;\n\n  b;\n}\n");
    addBraces(editor);
    editor.run({ Range(5, 0) }, [&] { editor.commands.autoIndent(); });
    EXPECT_EQ(editor.text(), QStringLiteral("f {\n    a;\n\n  b;\n}\n"));

    FakeEditingEditor blanks("f {\n\na;\n\n}\n\n");
    addBraces(blanks);
    blanks.run({ Range(0, 0) }, [&] { blanks.commands.autoIndentEmptyLinesInRange({ 4, 5 }); });
    EXPECT_EQ(blanks.text(), QStringLiteral("f {\n    \na;\n    \n}\n\n"));
    // A range that reaches the end re-indents the empty last line too.
    FakeEditingEditor last("f {\n");
    last.fakeScopes.add(Indentation, "indentation.level.1", { 3, 1 });
    last.run({ Range(0, 0) }, [&] { last.commands.autoIndentEmptyLinesInRange({ 0, 4 }); });
    EXPECT_EQ(last.text(), QStringLiteral("f {\n    "));
}

TEST(EditorIndentationCommands, ConvertingIndentationIsOneUndoStep)
{
    const QString before = QStringLiteral("a\n      b\n     c\n  d\n");
    FakeEditingEditor editor(before);
    editor.run({ Range(0, 0) }, [&] {
        editor.history().setHistoryName("Convert Indentation");
        editor.commands.convertIndentationInRange({ 0, before.size() }, { true, 4 }, { false, 4 });
    });
    EXPECT_EQ(editor.text(), QStringLiteral("a\n\t\tb\n\tc\n\td\n"));
    EXPECT_EQ(editor.history().undoActionName(), QStringLiteral("Convert Indentation"));
    editor.history().undo();
    EXPECT_EQ(editor.text(), before);
}
