/*
 * Drives a real Editor through typing, brackets, placeholders, input methods, caret drawing and
 * find indicators, and compares text and selections after each step. Most tests get their editor
 * from a fixture that shares a small line-based parser, resolves the syntax scopes and switches
 * the bracket preferences on. Input arrives as direct insertText calls, as key events through the
 * EventFunnel or as Qt input method events. Closing the event grouping finishes the current event,
 * so tests do that before they look at results that are settled at its end. The caret tests also
 * work directly on the layers and on the blinker that all editors share.
 */
#include "editor/view/editor.h"
#include "editor/view/insertion_points.h"
#include "editor/view/tests/line_grammar_parser.h"
#include "platform/event.h"
#include "platform/event_funnel.h"
#include "platform/text/layout_manager.h"
#include "syntax/scoped_text_storage.h"
#include "testsupport/wait_until.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace qv {
namespace {

// An editor whose placeholders can be switched on by a test and whose beeps are counted instead of
// sounded.
class TypingEditor : public Editor {
public:
    TypingEditor()
        : Editor(QRectF(0, 0, 800, 600))
    {
    }
    bool showsPlaceholders = false;
    int beeps = 0;
    // Every "<#...#>" of the text shows as a placeholder cell.
    QList<HiddenTextRange> hiddenRangesForSelection() const override
    {
        QList<HiddenTextRange> cells;
        const QString t = text();
        // The flag is part of the loop condition, so with placeholders off the list is empty. An
        // opener without a closer adds no cell, and the search goes on two characters later. In
        // "f(<#a#>, <#b#>)" the openers are at 2 and 9 and the closers at 5 and 12, which gives
        // the ranges (2, 5) and (9, 5).
        for (qsizetype open = t.indexOf(QLatin1String("<#")); showsPlaceholders && open >= 0;
             open = t.indexOf(QLatin1String("<#"), open + 2)) {
            const qsizetype close = t.indexOf(QLatin1String("#>"), open + 2);
            if (close >= 0)
                cells.append({ Range(open, close + 2 - open), true });
        }
        return cells;
    }
    void beep() override { ++beeps; }
};

class TypingTest : public ::testing::Test {
protected:
    // The parser is shared by all editors, so it is set before a test makes one and taken away
    // again afterwards.
    void SetUp() override { ScopesParser::setShared(parser); }
    void TearDown() override { ScopesParser::setShared(nullptr); }

    // An editor with `text` in the test grammar, between events, with `selections`.
    std::unique_ptr<TypingEditor> editorWith(const QString& text, const QList<Range>& selections)
    {
        auto editor = std::make_unique<TypingEditor>();
        editor->setGrammar(QStringLiteral("source.test"));
        editor->setString(text);
        // Resolves the syntax scopes of the whole text now, so that a bracket's surroundings, such
        // as a comment, are known when the test starts.
        editor->scopedTextStorage()->resolveHolesForKey(QStringLiteral("syntax"), { 0, text.size() });
        EditorPreferences& p = *editor->preferences();
        p.setCloseBracketsEnabled(true);
        p.setCloseParens(true);
        p.setJumpPastParens(true);
        p.setHighlightClosingBrackets(true);
        editor->setSelectedRanges(selections);
        // Closes the event that the setup belongs to, so the test's first edit does not join it.
        editor->endEditorEventGrouping();
        return editor;
    }

    // Sends the key through the funnel, as the current event, and calls keyDown from the funnel's
    // handler. The grouping is closed afterwards, so callers see the state after the whole key
    // press.
    static void press(Editor& editor, Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        EventFunnel::shared().sendEvent(&editor, &event, [&editor](QObject*, QEvent* e) {
            editor.keyDown(Event::fromQEvent(e, &editor));
            return true;
        });
        editor.endEditorEventGrouping();
    }

