/*
 * Tests the boxes drawn around every occurrence of the identifier at the caret, and the ways to
 * turn them into a multiple selection: a click, a command and a context menu item. Tokens are put
 * into the text storage by hand, the selection is set, and the highlighted ranges are then
 * computed from the tokens at that selection. Editing the word selects its occurrences and records
 * them as blue ranges, which last until the selection moves on. A derived fixture repeats the
 * mouse tests in a scrolled editor, where widget and editor coordinates differ.
 */
#include "editor/view/tests/editor_test_support.h"
#include "platform/event.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tokenizers/token.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace qv {
namespace {

// "foo bar foo baz": foo twice (one identifier), bar and baz once.
const QString Text = QStringLiteral("foo bar foo baz");

// The tokens of Text, which starts at `base`.
void addTokens(Editor& editor, Index base = 0)
{
    // Every word of Text has three characters, so a token needs only its offset and its
    // identifier. The two foo tokens share an identifier, which is what makes them occurrences of
    // one another.
    const auto token = [base](Index at, const char* id) {
        return Token { TokenTypeLocalVariable, std::nullopt, QString::fromUtf8(id), Range(base + at, 3) };
    };
    ScopedTextStorage& storage = *editor.scopedTextStorage();
    storage.replaceManualScopesForKey(QStringLiteral("token"),
        scopesForTokens({ token(0, "foo"), token(4, "bar"), token(8, "foo"), token(12, "baz") }, storage.string()),
        QVariant(1));
}

class EditorHighlightedRanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only this selector and tag have a key, so the "Ctrl+E" in the tooltip, the label and the
        // menu item can come from nowhere else.
        Editor::setKeyEquivalentLookup([](const QString& selector, int tag) {
            return selector == QLatin1String("performTextFinderAction:") && tag == 1003 ? QStringLiteral("Ctrl+E")
                                                                                        : QString();
        });
        fixture.editor->preferences()->setPreference(QStringLiteral("highlightTokens"), true, true);
        fixture.editor->setGrammar(QStringLiteral("source.fake"));
        fixture.settle();
        // The tokens go in after the grammar is set and settled, and the editor settles once more
        // before a test looks at them.
        addTokens(*fixture.editor);
        fixture.settle();
    }
    // The lookup is static and would outlive the fixture.
    void TearDown() override { Editor::setKeyEquivalentLookup({}); }

    // Computes the highlight directly after selecting, so a test need not wait for the editor to
    // do it.
    void select(Range range)
    {
        editor().setSelectedRange(range);
        editor().setHighlightedRangesFromSelection();
    }
    Editor& editor() { return *fixture.editor; }

    EditorInContainer fixture { QSize(400, 200), Text };
};

TEST_F(EditorHighlightedRanges, TwoOccurrencesAreHighlightedAndOneIsNot)
{
    // Asking at either occurrence yields the ranges of both, in text order.
    EXPECT_EQ(editor().tokensAtIndex(1), (QList<Range> { Range(0, 3), Range(8, 3) }));
    EXPECT_EQ(editor().tokensAtIndex(3), (QList<Range> { Range(0, 3), Range(8, 3) })); // at the token's end

    // The caret is in "bar", which occurs once, so there is nothing to highlight.
    select({ 5, 0 });
    EXPECT_FALSE(editor().highlightedRanges());
    select({ 9, 0 });
    EXPECT_EQ(editor().highlightedRanges(), (QList<Range> { Range(0, 3), Range(8, 3) }));
    EXPECT_EQ(editor().editableHighlightedRanges(), (QList<Range> { Range(0, 3), Range(8, 3) }));
    EXPECT_EQ(editor().highlightedRangeLayers().size(), 2u);

    // A whole occurrence selected still highlights; part of one does not.
    select({ 8, 3 });
    EXPECT_TRUE(editor().highlightedRanges());
    select({ 8, 2 });
    EXPECT_FALSE(editor().highlightedRanges());
}

