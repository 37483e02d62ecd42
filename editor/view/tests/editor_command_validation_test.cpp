// Menu items of the editor's commands as the menus validate them (through the action registry).
#include "editor/view/editor.h"
#include "editor/view/editor_kill_ring.h"
#include "editor/view/editor_text_operations.h"
#include "platform/action_registry.h"
#include "platform/responder.h"

#include <QAction>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Runs commands and validates menu items against one editor holding "alpha beta". A test typically
// validates an item, sends a command that changes the editor's state, and validates again, so the
// order of the steps within a test matters: each expectation builds on the text, caret, mark and
// kill ring left by the steps before it.
class CommandValidationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The kill ring is reached through a static accessor and not through the editor, so a kill
        // from one test would still be there in the next. It is emptied before and after each
        // test.
        EditorKillRing::slots().clear();
        editor.setString(QStringLiteral("alpha beta"));
        editor.endEditorEventGrouping();
    }
    void TearDown() override { EditorKillRing::slots().clear(); }

    // Validates like a menu about to show: the real item, retitled by the receiver.
    bool validate(QAction& item, const char* selector)
    {
        Responder::setItemAction(&item, QString::fromLatin1(selector), &editor);
        return Responder::validateMenuItem(&item);
    }
    void send(const char* selector)
    {
        ActionRegistry::shared().perform(&editor, QString::fromLatin1(selector), nullptr);
        // Closes the undo group, so that what the command did is complete before the next step and
        // does not merge with a later change.
        editor.endEditorEventGrouping();
    }

    Editor editor;
};

TEST_F(CommandValidationTest, UndoAndRedoItemsNameTheChange)
{
    QAction undo(QStringLiteral("Undo")), redo(QStringLiteral("Redo"));
    // Filling the editor in SetUp leaves nothing to undo.
    EXPECT_FALSE(validate(undo, "undo:"));
    EXPECT_EQ(undo.text(), QStringLiteral("Undo"));
    editor.setSelectedRange({ 10, 0 });
    editor.insertText(QStringLiteral("!"), Range::invalid());
    editor.endEditorEventGrouping();
    EXPECT_TRUE(validate(undo, "undo:"));
    EXPECT_EQ(undo.text(), QStringLiteral("Undo Typing"));
    send("undo:");
    EXPECT_EQ(editor.text(), QStringLiteral("alpha beta"));
    EXPECT_TRUE(validate(redo, "redo:"));
    EXPECT_EQ(redo.text(), QStringLiteral("Redo Typing"));
    // With the only change undone, the same item must also lose the name it was given: validation
    // resets the title even when it answers false.
    EXPECT_FALSE(validate(undo, "undo:"));
    EXPECT_EQ(undo.text(), QStringLiteral("Undo"));
}

TEST_F(CommandValidationTest, YankWaitsForAKillAndMarkCommandsForAMark)
{
    QAction yank, yankAndSelect, selectToMark, deleteToMark, swapWithMark;
    EXPECT_FALSE(validate(yank, "yank:"));
    EXPECT_FALSE(validate(yankAndSelect, "yankAndSelect:"));
    EXPECT_FALSE(validate(selectToMark, "selectToMark:"));
    EXPECT_FALSE(validate(deleteToMark, "deleteToMark:"));
    EXPECT_TRUE(validate(swapWithMark, "swapWithMark:")); // sets the first mark

    editor.setSelectedRange({ 6, 0 });
    // Kills "beta", characters 6 to 9, which leaves "alpha " and puts the first entry in the ring.
    send("deleteToEndOfLine:");
    EXPECT_EQ(editor.text(), QStringLiteral("alpha "));
    EXPECT_TRUE(validate(yank, "yank:"));
    EXPECT_TRUE(validate(yankAndSelect, "yankAndSelect:"));
    // The mark is set at the caret itself. The commands need only a mark to be available, not any
    // text between it and the caret.
    send("setMark:");
    EXPECT_TRUE(validate(selectToMark, "selectToMark:"));
    EXPECT_TRUE(validate(deleteToMark, "deleteToMark:"));

    // A read-only editor takes no text from the ring.
    editor.setEditable(false);
    EXPECT_FALSE(validate(yank, "yank:"));
    EXPECT_FALSE(validate(deleteToMark, "deleteToMark:"));
    // Selecting changes no text, so it stays available in the read-only editor.
    EXPECT_TRUE(validate(selectToMark, "selectToMark:"));
}

// Every command of the movement, kill-ring, balancing, column and selection families answers by its name.
TEST_F(CommandValidationTest, EveryTextCommandIsAnEditorAction)
{
    const char* selectors[] = { "moveSubwordLeft:", "moveSubwordRight:", "moveSubwordLeftAndModifySelection:",
        "moveSubwordRightAndModifySelection:", "moveParagraphForwardAndModifySelection:",
        "moveParagraphBackwardAndModifySelection:", "moveParagraphUp:", "moveParagraphDown:",
        "moveParagraphUpAndModifySelection:", "moveParagraphDownAndModifySelection:", "moveToBeginningOfVisibleArea:",
        "moveToEndOfVisibleArea:", "moveToCenterOfVisibleArea:", "centerSelectionInVisibleArea:",
        "centerPreviousSelectionInVisibleArea:", "selectWord:", "selectParagraph:", "transpose:", "transposeWords:",
        "yank:", "yankAndSelect:", "delete:", "deleteToBeginningOfLine:", "deleteToEndOfLine:",
        "deleteToBeginningOfParagraph:", "deleteToEndOfParagraph:", "setMark:", "selectToMark:", "swapWithMark:",
        "deleteToMark:", "balanceDelimiters:", "balanceDelimitersInwards:", "balanceDelimitersLeft:",
        "balanceDelimitersRight:", "selectColumnUp:", "selectColumnDown:", "splitSelectionByLines:",
        "splitSelectionByWords:", "singleSelection:", "collapseSelectionToStart:", "collapseSelectionToEnd:",
        "collapseSelection:", "setSelectionMovingEdgeToStart:", "setSelectionMovingEdgeToEnd:", "insertSnippet:",
        "showFindIndicator:", "showFindIndicatorForBalancedCharacter:", "breakUndoCoalescing:", "highlightSelection:",
        "insertTextAndSelect:", "pasteAndSelect:", "insertTabCharacter:", "insertNewlineCharacter:",
        "insertSelectionNumber:", "insertZeroIndexedSelectionNumber:", "scrollSelectionToTop:",
        "scrollSelectionToCenter:", "scrollSelectionToBottom:", "insertNewlineBelow:", "insertNewlineBelowAndSelect:",
        "goToLine:", "goToLineNumber:", "beep:" };
    // Only asks whether the name is known and performs nothing, so commands that would beep or
    // edit can be listed. A failure prints its selector and the loop goes on to the rest.
    for (const char* selector : selectors)
        EXPECT_TRUE(ActionRegistry::shared().respondsToSelector(&editor, QString::fromLatin1(selector))) << selector;
}

TEST_F(CommandValidationTest, HighlightSelectionAddsTheSelectedRanges)
{
    // The two words without the space at 5 between them; the highlight must keep them as two
    // ranges.
    editor.setSelectedRanges({ Range(0, 5), Range(6, 4) });
    editor.endEditorEventGrouping();
    send("highlightSelection:");
    // The ranges are optional, and reading an empty optional is undefined, so the test stops here
    // if there are none.
    ASSERT_TRUE(editor.highlightedRanges().has_value());
    EXPECT_EQ(*editor.highlightedRanges(), QList<Range>({ Range(0, 5), Range(6, 4) }));
}

} // namespace
} // namespace qv
