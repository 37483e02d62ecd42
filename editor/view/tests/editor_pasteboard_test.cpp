/*
 * Checks how the editor carries several selections through the clipboard, and how moving a dragged
 * piece of text changes text, selection and undo history. Copy and cut store one clip for each
 * non-empty selection; paste deals the clips out to the selections it finds. A typical test
 * therefore copies from one text, loads another with new selections and pastes there. Event groups
 * are closed between steps so that one step does not run into the next.
 */
#include "editor/support/editor_pasteboard_object.h"
#include "editor/view/editor.h"
#include "platform/pasteboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <gtest/gtest.h>

namespace qv {
namespace {

class PasteboardTest : public ::testing::Test {
protected:
    // The clipboard outlives a test, so it is emptied here, or clips of an earlier test could be
    // read. Auto-indent is off so that text arrives as copied; tests about indentation turn it on.
    void SetUp() override
    {
        editor.preferences()->setPreference(QStringLiteral("autoIndentOnPaste"), false, true);
        QApplication::clipboard()->clear();
    }
    // The selections come last because their offsets count in the new text.
    void use(const QString& text, const QList<Range>& selections)
    {
        editor.setString(text);
        editor.endEditorEventGrouping();
        editor.setSelectedRanges(selections);
    }
    EditorPasteboardObject clipboardObject() const
    {
        return EditorPasteboardObject::readFromPasteboard(Pasteboard::generalPasteboard())
            .value_or(EditorPasteboardObject());
    }
    void paste()
    {
        editor.paste(nullptr);
        editor.endEditorEventGrouping();
    }

    Editor editor;
};

TEST_F(PasteboardTest, CopyingSkipsCaretsAndKeepsOneClipPerSelection)
{
    // Offsets 6 to 9 are "beta"; 13 to 25 run from the g of "gamma", two spaces into its line, to
    // the end. The caret at 0 gives no clip, hence a count of two.
    use(QStringLiteral("alpha beta\n  gamma\n  delta"), { Range(0, 0), Range(6, 4), Range(13, 13) });
    editor.copy(nullptr);
    const EditorPasteboardObject object = clipboardObject();
    ASSERT_EQ(object.count(), 2);
    EXPECT_EQ(object.stringAtIndex(0), QStringLiteral("beta"));
    // Selected from inside the indentation: the rest of it comes back on paste.
    EXPECT_EQ(object.rawStringAtIndex(1), QStringLiteral("gamma\n  delta"));
    EXPECT_EQ(object.stringAtIndex(1), QStringLiteral("  gamma\n  delta"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("beta\ngamma\n  delta"));
    const QVariantMap mode = object.contextInfoAtIndex(0).value(EditorPasteboardTabModeKey).toMap();
    EXPECT_EQ(mode.value(QStringLiteral("width")).toLongLong(), qint64(editor.tabMode().width));
}

TEST_F(PasteboardTest, SurplusClipsGoIntoTheLastSelectionOnePerLineWithCarets)
{
    use(QStringLiteral("a b c"), { Range(0, 1), Range(2, 1), Range(4, 1) });
    editor.copy(nullptr);
    // Three clips meet one caret between the brackets. The letters land at offsets 1, 3 and 5, so
    // the carets after them stand at 2, 4 and 6.
    use(QStringLiteral("[]"), { Range(1, 0) });
    paste();
    EXPECT_EQ(editor.text(), QStringLiteral("[a\nb\nc]"));
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(2, 0), Range(4, 0), Range(6, 0) }));
}

TEST_F(PasteboardTest, FewerClipsThanSelectionsRepeat)
{
    use(QStringLiteral("x y"), { Range(0, 1), Range(2, 1) });
    editor.copy(nullptr);
    // Two clips for three selections: the third starts over with the first clip. One character
    // replaces one, so no offset shifts.
    use(QStringLiteral("1 2 3"), { Range(0, 1), Range(2, 1), Range(4, 1) });
    paste();
    EXPECT_EQ(editor.text(), QStringLiteral("x y x"));
    EXPECT_EQ(editor.selectedRanges(), QList<Range>({ Range(1, 0), Range(3, 0), Range(5, 0) }));
}

TEST_F(PasteboardTest, CutTakesEverySelectionAndACopyNeverKeepsClipsOfAnOlderOne)
{
    use(QStringLiteral("a b c"), { Range(0, 1), Range(2, 1), Range(4, 1) });
    editor.cut(nullptr);
    editor.endEditorEventGrouping();
    EXPECT_EQ(editor.text(), QStringLiteral("  "));
    EXPECT_EQ(clipboardObject().count(), 3);
    use(QStringLiteral("x"), { Range(0, 1) });
    editor.copy(nullptr);
    EXPECT_EQ(clipboardObject().count(), 1);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("x"));
}

TEST_F(PasteboardTest, TextFromElsewhereIsTypedAtEverySelection)
{
    use(QStringLiteral("1 2"), { Range(0, 1), Range(2, 1) });
    QApplication::clipboard()->setText(QStringLiteral("z"));
    paste();
    EXPECT_EQ(editor.text(), QStringLiteral("z z"));
}

