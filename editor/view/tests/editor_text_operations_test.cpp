/*
 * Exercises the editor's text commands: a test loads text and selections into an editor, sends a
 * command by its selector, and compares the resulting text, ranges and side state. TestEditor
 * swaps the moving edges, latest selection and hidden ranges for plain fields, so a test can both
 * feed a command and see what it wrote back. The usual path is start to load a state, then press
 * to run one command in its own event group. start resets edges and latest, so tests set those
 * after it; placeholders, folds and the kill ring carry over. A Range is location then length,
 * counted in QString units: Range(2, 3) covers 2, 3 and 4.
 */
#include "editor/view/editor.h"
#include "editor/view/editor_column_selection.h"
#include "editor/view/editor_kill_ring.h"
#include "editor/view/editor_movement.h"
#include "editor/view/editor_selection_commands.h"
#include "editor/view/editor_text_operations.h"
#include "editor/view/editor_vertical_movement.h"
#include "platform/action_registry.h"
#include "platform/pasteboard.h"
#include "syntax/scope.h"
#include "syntax/scoped_text_storage.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>

namespace qv {
namespace {

// An editor that keeps moving edges and the latest selection, and has placeholder tokens at given
// ranges.
class TestEditor : public Editor {
public:
    // The default frame is very wide compared with the test lines, so a visual line matches a text
    // line; the paragraph test passes a narrow frame to get the opposite.
    explicit TestEditor(QRectF frame = QRectF(0, 0, 4000, 400))
        : Editor(frame)
    {
        // Equal character widths make a column map to the same x on every line, which the expected
        // offsets of the vertical moves rely on.
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        preferences()->setTextKillRingSize(8);
        // The slots are reached through a static call and outlive a single editor, so entries from
        // an earlier test would otherwise turn up in this one's yanks.
        EditorKillRing::slots().clear();
    }
    QList<int> keyboardSelectionMovingEdges() const override { return edges; }
    void setKeyboardSelectionMovingEdges(const QList<int>& e) override { edges = e; }
    Index latestSelection() const override { return latest; }
    void setLatestSelection(Index index) override { latest = index; }
    // Reports the first listed range that holds the index. The test is half-open: with Range(2,
    // 5), index 2 is inside and index 7 is outside. The flag pointer may be null, and it is left
    // unwritten when nothing matches.
    Range enclosingHiddenRange(Index index, bool* placeholder) const override
    {
        // Placeholders come first, so where one overlaps a fold the placeholder is the range
        // returned.
        for (Range r : placeholders + folds) {
            if (r.location <= index && index < r.end()) {
                // Membership is decided by value, so a fold equal to a placeholder would be
                // reported as a placeholder.
                if (placeholder)
                    *placeholder = placeholders.contains(r);
                return r;
            }
        }
        return Range::invalid();
    }

    // One key press: the command in an event of its own.
    void press(const char* selector)
    {
        // Opening and closing the group around the command gives each press its own event, so two
        // presses in a row are seen as separate key presses and not as one change.
        ensureEditorEventGrouping();
        doCommandBySelector(QString::fromLatin1(selector));
        endEditorEventGrouping();
    }
    // Loads text and selection as one event of their own, apart from the command under test.
    // Placeholders, folds, marks and kill-ring slots are not reset here, so a test that reuses the
    // editor clears what it no longer wants.
    void start(const QString& text, QList<Range> selection)
    {
        ensureEditorEventGrouping();
        setString(text);
        setSelectedRanges(selection);
        endEditorEventGrouping();
        // Reset after the event has ended, so whatever the selection change stored through the
        // overridden setters does not leak into the next command.
        edges.clear();
        latest = 0;
    }

