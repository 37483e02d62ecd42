#include "editor/editing/tests/fake_editing_editor.h"

#include <gtest/gtest.h>

using namespace qv;
using qv::test::FakeEditingEditor;

namespace {

const QString Indentation = QStringLiteral("indentation");

// Auto-indent levels of every line of the editor's text.
QList<Index> autoLevels(FakeEditingEditor& editor, Range range = Range::invalid())
{
    if (!range.isValid())
        range = { 0, editor.text().size() };
    QList<Index> levels;
    for (const LineIndentation& line : editor.indentation.indentationInfo(range, true)->lines())
        levels.append(line.autoLevelOrZero());
    return levels;
}

// A level of delta 1 from after the brace at `open` to past the brace at `close`, which ends it.
void addBraces(FakeEditingEditor& editor, Index open, Index close, int depth = 1)
{
    editor.fakeScopes.add(Indentation, "indentation.level.1", { open + 1, close - open }, depth);
    editor.fakeScopes.add(Indentation, "indentation.end", { close, 1 }, depth + 1);
}

} // namespace

TEST(EditorIndentation, OpenerAtLevelThreeIndentsItsLinesToFour)
{
    const QString text = QStringLiteral("x\n\t\t\tif {\na;\n  b;\n}\n");
    FakeEditingEditor editor(text, { false, 4 });
    addBraces(editor, text.indexOf(u'{'), text.indexOf(u'}'));
    // Lines 2 to 4 asked: the opening line before them comes along and keeps its own level.
    const Range asked { text.indexOf(u'a'), text.size() - text.indexOf(u'a') };
    EXPECT_EQ(autoLevels(editor, asked), QList<Index>({ 0, 4, 4, 3, 3 }));
    // The same range again gives the same object until the text changes.
    EXPECT_EQ(editor.indentation.indentationInfo(asked, true), editor.indentation.indentationInfo(asked, false));
}

TEST(EditorIndentation, ClosingLines)
{
    // Only white space before the marker: the opening line's level; code before it: the inner level.
    const QString blank = QStringLiteral("f {\na;\n   }\n");
    FakeEditingEditor onlyWhite(blank);
    addBraces(onlyWhite, blank.indexOf(u'{'), blank.indexOf(u'}'));
    EXPECT_EQ(autoLevels(onlyWhite), QList<Index>({ 0, 1, 0, 0 }));

    const QString code = QStringLiteral("f {\na;\nb; }\n");
    FakeEditingEditor withCode(code);
    addBraces(withCode, code.indexOf(u'{'), code.indexOf(u'}'));
    EXPECT_EQ(autoLevels(withCode), QList<Index>({ 0, 1, 1, 0 }));

    // Two levels closing on one line: the one that ends first decides.
    const QString two = QStringLiteral("f {\ng {\na;\n}}\n");
    FakeEditingEditor nested(two);
    addBraces(nested, two.indexOf(u'{'), two.lastIndexOf(u'}'), 1);
    addBraces(nested, two.indexOf(u'{', 3), two.indexOf(u'}'), 3);
    EXPECT_EQ(autoLevels(nested), QList<Index>({ 0, 1, 2, 1, 0 }));
}

TEST(EditorIndentation, CheckpointRestartsTheLevel)
{
    const QString text = QStringLiteral("if {\na;\n} else {\nb;\n}\n");
    FakeEditingEditor editor(text);
    editor.fakeScopes.add(Indentation, "indentation.level.1", { 4, text.lastIndexOf(u'}') - 3 }, 1);
    editor.fakeScopes.add(Indentation, "indentation.checkpoint", { text.indexOf(u'}'), 8 }, 2);
    editor.fakeScopes.add(Indentation, "indentation.end", { text.lastIndexOf(u'}'), 1 }, 2);
    EXPECT_EQ(autoLevels(editor), QList<Index>({ 0, 1, 0, 1, 0, 0 }));
}

TEST(EditorIndentation, ShiftsAlignmentAndStrings)
{
    // A shift of -1 moves its first line too and never ends below 0. The level runs on to the end of the
    // text without an end marker, so the final empty line is inside it.
    const QString shifted = QStringLiteral("a\nb\nc\n");
    FakeEditingEditor shift(shifted);
    shift.fakeScopes.add(Indentation, "indentation.level.2", { 0, 6 });
    shift.fakeScopes.add(Indentation, "indentation.shift.-1", { 2, 3 });
    shift.fakeScopes.add(Indentation, "indentation.shift.-1", { 0, 1 });
    EXPECT_EQ(autoLevels(shift), QList<Index>({ 0, 1, 1, 2 }));

    // "previous" skips blank lines but stops at the first line of the text.
    const QString previous = QStringLiteral("a\n\t\tb\n\n c\n");
    FakeEditingEditor align(previous, { false, 4 });
    align.fakeScopes.add(Indentation, "indentation.align.1.previous", { previous.indexOf(u'c'), 1 });
    EXPECT_EQ(autoLevels(align)[3], 3);
    const QString first = QStringLiteral("\n\n\t\tc\n");
    FakeEditingEditor top(first, { false, 4 });
    top.fakeScopes.add(Indentation, "indentation.align.0.previous", { first.indexOf(u'c'), 1 });
    EXPECT_EQ(autoLevels(top)[2], 0);

    // Lines that begin inside a multi-line string keep their level.
    const QString string = QStringLiteral("f {\ns = \"a\n\t\t\tb\";\n}\n");
    FakeEditingEditor strings(string, { false, 4 });
    addBraces(strings, string.indexOf(u'{'), string.indexOf(u'}'));
    strings.fakeScopes.add(
        "syntax", "string.quoted", { string.indexOf(u'"'), string.lastIndexOf(u'"') - string.indexOf(u'"') + 1 });
    EXPECT_EQ(autoLevels(strings), QList<Index>({ 0, 1, 3, 0, 0 }));

    // A string scope that ends with its line and goes on in the next scope keeps the next line too; a new
    // string that begins there does not.
    const QString split = QStringLiteral("f {\ns = \"a\n\t\t\tb\";\n}\n");
    for (const bool newString : { false, true }) {
        FakeEditingEditor pieces(split, { false, 4 });
        addBraces(pieces, split.indexOf(u'{'), split.indexOf(u'}'));
        const Index lineEnd = split.indexOf(u'\n', 4) + 1;
        pieces.fakeScopes.add("syntax", "string.quoted", { split.indexOf(u'"'), lineEnd - split.indexOf(u'"') });
        pieces.fakeScopes.add("syntax", "string.quoted", { lineEnd, split.lastIndexOf(u'"') + 1 - lineEnd });
        if (newString)
            pieces.fakeScopes.add("syntax", "punctuation.definition.string.begin", { lineEnd, 1 }, 2);
        EXPECT_EQ(autoLevels(pieces)[2], newString ? 1 : 3);
    }
}

TEST(EditorIndentation, NoScopesGiveTheLevelOfTheLineBefore)
{
    const QString text = QStringLiteral("    a\nb\n        c\n");
    FakeEditingEditor editor(text);
    EXPECT_EQ(autoLevels(editor, { 6, 2 }), QList<Index>({ 0, 1 }));
    EXPECT_EQ(autoLevels(editor)[0], 0);
}
