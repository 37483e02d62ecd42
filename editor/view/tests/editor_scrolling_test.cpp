#include "editor/view/tests/editor_test_support.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace qv {
namespace {

QString numberedLines(int count, int width = 0)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1%2\n").arg(i).arg(QString(width, QLatin1Char('.')));
    return text;
}

// The index of the first character of line (0-based) in numberedLines() text.
Index lineStart(Editor& editor, Index line)
{
    return editor.lineRangeForLineIndex(line).location;
}

// The line shown at the top of the view.
Index topLine(EditorInContainer& fixture)
{
    const QRectF visible = fixture.clip()->bounds();
    Editor& editor = *fixture.editor;
    const Index index = editor.layoutManager()->characterIndexForPoint(
        QPointF(0, visible.y() - editor.textContainerOrigin().y() + 1), editor.textContainer());
    return editor.lineIndexForCharacterIndex(index);
}

class BorderedEditor : public Editor {
public:
    using Editor::Editor;
    bool showsBorder() const override { return true; }
};

TEST(EditorViewHierarchy, BorderFindBarAndScrollPastEndPlaceTheViews)
{
    EditorInContainer plain(QSize(800, 600), numberedLines(10));
    EXPECT_EQ(plain.manager()->scrollView()->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(plain.editor->parentWidget(), plain.clip());

    EditorInContainer bordered(QSize(800, 600), numberedLines(10), false,
        [](QWidget* parent) { return new BorderedEditor(QRectF(0, 0, 800, 600), parent); });
    EXPECT_EQ(bordered.manager()->scrollView()->geometry(), QRect(1, 1, 798, 598));

    // A shown find bar sits on top and shortens the text area; hiding it gives the room back.
    QWidget bar;
    bar.setFixedHeight(30);
    plain.manager()->setFindBarView(&bar);
    plain.manager()->setFindBarVisible(true);
    plain.settle();
    EXPECT_EQ(bar.parentWidget(), plain.container.get());
    EXPECT_EQ(bar.geometry(), QRect(0, 0, 800, 30));
    EXPECT_EQ(plain.manager()->scrollView()->geometry(), QRect(0, 30, 800, 570));
    plain.manager()->setFindBarVisible(false);
    plain.settle();
    EXPECT_EQ(plain.manager()->scrollView()->geometry(), QRect(0, 0, 800, 600));
    EXPECT_NE(bar.parentWidget(), plain.container.get());

    // About half a view of room below a long text, less the text container's top inset.
    EXPECT_DOUBLE_EQ(EditorViewManager::scrollPastEndHeightFor(600, 17, 0, 5000, 5000), 291.5);
    EXPECT_DOUBLE_EQ(EditorViewManager::scrollPastEndHeightFor(600, 17, 4, 5000, 5000), 287.5);
    EXPECT_DOUBLE_EQ(EditorViewManager::scrollPastEndHeightFor(600, 17, 0, 100, 100), 0);
    EditorInContainer tall(QSize(400, 600), numberedLines(200));
    tall.editor->preferences()->setPreference(QStringLiteral("allowScrollPastEnd"), true, true);
    tall.settle();
    const double expected
        = std::ceil(600 - tall.editor->lineHeightInPoints()) * 0.5 - tall.editor->textContainerOrigin().y();
    EXPECT_NEAR(tall.manager()->documentSize().height(), tall.editor->frame().height() + expected, 1);
    tall.editor->preferences()->setPreference(QStringLiteral("allowScrollPastEnd"), false, true);
    tall.settle();
    EXPECT_NEAR(tall.manager()->documentSize().height(), tall.editor->frame().height(), 1);

    // A click below the last line reaches the editor.
    EditorInContainer shortText(QSize(400, 400), QStringLiteral("one\ntwo"));
    EXPECT_EQ(shortText.clip()->hitTest(QPointF(50, 350)), shortText.editor);
}

// The text fills what lies inside the scroll view's frame: lines that fit leave the bars nothing to
// scroll and a drag of either bar moves no pixel; a wrapped line breaks at the inside of the frame, not
// under the vertical bar.
TEST(EditorViewHierarchy, TheTextFillsTheInsideOfTheScrollViewsFrame)
{
    EditorInContainer fits(QSize(800, 600), numberedLines(10));
    fits.container->show();
    fits.settle();
    QApplication::processEvents();
    fits.settle();
    ScrollView* scroll = fits.manager()->scrollView();
    ASSERT_GT(scroll->frameWidth(), 0) << "no frame: nothing to check";
    ASSERT_TRUE(scroll->horizontalScrollBar()->isVisibleTo(fits.container.get()));
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    const QImage before = scroll->viewport()->grab().toImage();
    scroll->horizontalScrollBar()->setValue(2);
    scroll->verticalScrollBar()->setValue(2);
    QApplication::processEvents();
    EXPECT_EQ(scroll->viewport()->grab().toImage(), before);

    EditorInContainer wraps(QSize(800, 600), QString(400, QLatin1Char('x')), true);
    wraps.container->show();
    wraps.settle();
    QApplication::processEvents();
    wraps.settle();
    const double right = wraps.editor->textContainerOrigin().x()
        + wraps.layout()->lineFragmentRectForGlyphAtIndex(0, nullptr).right();
    EXPECT_LE(right, wraps.manager()->scrollView()->viewport()->width());
}

// A right press below the last line goes to the editor, which leaves it to its parent, the clip view: it
// is handed on once, not back and forth until the stack runs out.

TEST(EditorViewHierarchy, ARightPressBelowTheTextIsHandedToTheEditorOnce)
{
    EditorInContainer shortText(QSize(400, 400), QStringLiteral("one\ntwo"));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 350), QPointF(50, 350), Qt::RightButton, Qt::RightButton,
        Qt::NoModifier);
    QApplication::sendEvent(shortText.clip(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 350), QPointF(50, 350), Qt::RightButton, Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(shortText.clip(), &release);
    EXPECT_EQ(shortText.editor->string().toQString(), QStringLiteral("one\ntwo"));
}