    // One entry per selection: 1 means the end moves, -1 the start. An empty list stands for a
    // selection with no known moving edge, such as one made with the mouse.
    QList<int> edges;
    // Index into the selected ranges, not a text offset.
    Index latest = 0;
    QList<Range> placeholders;
    QList<Range> folds; // hidden text shown as nothing
};

using Ranges = QList<Range>;

// Guards the link between selector strings and registered actions. A renamed or unregistered
// command would otherwise fail only when a key binding asks for it by name.
TEST(EditorTextOperations, EveryCommandIsReachableByItsSelector)
{
    TestEditor editor;
    const char* commands[] = { "moveSubwordLeft:", "moveSubwordRightAndModifySelection:", "moveParagraphUp:",
        "moveParagraphDownAndModifySelection:", "moveParagraphForwardAndModifySelection:", "moveToBeginningOfDocument:",
        "moveToEndOfVisibleArea:", "moveToCenterOfVisibleAreaAndModifySelection:", "centerSelectionInVisibleArea:",
        "centerPreviousSelectionInVisibleArea:", "deleteToEndOfLine:", "deleteToBeginningOfParagraph:", "delete:",
        "yank:", "yankAndSelect:", "setMark:", "selectToMark:", "swapWithMark:", "deleteToMark:", "balanceDelimiters:",
        "balanceDelimitersInwards:", "balanceDelimitersLeft:", "balanceDelimitersRight:", "selectColumnUp:",
        "selectColumnDown:", "splitSelectionByLines:", "splitSelectionByWords:", "singleSelection:",
        "collapseSelectionToStart:", "collapseSelectionToEnd:", "collapseSelection:", "setSelectionMovingEdgeToStart:",
        "setSelectionMovingEdgeToEnd:", "insertSnippet:", "breakUndoCoalescing:", "pasteAndSelect:",
        "scrollSelectionToTop:", "scrollSelectionToCenter:", "scrollSelectionToBottom:", "insertNewlineBelowAndSelect:",
        "goToLine:", "beep:" };
    for (const char* c : commands)
        EXPECT_TRUE(ActionRegistry::shared().respondsToSelector(&editor, QString::fromLatin1(c))) << c;
    for (const QString& c : EditorTextOperations::perSelectionCommands()) {
        EXPECT_TRUE(EditorTextOperations::shouldDoCommandBySelectorPerSelectedRange(c)) << qPrintable(c);
        // The lookup uses Editor's meta-object, not TestEditor's, so the entry has to be
        // registered for Editor itself.
        EXPECT_NE(ActionRegistry::shared().ownEntry(&Editor::staticMetaObject, c), nullptr) << qPrintable(c);
    }
    // Pins the size of the list, so adding or removing a per-selection command means changing this
    // number too.
    EXPECT_EQ(EditorTextOperations::perSelectionCommands().size(), 78);
}

// Covers commands that arrive after teardown. They span deletion, movement, yanking, balancing and
// column selection, and each has to return without touching the text that is gone.
TEST(EditorTextOperations, ATornDownEditorIgnoresCommands)
{
    TestEditor editor;
    editor.start(QStringLiteral("abc"), { Range(1, 0) });
    editor.prepareForDealloc();
    for (const char* c : { "deleteBackward:", "deleteForward:", "moveDown:", "yank:", "balanceDelimiters:",
             "selectColumnDown:", "deleteToEndOfLine:" })
        editor.doCommandBySelector(QString::fromLatin1(c));
    EXPECT_EQ(editor.text(), QString());
}

TEST(EditorTextOperations, DispatchRunsEachCommandOncePerSelection)
{
    TestEditor editor;
    editor.start(QStringLiteral("abc\ndef\nghi"), { Range(1, 0) });
    editor.press("moveRight:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(2, 0) });

    // Three carets move; the latest selection stays the same caret.
    editor.start(QStringLiteral("abc\ndef\nghi"), { Range(0, 0), Range(4, 0), Range(8, 0) });
    // Set after start, which puts it back to 0. The middle caret is used because an index wrongly
    // reset to the first or last selection would then show.
    editor.latest = 1;
    editor.press("moveRight:");
    EXPECT_EQ(editor.selectedRanges(), (Ranges { Range(1, 0), Range(5, 0), Range(9, 0) }));
    EXPECT_EQ(editor.latest, 1);

    // A command that calls another per-selection command runs the inner one for the current selection only.
    editor.start(QStringLiteral("  abc\n  def"), { Range(5, 0), Range(11, 0) });
    // The first non-blanks are at 2 and 8, so the carets at 5 and 11 extend back to 2..5 and
    // 8..11. If the inner command ran for every selection again, each range would be moved more
    // than once.
    editor.press("moveToBeginningOfLineAndModifySelection:");
    EXPECT_EQ(editor.selectedRanges(), (Ranges { Range(2, 3), Range(8, 3) }));

    // Four tabs at four carets, in one undo step.
    editor.start(QStringLiteral("a\nb\nc\nd"), { Range(0, 0), Range(2, 0), Range(4, 0), Range(6, 0) });
    editor.press("insertTabCharacter:");
    EXPECT_EQ(editor.text(), QStringLiteral("\ta\n\tb\n\tc\n\td"));
    // A single undo has to remove all four tabs; one undo step per caret would leave three of them
    // behind.
    editor.history().undo();
    EXPECT_EQ(editor.text(), QStringLiteral("a\nb\nc\nd"));
}

// The editor's own selection model, not a stand-in: the selection is carried through each edit once.
TEST(EditorTextOperations, AChangeAtThreeCaretsIsOneUndoStepThatRestoresThem)
{
    // Later carets shift by the edits before them. Typing x at 1, 3 and 5 gives 2, then 3 + 1 + 1
    // = 5, then 5 + 2 + 1 = 8; backspace gives 0, then 3 - 1 - 1 = 1, then 5 - 2 - 1 = 2. Carrying
    // the selection through an edit twice would break these sums.
    const struct {
        const char* name;
        std::function<void(Editor&)> change;
        QString changed;
        Ranges after;
    } cases[] = {
        { "typing", [](Editor& e) { e.insertText(QStringLiteral("x"), Range::invalid()); },
            QStringLiteral("ax\nbx\ncx"), { Range(2, 0), Range(5, 0), Range(8, 0) } },
        { "tab character", [](Editor& e) { e.doCommandBySelector(QStringLiteral("insertTabCharacter:")); },
            QStringLiteral("a\t\nb\t\nc\t"), { Range(2, 0), Range(5, 0), Range(8, 0) } },
        { "backspace", [](Editor& e) { e.doCommandBySelector(QStringLiteral("deleteBackward:")); },
            QStringLiteral("\n\n"), { Range(0, 0), Range(1, 0), Range(2, 0) } },
    };
    const Ranges carets { Range(1, 0), Range(3, 0), Range(5, 0) };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor(QRectF(0, 0, 800, 400));
        editor.ensureEditorEventGrouping();
        editor.setString(QStringLiteral("a\nb\nc"));
        editor.setSelectedRanges(carets);
        editor.setLatestSelection(1);
        editor.endEditorEventGrouping();
        // Read after the setup group has closed, so loading the text is not counted as part of the
        // change.
        const Index steps = editor.history().userHistoryIndex();

        editor.ensureEditorEventGrouping();
        c.change(editor);
        editor.endEditorEventGrouping();
        EXPECT_EQ(editor.text(), c.changed);
        EXPECT_EQ(editor.selectedRanges(), c.after);
        // Only growth is required here. That the change is one step is shown further down, where a
        // single undo brings the index back to this value.
        EXPECT_GT(editor.history().userHistoryIndex(), steps);

        editor.ensureEditorEventGrouping();
        editor.history().undo();
        editor.endEditorEventGrouping();
        EXPECT_EQ(editor.text(), QStringLiteral("a\nb\nc"));
        EXPECT_EQ(editor.selectedRanges(), carets);
        EXPECT_EQ(editor.latestSelection(), 1);
        // One undo took back every selection's change.
        EXPECT_EQ(editor.history().userHistoryIndex(), steps);
    }
}

TEST(EditorTextOperations, TextChangesSelectWhatTheyInsertedAndSelectToPairsRanges)
{
    TestEditor editor;
    editor.start(QStringLiteral("a b"), { Range(1, 0), Range(3, 0) });
    // The block leaves a caret after each insertion, yet the final selection covers the inserted
    // text. The first insertion pushes the second caret from 3 to 6, hence Range(1, 3) and
    // Range(6, 3).
    editor.textOperations().doTextChangesAndSelect([&] {
        editor.performBlockPerSelectedRange(0, [&](const Ranges& r) {
            editor.performTextChangeInRange(r.first(), QStringLiteral("xyz"));
            editor.setSelectedRanges({ Range(r.first().location + 3, 0) });
        });
    });
    EXPECT_EQ(editor.text(), QStringLiteral("axyz bxyz"));
    EXPECT_EQ(editor.selectedRanges(), (Ranges { Range(1, 3), Range(6, 3) }));

    // The result spans from the caret to the far end of the target: 3 to 10 + 2 = 12, so length 9.
    EXPECT_EQ(
        EditorTextOperations::rangesForSelectToRanges({ Range(3, 0) }, { Range(10, 2) }, 100), Ranges { Range(3, 9) });
    // Caret 120 lies past the text length of 100 and is cut back to it, giving 10..100.
    EXPECT_EQ(EditorTextOperations::rangesForSelectToRanges({ Range(120, 0) }, { Range(10, 2) }, 100),
        Ranges { Range(10, 90) });
}

TEST(EditorTextOperations, HorizontalMovesAndExtensions)
{
    TestEditor editor;
    editor.start(QStringLiteral("  foo"), { Range(0, 0) });
    // A word move passes the leading blanks and the word in one go, 0 to 5. The subword move below
    // stops where the blanks end, at 2.
    editor.press("moveWordRight:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(5, 0) });
    editor.start(QStringLiteral("  foo"), { Range(0, 0) });
    editor.press("moveSubwordRight:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(2, 0) });

    // The end moves; a leftward word extension past the start stops as a caret at the fixed edge.
    editor.start(QStringLiteral("ab cdefghij"), { Range(5, 5) });
    editor.edges = { 1 };
    // The target 3 lies left of the fixed edge 5. With the last argument false the moving end is
    // held at 5 and the selection becomes empty; with true, as in the next case, it crosses over
    // to 3..5.
    editor.textOperations().movement().moveAndModifySelection(Range(5, 5), 3, true, 1, false);
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(5, 0) });
    // A vertical extension turns around instead, and the start moves from then on.
    editor.start(QStringLiteral("ab cdefghij"), { Range(5, 5) });
    editor.edges = { 1 };
    editor.textOperations().movement().moveAndModifySelection(Range(5, 5), 3, true, 1, true);
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(3, 2) });
    EXPECT_EQ(editor.edges, QList<int> { -1 });

