/*
 * Tests how a list of selected ranges is validated, how one of them is picked as the latest, and
 * how carets are moved off places they may not stand. The first tests call SelectionModel directly
 * with plain range lists; the rest go through an Editor, so snapping, event groups and undo take
 * part. Snapping depends on the selection before the call, which is why the same request can give
 * two results within one test. A Range is a location and a length, and offsets count UTF-16 units.
 */
#include "editor/view/editor.h"
#include "editor/view/selection_model.h"
#include "platform/notification_center.h"
#include "syntax/scoped_text_storage.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Lets a test feed hidden ranges to the selection code: the override hands out whatever the test
// last stored in the list, so it can be filled after the editor has its text.
class HiddenTextEditor : public Editor {
public:
    QList<HiddenTextRange> hidden;
    QList<HiddenTextRange> hiddenRangesForSelection() const override { return hidden; }
};

// An editor between events, holding `text` with a caret at `caret`.
template <typename E = Editor> std::unique_ptr<E> editorWith(const QString& text, Index caret = 0)
{
    auto editor = std::make_unique<E>();
    editor->setString(text);
    editor->setSelectedRange({ caret, 0 });
    // A new editor starts with a group open. Ending it here makes this text and caret the state
    // before the next event, against which later changes are compared.
    editor->endEditorEventGrouping();
    return editor;
}

TEST(SelectionModel, ValidationDropsClampsAndCoalesces)
{
    struct Case {
        const char* name;
        QList<Range> given;
        // Input need not be sorted. In the joining case, (5, 3) covers 5 to 8 and (1, 5) covers 1
        // to 6, so the result runs from 1 to 8, which is Range(1, 7).
        QList<Range> expected;
    } cases[] = {
        { "past the end is cut", { Range(3, 10) }, { Range(3, 7) } },
        { "starting past the end: a caret at the end", { Range(20, 2) }, { Range(10, 0) } },
        { "NotFound dropped", { Range(NotFound, 0), Range(2, 1) }, { Range(2, 1) } },
        { "only NotFound: a caret at 0", { Range(NotFound, 3) }, { Range(0, 0) } },
        { "overlapping join", { Range(5, 3), Range(1, 5) }, { Range(1, 7) } },
        { "touching join", { Range(1, 2), Range(3, 2) }, { Range(1, 4) } },
        { "a caret at a selection's end joins it", { Range(1, 2), Range(3, 0) }, { Range(1, 2) } },
    };
    // The second argument is the text length. With 10, Range(3, 10) keeps 7 units, because 3 + 7
    // reaches the end.
    for (const Case& c : cases)
        EXPECT_EQ(SelectionModel::validated(c.given, 10), c.expected) << c.name;
}

TEST(SelectionModel, LatestSelectionFollowsTheAddedOrTouchingRange)
{
    struct Case {
        const char* name;
        QList<Range> previous;
        // An index into the previous list, not a position in the text; the expected latest is
        // likewise an index into the next list.
        qsizetype previousLatest;
        QList<Range> next;
        qsizetype latest;
    } cases[] = {
        { "one added", { Range(2, 0), Range(8, 0) }, 0, { Range(2, 0), Range(5, 0), Range(8, 0) }, 1 },
        { "one added at the end", { Range(2, 0) }, 0, { Range(2, 0), Range(9, 0) }, 1 },
        { "two replaced by three new", { Range(1, 0), Range(3, 0) }, 1, { Range(5, 0), Range(7, 0), Range(9, 0) }, 0 },
        { "three, the second touching", { Range(4, 1) }, 0, { Range(0, 0), Range(5, 0), Range(9, 0) }, 1 },
        { "fewer: the first", { Range(1, 0), Range(3, 0), Range(5, 0) }, 2, { Range(3, 0) }, 0 },
    };
    for (const Case& c : cases) {
        // Outside a drag the same list is passed twice; in the drag check further down, the third
        // argument is the dragged range alone and the fourth the whole list. In the touching case
        // the old latest (4, 1) ends at 5, where the second new caret stands, so index 1 wins over
        // the fallback 0.
        EXPECT_EQ(
            SelectionModel::chooseLatest(c.previous, c.previous[c.previousLatest], c.next, c.next, false), c.latest)
            << c.name;
    }
    // While a drag adds a selection: the one that holds the dragged range.
    EXPECT_EQ(
        SelectionModel::chooseLatest({ Range(0, 0) }, Range(0, 0), { Range(6, 2) }, { Range(0, 0), Range(5, 4) }, true),
        1);
}