TEST(EditorVisibleRanges, SmallRectsEmptyTextsAndWholeLines)
{
    EditorInContainer fixture(QSize(400, 300), numberedLines(50));
    Editor& editor = *fixture.editor;
    const double line = editor.lineHeightInPoints();
    const double top = editor.textContainerOrigin().y();
    // Smaller than a line: nothing wholly visible, but something to draw.
    const QRectF small(0, top + 2, 300, line / 2);
    EXPECT_FALSE(editor.rangeInRect(small, false).isValid());
    EXPECT_TRUE(editor.rangesInRect(small, false).isEmpty());
    EXPECT_TRUE(editor.rangeInRect(small, true).length > 0);
    // Two whole lines and half a third: navigation sees two.
    const QRectF twoAndAHalf(0, top, 300, 2.5 * line);
    EXPECT_EQ(editor.rangeInRect(twoAndAHalf, false), Range(0, lineStart(editor, 2)));
    EXPECT_EQ(editor.rangeInRect(twoAndAHalf, true).end(), editor.lineRangeForLineIndex(2).end());

    EditorInContainer empty(QSize(400, 300));
    EXPECT_EQ(empty.editor->rangeInRect(QRectF(0, 0, 300, 100), false), Range(0, 0));
    EXPECT_EQ(empty.editor->rangeInRect(QRectF(0, 200, 300, 10), true), Range(0, 0));
}

TEST(EditorVisibleRanges, ACaretFoundVisibleWithoutHitTestingIsInTheVisibleRanges)
{
    // Scrolled sideways and by part of a line, so that lines are clipped at the top and bottom and
    // characters at both sides; wrapped and unwrapped.
    for (const bool wraps : { false, true }) {
        SCOPED_TRACE(wraps);
        EditorInContainer fixture(QSize(400, 300), numberedLines(300, 60) + QStringLiteral("last"), wraps);
        Editor& editor = *fixture.editor;
        const double line = editor.lineHeightInPoints();
        const QRectF fragment = editor.layoutManager()->lineFragmentRectForGlyphAtIndex(lineStart(editor, 120), nullptr);
        editor.scrollPoint(fragment.topLeft() + editor.textContainerOrigin() + QPointF(wraps ? 0 : 150, line / 2));
        fixture.settle();
        const RangeArray visible = editor.visibleRangesForDrawing(false);
        int inside = 0, refused = 0;
        for (Index p = lineStart(editor, 110); p < lineStart(editor, 150); ++p) {
            if (!editor.isInsertionPointWellInsideVisibleText(p)) {
                ++refused;
                continue;
            }
            ++inside;
            EXPECT_TRUE(visible.containsRange({ p, 0 }, false)) << p;
        }
        EXPECT_GT(inside, 100);
        EXPECT_GT(refused, 100);
        // Typing's question has the same answer with and without the shortcut.
        const Range middle = visible.at(visible.count() / 2);
        for (const Index p : { middle.location + middle.length / 2, lineStart(editor, 149) }) {
            editor.setSelectedRange({ p, 0 });
            EXPECT_EQ(editor.visibleSelection(), visible.containsRange({ p, 0 }, false) ? 0 : NotFound) << p;
        }
    }
}

