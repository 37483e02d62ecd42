/*
 * Checks an EditorSavedRangesTable, which keeps range sets and selections under names while the
 * text changes. The tests save ranges, edit through FakeEditor::type() and read the sets back,
 * expecting positions that fit the current text. The table works on the editor and its history, so
 * it is declared after the editor and destroyed before it.
 */
#include "editor/history/editor_saved_ranges.h"
#include "editor/history/tests/fake_editor.h"

#include <gtest/gtest.h>

using namespace qv;
using qv::test::FakeEditor;

TEST(EditorSavedRanges, PlainSetsFollowTheirPolicyWhenRead)
{
    FakeEditor editor("hello world and more");
    EditorSavedRangesTable table(editor.history, editor);
    table.saveRanges({ Range(6, 5), Range(16, 4) }, "_findIndicator", RangeMutationPolicy::fromInt(0x8089));
    table.saveRanges({ Range(6, 5) }, "marks", RangeMutationPolicy::fromInt(0x1114));
    // Moves "world" from 6 to 7 and "more" from 16 to 17, so the deletion at 18 falls inside
    // "more".
    editor.type(3, "X");
    editor.type(18, "", 2); // inside "more": the indicator drops that range
    EXPECT_EQ(table.savedRangesForName("_findIndicator"), QList<Range>({ Range(7, 5) }));
    EXPECT_EQ(table.savedRangesForName("marks"), QList<Range>({ Range(7, 5) }));
    // Still the index at the time of saving, although two changes have been made and the set has
    // been read since.
    EXPECT_EQ(table.originalHistoryIndexOfSavedRangesForName("marks"), 0);
    EXPECT_TRUE(table.savedRangesForName("missing").isEmpty());
    // An unknown name also gives 0, so this value cannot tell a missing set from one saved at the
    // start; contains() can.
    EXPECT_EQ(table.originalHistoryIndexOfSavedRangesForName("missing"), 0);
}

TEST(EditorSavedRanges, UnionMergesAtTheNextRead)
{
    FakeEditor editor("0123456789abcdef");
    EditorSavedRangesTable table(editor.history, editor);
    table.unionSavedRanges("pairs", { Range(2, 3) }, false, RangeMutationPolicy::fromInt(0x8089));
    // 2 to 5 and 4 to 6 overlap and become Range(2, 4); the range at 10 touches neither and stays
    // apart.
    table.unionSavedRanges("pairs", { Range(4, 2), Range(10, 1) }, false, {});
    EXPECT_EQ(table.savedRangesForName("pairs"), QList<Range>({ Range(2, 4), Range(10, 1) }));

    editor.setSelectedRanges({ Range(0, 2) });
    // The selection 0 to 2 joins 1 to 3, which gives Range(0, 3). The empty range at 8 is kept.
    table.unionSavedRanges("", { Range(1, 2), Range(8, 0) }, true, {});
    EXPECT_EQ(table.savedRangesForName(""), QList<Range>({ Range(0, 3), Range(8, 0) }));
}

TEST(EditorSavedRanges, SelectionsSaveRestoreSwapAndClear)
{
    FakeEditor editor("abcdefghij");
    EditorSavedRangesTable table(editor.history, editor);
    editor.setSelectedRanges({ Range(2, 2), Range(6, 0) });
    editor.movingEdges = { 1, -1 };
    editor.latest = 1;
    table.saveSelection("");
    table.saveRanges({ Range(0, 1) }, "_findIndicator", RangeMutationPolicy::fromInt(0x1114));

    editor.setSelectedRanges({ Range(9, 0) });
    editor.latest = 0;
    table.restoreSelection("");
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(2, 2), Range(6, 0) }));
    EXPECT_EQ(editor.movingEdges, QList<int>({ 1, -1 }));
    EXPECT_EQ(editor.latest, 1);

    // After an edit the saved selection is mapped and loses its edges and primary range.
    editor.setSelectedRanges({ Range(9, 0) });
    // The stored selection goes to the editor and the caret at 9 takes its place, so the insertion
    // of two characters at 0 makes the next restore yield 11.
    table.swapSavedSelection("");
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(2, 2), Range(6, 0) }));
    editor.type(0, "xy");
    table.restoreSelection("");
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(11, 0) }));
    EXPECT_EQ(editor.latest, 0);

    table.clearSavedSelections();
    EXPECT_FALSE(table.contains(""));
    // Clearing the selections leaves plain sets alone. Text inserted right at the start of this
    // range pushes it from 0 to 2 instead of growing it.
    EXPECT_EQ(table.savedRangesForName("_findIndicator"), QList<Range>({ Range(2, 1) }));
    table.clearSavedRanges("_findIndicator");
    EXPECT_FALSE(table.contains("_findIndicator"));
}