    // A mouse selection (no edge): extending right grows the end, extending left the start.
    editor.start(QStringLiteral("abcdefgh"), { Range(2, 3) });
    editor.press("moveRightAndModifySelection:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(2, 4) });
    // Drops any edge the rightward extension recorded. With the end still marked as moving, the
    // left press would shrink the selection instead of growing it to 1..6.
    editor.edges.clear();
    editor.press("moveLeftAndModifySelection:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(1, 5) });

    // Smart line start: first the first non-blank, then column 0, then it stays.
    editor.start(QStringLiteral("x\n    foo"), { Range(9, 0) });
    // The second line starts at 2 and its text at 6, so the caret goes 9, 6, 2 and then stays at
    // 2, without toggling back to the text or crossing into the line above.
    for (Index expected : { 6, 2, 2 }) {
        editor.press("moveToBeginningOfLine:");
        EXPECT_EQ(editor.selectedRanges(), Ranges { Range(expected, 0) });
    }
}

TEST(EditorTextOperations, CentringWalksThroughTheSelections)
{
    TestEditor editor;
    editor.start(QStringLiteral("a b c d"), { Range(0, 1), Range(2, 1), Range(4, 1) });
    editor.latest = 0;
    QList<Index> shown;
    // Four presses on three selections: the first shows the latest one without advancing, and the
    // fourth wraps round to index 0.
    for (int k = 0; k < 4; ++k) {
        editor.press("centerSelectionInVisibleArea:");
        shown.append(editor.latest);
    }
    EXPECT_EQ(shown, (QList<Index> { 0, 1, 2, 0 }));
    // A selection change starts again from the latest selection.
    editor.setSelectedRanges({ Range(0, 1), Range(2, 1), Range(4, 1) });
    editor.latest = 2;
    editor.press("centerSelectionInVisibleArea:");
    EXPECT_EQ(editor.latest, 2);
    editor.press("centerPreviousSelectionInVisibleArea:");
    EXPECT_EQ(editor.latest, 1);
}

TEST(EditorTextOperations, EndOfVisibleAreaStandsBeforeTheLastLineTerminator)
{
    TestEditor editor;
    // A CRLF counts as one terminator: the caret lands at 2, before both characters, not at 3
    // between them. Text without a final terminator ends at its own length, and empty text gives
    // 0.
    const std::pair<QString, Index> cases[] = {
        { QStringLiteral("ab\r\n"), 2 },
        { QStringLiteral("ab\n"), 2 },
        { QStringLiteral("ab"), 2 },
        { QStringLiteral("\n"), 0 },
        { QString(), 0 },
    };
    for (const auto& [text, expected] : cases) {
        editor.start(text, { Range(0, 0) });
        editor.press("moveToEndOfVisibleArea:");
        EXPECT_EQ(editor.selectedRanges(), Ranges { Range(expected, 0) }) << qPrintable(text);
    }
}

// The text is 9 + 91 = 100 long. A line number selects the whole line with its terminator, and
// numbers outside the text are held to the first or last line, so -3 gives line one and 40 gives
// line two. An answer in braces is a location and length, cut at the end of the text: 10 with 500
// becomes length 90.
TEST(EditorTextOperations, GoToLine)
{
    TestEditor editor;
    const QString text = QStringLiteral("line one\n") + QString(91, u'x');
    struct Case {
        const char* answer;
        Range expected;
    } cases[] = {
        { "0", Range(0, 9) },
        { "-3", Range(0, 9) },
        { "2", Range(9, 91) },
        { "40", Range(9, 91) },
        { "{10, 5}", Range(10, 5) },
        { "{10, 500}", Range(10, 90) },
    };
    for (const Case& c : cases) {
        editor.start(text, { Range(0, 0) });
        editor.textOperations().selectionCommands().goToLineWithText(QString::fromLatin1(c.answer));
        EXPECT_EQ(editor.selectedRanges(), Ranges { c.expected }) << c.answer;
    }
}

TEST(EditorTextOperations, PlaceholdersMoveAsOneUnit)
{
    TestEditor editor;
    // Covers "token" at 2..7, leaving the parentheses as ordinary text. Moving right from 2 or
    // left from 7 selects the whole unit rather than placing a caret inside it.
    editor.placeholders = { Range(2, 5) };
    editor.start(QStringLiteral("a(token)b"), { Range(2, 0) });
    editor.press("moveRight:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(2, 5) });

    editor.start(QStringLiteral("a(token)b"), { Range(2, 0) });
    editor.press("moveRightAndModifySelection:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(2, 5) });

    editor.start(QStringLiteral("a(token)b"), { Range(7, 0) });
    editor.press("moveLeft:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(2, 5) });
}

TEST(EditorTextOperations, ParagraphCommandsSeeHiddenTextAsPartOfTheParagraph)
{
    TestEditor editor;
    // The line break between "bb" and "cc" is folded away: they read as one paragraph.
    editor.folds = { Range(4, 3) };
    editor.start(QStringLiteral("aa\nbb\ncc\ndd"), { Range(3, 0) });
    editor.press("moveToEndOfParagraph:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(8, 0) });
    editor.start(QStringLiteral("aa\nbb\ncc\ndd"), { Range(0, 0) });
    editor.press("moveToEndOfParagraph:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(2, 0) });
    // Outside a paragraph command the string answers for itself.
    Index start = 0, end = 0;
    // Guards against the fold-aware reading staying switched on after the command. The plain
    // string ends the paragraph just after the break at 5, so end is 6.
    editor.scopedTextStorage()->string().getParagraphStart(&start, &end, nullptr, { 3, 0 });
    EXPECT_EQ(end, 6);
}

// Lines start at 0, 21 and 25. From column 15 the caret stops at 24, the end of the
// three-character line, then reaches 25 + 15 = 40. Going back up it passes 24 and returns to 15,
// so the short line has not replaced the remembered column.
TEST(EditorTextOperations, VerticalMovesRememberTheColumn)
{
    TestEditor editor;
    const QString text = QString(20, u'a') + u'\n' + QString(3, u'b') + u'\n' + QString(20, u'c');
    editor.start(text, { Range(15, 0) });
    for (Index expected : { 24, 40 }) {
        editor.press("moveDown:");
        EXPECT_EQ(editor.selectedRanges(), Ranges { Range(expected, 0) });
    }
    for (Index expected : { 24, 15 }) {
        editor.press("moveUp:");
        EXPECT_EQ(editor.selectedRanges(), Ranges { Range(expected, 0) });
    }

    // A click forgets the column as well.
    editor.start(text, { Range(15, 0) });
    editor.press("moveDown:");
    // Confirms that a column is remembered before the click; without this the zero count
    // afterwards would prove nothing.
    EXPECT_GT(editor.textOperations().verticalMovement().xAnchorCount(), 0);
    QMouseEvent click(
        QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &click);
    EXPECT_EQ(editor.textOperations().verticalMovement().xAnchorCount(), 0);

    // A Left press forgets the column: the caret's own counts.
    editor.start(text, { Range(15, 0) });
    editor.press("moveDown:");
    // Left takes the caret from 24 to 23, column 2, so the next move down lands on 25 + 2 = 27
    // rather than on the old column's 40.
    editor.press("moveLeft:");
    editor.press("moveDown:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(27, 0) });

    // Typing forgets it too.
    editor.start(text, { Range(15, 0) });
    editor.press("moveDown:");
    // The new character puts the caret at 25, column 4, and shifts the third line's start to 26,
    // so moving down gives 26 + 4 = 30.
    editor.insertText(QStringLiteral("x"), Range::invalid());
    editor.press("moveDown:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(30, 0) });

    // At the first and last lines.
    editor.start(text, { Range(5, 0) });
    // With no line above, the caret goes to the start of the text instead of staying at column 5;
    // below the last line it goes to the end in the same way.
    editor.press("moveUp:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(0, 0) });
    editor.start(text, { Range(30, 0) });
    editor.press("moveDown:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(text.size(), 0) });

    // Two carets keep their own columns: the first comes back to its column after the short line.
    editor.start(text + u'\n' + QString(20, u'd'), { Range(15, 0), Range(22, 0) });
    // The carets are at columns 15 and 1. They pass 24 and 25 + 1 = 26, then reach 40 and 46 + 1 =
    // 47. A shared column would put both at the same place on their lines.
    editor.press("moveDown:");
    EXPECT_EQ(editor.selectedRanges(), (Ranges { Range(24, 0), Range(26, 0) }));
    editor.press("moveDown:");
    EXPECT_EQ(editor.selectedRanges(), (Ranges { Range(40, 0), Range(47, 0) }));
}

TEST(EditorTextOperations, ParagraphMovesKeepTheDistanceAlongTheParagraph)
{
    // About ten characters fit on a visual line: each paragraph of 30 wraps into three.
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The width is measured from the font in use, because the fixed font and its size differ
    // between systems. For the same reason the checks below accept a range of offsets.
    const double advance = QFontMetricsF(font).horizontalAdvance(QString(10, u'a'));
    TestEditor narrow(QRectF(0, 0, advance + 12, 400));
    const QString text = QString(30, u'a') + u'\n' + QString(30, u'b') + u'\n' + QString(5, u'c');
    narrow.start(text, { Range(4, 0) });
    narrow.press("moveParagraphDown:");
    const Index onFirstLine = narrow.selectedRanges().first().location;
    // The second paragraph starts at 31, so column 4 maps to about 35, with one character of
    // tolerance on either side.
    EXPECT_GE(onFirstLine, 31 + 3);
    EXPECT_LE(onFirstLine, 31 + 5);
    // From the second visual line of the first paragraph to the second visual line of the next one.
    narrow.start(text, { Range(14, 0) });
    narrow.press("moveParagraphDown:");
    const Index onSecondLine = narrow.selectedRanges().first().location;
    // Starting one visual line lower has to land clearly further along the next paragraph, yet
    // before its terminator at 61.
    EXPECT_GT(onSecondLine, onFirstLine + 5);
    EXPECT_LT(onSecondLine, 62);
    // A paragraph of one visual line: its end.
    narrow.press("moveParagraphDown:");
    EXPECT_EQ(narrow.selectedRanges(), Ranges { Range(text.size(), 0) });
    // Continues from the previous press without a new start. Returning to the same offset shows
    // that the distance survives a paragraph too short to hold it.
    narrow.press("moveParagraphUp:");
    EXPECT_EQ(narrow.selectedRanges().first().location, onSecondLine);
}

TEST(EditorTextOperations, KillRing)
{
    TestEditor editor;
    editor.start(QStringLiteral("one\ntwo\nthree"), { Range(0, 0) });
    editor.press("deleteToEndOfLine:");
    // The first press kills "one"; the caret is then at the line end, so the second kills the line
    // break. Back-to-back kills join into one entry, which is why a single yank restores both.
    editor.press("deleteToEndOfLine:");
    EXPECT_EQ(editor.text(), QStringLiteral("two\nthree"));
    editor.press("yank:");
    EXPECT_EQ(editor.text(), QStringLiteral("one\ntwo\nthree"));
    editor.history().undo();
    EXPECT_EQ(editor.text(), QStringLiteral("two\nthree"));

    // Undo of a kill records the caret, not the widened selection.
    editor.start(QStringLiteral("abc def"), { Range(4, 0) });
    editor.press("deleteToEndOfLine:");
    const EditorHistoryItemPtr kill = editor.history().lastUserHistoryItem();
    ASSERT_TRUE(kill && kill->properties);
    // The kill selects 4..7 in order to delete it, but the undo item has to hold the caret at 4 so
    // that undo does not leave that text selected.
    EXPECT_EQ(kill->properties->value(QStringLiteral("selectedRanges")).value<Ranges>(), Ranges { Range(4, 0) });
    editor.history().undo();
    EXPECT_EQ(editor.text(), QStringLiteral("abc def"));

    // Kills with moves between them are separate entries; yank repeats the newest; yank-and-select walks back.
    editor.start(QStringLiteral("a\nb\nc\n"), { Range(0, 0) });
    for (int k = 0; k < 3; ++k) {
        editor.press("deleteToEndOfLine:");
        // The moves end the run of kills, so "a", "b" and "c" become three entries instead of one
        // joined entry.
        editor.press("moveDown:");
        editor.press("moveToBeginningOfLine:");
    }
    // Empties the text but not the ring, so the yanks below still find the killed entries.
    editor.start(QString(), { Range(0, 0) });
    editor.press("yank:");
    editor.press("yank:");
    EXPECT_EQ(editor.text(), QStringLiteral("cc"));
    editor.start(QString(), { Range(0, 0) });
    QStringList walked;
    for (int k = 0; k < 3; ++k) {
        // Each press replaces the text the previous one selected with the next older entry, so the
        // text holds one entry at a time.
        editor.press("yankAndSelect:");
        walked.append(editor.text());
    }
    EXPECT_EQ(walked, (QStringList { "c", "b", "a" }));

    // Two carets write one entry, which yanks back piece by piece.
    editor.start(QStringLiteral("ab\ncd"), { Range(1, 0), Range(4, 0) });
    // The carets kill "b" and "d" into one entry of two pieces. With two carets still present, the
    // yank hands each its own piece instead of inserting both at each caret.
    editor.press("deleteToEndOfLine:");
    EXPECT_EQ(editor.text(), QStringLiteral("a\nc"));
    editor.press("yank:");
    EXPECT_EQ(editor.text(), QStringLiteral("ab\ncd"));
}

TEST(EditorTextOperations, KilledTextNeverReachesTheClipboard)
{
    TestEditor editor;
    // Comparing the change count rather than the contents also catches a write that happens to
    // leave the same text.
    const int before = Pasteboard::generalPasteboard().changeCount();
    editor.start(QStringLiteral("password = hunter2\nnext"), { Range(11, 0), Range(19, 0) });
    editor.press("deleteToEndOfLine:");
    editor.press("deleteWordForward:");
    editor.setSelectedRanges({ Range(0, 4) });
    editor.press("delete:");
    EXPECT_EQ(Pasteboard::generalPasteboard().changeCount(), before);
    // Shows that the kills really stored something; with an empty ring the unchanged clipboard
    // would prove nothing.
    EXPECT_FALSE(EditorKillRing::slots().isEmpty());
}

TEST(EditorTextOperations, Marks)
{
    TestEditor editor;
    editor.start(QString(40, u'x'), { Range(10, 0) });
    editor.press("setMark:");
    editor.setSelectedRanges({ Range(25, 0) });
    editor.press("selectToMark:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(10, 15) });
    // The selection made to the mark is put back to a caret, so that the swap starts from one
    // position.
    editor.setSelectedRanges({ Range(25, 0) });
    // Caret and mark trade places: the caret goes to 10 and the mark to 25, so a second swap
    // returns the caret to 25.
    editor.press("swapWithMark:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(10, 0) });
    editor.press("swapWithMark:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(25, 0) });
}

TEST(EditorTextOperations, ColumnSelectionAndSplitting)
{
    TestEditor editor;
    QStringList lines;
    for (int k = 0; k < 10; ++k)
        lines.append(QString(16, QChar(u'a' + k)));
    const QString text = lines.join(u'\n');
    // Each line takes 17 offsets, 16 letters and a line break, so this is 95, and the same column
    // one line down is 17 further.
    const Index line5col10 = 5 * 17 + 10;
    editor.start(text, { Range(line5col10, 0) });
    for (int k = 0; k < 3; ++k)
        editor.press("selectColumnDown:");
    EXPECT_EQ(editor.selectedRanges(),
        (Ranges {
            Range(line5col10, 0), Range(line5col10 + 17, 0), Range(line5col10 + 34, 0), Range(line5col10 + 51, 0) }));
    // The caret added last becomes the latest selection, index 3 of four.
    EXPECT_EQ(editor.latest, 3);
    editor.press("selectColumnUp:");
    EXPECT_EQ(editor.selectedRanges(),
        (Ranges { Range(line5col10, 0), Range(line5col10 + 17, 0), Range(line5col10 + 34, 0) }));
    EXPECT_TRUE(editor.textOperations().columnSelection().isActive());
    // A selection set from outside ends column mode, so a later column command starts afresh
    // instead of extending the old block.
    editor.setSelectedRanges({ Range(0, 0) });
    EXPECT_FALSE(editor.textOperations().columnSelection().isActive());

    // A block of columns 3 to 8 grows to the next line.
    editor.start(text, { Range(3, 5) });
    editor.press("selectColumnDown:");
    EXPECT_EQ(editor.selectedRanges(), (Ranges { Range(3, 5), Range(20, 5) }));

    // The line breaks at 3, 7 and 13 are left out of the pieces, and the final one does not add an
    // empty fourth range.
    editor.start(QStringLiteral("one\ntwo\nthree\n"), { Range(0, 14) });
    editor.press("splitSelectionByLines:");
    EXPECT_EQ(editor.selectedRanges(), (Ranges { Range(0, 3), Range(4, 3), Range(8, 5) }));

    // Underscore and digits belong to a word, so "bar_2" stays whole at 5..10, while commas,
    // blanks and the plus are dropped. When no word is found, as in the next case, the selection
    // is kept as it was.
    editor.start(QStringLiteral("foo, bar_2 + baz"), { Range(0, 16) });
    editor.press("splitSelectionByWords:");
    EXPECT_EQ(editor.selectedRanges(), (Ranges { Range(0, 3), Range(5, 5), Range(13, 3) }));
    editor.start(QStringLiteral("+-*"), { Range(0, 3) });
    editor.press("splitSelectionByWords:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(0, 3) });
}

TEST(EditorTextOperations, BalancingDelimiters)
{
    TestEditor editor;
    const QString text = QStringLiteral("f(a, [b], c)");
    // The caret sits just before the closing square bracket. Repeated presses widen the selection
    // from 5..8 to 1..12, and the third keeps it because no pair lies further out.
    editor.start(text, { Range(7, 0) });
    editor.press("balanceDelimiters:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(5, 3) });
    editor.press("balanceDelimiters:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(1, 11) });
    editor.press("balanceDelimiters:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(1, 11) });

    struct Case {
        const char* name;
        QString text;
        Range selection;
        const char* command;
        Range expected;
    } cases[] = {
        { "inwards takes the inside", QStringLiteral("x(a + b)"), Range(1, 7),
            "balanceDelimitersInwards:", Range(2, 5) },
        { "inwards on a caret stays", QStringLiteral("x(a + b)"), Range(3, 0),
            "balanceDelimitersInwards:", Range(3, 0) },
        { "left after a pair", text, Range(8, 0), "balanceDelimitersLeft:", Range(5, 3) },
        { "right before a pair", text, Range(5, 0), "balanceDelimitersRight:", Range(5, 3) },
        { "left to the enclosing pair", QStringLiteral("(abc)"), Range(2, 3), "balanceDelimitersLeft:", Range(0, 5) },
        { "an unmatched bracket stops the search", QStringLiteral("[(a"), Range(3, 0),
            "balanceDelimiters:", Range(3, 0) },
    };
    for (const Case& c : cases) {
        editor.start(c.text, { c.selection });
        editor.press(c.command);
        EXPECT_EQ(editor.selectedRanges(), Ranges { c.expected }) << c.name;
    }

    // A string scope beats the longer bracket pair around it.
    editor.start(QStringLiteral("(x \"a(b\" y)"), { Range(5, 0) });
    // Added after start so that it applies to the loaded text. The result is exactly the scope's
    // range, 6 long, chosen over the outer parentheses, which span 11. The unmatched bracket
    // inside it does not stop the search.
    editor.scopedTextStorage()->addManualScope(
        Scope::manualScopeWithName(QStringLiteral("string.quoted.double"), { 3, 6 }, 0), QStringLiteral("syntax"));
    editor.press("balanceDelimiters:");
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(3, 6) });

    // Each of three carets is balanced on its own.
    editor.start(QStringLiteral("(a) [b] {c}"), { Range(1, 0), Range(5, 0), Range(9, 0) });
    editor.press("balanceDelimiters:");
    EXPECT_EQ(editor.selectedRanges(), (Ranges { Range(0, 3), Range(4, 3), Range(8, 3) }));
}

TEST(EditorTextOperations, Deletion)
{
    TestEditor editor;
    // Four of the eight spaces go in both cases, even from caret 6, which is not a multiple of the
    // tab width.
    for (Index caret : { 8, 6 }) {
        editor.start(QStringLiteral("        x"), { Range(caret, 0) });
        editor.setTabMode({ true, 4 });
        editor.press("deleteBackward:");
        EXPECT_EQ(editor.text(), QStringLiteral("    x")) << caret;
    }
    editor.start(QStringLiteral("f()"), { Range(2, 0) });
    // With the caret between an empty pair, one backspace removes both brackets.
    editor.press("deleteBackward:");
    EXPECT_EQ(editor.text(), QStringLiteral("f"));

    editor.placeholders = { Range(1, 5) };
    editor.start(QStringLiteral("a(tok)b"), { Range(6, 0) });
    editor.press("deleteBackward:");
    EXPECT_EQ(editor.text(), QStringLiteral("ab"));
    editor.start(QStringLiteral("a(tok)b"), { Range(1, 0) });
    editor.press("deleteForward:");
    EXPECT_EQ(editor.text(), QStringLiteral("ab"));
    // The placeholder would survive the next start and make offsets 1 to 5 of the following texts
    // act as one unit.
    editor.placeholders.clear();

    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        { QStringLiteral("a\U0001F600"), QStringLiteral("a") },
        { QStringLiteral("ae\u0301\u0302"), QStringLiteral("a") },
        { QStringLiteral("a\U0001F469\u200D\U0001F4BB"), QStringLiteral("a") },
    };
    for (const Case& c : cases) {
        editor.start(c.text, { Range(c.text.size(), 0) });
        editor.press("deleteBackward:");
        EXPECT_EQ(editor.text(), c.expected);
    }

    // Word deletions at three carets: three kill-ring entries.
    editor.start(QStringLiteral("one\ntwo\nsix"), { Range(3, 0), Range(7, 0), Range(11, 0) });
    editor.press("deleteWordBackward:");
    EXPECT_EQ(editor.text(), QStringLiteral("\n\n"));
    // Back to a single caret, so each yank inserts one entry at offset 0.
    editor.setSelectedRanges({ Range(0, 0) });
    QStringList walked;
    for (int k = 0; k < 3; ++k) {
        editor.press("yankAndSelect:");
        // The yanked text is selected from offset 0, so its length cuts it out of the remaining
        // line breaks. Any other number of selections yields an empty string, which fails the
        // comparison below.
        walked.append(editor.selectedRanges().size() == 1 ? editor.text().mid(0, editor.selectedRanges().first().length)
                                                          : QString());
    }
    // The last caret's word comes back first: entries are stored in text order and read newest
    // first.
    EXPECT_EQ(walked, (QStringList { "six", "two", "one" }));
}

TEST(EditorTextOperations, SelectionAndInsertionCommands)
{
    TestEditor editor;
    editor.start(QStringLiteral("a\nb\nc\nd"), { Range(1, 0), Range(3, 0), Range(5, 0), Range(7, 0) });
    // Numbers follow the order of the selections and start at 1; the zero-indexed command below
    // starts at 0.
    editor.press("insertSelectionNumber:");
    EXPECT_EQ(editor.text(), QStringLiteral("a1\nb2\nc3\nd4"));
    editor.start(QStringLiteral("a\nb"), { Range(1, 0), Range(3, 0) });
    editor.press("insertZeroIndexedSelectionNumber:");
    EXPECT_EQ(editor.text(), QStringLiteral("a0\nb1"));

    editor.start(QStringLiteral("ab"), { Range(1, 0) });
    editor.textOperations().doCommandBySelectorWithArgument(
        QStringLiteral("insertTextAndSelect:"), QStringLiteral("xy"));
    // The first call leaves "xy" selected, so the second replaces it; otherwise the text would
    // become "axyxyb".
    editor.textOperations().doCommandBySelectorWithArgument(
        QStringLiteral("insertTextAndSelect:"), QStringLiteral("xy"));
    EXPECT_EQ(editor.text(), QStringLiteral("axyb"));
    EXPECT_EQ(editor.selectedRanges(), Ranges { Range(1, 2) });

    editor.start(QStringLiteral("abcdef"), { Range(1, 2), Range(4, 2) });
    // The first selection collapses to its start, 1, and the second to its end, 4 + 2 = 6.
    editor.edges = { -1, 1 };
    editor.press("collapseSelection:");
    EXPECT_EQ(editor.selectedRanges(), (Ranges { Range(1, 0), Range(6, 0) }));

    editor.start(QStringLiteral("abc"), { Range(3, 0) });
    // The original caret stays at 3 and a second one is added at 4, on the new line.
    editor.press("insertNewlineBelowAndSelect:");
    EXPECT_EQ(editor.text(), QStringLiteral("abc\n"));
    EXPECT_EQ(editor.selectedRanges(), (Ranges { Range(3, 0), Range(4, 0) }));
}

} // namespace
} // namespace qv