TEST(SelectionModel, MovingEdgesFollowTheEndThatMoved)
{
    SelectionModel model;
    model.restoreRanges({ Range(2, 3), Range(10, 2), Range(20, 0) });
    model.setMovingEdges({ 0, 1, 0 });
    const QList<Range> previous = model.ranges();
    const QList<int> edges = model.movingEdges();
    // Compared with the ranges above, (2, 3) and (1, 4) both end at 5, so the start moved; (20, 0)
    // became (20, 3), so the end moved; (30, 1) has no predecessor.
    model.restoreRanges({ Range(1, 4), Range(10, 2), Range(20, 3), Range(30, 1) });
    model.deriveMovingEdges(previous, edges, false);
    // Start moved: -1; both ends kept: the old edge; end moved: +1; new: 0.
    EXPECT_EQ(model.movingEdges(), (QList<int> { -1, 1, 1, 0 }));
    model.setLatestSelection(2);
    // The latest range is (20, 3) and its edge is 1, so the moving edge is its end, 20 + 3.
    EXPECT_EQ(model.latestSelectedRangeMovingEdge(), 23);
}

TEST(EditorSelection, SelectedRangeIsTheLatestAndEmptyListsAreIgnored)
{
    auto editor = editorWith(QStringLiteral("0123456789"));
    editor->setSelectedRanges({ Range(1, 0), Range(5, 0) });
    // The caret at 3 is the one missing from the list before, so it becomes the latest although it
    // is neither first nor last.
    editor->setSelectedRanges({ Range(1, 0), Range(3, 0), Range(5, 0) });
    EXPECT_EQ(editor->latestSelection(), 1);
    EXPECT_EQ(editor->selectedRange(), Range(3, 0));
    editor->setSelectedRanges(QList<Range> {});
    EXPECT_EQ(editor->selectedRanges().size(), 3);
    // Text changes carry the selections along.
    editor->performTextChangeInRange({ 0, 0 }, QStringLiteral("ab"));
    // Two units inserted at 0 shift each caret by 2. The latest stays at index 1, which now reads
    // 5.
    EXPECT_EQ(editor->selectedRanges(), (QList<Range> { Range(3, 0), Range(5, 0), Range(7, 0) }));
    EXPECT_EQ(editor->selectedRange(), Range(5, 0));
}

TEST(EditorSelection, CaretsSnapOverCompositeCharactersInTheDirectionOfTheMove)
{
    // "a", a surrogate pair, "b", CR LF, "c".
    const QString text = QStringLiteral("a") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("b\r\nc");
    // The offsets are: a at 0, the pair at 1 and 2, b at 3, CR at 4, LF at 5, c at 6. So 2 and 5
    // lie inside composite characters.
    auto editor = editorWith(text, 1);
    editor->setSelectedRange({ 2, 0 }); // moved right into the pair
    EXPECT_EQ(editor->selectedRange(), Range(3, 0));
    // The caret stands at 3 after the first snap, so the same request for 2 now counts as a move
    // to the left.
    editor->setSelectedRange({ 2, 0 }); // moved left into it
    EXPECT_EQ(editor->selectedRange(), Range(1, 0));
    editor->setSelectedRange({ 5, 1 }); // only the line feed of CR LF
    EXPECT_EQ(editor->selectedRange(), Range(4, 2));
    // Sets the end to 1, so that the next call moves the end to the right. That call snaps it to
    // 3, which in turn makes the last request for 2 a move back.
    editor->setSelectedRange({ 0, 1 });
    editor->setSelectedRange({ 0, 2 }); // a selection whose end moves right into the pair
    EXPECT_EQ(editor->selectedRange(), Range(0, 3));
    editor->setSelectedRange({ 0, 2 }); // and back left into it
    EXPECT_EQ(editor->selectedRange(), Range(0, 1));
}

TEST(EditorSelection, CaretsSnapOverSoftTabUnits)
{
    auto editor = editorWith(QStringLiteral("        x"), 0);
    editor->setTabMode({ true, 4 });
    editor->preferences()->setSpacesIndentationSingleUnit(true);
    // With units of four spaces the stops are 0, 4 and 8. The caret goes from 0 by way of 2 to 4,
    // from 4 by way of 6 to 8, and from 8 by way of 5 back to 4.
    editor->setSelectedRange({ 2, 0 });
    EXPECT_EQ(editor->selectedRange(), Range(4, 0));
    editor->setSelectedRange({ 6, 0 });
    EXPECT_EQ(editor->selectedRange(), Range(8, 0));
    editor->setSelectedRange({ 5, 0 });
    EXPECT_EQ(editor->selectedRange(), Range(4, 0));
}