    std::shared_ptr<testing::LineGrammarParser> parser = std::make_shared<testing::LineGrammarParser>();
};

TEST_F(TypingTest, OneCharacterAtThreeCaretsIsOneUndoStepThatRestoresThem)
{
    auto editor = editorWith(QStringLiteral("a\nb\nc"), { Range(1, 0), Range(3, 0), Range(5, 0) });
    // An invalid range stands for the current selections, so the text goes in at each caret.
    editor->insertText(QStringLiteral("x"), Range::invalid());
    editor->endEditorEventGrouping();
    EXPECT_EQ(editor->text(), QStringLiteral("ax\nbx\ncx"));
    // Each caret moves by its own insertion and those before it: 1, 3 and 5 become 1+1, 3+2 and
    // 5+3.
    EXPECT_EQ(editor->selectedRanges(), (QList<Range> { Range(2, 0), Range(5, 0), Range(8, 0) }));
    // A single undo has to remove all three characters; with one step per caret, two of them would
    // remain.
    editor->history().undo();
    editor->endEditorEventGrouping();
    EXPECT_EQ(editor->text(), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(editor->selectedRanges(), (QList<Range> { Range(1, 0), Range(3, 0), Range(5, 0) }));
}

TEST_F(TypingTest, TwoQuickSpacesStayTwoSpaces)
{
    auto editor = editorWith(QStringLiteral("word "), { Range(5, 0) });
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // The insertion is made while the space key is the funnel's current event. Carried out as
    // asked, it would replace the space at 4 and give "word. "; the editor has to add a plain
    // space instead.
    EventFunnel::shared().sendEvent(editor.get(), &space, [&](QObject*, QEvent*) {
        // What a double-space-to-period substitution would ask for.
        editor->insertText(QStringLiteral(". "), Range(4, 1));
        return true;
    });
    EXPECT_EQ(editor->text(), QStringLiteral("word  "));
}

TEST_F(TypingTest, OpenersCloseAndClosersStepOver)
{
    auto editor = editorWith(QStringLiteral("f x"), { Range(1, 0) });
    // The caret stands before a space, so the closer is added too and the caret ends up between
    // the two.
    editor->insertText(QStringLiteral("("), Range::invalid());
    EXPECT_EQ(editor->text(), QStringLiteral("f() x"));
    EXPECT_EQ(editor->selectedRange(), Range(2, 0));
    // The closer is already next to the caret, so typing it only moves the caret from 2 to 3.
    editor->insertText(QStringLiteral(")"), Range::invalid());
    EXPECT_EQ(editor->text(), QStringLiteral("f() x"));
    EXPECT_EQ(editor->selectedRange(), Range(3, 0));
    // Before a letter: only the opener; with auto-closing off: only the opener.
    editor->setSelectedRange({ 4, 0 });
    editor->insertText(QStringLiteral("("), Range::invalid());
    EXPECT_EQ(editor->text(), QStringLiteral("f() (x"));
    editor->preferences()->setCloseBracketsEnabled(false);
    // This is the end of the text, where an opener does get its closer while the preference is on,
    // as the last caret of the next test shows. Here the preference alone makes the difference.
    editor->setSelectedRange({ 6, 0 });
    editor->insertText(QStringLiteral("("), Range::invalid());
    EXPECT_EQ(editor->text(), QStringLiteral("f() (x("));
}

TEST_F(TypingTest, ThreeCaretsReplayTheFirstAutoCloseDecision)
{
    auto editor = editorWith(QStringLiteral("a \nb \nc "), { Range(2, 0), Range(5, 0), Range(8, 0) });
    editor->insertText(QStringLiteral("("), Range::invalid());
    editor->endEditorEventGrouping();
    EXPECT_EQ(editor->text(), QStringLiteral("a ()\nb ()\nc ()"));
    // Each pair before a caret shifts it by two and its own opener by one: 2+1, 5+2+1 and 8+4+1.
    EXPECT_EQ(editor->selectedRanges(), (QList<Range> { Range(3, 0), Range(8, 0), Range(13, 0) }));
}

TEST_F(TypingTest, TabSelectsTheNextVisiblePlaceholderElseStepsOverClosers)
{
    auto editor = editorWith(QStringLiteral("f(<#a#>, <#b#>)"), { Range(0, 0) });
    editor->showsPlaceholders = true;
    // From the start of the text, Tab selects the first placeholder whole, delimiters included;
    // the next Tab goes on from that selection.
    press(*editor, Qt::Key_Tab, QStringLiteral("\t"));
    EXPECT_EQ(editor->selectedRange(), Range(2, 5));
    press(*editor, Qt::Key_Tab, QStringLiteral("\t"));
    EXPECT_EQ(editor->selectedRange(), Range(9, 5));
    // Return on a selected placeholder expands it.
    press(*editor, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(editor->text(), QStringLiteral("f(<#a#>, b)"));
    EXPECT_EQ(editor->selectedRange(), Range(9, 1));

    // The caret is in front of the closing quote. One Tab passes both the quote and the
    // parenthesis, from 4 to 6, and inserts no tab character.
    auto plain = editorWith(QStringLiteral("f(\"x\")"), { Range(4, 0) });
    press(*plain, Qt::Key_Tab, QStringLiteral("\t"));
    EXPECT_EQ(plain->selectedRange(), Range(6, 0));
    EXPECT_EQ(plain->text(), QStringLiteral("f(\"x\")"));
}

TEST_F(TypingTest, EscapeWithSeveralSelectionsLeavesTheLatest)
{
    auto editor = editorWith(QStringLiteral("a b c"), { Range(0, 0), Range(2, 0) });
    editor->setSelectedRanges({ Range(0, 0), Range(2, 0), Range(4, 0) });
    // The argument is an index into the selections, not a text position. Index 1 is the caret at
    // 2, neither the first nor the last, so keeping either end of the list would fail the test.
    editor->setLatestSelection(1);
    editor->endEditorEventGrouping();
    press(*editor, Qt::Key_Escape, QString(QChar(0x1b)));
    EXPECT_EQ(editor->selectedRanges(), QList<Range> { Range(2, 0) });
}

TEST_F(TypingTest, EscapeWithOneSelectionAsksForCompletions)
{
    // The editor takes ownership of the controller, so the count lives in the test and is reached
    // through a pointer. It is declared before the editor and thus outlives it.
    struct CountingCompletion : EditorCompletionController {
        int* requests;
        explicit CountingCompletion(int* count) : requests(count) { }
        bool isCompletionAvailable() const override { return true; }
        void complete() override { ++*requests; }
    };
    int requests = 0;
    auto editor = editorWith(QStringLiteral("a b c"), { Range(5, 0) });
    editor->setCompletionController(std::make_unique<CountingCompletion>(&requests));
    press(*editor, Qt::Key_Escape, QString(QChar(0x1b)));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(editor->selectedRanges(), QList<Range> { Range(5, 0) });
}

TEST_F(TypingTest, AnUnmatchedBracketInSourceFlashesRedAsAnOverlayAndBeeps)
{
    auto editor = editorWith(QStringLiteral("x )\n# )"), { Range(0, 0) });
    LayoutManager* lm = editor->layoutManager();
    editor->highlightClosingBracketForBracketAtIndex(6, true); // in a comment: nothing
    EXPECT_EQ(editor->beeps, 0);
    EXPECT_FALSE(lm->temporaryAttribute(EditorBracketMismatchAttribute, 6, nullptr).isValid());

    // The parenthesis at 2 is in source and has no opener. The one at 6 looks the same but follows
    // the "#" of a comment line.
    editor->highlightClosingBracketForBracketAtIndex(2, true);
    EXPECT_EQ(editor->beeps, 1);
    // The flash lives in the layout manager's temporary attributes, which change how the text is
    // drawn without changing the text storage.
    EXPECT_TRUE(lm->temporaryAttribute(EditorBracketMismatchAttribute, 2, nullptr).isValid());
    EXPECT_TRUE(lm->temporaryAttribute(BackgroundColorAttributeName, 2, nullptr).isValid());
    // The storage's own attributes are untouched.
    EXPECT_FALSE(editor->scopedTextStorage()->attribute(EditorBracketMismatchAttribute, 2, nullptr).isValid());
    EXPECT_FALSE(editor->scopedTextStorage()->attribute(BackgroundColorAttributeName, 2, nullptr).isValid());
    // The flash ends by itself some time later, and both of its attributes have to be gone then.
    EXPECT_TRUE(waitUntil([&] { return !lm->temporaryAttribute(BackgroundColorAttributeName, 2, nullptr).isValid(); }));
    EXPECT_FALSE(lm->temporaryAttribute(EditorBracketMismatchAttribute, 2, nullptr).isValid());
    // Without the beep, nothing flashes either.
    editor->highlightClosingBracketForBracketAtIndex(2, false);
    EXPECT_EQ(editor->beeps, 1);
}

TEST_F(TypingTest, ACompositionAtThreeCaretsShowsAtTheLatestAndCommitsAtAll)
{
    auto editor = editorWith(QStringLiteral("a\nb\nc"), { Range(1, 0), Range(3, 0), Range(5, 0) });
    // Makes the caret at 5 the latest, and thus the place where the composition is shown.
    editor->setLatestSelection(2);
    editor->endEditorEventGrouping();
    QInputMethodEvent preedit(QString(QChar(0x00B4)), {});
    QApplication::sendEvent(editor.get(), &preedit);
    editor->endEditorEventGrouping();
    // The composed character is really in the text, once, and is marked there as the range (5, 1).
    // The other two carets get nothing before the commit.
    EXPECT_EQ(editor->text(), QStringLiteral("a\nb\nc") + QChar(0x00B4));
    EXPECT_EQ(editor->markedRange(), Range(5, 1));

    QInputMethodEvent commit;
    commit.setCommitString(QString(QChar(0x00E9)));
    // The commit replaces the marked accent instead of following it, then goes in at all three
    // carets, so the accent is missing from the final text.
    QApplication::sendEvent(editor.get(), &commit);
    editor->endEditorEventGrouping();
    const QString e(QChar(0x00E9));
    EXPECT_EQ(editor->text(), QStringLiteral("a") + e + QStringLiteral("\nb") + e + QStringLiteral("\nc") + e);
    EXPECT_FALSE(editor->hasMarkedText());
    EXPECT_EQ(editor->selectedRanges(), (QList<Range> { Range(2, 0), Range(5, 0), Range(8, 0) }));
}

TEST_F(TypingTest, ACancelledCompositionBringsTheCaretsBack)
{
    auto editor = editorWith(QStringLiteral("ab"), { Range(1, 0), Range(2, 0) });
    QInputMethodEvent preedit(QStringLiteral("k"), {});
    QApplication::sendEvent(editor.get(), &preedit);
    // An input method event with neither preedit nor commit text ends the composition and inserts
    // nothing.
    QInputMethodEvent cancel;
    QApplication::sendEvent(editor.get(), &cancel);
    editor->endEditorEventGrouping();
    EXPECT_EQ(editor->text(), QStringLiteral("ab"));
    EXPECT_EQ(editor->selectedRanges(), (QList<Range> { Range(1, 0), Range(2, 0) }));
}

// ---- insertion points

TEST(InsertionPoints, UnknownStylesDrawBarsAndTouchingCaretsAreTrimmed)
{
    // An unknown name yields the bar style, so callers get a usable style for any string.
    const InsertionPointStyle unknown = InsertionPointStyle::named(QStringLiteral("zigzag"));
    EXPECT_EQ(unknown.name, QStringLiteral("bar"));
    EXPECT_FALSE(unknown.visuallyOnCharacter);
    EXPECT_TRUE(InsertionPointStyle::named(QStringLiteral("block")).visuallyOnCharacter);

    // Two bars on consecutive lines and one apart.
    QList<InsertionPointLayer> layers { { {}, QRectF(10, 0, 1, 14), {} }, { {}, QRectF(10, 14, 1, 14), {} },
        { {}, QRectF(40, 0, 1, 14), {} } };
    InsertionPoints points;
    // The first two bars meet at y = 14 and each gives up half a unit there: the upper one ends at
    // 13.5, the lower one starts at 14.5 and keeps a height of 13.5. The third, at x = 40, touches
    // neither and keeps its frame.
    points.setLayers(layers, unknown);
    EXPECT_EQ(points.layers()[0].visibleFrame, QRectF(10, 0, 1, 13.5));
    EXPECT_EQ(points.layers()[1].visibleFrame, QRectF(10, 14.5, 1, 13.5));
    EXPECT_EQ(points.layers()[2].visibleFrame, QRectF(40, 0, 1, 14));
    // Blocks side by side are trimmed along the shared vertical edge.
    points.setLayers({ { {}, QRectF(0, 0, 8, 14), {} }, { {}, QRectF(8, 0, 8, 14), {} } },
        InsertionPointStyle::named(QStringLiteral("block")));
    // The shared edge is at x = 8, so the left block ends at 7.5 and the right one starts at 8.5.
    EXPECT_EQ(points.layers()[0].visibleFrame, QRectF(0, 0, 7.5, 14));
    EXPECT_EQ(points.layers()[1].visibleFrame, QRectF(8.5, 0, 7.5, 14));
}

TEST(InsertionPoints, WithoutBlinkingThereIsNoTimer)
{
    QWidget view;
    InsertionPoints points;
    InsertionPointBlinker& blinker = InsertionPointBlinker::shared();
    blinker.activate(&view, &points, 0.56, true, {});
    EXPECT_TRUE(blinker.hasTimer());
    // A blink duration of zero removes the running timer and leaves the carets fully opaque, so
    // they can't be stuck in the hidden half of a blink.
    blinker.activate(&view, &points, 0, true, {});
    EXPECT_FALSE(blinker.hasTimer());
    EXPECT_EQ(points.opacity(), 1.0);
    // The blinker is shared and was given the addresses of local objects, so it has to let go of
    // them before the test returns.
    blinker.deactivate(&view);
    EXPECT_EQ(blinker.activeView(), nullptr);
}

// Each reset (every key while typing) puts the next toggle one blink duration after it; then the carets
// blink at that pace again.
TEST(InsertionPoints, AResetPostponesTheNextToggleByAWholeBlink)
{
    QWidget view;
    InsertionPoints points;
    InsertionPointBlinker& blinker = InsertionPointBlinker::shared();
    QElapsedTimer clock;
    std::vector<qint64> toggles;
    // Notes the time of each toggle; activating the blinker does not call it, which is why the
    // list can be checked for emptiness after the resets.
    const auto redraw = [&] { toggles.push_back(clock.elapsed()); };
    clock.start();
    blinker.activate(&view, &points, 0.4, true, redraw);
    // Eight resets at least 40 ms apart take 320 ms or more, with a blink duration of 400 ms.
    for (int i = 0; i < 8; ++i) {
        const qint64 next = clock.elapsed() + 40;
        waitUntil([&] { return clock.elapsed() >= next; });
        blinker.activate(&view, &points, 0.4, true, redraw);
    }
    const qint64 lastReset = clock.elapsed();
    EXPECT_TRUE(toggles.empty());
    ASSERT_TRUE(waitUntil([&] { return toggles.size() >= 2; }, 5000));
    // A timer still running from the first activation could fire about 80 ms after the last reset.
    // Requiring 390 ms rules that out and leaves 10 ms of tolerance for the clock and the timer.
    EXPECT_GE(toggles[0], lastReset + 390);
    EXPECT_GE(toggles[1] - toggles[0], 390);
    EXPECT_TRUE(points.isVisible()); // toggled twice: on again
    blinker.deactivate(&view);
}

TEST_F(TypingTest, OnlyTheFocusedEditorShowsCarets)
{
    QWidget window;
    window.resize(400, 300);
    // The window is the parent of both editors and deletes them.
    auto* first = new Editor(QRectF(0, 0, 200, 300), &window);
    auto* second = new Editor(QRectF(200, 0, 200, 300), &window);
    for (Editor* e : { first, second }) {
        e->setString(QStringLiteral("one two"));
        // Without blinking, the result does not depend on the moment of the check, and the blinker
        // needs no timer.
        e->preferences()->setBlinkInsertionPoint(false);
        e->setSelectedRanges({ Range(1, 0), Range(5, 0) });
    }
    window.show();
    // A widget only has the focus while its window is active, so the window is activated before
    // the focus is set.
    QApplication::setActiveWindow(&window);
    first->setFocus();
    ASSERT_TRUE(first->hasFocus());
    for (Editor* e : { first, second }) {
        e->updateInsertionPointsAndResetVisibility(true);
        e->endEditorEventGrouping();
    }
    // One layer for each of the two carets; the other editor has the same selections and still
    // shows none.
    EXPECT_EQ(first->insertionPoints().layers().size(), 2);
    EXPECT_TRUE(second->insertionPoints().layers().isEmpty());
    EXPECT_FALSE(InsertionPointBlinker::shared().hasTimer());
    second->setFocus();
    for (Editor* e : { first, second })
        e->updateInsertionPointsAndResetVisibility(true);
    EXPECT_TRUE(first->insertionPoints().layers().isEmpty());
    EXPECT_EQ(second->insertionPoints().layers().size(), 2);
}

TEST_F(TypingTest, AClickInTheRightHalfOfASoftTabUnitLandsAfterIt)
{
    auto editor = editorWith(QStringLiteral("        x"), { Range(0, 0) });
    editor->setTabMode({ true, 4 });
    editor->preferences()->setSpacesIndentationSingleUnit(true);
    LayoutManager* lm = editor->layoutManager();
    // The layout manager measures in the text container's coordinates, while the click is given in
    // the editor's, so the rectangles are moved by the container's origin.
    const QPointF origin = editor->textContainerOrigin();
    const QRectF second = lm->boundingRectForGlyphRange({ 2, 1 }, editor->textContainer()).translated(origin);
    const QRectF first = lm->boundingRectForGlyphRange({ 1, 1 }, editor->textContainer()).translated(origin);
    // The eight spaces form two units of four columns. The first point is at about column 2.75,
    // past the middle of the first unit, so it lands at 4; the second, at about 1.5, lands at 0.
    EXPECT_EQ(editor->characterIndexForEditorPoint(second.center() + QPointF(second.width() / 4, 0), true), 4);
    EXPECT_EQ(editor->characterIndexForEditorPoint(first.center(), true), 0);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST_F(TypingTest, FindIndicatorsWaitForTheDisplayPhaseAndFollowTheEdits)
{
    auto editor = editorWith(QStringLiteral("(x) y"), { Range(0, 0) });
    editor->showFindIndicatorForRange({ 4, 1 }); // outside an edit: at once
    EXPECT_EQ(editor->findIndicatorRange(), Range(4, 1));
    editor->beginEditorEventGrouping();
    editor->performTextChangeInRange({ 0, 0 }, QStringLiteral("a"));
    editor->showFindIndicatorForRanges({ Range(3, 1) }, false);
    editor->showFindIndicatorForRanges({ Range(1, 1) }, true);
    editor->performTextChangeInRange({ 0, 0 }, QStringLiteral("b"));
    // The indicator from before the grouping is still in place: neither the edits nor the new
    // requests touch it until the grouping ends.
    EXPECT_EQ(editor->findIndicatorRange(), Range(4, 1));
    editor->endEditorEventGrouping();
    // Only the prioritised request shows, moved by the later insertion.
    EXPECT_EQ(editor->findIndicatorRange(), Range(2, 1));
    editor->beginEditorEventGrouping();
    editor->performTextChangeInRange({ 0, 0 }, QStringLiteral("c"));
    editor->showFindIndicatorForRanges({ Range(4, 1) }, false);
    editor->performTextChangeInRange({ 0, 0 }, QStringLiteral("d"));
    editor->endEditorEventGrouping();
    // The priority of the earlier grouping does not carry over, so a plain request shows here. It
    // was made after "c" and before "d", so only "d" moves it, from 4 to 5.
    EXPECT_EQ(editor->findIndicatorRange(), Range(5, 1));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Typed characters, brackets and their pairs, Return with its indentation, deletions and the paints that
// show them read the lines they touch: none of them copies the whole text.
TEST_F(TypingTest, TypedKeysAndTheirPaintsCopyNoWholeText)
{
    // A plain Editor is used because the TypingEditor override of hiddenRangesForSelection asks
    // for the whole text each time it is called.
    Editor editor(QRectF(0, 0, 800, 600));
    editor.setGrammar(QStringLiteral("source.test"));
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("    line %1 (x) {\n").arg(i);
    editor.setString(text);
    editor.preferences()->setCloseBracketsEnabled(true);
    editor.preferences()->setCloseParens(true);
    editor.preferences()->setCloseCurlyBrackets(true);
    // Puts the caret near the middle of the 2000 lines, with plenty of text on both sides.
    editor.setSelectedRanges({ Range(text.size() / 2 + 4, 0) });
    editor.endEditorEventGrouping();
    editor.show();
    // The counter is static, so only its change from here on matters; copies made while the text
    // was set up are left out.
    const qint64 before = Editor::wholeTextCopiesOnKeyPath();
    for (const auto& [key, typed] : std::initializer_list<std::pair<Qt::Key, const char*>> { { Qt::Key_A, "a" },
             { Qt::Key_BraceLeft, "{" }, { Qt::Key_Return, "\r" }, { Qt::Key_X, "x" }, { Qt::Key_Backspace, "\b" },
             { Qt::Key_Backspace, "\b" }, { Qt::Key_ParenLeft, "(" }, { Qt::Key_Backspace, "\b" }, { Qt::Key_Space, " " } }) {
        press(editor, key, QString::fromLatin1(typed));
        // repaint() draws at once instead of queueing an update, so the paint of each key falls
        // within the measured span.
        editor.repaint();
    }
    // Makes sure that the keys did something: an editor that ignored them would leave the counter
    // alone as well.
    EXPECT_NE(editor.string().toQString(), text);
    EXPECT_EQ(Editor::wholeTextCopiesOnKeyPath(), before);
}

} // namespace
} // namespace qv