// At the text's end, where typing mostly goes on, the shortcut answers too: after a last character and on
// the empty line after a final line break; never for an end the view does not show.
TEST(EditorVisibleRanges, ACaretAtTheTextsEndIsFoundVisibleOnlyWhereItIsShown)
{
    enum class View { AtTheEnd, AtTheTop, RightOfTheEnd };
    const struct {
        const char* what;
        QString end;
        bool wraps;
        View view;
    } cases[] = {
        { "after a last character", QStringLiteral("last"), false, View::AtTheEnd },
        { "after a final line break", QStringLiteral("last\n"), false, View::AtTheEnd },
        { "after a last character, wrapped", QStringLiteral("last"), true, View::AtTheEnd },
        { "after a final line break, wrapped", QStringLiteral("last\n"), true, View::AtTheEnd },
        { "after a last character, the view at the top", QStringLiteral("last"), false, View::AtTheTop },
        { "after a final line break, the view at the top", QStringLiteral("last\n"), false, View::AtTheTop },
        { "after a last character, the view right of it", QStringLiteral("last"), false, View::RightOfTheEnd },
        { "after a final line break, the view right of it", QStringLiteral("last\n"), false, View::RightOfTheEnd },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorInContainer fixture(QSize(400, 300), numberedLines(300, 200) + c.end, c.wraps);
        Editor& editor = *fixture.editor;
        const Index length = editor.textLength();
        fixture.layout()->ensureLayoutForCharacterRange({ 0, length });
        const QRectF end = editor.layoutManager()->boundingRectForGlyphRange({ length - 1, 1 }, editor.textContainer());
        if (c.view != View::AtTheTop)
            editor.scrollPoint(QPointF(
                c.view == View::RightOfTheEnd ? 600 : 0, end.bottom() + editor.textContainerOrigin().y() - 200));
        fixture.settle();
        const QRectF before = fixture.clip()->bounds();
        const bool found = editor.isInsertionPointWellInsideVisibleText(length);
        if (c.view != View::AtTheEnd)
            EXPECT_FALSE(found);
        else if (!c.wraps)
            EXPECT_TRUE(found);
        // Found visible, the caret is left where it is seen; at the top, the view goes to it.
        editor.setSelectedRange({ length, 0 });
        editor.scrollSelectionToVisible();
        fixture.settle();
        if (found)
            EXPECT_EQ(fixture.clip()->bounds(), before);
        if (c.view == View::AtTheTop)
            EXPECT_GT(fixture.clip()->bounds().y(), before.y());
    }
}

// A view over the text (an annotation) on the caret's line leaves the question to the full computation; one
// on another line does not.
TEST(EditorVisibleRanges, AViewOverTheCaretsLineKeepsTheShortcutFromAnswering)
{
    EditorInContainer fixture(QSize(400, 300), numberedLines(40) + QStringLiteral("last"));
    fixture.container->show();
    Editor& editor = *fixture.editor;
    const Index length = editor.textLength();
    fixture.layout()->ensureLayoutForCharacterRange({ 0, length });
    const QRectF end = editor.layoutManager()->boundingRectForGlyphRange({ length - 1, 1 }, editor.textContainer());
    editor.scrollPoint(QPointF(0, end.bottom() + editor.textContainerOrigin().y() - 200));
    fixture.settle();
    ASSERT_TRUE(editor.isInsertionPointWellInsideVisibleText(length));
    const QRectF line = editor.layoutManager()
                            ->lineFragmentRectForGlyphAtIndex(length - 1, nullptr)
                            .translated(editor.textContainerOrigin() - QPointF(editor.bandOrigin()));
    QWidget over(&editor);
    over.setGeometry(QRect(200, int(line.top()) + 1, 100, int(line.height()) - 2));
    over.show();
    EXPECT_FALSE(editor.isInsertionPointWellInsideVisibleText(length));
    over.move(200, int(line.top() - 4 * line.height()));
    EXPECT_TRUE(editor.isInsertionPointWellInsideVisibleText(length));
}

