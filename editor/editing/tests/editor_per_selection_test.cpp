/*
 * Checks how a block is run once for each selection, or each group of them, and what is left when
 * the run ends. Each test opens one event with run(), calls perform() with option flags inside it
 * and keeps track of the block's calls. Edits made in the block go through the editor, so the
 * selections still waiting move with the text before their turn comes. The checks then compare
 * text, selections, history items or beeps.
 */
#include "editor/editing/editor_per_selection.h"
#include "editor/editing/tests/fake_editing_editor.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Types `s` over each selection, as typing does: the change, then a caret behind it.
void typeAt(FakeEditingEditor& editor, const QString& s)
{
    // Reads the live selection instead of the block's argument, so it relies on the run having
    // selected the current caret alone. The copy is taken before the change, which moves the live
    // selection.
    const Range r = editor.selectedRanges().first();
    editor.history().setHistoryName(QStringLiteral("Typing"));
    editor.performTextChange(r, s);
    editor.setSelectedRanges({ Range(r.location + s.size(), 0) });
}

TEST(EditorPerSelection, TypingAtThreeCaretsIsOneUndoStepThatRestoresThem)
{
    FakeEditingEditor editor(QStringLiteral("ab\ncd\nef"));
    const QList<Range> carets { Range(1, 0), Range(4, 0), Range(7, 0) };
    int calls = 0;
    editor.run(carets, [&] {
        EditorPerSelection(editor).perform(0, [&](const QList<Range>&) {
            ++calls;
            typeAt(editor, QStringLiteral("x"));
        });
    });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(editor.text(), QStringLiteral("axb\ncxd\nexf"));
    // Each caret moves by its own "x" and those typed before it: 1 + 1, 4 + 2 and 7 + 3.
    EXPECT_EQ(editor.selectedRanges(), (QList<Range> { Range(2, 0), Range(6, 0), Range(10, 0) }));
    EXPECT_FALSE(editor.perSelectionState().isRunning());

    editor.history().undo();
    EXPECT_EQ(editor.text(), QStringLiteral("ab\ncd\nef"));
    EXPECT_EQ(editor.selectedRanges(), carets);
    // Nothing is left to undo, so the single undo above took back all three insertions.
    EXPECT_FALSE(editor.history().canUndo());
}