TEST(EditorSelection, CaretsLeaveHiddenRangesInTheDirectionOfTheMove)
{
    struct Case {
        const char* name;
        // The flag is true for a range shown as a placeholder's cell. A caret may stand directly
        // before such a cell, at 3, whereas a plain range starting at 3 pushes a caret moving left
        // on to 2.
        QList<HiddenTextRange> hidden;
        Index from;
        Index to;
        Index expected;
    } cases[] = {
        { "right into a plain range: after it", { { Range(3, 4), false } }, 2, 4, 7 },
        { "left into a plain range: one before it", { { Range(3, 4), false } }, 8, 5, 2 },
        { "left into a range at the start: its end", { { Range(0, 4), false } }, 6, 2, 4 },
        { "adjoining plain ranges act as one", { { Range(3, 2), false }, { Range(5, 2), false } }, 2, 4, 7 },
        { "before a placeholder's cell: stays", { { Range(3, 4), true } }, 1, 3, 3 },
        { "inside a placeholder, moving left: before its cell", { { Range(3, 4), true } }, 9, 5, 3 },
        { "inside a placeholder, moving right: after it", { { Range(3, 4), true } }, 1, 5, 7 },
    };
    for (const Case& c : cases) {
        auto editor = editorWith<HiddenTextEditor>(QStringLiteral("0123456789"), c.from);
        editor->hidden = c.hidden;
        // Each starting position lies outside the hidden ranges, so setting it again with them in
        // force leaves the caret there, and the next call has a definite direction.
        editor->setSelectedRange({ c.from, 0 });
        editor->setSelectedRange({ c.to, 0 });
        EXPECT_EQ(editor->selectedRange(), Range(c.expected, 0)) << c.name;
    }
}

TEST(EditorSelection, ManyChangesInOneEventAreAnnouncedOnceWithThePreEventRanges)
{
    auto editor = editorWith(QStringLiteral("0123456789"), 1);
    QList<Notification> posted;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        EditorDidChangeSelectionNotification, editor.get(), [&](const Notification& n) { posted.append(n); });
    editor->beginEditorEventGrouping();
    editor->setSelectedRange({ 3, 0 });
    editor->setSelectedRanges({ Range(4, 1), Range(8, 0) });
    editor->setSelectedRange({ 6, 0 });
    editor->endEditorEventGrouping();
    ASSERT_EQ(posted.size(), 1);
    // The caret at 1 dates from before the group; the steps by way of 3 and of (4, 1) with 8
    // appear in neither list.
    EXPECT_EQ(posted[0].userInfo.value("oldRanges").value<QList<Range>>(), QList<Range> { Range(1, 0) });
    EXPECT_EQ(posted[0].userInfo.value("newRanges").value<QList<Range>>(), QList<Range> { Range(6, 0) });

    // The same ranges again: nothing; only the latest index changing: one.
    editor->beginEditorEventGrouping();
    editor->setSelectedRange({ 6, 0 });
    editor->endEditorEventGrouping();
    EXPECT_EQ(posted.size(), 1);
    editor->setSelectedRanges({ Range(2, 0), Range(6, 0) });
    editor->endEditorEventGrouping();
    ASSERT_EQ(posted.size(), 2);
    editor->beginEditorEventGrouping();
    // Switches to whichever index is not the latest, so that this is a change whatever the call
    // above has chosen, while the ranges stay the same.
    editor->setLatestSelection(editor->latestSelection() == 0 ? 1 : 0);
    editor->endEditorEventGrouping();
    EXPECT_EQ(posted.size(), 3);
}

TEST(EditorSelection, UndoRestoresTheSelectionsAndTheirLatest)
{
    auto editor = editorWith(QStringLiteral("a b c"), 0);
    editor->setSelectedRanges({ Range(1, 0), Range(3, 0), Range(5, 0) });
    editor->setLatestSelection(2);
    // Ends the event so that the three carets and their latest index are settled before the text
    // change that will be undone.
    editor->endEditorEventGrouping();
    editor->performTextChangeInRange({ 0, 0 }, QStringLiteral("x"));
    editor->endEditorEventGrouping();
    // Moves the selection away first. Otherwise carets merely shifted back by the undo could pass
    // for restored ones.
    editor->setSelectedRange({ 0, 0 });
    editor->endEditorEventGrouping();
    editor->history().undo();
    editor->endEditorEventGrouping();
    EXPECT_EQ(editor->selectedRanges(), (QList<Range> { Range(1, 0), Range(3, 0), Range(5, 0) }));
    EXPECT_EQ(editor->latestSelection(), 2);
}

} // namespace
} // namespace qv