TEST(EditorScrolling, CaretsScrollByALineOrCentreAndTallSelectionsShowTheirTop)
{
    EditorInContainer fixture(QSize(400, 300), numberedLines(400), true);
    Editor& editor = *fixture.editor;
    const double line = editor.lineHeightInPoints();
    const double before = fixture.clip()->bounds().y();
    ASSERT_EQ(before, 0);
    // The first line below the view: one line further.
    const RangeArray visible = editor.visibleRangesForDrawing(false);
    const Index lastVisible = editor.lineIndexForCharacterIndex(visible.at(visible.count() - 1).end() - 1);
    editor.performScrollRangeToVisible({ lineStart(editor, lastVisible + 1), 0 });
    EXPECT_EQ(editor.scrollPosition().anchor, 1);
    const double moved = fixture.clip()->bounds().y() - before;
    EXPECT_GT(moved, 0);
    EXPECT_LE(moved, 2 * line);
    // Far below: the line is centred.
    editor.performScrollRangeToVisible({ lineStart(editor, 300), 0 });
    EXPECT_EQ(editor.scrollPosition().anchor, 0);
    const QRectF box = editor.layoutManager()
                           ->boundingRectForGlyphRange({ lineStart(editor, 300), 0 }, editor.textContainer())
                           .translated(editor.textContainerOrigin());
    EXPECT_NEAR(box.center().y(), fixture.clip()->bounds().center().y(), line);
    // A selection taller than the view: its top shows.
    editor.performScrollRangeToVisible({ lineStart(editor, 350), lineStart(editor, 390) - lineStart(editor, 350) });
    const QRectF top = editor.layoutManager()
                           ->boundingRectForGlyphRange({ lineStart(editor, 350), 0 }, editor.textContainer())
                           .translated(editor.textContainerOrigin());
    EXPECT_NEAR(fixture.clip()->bounds().y(), top.y(), line);
}

TEST(EditorScrolling, HomeOnALongLineShowsColumnZero)
{
    EditorInContainer fixture(
        QSize(300, 200), QStringLiteral("short\n") + QString(400, QLatin1Char('x')) + QStringLiteral("\n"));
    Editor& editor = *fixture.editor;
    fixture.layout()->ensureLayoutForCharacterRange({ 0, editor.scopedTextStorage()->length() });
    fixture.settle();
    editor.performScrollRangeToVisible({ 6 + 400, 0 });
    fixture.settle();
    EXPECT_GT(fixture.clip()->bounds().x(), 1000);
    // The start of the line lies left of the view: the view goes back to column 0.
    editor.performScrollRangeToVisible({ 6, 0 });
    fixture.settle();
    EXPECT_EQ(fixture.clip()->bounds().x(), 0);
}

TEST(EditorScrolling, LayoutChangesKeepTheTopLineAtTheTop)
{
    EditorInContainer fixture(QSize(400, 300), numberedLines(300, 60));
    Editor& editor = *fixture.editor;
    const QRectF line = editor.layoutManager()->lineFragmentRectForGlyphAtIndex(lineStart(editor, 120), nullptr);
    editor.scrollPoint(line.topLeft() + editor.textContainerOrigin());
    fixture.settle();
    ASSERT_EQ(topLine(fixture), 120);
    editor.preferences()->setPreference(QStringLiteral("wrapLinesEnabled"), true, true);
    fixture.settle();
    EXPECT_EQ(topLine(fixture), 120);
    fixture.container->resize(300, 250);
    fixture.settle();
    EXPECT_EQ(topLine(fixture), 120);
    fixture.manager()->setShowsLineNumbers(false);
    fixture.settle();
    EXPECT_EQ(fixture.manager()->rulerView()->width(), 0);
    EXPECT_EQ(topLine(fixture), 120);
    fixture.manager()->setShowsLineNumbers(true);
    fixture.settle();
    EXPECT_GT(fixture.manager()->rulerView()->width(), 0);
    EXPECT_EQ(topLine(fixture), 120);
    editor.preferences()->setPreference(QStringLiteral("wrapLinesEnabled"), false, true);
    fixture.settle();
    EXPECT_EQ(topLine(fixture), 120);
    // A scroll that nobody asked for is undone by the stored position.
    fixture.clip()->scrollToPoint(QPointF(0, 0));
    fixture.settle();
    EXPECT_EQ(topLine(fixture), 120);
}

TEST(EditorScrolling, AWheelTurnStartsASessionThatEndsHalfASecondLater)
{
    EditorInContainer fixture(QSize(400, 300), numberedLines(300));
    Editor& editor = *fixture.editor;
    EditorScrollView* scroll = fixture.manager()->scrollView();
    QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    EXPECT_EQ(editor.isLiveScrolling(), 1);
    EXPECT_TRUE(editor.isImplicitLiveScrollSession());
    EXPECT_GT(fixture.clip()->bounds().y(), 0);
    // While the session runs the position follows the view.
    const double y = fixture.clip()->ClipView::bounds().y();
    QElapsedTimer timer;
    timer.start();
    while (editor.isLiveScrolling() > 0 && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(editor.isLiveScrolling(), 0);
    EXPECT_GE(timer.elapsed(), 400);
    fixture.settle();
    EXPECT_EQ(fixture.clip()->bounds().y(), y);
}

} // namespace
} // namespace qv