TEST(EditorPerSelection, AnOverrunningDeletionDropsTheNextCaretOrStopsTheRun)
{
    // Each call deletes three characters forward; the caret at 2 lies inside the first deletion.
    auto deleteThree = [](FakeEditingEditor& editor) {
        // The returned function holds a reference to the editor and must not outlive it.
        return [&editor](const QList<Range>& r) { editor.performTextChange({ r.first().location, 3 }, {}); };
    };
    {
        FakeEditingEditor editor(QStringLiteral("0123456789"));
        int calls = 0;
        editor.run({ Range(0, 0), Range(2, 0), Range(6, 0) }, [&] {
            EditorPerSelection(editor).perform(0, [&](const QList<Range>& r) {
                ++calls;
                deleteThree(editor)(r);
            });
        });
        // The first call removes "012", which drops the caret at 2 and moves the one at 6 to 3.
        // The second call removes "678" from "3456789".
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(editor.text(), QStringLiteral("3459"));
        EXPECT_EQ(editor.selectedRanges(), (QList<Range> { Range(0, 0), Range(3, 0) }));
    }
    {
        FakeEditingEditor editor(QStringLiteral("0123456789"));
        int calls = 0;
        editor.run({ Range(0, 0), Range(2, 0), Range(6, 0) }, [&] {
            EditorPerSelection(editor).perform(StopAtFirstOverrun, [&](const QList<Range>& r) {
                ++calls;
                deleteThree(editor)(r);
            });
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(editor.text(), QStringLiteral("3456789"));
        // The caret after the dropped one stays, shifted by the deletion.
        EXPECT_EQ(editor.selectedRanges(), (QList<Range> { Range(0, 0), Range(3, 0) }));
    }
}

TEST(EditorPerSelection, GroupingByLineAndBeeping)
{
    FakeEditingEditor editor(QStringLiteral("abcd\nefgh"));
    QList<QList<Range>> calls;
    editor.run({ Range(1, 0), Range(3, 0), Range(6, 0) }, [&] {
        EditorPerSelection(editor).perform(
            GroupSelectionsOnOneLine | BeepWhenNothingChanged, [&](const QList<Range>& r) { calls.append(r); });
    });
    EXPECT_EQ(calls, (QList<QList<Range>> { { Range(1, 0), Range(3, 0) }, { Range(6, 0) } }));
    // The block ran twice and changed nothing, yet the beep comes once, for the run as a whole.
    EXPECT_EQ(editor.beeps, 1);
    EXPECT_EQ(editor.selectedRanges(), (QList<Range> { Range(1, 0), Range(3, 0), Range(6, 0) }));
}

TEST(EditorPerSelection, MixedHistoryNamesBecomeEmptyAndItemsAreMarked)
{
    FakeEditingEditor editor(QStringLiteral("ab\ncd"));
    int call = 0;
    editor.run({ Range(0, 0), Range(3, 0) }, [&] {
        EditorPerSelection(editor).perform(0, [&](const QList<Range>& r) {
            // The post-increment gives the first call one name and the second another, so that the
            // names of the two items disagree.
            editor.history().setHistoryName(call++ == 0 ? QStringLiteral("Indent") : QStringLiteral("Typing"));
            editor.performTextChange(r.first(), QStringLiteral("-"));
        });
    });
    // Two changes make two items. The assertion ends the test here if the count is wrong, since
    // the loop below would check nothing in an empty history.
    ASSERT_EQ(editor.history().historyIndex(), 2);
    for (const EditorHistoryItemPtr& item : editor.history().history()) {
        EXPECT_EQ(item->name, QString());
        EXPECT_TRUE(item->hasFlag(MultiSelectionOperation));
    }
}

TEST(EditorPerSelection, NestedRunsCallTheBlockOnceForTheCurrentSelection)
{
    FakeEditingEditor editor(QStringLiteral("ab\ncd\nef"));
    int inner = 0;
    editor.run({ Range(0, 0), Range(3, 0), Range(6, 0) }, [&] {
        EditorPerSelection(editor).perform(0, [&](const QList<Range>& outer) {
            // The inner run must not walk through the three selections again: it hands on the
            // outer call's range, so the count ends at 3 and not at 9.
            EditorPerSelection(editor).perform(0, [&](const QList<Range>& r) {
                EXPECT_EQ(r, outer);
                ++inner;
            });
        });
    });
    EXPECT_EQ(inner, 3);
}

TEST(EditorPerSelection, ReplicationReplaysTheFirstChangeAndFallsBackWhereItDoesNotFit)
{
    // The block puts "()" around the selected text; after the first call its change is replayed.
    auto runWrapping = [](unsigned options, int* calls) {
        // The editor passes itself to its own members while it is built, so it is made on the heap
        // and only the pointer is returned.
        auto editor = std::make_unique<FakeEditingEditor>(QStringLiteral("ab ab xy"));
        FakeEditingEditor& e = *editor;
        e.run({ Range(0, 2), Range(3, 2), Range(6, 2) }, [&] {
            EditorPerSelection(e).perform(options, [&](const QList<Range>& r) {
                ++*calls;
                const Range s = r.first();
                // The replacement is put together from the old text before the change is made, so
                // `s` still fits.
                e.performTextChange(s, QLatin1Char('(') + e.text().mid(s.location, s.length) + QLatin1Char(')'));
                // Selects the text inside the parentheses, one position on from the old start. A
                // replay has to give this selection too.
                e.setSelectedRanges({ Range(s.location + 1, s.length) });
            });
        });
        return editor;
    };
    int calls = 0;
    const auto replayed = runWrapping(ReplicateFirstChange, &calls);
    EXPECT_EQ(calls, 1);
    // The third selection holds other text: the replay does not fit and it stays unchanged.
    EXPECT_EQ(replayed->text(), QStringLiteral("(ab) (ab) xy"));
    // The second range moves from 3 to 6: two for the first pair of parentheses and one for its
    // own opening one. The third moves by the four characters inserted before it and gets none of
    // its own.
    EXPECT_EQ(replayed->selectedRanges(), (QList<Range> { Range(1, 2), Range(6, 2), Range(10, 2) }));

    // Both runs count through the same variable.
    calls = 0;
    const auto fallenBack = runWrapping(ReplicateFirstChange | CallBlockForFailedReplications, &calls);
    // The block is called for the first selection and for "xy"; the second "ab" is still served by
    // the replay.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(fallenBack->text(), QStringLiteral("(ab) (ab) (xy)"));
}

} // namespace
} // namespace qv::test