TEST_F(EditorHighlightedRanges, SettingTheSameRangesAgainKeepsTheLayersAndTheirFade)
{
    select({ 1, 0 });
    ASSERT_EQ(editor().highlightedRangeLayers().size(), 2u);
    // Copied by value, so that the later comparison is with the state before the second select().
    const FadingLayer before = editor().highlightedRangeLayers().begin()->second;
    EXPECT_EQ(before.targetOpacity(), 1.0);
    // The caret moves from the first foo to the second, which yields the same two ranges.
    select({ 9, 0 });
    const FadingLayer after = editor().highlightedRangeLayers().begin()->second;
    // Both layers are asked about the same instant. A fade that had been restarted in between
    // could show a different opacity here.
    const qint64 now = FadingLayer::fadeClock();
    EXPECT_EQ(after.opacityAt(now), before.opacityAt(now));

    // Text changes clear everything at once.
    editor().performTextChangeInRange({ 15, 0 }, QStringLiteral(" "));
    // The space was added at 15, behind the last word and touching neither foo, yet the highlight
    // is gone.
    EXPECT_FALSE(editor().highlightedRanges());
    EXPECT_TRUE(editor().highlightedRangeLayers().empty());
}

TEST_F(EditorHighlightedRanges, ClickingAnEditableWordSelectsEveryOccurrence)
{
    select({ 1, 0 });
    const auto& rects = editor().editableHighlightedRangesClickableRects();
    ASSERT_EQ(rects.size(), 2);
    // The second rectangle belongs to the foo at 8, so the click lands away from the caret at 1.
    const QPointF point = rects[1].second.center();
    EXPECT_EQ(editor().toolTipForEditableHighlightedRangeAtPoint(point), QStringLiteral("Edit \"foo\" (Ctrl+E)"));
    QString key;
    // The label leaves the key out and returns it through the pointer, while the tooltip joins the
    // two.
    EXPECT_EQ(editor().editHighlightedRangeWordLabelStringForWord(QStringLiteral("foo"), &key),
        QStringLiteral("Edit \"foo\""));
    EXPECT_EQ(key, QStringLiteral("Ctrl+E"));

    // The rectangles are in the editor's coordinates and mouse events in the widget's, which start
    // at the band's origin.
    const QPointF widgetPoint = point - QPointF(editor().bandOrigin());
    QMouseEvent press(QEvent::MouseButtonPress, widgetPoint, editor().mapToGlobal(widgetPoint), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    // A press of an earlier test at the same place with the same (zero) time would make this a double click.
    press.setTimestamp(quint64(QDateTime::currentMSecsSinceEpoch()));
    const Event event = Event::fromQEvent(&press, &editor());
    // The timestamp above matters here: the test needs a single click.
    ASSERT_EQ(event.clickCount(), 1);
    ASSERT_TRUE(editor().selectEditableHighlightedRangesWithMouseEvent(event));
    EXPECT_EQ(editor().selectedRanges(), (QList<Range> { Range(0, 3), Range(8, 3) }));
    EXPECT_EQ(editor().blueFindRanges(), (QList<Range> { Range(0, 3), Range(8, 3) }));
    // The blue ranges take the place of the highlight once the word is being edited.
    EXPECT_FALSE(editor().highlightedRanges());

    // The blue ranges last until the selection differs from them.
    fixture.settle();
    EXPECT_TRUE(editor().blueFindRanges());
    // A caret at 2 no longer equals the two blue ranges, so settling drops them.
    editor().setSelectedRange({ 2, 0 });
    fixture.settle();
    EXPECT_FALSE(editor().blueFindRanges());
}

TEST_F(EditorHighlightedRanges, AfterEditingEveryOccurrenceNothingIsHighlighted)
{
    // Both carets sit at the ends of the words, where typing over every foo would leave them. This
    // gives no highlight, although tokensAtIndex() does find a token at its end.
    editor().setSelectedRanges({ Range(3, 0), Range(11, 0) });
    EXPECT_FALSE(editor().highlightedRangesFromSelectionByTokens());
    // One character into each word the same pair of carets does highlight.
    editor().setSelectedRanges({ Range(1, 0), Range(9, 0) });
    EXPECT_TRUE(editor().highlightedRangesFromSelectionByTokens());
}

TEST_F(EditorHighlightedRanges, WithTheBoxesOffClickingStillEditsEveryOccurrence)
{
    editor().preferences()->setPreference(QStringLiteral("highlightTokens"), false, true);
    editor().performTextChangeInRange({ 15, 0 }, QStringLiteral(" ")); // drops the boxes shown so far
    fixture.settle();
    select({ 1, 0 });
    EXPECT_TRUE(editor().highlightedRangeLayers().empty());
    // The ranges to edit do not depend on the layers, which are empty here.
    EXPECT_TRUE(editor().editHighlightedRangeWordAndAllowingSingleWord(false));
    EXPECT_EQ(editor().selectedRanges(), (QList<Range> { Range(0, 3), Range(8, 3) }));

    // The edit command takes a single word too.
    select({ 5, 0 });
    fixture.settle(); // the selection no longer equals the blue ranges
    // "bar" has a single occurrence, which false refuses. The command in the next line accepts it
    // and selects the range at 4.
    EXPECT_FALSE(editor().editHighlightedRangeWordAndAllowingSingleWord(false));
    EXPECT_TRUE(editor().editSelectedHighlightedRangeWord());
    EXPECT_EQ(editor().selectedRanges(), QList<Range> { Range(4, 3) });
}

// Text below sixty short lines, scrolled into view, so that the visible band starts far below the
// editor's top.
class ScrolledHighlightedRanges : public EditorHighlightedRanges {
protected:
    void SetUp() override
    {
        // The base fixture runs first because it sets the preference and the key lookup. Its text
        // and tokens are then replaced, so grammar and tokens have to be set again, the tokens
        // shifted by Base.
        EditorHighlightedRanges::SetUp();
        editor().setString(QStringLiteral("x\n").repeated(60) + Text);
        editor().setGrammar(QStringLiteral("source.fake"));
        fixture.settle();
        addTokens(editor(), Base);
        fixture.container->show();
        editor().scrollRangeToVisible({ editor().textLength(), 0 });
        fixture.settle();
    }
    // `buttons` are those held once the event has happened: the left one for a press, none for a
    // release. The clock is static, so timestamps keep growing from one test to the next.
    void send(QEvent::Type type, QPointF point, Qt::MouseButtons buttons)
    {
        static quint64 clock = 5000000;
        clock += 100000; // far apart: every press is a single click
        QMouseEvent event(type, point, editor().mapToGlobal(point),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(clock);
        QApplication::sendEvent(&editor(), &event);
    }
    // Sixty lines of an "x" and a line break, two characters each, come before Text.
    static constexpr Index Base = 120;
};

TEST_F(ScrolledHighlightedRanges, AClickOnAnEditableWordSelectsEveryOccurrenceAndTheHandShowsWhereItWould)
{
    ASSERT_GT(editor().bandOrigin().y(), 100) << "the editor is scrolled";
    select({ Base + 1, 0 });
    const auto& rects = editor().editableHighlightedRangesClickableRects();
    ASSERT_EQ(rects.size(), 2);
    // Widget points: the rectangles are in the editor's coordinates.
    const QPointF on = rects[1].second.center() - QPointF(editor().bandOrigin());
    // Three lines higher are the short "x" lines, which hold no highlighted word.
    const QPointF off = on + QPointF(0, -3 * editor().lineHeightInPoints());

    // The hand appears only over a clickable word. Elsewhere the text cursor comes back.
    send(QEvent::MouseMove, on, Qt::NoButton);
    EXPECT_EQ(editor().cursor().shape(), Qt::PointingHandCursor);
    send(QEvent::MouseMove, off, Qt::NoButton);
    EXPECT_EQ(editor().cursor().shape(), Qt::IBeamCursor);

    send(QEvent::MouseButtonPress, on, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, on, Qt::NoButton);
    // Ends the event's grouping by hand before the result is read.
    editor().endEditorEventGrouping();
    EXPECT_EQ(editor().selectedRanges(), (QList<Range> { Range(Base, 3), Range(Base + 8, 3) }));
    EXPECT_FALSE(editor().isMouseDown()) << "the click ended";

    // Away from the words a click is an ordinary click.
    select({ Base + 1, 0 });
    send(QEvent::MouseButtonPress, off, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, off, Qt::NoButton);
    editor().endEditorEventGrouping();
    // Had the click been taken as one on the word, there would be two selections.
    EXPECT_EQ(editor().selectedRanges().size(), 1);
}

TEST_F(EditorHighlightedRanges, TheContextMenuOffersToEditTheWordWithItsKey)
{
    QMenu menu;
    select({ 5, 0 }); // "bar" occurs once
    EXPECT_TRUE(editor().otherPriorityMenuItems(&menu).isEmpty()) << "nothing to edit";
    // With the caret in the second foo the menu gets one item, whose shortcut comes from the same
    // lookup as the tooltip's key.
    select({ 9, 0 });
    const QList<QAction*> items = editor().otherPriorityMenuItems(&menu);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first()->text(), QStringLiteral("Edit \"foo\""));
    EXPECT_EQ(items.first()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    // Triggering the item selects both occurrences, just as a click on the word does.
    items.first()->trigger();
    EXPECT_EQ(editor().selectedRanges(), (QList<Range> { Range(0, 3), Range(8, 3) }));
}

} // namespace
} // namespace qv
