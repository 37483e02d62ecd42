/*
 * Checks how EditorSelectionFixing carries selections over the changes recorded in an
 * EditorHistory. The ranges passed in belong to the text at the given history index, and the
 * result fits the current text. Live and saved selections follow different rules, and
 * fixAndSetSelectedRanges() also puts its result into the editor, where placeholders, the primary
 * range and blank indentation come into play.
 */
#include "editor/history/editor_selection_fixing.h"
#include "editor/history/tests/fake_editor.h"

#include <gtest/gtest.h>

using namespace qv;
using qv::test::FakeEditor;

TEST(EditorSelectionFixing, LiveSelectionFollowsTheText)
{
    FakeEditor editor("0123456789abcdef");
    EditorSelectionFixing fixing(editor.history);
    editor.type(10, "ab");
    // A caret exactly at the insertion goes behind the new text, 10 + 2 = 12, unless the third
    // argument holds it in place.
    EXPECT_EQ(fixing.fixedLiveSelection({ Range(10, 0) }, 0), QList<Range>({ Range(12, 0) }));
    EXPECT_EQ(fixing.fixedLiveSelection({ Range(10, 0) }, 0, true), QList<Range>({ Range(10, 0) }));

    // A selection replaced wholesale collapses behind the new text.
    FakeEditor other("012abc6789");
    EditorSelectionFixing otherFixing(other.history);
    other.type(3, "x", 3);
    EXPECT_EQ(otherFixing.fixedLiveSelection({ Range(3, 3) }, 0), QList<Range>({ Range(4, 0) }));
}

TEST(EditorSelectionFixing, StartInsideDeletedTextGoesBehindTheChange)
{
    FakeEditor editor("0123456789abcdefghij");
    EditorSelectionFixing fixing(editor.history);
    // Removes 0 to 8, which takes the start of the range 5 to 15 with it. The start moves to 0 and
    // the length stays 10, although just seven of the selected characters survive.
    editor.type(0, "", 8);
    EXPECT_EQ(fixing.fixedLiveSelection({ Range(5, 10) }, 0), QList<Range>({ Range(0, 10) }));
    EXPECT_EQ(fixing.fixedSavedSelection({ Range(5, 10) }, 0), QList<Range>({ Range(0, 10) }));
}

TEST(EditorSelectionFixing, SavedSelectionSurvivesWholeTextReplacement)
{
    const QString before = QStringLiteral("prefix MIDDLE suffix");
    FakeEditor editor(before);
    EditorSelectionFixing fixing(editor.history);
    // The text grows from 20 to 30 characters, which is the 10 added to the range in the shared
    // end. Seven characters are shared at either end, so the range at 8 lies in the replaced
    // middle.
    editor.type(0, "prefix something longer suffix", before.size());
    const QList<Range> fixed = fixing.fixedSavedSelection({ Range(1, 2), Range(15, 3), Range(8, 2) }, 0);
    // In the shared start it stays, in the shared end it keeps its distance from the end; in the middle
    // nothing tells where it went.
    EXPECT_EQ(fixed, QList<Range>({ Range(1, 2), Range(15 + 10, 3), Range(8, 2) }));
    // Replacing exactly the saved range makes it the new text.
    FakeEditor exact("abcdef");
    EditorSelectionFixing exactFixing(exact.history);
    // Unlike a live selection, which collapses, the saved range grows from two to three
    // characters, and the caret at its end moves from 4 to 5.
    exact.type(2, "XYZ", 2);
    EXPECT_EQ(
        exactFixing.fixedSavedSelection({ Range(2, 2), Range(4, 0) }, 0), QList<Range>({ Range(2, 3), Range(5, 0) }));
}

TEST(EditorSelectionFixing, FixAndSetPicksPlaceholderAndLatestSelection)
{
    FakeEditor editor("call() + x");
    EditorSelectionFixing fixing(editor.history);
    // The fake does not move its placeholders with the text, so the test gives the place that the
    // seven characters will have after the insertion.
    editor.placeholders = { Range(5, 7) };
    editor.type(5, "<#arg#>");
    fixing.fixAndSetSelectedRanges(editor, { Range(5, 0) }, 0);
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(5, 7) }));

    // A placeholder that was there before the change is not selected again.
    const Index before = editor.history.historyIndex();
    editor.placeholders = { Range(5, 7) };
    editor.type(0, "a");
    editor.placeholders = { Range(6, 7) };
    fixing.fixAndSetSelectedRanges(editor, { Range(0, 0), Range(16, 0) }, before);
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(1, 0), Range(17, 0) }));

    // The primary range follows its range.
    editor.latest = 1;
    const Index later = editor.history.historyIndex();
    editor.type(0, "bb");
    fixing.fixAndSetSelectedRanges(editor, { Range(1, 0), Range(17, 0) }, later);
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(3, 0), Range(19, 0) }));
    EXPECT_EQ(editor.latest, 1);
}

TEST(EditorSelectionFixing, CaretStepsOverBlankIndentationOnlyAfterWhiteSpaceChanges)
{
    FakeEditor editor("        x");
    editor.blanksAsOneUnit = true;
    EditorSelectionFixing fixing(editor.history);
    editor.type(1, "", 1); // one blank of the first level deleted
    fixing.fixAndSetSelectedRanges(editor, { Range(1, 0) }, 0);
    // Seven blanks remain, and the caret goes from 1 past all of them to the "x".
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(7, 0) }));

    FakeEditor code("  ab    x");
    code.blanksAsOneUnit = true;
    EditorSelectionFixing codeFixing(code.history);
    // Deleting "ab" also leaves the caret among blanks, but the removed text was not white space,
    // so it stays at 2.
    code.type(2, "", 2);
    codeFixing.fixAndSetSelectedRanges(code, { Range(2, 0) }, 0);
    EXPECT_EQ(code.selectedRanges(), QList<Range>({ Range(2, 0) }));
}