TEST_F(PasteboardTest, APasteOverTheWholeTextIsVerbatimAndGuessesTheTabMode)
{
    editor.preferences()->setPreference(QStringLiteral("autoIndentOnPaste"), true, true);
    use(QStringLiteral("if x:\n\ty\n"), { Range(0, 10) });
    editor.copy(nullptr);
    use(QStringLiteral("old"), {});
    // Starts with spaces, so that only a guess from the pasted tab can switch usesSpaces off.
    // Auto-indent is on, yet replacing the whole text keeps that tab.
    editor.setTabMode({ true, 4 });
    editor.setSelectedRanges({ Range(0, 3) });
    paste();
    EXPECT_EQ(editor.text(), QStringLiteral("if x:\n\ty\n"));
    EXPECT_FALSE(editor.tabMode().usesSpaces);
}

TEST_F(PasteboardTest, AutoIndentOnPasteReindentsToTheInsertionPointInTheEditorsTabMode)
{
    editor.preferences()->setPreference(QStringLiteral("autoIndentOnPaste"), true, true);
    use(QStringLiteral("if a:\n\tif b:\n\t\tc\n"), { Range(6, 10) });
    // Set before copying, since a clip records the tab mode in force at that moment.
    editor.setTabMode({ false, 4 });
    editor.copy(nullptr);
    use(QStringLiteral("def f():\n    \n"), {});
    editor.setTabMode({ true, 4 });
    // Offset 13 is the end of the line of four spaces. The first pasted line drops its tab and
    // continues there; "c" is one level deeper and gets 4 + 4 = 8 spaces.
    editor.setSelectedRanges({ Range(13, 0) });
    paste();
    EXPECT_EQ(editor.text(), QStringLiteral("def f():\n    if b:\n        c\n"));

    editor.setSelectedRanges({ Range(13, 0) });
    editor.pasteAndPreserveFormatting(nullptr);
    editor.endEditorEventGrouping();
    EXPECT_TRUE(editor.text().startsWith(QStringLiteral("def f():\n    \tif b:\n\t\tc")));
}

TEST_F(PasteboardTest, AStringWrittenForSeveralSelectionsIsTheClipOfEach)
{
    // Unlike copy, writeString gives carets a clip too. Reading the two back yields "link" once,
    // not joined twice.
    use(QStringLiteral("a b"), { Range(0, 0), Range(2, 0) });
    editor.writeString(QStringLiteral("link"), Pasteboard::generalPasteboard());
    EXPECT_EQ(clipboardObject().count(), 2);
    EXPECT_EQ(editor.stringFromPasteboard(Pasteboard::generalPasteboard()), QStringLiteral("link"));
    QApplication::clipboard()->setText(QStringLiteral("plain"));
    EXPECT_EQ(editor.stringFromPasteboard(Pasteboard::generalPasteboard()), QString());
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// An editor whose owner refuses to let text in.
class RefusingEditor : public Editor {
public:
    bool refusesInsertions = false;
    // Refuses only a non-empty replacement. A removal still goes to the base class, so a move
    // could take the text out and then fail to put it in.
    bool shouldChangeTextInRange(Range range, const QString* replacement) override
    {
        if (refusesInsertions && replacement && !replacement->isEmpty())
            return false;
        return Editor::shouldChangeTextInRange(range, replacement);
    }
};

TEST(DragMoveTest, MovedTextIsOneUndoStepEitherWay)
{
    struct Case {
        Range dragged;
        // Counted in the text before the move: the four characters "one " dragged to 13 end up at
        // 13 - 4 = 9.
        Index to;
        const char* moved;
        Range selected;
    } cases[] = {
        { { 4, 4 }, 0, "two one three", { 0, 4 } }, // backwards
        { { 0, 4 }, 13, "two threeone ", { 9, 4 } }, // forwards, to the end
    };
    for (const Case& c : cases) {
        Editor editor;
        editor.setString(QStringLiteral("one two three"));
        editor.endEditorEventGrouping();
        editor.setSelectedRange(c.dragged);
        editor.endEditorEventGrouping();
        ASSERT_TRUE(editor.moveTextInRange(c.dragged, c.to));
        editor.endEditorEventGrouping();
        EXPECT_EQ(editor.text(), QString::fromLatin1(c.moved));
        EXPECT_EQ(editor.selectedRange(), c.selected);
        EXPECT_EQ(editor.history().undoActionName(), QStringLiteral("Drag"));
        editor.undo(nullptr);
        editor.endEditorEventGrouping();
        EXPECT_EQ(editor.text(), QStringLiteral("one two three"));
        EXPECT_EQ(editor.selectedRange(), c.dragged);
        // One undo must use up the history; a move recorded as separate removal and insertion
        // would leave a step here.
        EXPECT_FALSE(editor.history().canUndo());
    }
}

TEST(DragMoveTest, ARefusedLandingLeavesTheTextWhereItWas)
{
    for (const auto& [dragged, to] : { std::pair { Range(4, 4), Index(0) }, std::pair { Range(0, 4), Index(13) } }) {
        RefusingEditor editor;
        editor.setString(QStringLiteral("one two three"));
        editor.endEditorEventGrouping();
        editor.refusesInsertions = true;
        EXPECT_FALSE(editor.moveTextInRange(dragged, to));
        editor.endEditorEventGrouping();
        EXPECT_EQ(editor.text(), QStringLiteral("one two three"));
        // No selection was set beforehand, so this one comes from the refused move itself.
        EXPECT_EQ(editor.selectedRange(), dragged);
        EXPECT_FALSE(editor.history().canUndo());
    }
}

} // namespace
} // namespace qv
