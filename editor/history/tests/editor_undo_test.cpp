#include "editor/history/tests/fake_editor.h"

#include <gtest/gtest.h>

using namespace qv;
using qv::test::FakeEditor;

TEST(EditorUndo, TypingUndoAndRedoGiveTextsAndSelections)
{
    FakeEditor editor("xy");
    editor.setSelectedRanges({ Range(1, 0) });
    editor.type(1, "a");
    editor.type(2, "b");
    editor.type(3, "c");
    EXPECT_EQ(EditorHistory::undoMenuTitleForUndoActionName(editor.history.undoActionName()), "Undo Typing");
    EXPECT_EQ(EditorHistory::redoMenuTitleForUndoActionName(editor.history.redoActionName()), "Redo");

    editor.history.beginEvent();
    editor.history.undo();
    editor.history.endEvent();
    EXPECT_EQ(editor.text(), "xy");
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(1, 0) }));
    EXPECT_EQ(editor.history.userHistoryIndex(), 0);
    EXPECT_TRUE(editor.history.canRedo());
    // Undo only appends: three changes and their three inverses.
    EXPECT_EQ(editor.history.historyIndex(), 6);

    editor.history.beginEvent();
    editor.history.redo();
    editor.history.endEvent();
    EXPECT_EQ(editor.text(), "xabcy");
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(4, 0) }));
    EXPECT_TRUE(editor.history.userHistory().back()->hasFlag(RedoneInEvent));
    EXPECT_EQ(editor.history.historyIndex(), 9);

    // Typing after a redo starts a new group.
    editor.type(4, "d");
    editor.history.undo();
    EXPECT_EQ(editor.text(), "xabcy");
}

TEST(EditorUndo, NewEditAfterUndoDropsRedo)
{
    FakeEditor editor("");
    editor.type(0, "a");
    editor.type(1, " ");
    editor.history.undo();
    EXPECT_TRUE(editor.history.canRedo());
    editor.type(1, "b");
    EXPECT_FALSE(editor.history.canRedo());
    EXPECT_EQ(editor.history.userHistory().size(), 2u);
}

TEST(EditorUndo, UndoWithoutSnapshotLeavesCaretsAtChangedPlaces)
{
    FakeEditor editor("one two");
    editor.history.beginEvent();
    editor.history.setHistoryName("Replace");
    editor.history.performTextChange({ 0, 3 }, "1");
    editor.history.performTextChange({ 2, 3 }, "2");
    editor.history.endEvent();
    ASSERT_EQ(editor.text(), "1 2");
    // Undo the second change alone: it was not the first of its event, so it carries no selection.
    editor.history.restoreToUserHistoryIndex(1);
    EXPECT_EQ(editor.text(), "1 two");
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(5, 0) }));
}

TEST(EditorUndo, RedoOverManyPlacesSelectsOneEnclosingRange)
{
    FakeEditor editor(QString(40, '.'));
    editor.history.beginEvent();
    editor.history.setHistoryName("Replace All");
    for (int k = 11; k >= 0; --k)
        editor.history.performTextChange({ 3 * k, 1 }, "x");
    editor.history.endEvent();
    editor.history.beginEvent();
    editor.history.undo();
    editor.history.endEvent();
    EXPECT_EQ(editor.text(), QString(40, '.'));
    editor.history.beginEvent();
    editor.history.redo();
    editor.history.endEvent();
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(0, 34) }));
}

TEST(EditorUndo, RestoringToAHistoryIndex)
{
    // Rolling back the last user change removes it from the user history.
    FakeEditor editor("abc");
    editor.type(3, "d");
    editor.history.beginEvent();
    editor.history.performTextChange({ 0, 1 }, "A");
    editor.history.restoreToHistoryIndex(1);
    EXPECT_FALSE(editor.history.hasChangedText());
    editor.history.endEvent();
    EXPECT_EQ(editor.text(), "abcd");
    EXPECT_EQ(editor.history.userHistory().size(), 1u);
    EXPECT_EQ(editor.didChangeTextCount, 1);

    // Rolling back an undo's inverse change removes the undone copy from the redo tail; rolling back a
    // change that neither end of the user history holds records the reverse as a new user change.
    FakeEditor other("abc");
    other.type(0, "x");
    other.type(4, " ");
    other.history.restoreToUserHistoryIndex(1);
    ASSERT_EQ(other.text(), "xabc");
    other.history.restoreToHistoryIndex(1);
    EXPECT_EQ(other.text(), "xabc");
    EXPECT_FALSE(other.history.canRedo());
    EXPECT_EQ(other.history.userHistory().size(), 2u);
    EXPECT_EQ(other.history.userHistoryIndex(), 2);
    other.history.undo();
    EXPECT_EQ(other.text(), "xabc ");
}

TEST(EditorUndo, RestoreToUserHistoryIndexIgnoresCoalescing)
{
    FakeEditor editor("");
    editor.type(0, "a");
    editor.type(1, ".");
    editor.history.restoreToUserHistoryIndex(2);
    EXPECT_EQ(editor.text(), "a.");
    editor.history.restoreToUserHistoryIndex(0);
    EXPECT_EQ(editor.text(), "");
    editor.history.beginEvent();
    editor.history.undo();
    editor.history.endEvent();
    EXPECT_EQ(editor.history.historyIndex(), 4);
}

TEST(EditorUndo, DiscardingWhatLeftTheTextAsItWas)
{
    // Markers of a run after an undo go in front of the redo tail and leave again with the run.
    FakeEditor editor("abc");
    editor.type(3, "d");
    editor.type(4, "e");
    editor.history.beginEvent();
    editor.history.undo();
    editor.history.endEvent();
    const Index index = editor.history.userHistoryIndex();
    editor.history.beginEvent();
    editor.history.addMarker();
    editor.history.addMarker();
    EXPECT_TRUE(editor.history.canRedo());
    EXPECT_TRUE(editor.history.discardUnchangingItemsSince(index));
    editor.history.endEvent();
    EXPECT_EQ(editor.history.userHistoryIndex(), index);
    editor.history.beginEvent();
    editor.history.redo();
    editor.history.endEvent();
    EXPECT_EQ(editor.text(), "abcde");

    // A change rolled back since the mark leaves with its marker; one that stays keeps everything.
    const Index start = editor.history.userHistoryIndex();
    const std::size_t size = editor.history.userHistory().size();
    editor.history.beginEvent();
    const Index before = editor.history.historyIndex();
    editor.history.addMarker();
    editor.history.performTextChange({ 0, 1 }, "A");
    editor.history.restoreToHistoryIndex(before);
    EXPECT_TRUE(editor.history.discardUnchangingItemsSince(start));
    editor.history.endEvent();
    EXPECT_EQ(editor.text(), "abcde");
    EXPECT_EQ(editor.history.userHistory().size(), size);
    editor.history.beginEvent();
    editor.history.addMarker();
    editor.history.performTextChange({ 0, 1 }, "A");
    EXPECT_FALSE(editor.history.discardUnchangingItemsSince(start));
    editor.history.endEvent();
    EXPECT_EQ(editor.text(), "Abcde");
    EXPECT_EQ(editor.history.userHistory().size(), size + 2);
}
