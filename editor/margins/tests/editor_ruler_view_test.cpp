/*
 * Checks the line-number gutter against the editor it belongs to: which numbers are drawn and
 * highlighted, where they stand, how wide the gutter is, and how breakpoint markers follow the
 * mouse. A helper struct builds an editor in a container and borrows its gutter; a derived one
 * adds a fake breakpoint list. A test changes the editor, the list or the mouse position, then
 * settles or lays the markers out again, and only then reads the gutter, since the results belong
 * to the last layout. Expected values come from the editor's own layout or from small texts whose
 * offsets can be counted by hand.
 */
#include "editor/margins/editor_ruler_view.h"
#include "editor/margins/tests/fake_gutter_breakpoints.h"
#include "editor/view/tests/editor_test_support.h"
#include "platform/notification_center.h"
#include "platform/text/layout_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Every line ends in a newline, so the editor counts one more, empty line: lines(5) makes six
// lines, and the sixth has no characters.
QString lines(int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}

struct Gutter {
    // Declared before `ruler` because members are initialised in this order and the ruler is
    // fetched from the fixture, which owns it.
    EditorInContainer fixture;
    EditorRulerView* ruler;

    explicit Gutter(const QString& text, QSize size = QSize(700, 300))
        : fixture(size, text)
        , ruler(fixture.manager()->rulerView())
    {
        // Set explicitly so that the tests do not depend on the preference's default; the settle
        // afterwards lets the gutter take its width before anything is measured.
        fixture.editor->preferences()->setPreference(QStringLiteral("lineNumbersEnabled"), true, true);
        settle();
    }
    // The end of an event, and the layout that drawing the visible text would do.
    void settle()
    {
        // The rectangle is always the top of the text and does not follow the scroll position, so
        // a scrolled test relies on the editor for the layout further down.
        fixture.settle();
        fixture.editor->layoutManager()->ensureLayoutForBoundingRect(
            QRectF(0, 0, 2000, 1000), fixture.editor->textContainer());
    }
    void select(QList<Range> ranges)
    {
        fixture.editor->setSelectedRanges(ranges);
        settle();
    }
    // Asks for the numbers of the whole gutter directly, without a paint; drawnNumbers() is what
    // tests read when the painting itself matters.
    QList<EditorRulerView::DrawnNumber> numbers() { return ruler->numbersInRect(QRectF(ruler->rect())); }
    QStringList highlighted()
    {
        QStringList result;
        for (const auto& n : numbers()) {
            if (n.highlighted)
                result.append(n.text);
        }
        return result;
    }
    QPointF pointOnLine(Index line)
    {
        // Takes a line number counted from 1. The height comes from the middle of the line's
        // rectangle, and x is put near the left edge because clicks on the strip at the right are
        // ignored. If no rectangle is reported, the result stays at (2, 0), which lies on no
        // particular line.
        QPointF point;
        ruler->enumerateLineRectsForLines(line, 1, [&](Index, Range, QRectF r, QRectF) { point = r.center(); });
        point.setX(2);
        return point;
    }
};

TEST(Gutter, EmptyTextShowsOneAndTheCaretHighlightsIt)
{
    // A text without characters still has one line, and the caret at 0 is on it.
    Gutter gutter { QString() };
    ASSERT_TRUE(gutter.ruler);
    const auto numbers = gutter.numbers();
    ASSERT_EQ(numbers.size(), 1);
    EXPECT_EQ(numbers.first().text, "1");
    EXPECT_EQ(gutter.highlighted(), QStringList { "1" });
}

TEST(Gutter, CaretsHighlightTheirLineOnlyAndTheLastLineAtTheEnd)
{
    Gutter gutter(QStringLiteral("abc\ndef\nghi"));
    EXPECT_EQ(gutter.numbers().size(), 3);
    // Ranges are a location and a length, and the lines start at 0, 4 and 8. {2, 3} ends at 5,
    // inside the second line, so both lines light up; {0, 4} ends at 4, exactly where the second
    // line starts, so only the first does.
    const struct {
        QList<Range> selection;
        QStringList expected;
    } cases[] = {
        { { { 11, 0 } }, { "3" } }, // at the very end of a text without a final newline
        { { { 4, 0 } }, { "2" } }, // at a line start: never the line before
        { { { 3, 0 } }, { "1" } }, // before the newline
        { { { 2, 3 } }, { "1", "2" } },
        { { { 0, 4 } }, { "1" } }, // a whole line with its newline
        { { { 0, 0 }, { 8, 0 } }, { "1", "3" } },
    };
    for (const auto& c : cases) {
        gutter.select(c.selection);
        EXPECT_EQ(gutter.highlighted(), c.expected) << c.selection.first().location;
    }
}

// The gutter's view of editor coordinates (the editor's frame, of which the editor's widget shows only the
// scrolled-in band) is the one the screen gives, scrolled or not, and for a gutter that lives in another
// window than its editor.
TEST(Gutter, EditorPointsMapAsThroughTheScreen)
{
    Gutter gutter(lines(400));
    // Has no parent widget, so it is a window of its own and shares no ancestor with the editor.
    // Only the screen is common to both.
    EditorRulerView apart(gutter.fixture.editor);
    apart.move(37, 11);
    // Goes from the editor to screen coordinates and subtracts the view's own screen origin, a
    // second route to the result that editorToGutter() must match.
    const auto throughScreen = [&](const QWidget& view, QPointF point) {
        return gutter.fixture.editor->convertPointToView(point, nullptr) - QPointF(view.mapToGlobal(QPoint(0, 0)));
    };
    for (const double y : { 0.0, 1200.0, 3001.5 }) {
        gutter.fixture.editor->scrollPoint(QPointF(0, y));
        gutter.settle();
        for (const QPointF point : { QPointF(0, 0), QPointF(3.25, 777.5) }) {
            EXPECT_EQ(gutter.ruler->editorToGutter(point), throughScreen(*gutter.ruler, point)) << y;
            EXPECT_EQ(apart.editorToGutter(point), throughScreen(apart, point)) << y;
        }
    }
}

// What the gutter drew after a scroll to the end of a long text: the numbers of the lines the editor shows,
// each level with its line on the screen.
TEST(Gutter, DrawsTheNumbersOfTheVisibleLinesAfterScrolling)
{
    // The editor has 2001 lines here, the last one empty.
    Gutter gutter(lines(2000));
    Editor& editor = *gutter.fixture.editor;
    editor.setSelectedRange({ editor.textLength(), 0 });
    editor.scrollSelectionToVisible();
    gutter.settle();
    const QRectF visible = editor.visibleRect();
    ASSERT_GT(visible.top(), 1000) << "the editor is scrolled";
    // Grabbing forces a paint, which is what fills drawnNumbers(); without it the list could date
    // from before the scroll.
    gutter.ruler->grab();
    const QList<EditorRulerView::DrawnNumber> drawn = gutter.ruler->drawnNumbers();
    ASSERT_FALSE(drawn.isEmpty());

    QStringList expected;
    const double originY = editor.textContainerOrigin().y();
    LayoutManager* lm = editor.layoutManager();
    // Builds the expected list from the layout alone: a line counts when its first fragment, moved
    // by the container's origin, meets the visible rectangle. The empty last line has no glyph, so
    // its place comes from the extra line fragment.
    for (Index i = 0; i < editor.numberOfLines(); ++i) {
        const Index start = editor.lineLocationForLineIndex(i);
        const QRectF fragment = lm->isValidGlyphIndex(start) ? lm->lineFragmentRectForGlyphAtIndex(start, nullptr, true)
                                                             : lm->extraLineFragmentRect();
        if (fragment.translated(0, originY).intersects(visible))
            expected.append(QString::number(i + 1));
    }
    QStringList texts;
    for (const auto& number : drawn)
        texts.append(number.text);
    EXPECT_EQ(texts, expected);
    // The line after the final newline is numbered too, though it holds no text.
    EXPECT_EQ(texts.last(), "2001");
    for (const auto& number : drawn) {
        // `number.line` counts from 1, while the editor's line index counts from 0.
        const Index start = editor.lineLocationForLineIndex(number.line - 1);
        const QRectF fragment = lm->isValidGlyphIndex(start) ? lm->lineFragmentRectForGlyphAtIndex(start, nullptr, true)
                                                             : lm->extraLineFragmentRect();
        // Both tops are compared on the screen, because the editor's coordinates move with the
        // scroll and the gutter's do not. Half a point is left for rounding.
        const double lineTop = editor.convertPointToView(QPointF(0, fragment.top() + originY), nullptr).y();
        const double numberTop = gutter.ruler->mapToGlobal(number.rect.topLeft()).y();
        EXPECT_NEAR(numberTop, lineTop, 0.5) << number.line;
    }
}

TEST(Gutter, PaintsTheEditorBackgroundOverItsWholeHeight)
{
    Gutter gutter(lines(50), QSize(700, 200));
    gutter.fixture.container->show();
    // Grows the container after the gutter was first laid out for a height of 200, so a gutter
    // that kept its old height fails the assertion below.
    gutter.fixture.container->resize(700, 600);
    gutter.settle();
    ASSERT_GT(gutter.ruler->height(), 500) << gutter.ruler->parentWidget()->height() << " "
                                           << gutter.fixture.editor->scrollView()->viewport()->height() << " "
                                           << gutter.fixture.container->height();
    const QImage shot = gutter.ruler->grab().toImage();
    const QColor background = gutter.fixture.editor->backgroundColor();
    // With a height over 500, the middle and bottom samples lie below the original 200, in the
    // part that came with the resize.
    for (const int y : { 2, shot.height() / 2, shot.height() - 3 })
        EXPECT_EQ(shot.pixelColor(1, y).rgb(), background.rgb()) << y;
}

// The highlighted bands are those of the bounding rects of the selected lines' glyphs, however the text
// wraps, hides lines or is edited: random texts, edits and selections against that model.
TEST(Gutter, HighlightBandsAreThoseOfTheSelectedLinesGlyphs)
{
    // A fixed seed repeats the same steps on each run with the same standard library, so the step
    // number in a failure message is enough to find the case again.
    std::mt19937 random(32);
    // Both ends are included: pick(3) == 0 holds about one time in four, and pick(length) can
    // return the position after the last character.
    const auto pick = [&](Index n) { return Index(std::uniform_int_distribution<Index>(0, n)(random)); };
    for (const bool wraps : { false, true }) {
        QString text;
        // About a quarter of the lines may reach 160 characters, to give wrapping something to do;
        // the others have at most 12 and may be empty. The letter runs from a to g and repeats, so
        // a filter for "b" matches only some lines.
        for (int i = 0; i < 60; ++i)
            text += QString(int(pick(3) == 0 ? pick(160) : pick(12)), QChar(u'a' + i % 7)) + u'\n';
        Gutter gutter(text);
        Editor& editor = *gutter.fixture.editor;
        editor.preferences()->setPreference(QStringLiteral("wrapLinesEnabled"), wraps, true);
        gutter.settle();
        LayoutManager& lm = *editor.layoutManager();
        for (int step = 0; step < 60; ++step) {
            const Index length = editor.string().length();
            // The filter becomes "b" at steps 10 and 50 and an empty string at step 30, so
            // selections and edits run both with and without it.
            if (step % 20 == 10)
                editor.setLineFilter(step % 40 == 10 ? QStringLiteral("b") : QString());
            // Edits come before the selection is picked, because the ranges must fit the text's
            // new length.
            if (step % 3 == 0) {
                const Index at = pick(length);
                editor.performTextChangeInRange({ at, 0 }, pick(4) == 0 ? QStringLiteral("\n") : QStringLiteral("xyz"));
            }
            QList<Range> selection;
            // One to three ranges, mostly carets. The longer ones are cut at the end of the text:
            // with 20 characters left, a pick of 90 becomes 20.
            for (Index n = 1 + pick(2); n > 0; --n) {
                const Index at = pick(editor.string().length());
                selection.append({ at, pick(3) == 0 ? std::min(pick(90), editor.string().length() - at) : 0 });
            }
            editor.scrollPoint(QPointF(0, double(pick(2000))));
            gutter.select(selection);
            // Measured again with the layout as it now stands, which the model reads too.
            gutter.ruler->selectionChangedWithNewRanges(editor.selectedRanges());

            QList<QRectF> expected;
            // Read after the scroll and the settle, so that the model uses the same visible text
            // as the gutter.
            const Range visible = editor.visibleRangeForDrawing(true);
            // Read back from the editor rather than from `selection`, since the gutter is given
            // the editor's ranges. They are sorted because the lists below are compared in order,
            // and bands are expected from the top of the text down.
            QList<Range> sorted = editor.selectedRanges();
            std::sort(sorted.begin(), sorted.end(), [](Range a, Range b) { return a.location < b.location; });
            for (const Range r : sorted) {
                // Both comparisons are strict, so a range that merely touches an end of the
                // visible text is kept. A caret at the very end of the text depends on this.
                if (!visible.isValid() || r.end() < visible.location || r.location > visible.end())
                    continue;
                // Widens the range to whole lines: from the start of the line holding its first
                // position to the end of the line holding its last.
                const Index start = editor.lineLocationForLineIndex(editor.lineIndexForCharacterIndex(r.location));
                const Index end = editor.lineRangeForLineIndex(editor.lineIndexForCharacterIndex(r.end())).end();
                // An empty line past the last glyph has no glyph range to measure, so its box is
                // the extra line fragment.
                QRectF box = start == end && start >= lm.numberOfGlyphs()
                    ? lm.extraLineFragmentRect()
                    : lm.boundingRectForGlyphRange({ start, end - start }, editor.textContainer());
                box.translate(editor.textContainerOrigin());
                const double y = gutter.ruler->editorToGutter(box.topLeft()).y();
                // Only the top and height come from the text; the band spans the gutter's width.
                // Clipping to the gutter cuts lines that are partly scrolled out, and a band left
                // with no area is dropped.
                const QRectF band = QRectF(0, y, gutter.ruler->width(), box.height()).intersected(gutter.ruler->rect());
                if (!band.isEmpty())
                    expected.append(band);
            }
            ASSERT_EQ(gutter.ruler->drawnHighlightedLineNumberRects(), expected) << wraps << " step " << step;
        }
    }
}

TEST(Gutter, ASelectionEndingAtALineStartMakesThePreviousLineTheReference)
{
    Gutter gutter(lines(12));
    Editor& editor = *gutter.fixture.editor;
    editor.preferences()->setPreference(QStringLiteral("relativeLineNumbers"), true, true);
    const Index line10 = editor.lineLocationForLineIndex(9);
    gutter.select({ { editor.lineLocationForLineIndex(7), line10 - editor.lineLocationForLineIndex(7) } });
    EXPECT_EQ(gutter.ruler->currentRelativeToLineLocation(), line10 - 1);
    for (const auto& n : gutter.numbers()) {
        if (n.line == 9)
            EXPECT_EQ(n.text, "0");
        if (n.line == 10)
            EXPECT_EQ(n.text, "1");
    }
    // The markers' strings measure from the moving edge's own line.
    EXPECT_EQ(gutter.ruler->displayStringForLineNumber(10), "0");
    EXPECT_EQ(gutter.ruler->displayStringForLineNumber(7), "3");
    // The label names the line where the selection starts, not the one it ends on.
    EXPECT_EQ(gutter.ruler->accessibilityLabel(), "LineNumberView, current line 8");
}

TEST(Gutter, TheAccessibleNameFollowsTheCaretsLine)
{
    Gutter gutter(lines(12));
    Editor& editor = *gutter.fixture.editor;
    const Index line3 = editor.lineLocationForLineIndex(2);
    for (const auto& [caret, name] : { std::pair { line3, "LineNumberView, current line 3" },
             { line3 + 1, "LineNumberView, current line 3" },
             { editor.lineLocationForLineIndex(4), "LineNumberView, current line 5" },
             { line3, "LineNumberView, current line 3" } }) {
        gutter.select({ { caret, 0 } });
        EXPECT_EQ(gutter.ruler->accessibleName(), QString::fromLatin1(name)) << caret;
    }
}

TEST(Gutter, LosingTheFocusClearsTheHighlightAndRedrawsIt)
{
    Gutter gutter(lines(5));
    gutter.select({ { 0, 0 } });
    ASSERT_EQ(gutter.highlighted(), QStringList { "1" });
    EXPECT_FALSE(gutter.ruler->drawnHighlightedLineNumberRects().isEmpty());
    // Posting the notification stands in for a real change of focus, which would depend on the
    // window system.
    NotificationCenter::defaultCenter().post(EditorFirstResponderDidChangeNotification, gutter.fixture.editor,
        { { QStringLiteral("firstResponder"), false } });
    EXPECT_FALSE(gutter.ruler->selectedRanges().has_value());
    EXPECT_TRUE(gutter.ruler->drawnHighlightedLineNumberRects().isEmpty());
    EXPECT_TRUE(gutter.highlighted().isEmpty());
    NotificationCenter::defaultCenter().post(EditorFirstResponderDidChangeNotification, gutter.fixture.editor,
        { { QStringLiteral("firstResponder"), true } });
    // The highlight returns without a new selection being made, so the gutter has to fetch the
    // editor's ranges again when the focus comes back.
    EXPECT_EQ(gutter.highlighted(), QStringList { "1" });
}

// Which paint pass of the window each of two views painted in, and what.
class PaintPasses : public QObject {
public:
    PaintPasses(QWidget* window, QWidget* editor, QWidget* gutter)
        : m_window(window)
        , m_editor(editor)
        , m_gutter(gutter)
    {
        for (QWidget* widget : { window, editor, gutter })
            widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt repaints a window's widgets while the window handles its UpdateRequest. The filter
        // sees that event first, so the paints that follow are filed under the new number.
        if (watched == m_window && event->type() == QEvent::UpdateRequest)
            ++pass;
        if (event->type() == QEvent::Paint && (watched == m_editor || watched == m_gutter))
            (watched == m_editor ? editorPasses : gutterPasses).append(pass);
        // Returning false lets the events through; otherwise nothing would be painted.
        return false;
    }
    int pass = 0;
    QList<int> editorPasses, gutterPasses;

private:
    QWidget* m_window;
    QWidget* m_editor;
    QWidget* m_gutter;
};

// A key's new line and its number reach the screen in one paint of the window: the gutter's band is not
// left to a pass of its own after the text's.
TEST(Gutter, AKeysLineAndItsNumberArePaintedInOnePass)
{
    Gutter gutter(lines(5));
    Editor& editor = *gutter.fixture.editor;
    gutter.fixture.container->show();
    QApplication::processEvents();
    editor.setSelectedRange({ editor.textLength(), 0 });
    gutter.settle();
    // Paints still pending from the setup are worked off before the counter is installed, so they
    // are not taken for the key's.
    QApplication::processEvents();
    PaintPasses passes(gutter.fixture.container.get(), &editor, gutter.ruler);
    for (const QString& key : { QStringLiteral("x"), QStringLiteral("\n") }) {
        SCOPED_TRACE(key.toStdString());
        // Only the lists are emptied; `pass` runs on, which is harmless because the two lists are
        // compared with each other and not with fixed numbers.
        passes.editorPasses.clear();
        passes.gutterPasses.clear();
        editor.insertText(key, Range::invalid());
        editor.endEditorEventGrouping();
        QElapsedTimer clock;
        clock.start();
        // Stops as soon as both views have painted, or after five seconds, in which case the
        // assertions below report which one did not.
        while ((passes.editorPasses.isEmpty() || passes.gutterPasses.isEmpty()) && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // One more round catches a late extra paint of either view, which would make the lists
        // differ.
        QApplication::processEvents();
        ASSERT_FALSE(passes.editorPasses.isEmpty());
        ASSERT_FALSE(passes.gutterPasses.isEmpty());
        EXPECT_EQ(passes.gutterPasses, passes.editorPasses);
    }
    // The number of the new line is drawn.
    QStringList drawn;
    for (const auto& number : gutter.ruler->drawnNumbers())
        drawn.append(number.text);
    // Five lines with newlines make six, and the newline typed at the end adds the seventh.
    EXPECT_TRUE(drawn.contains(QStringLiteral("7"))) << drawn.join(u' ').toStdString();
}

TEST(Gutter, WidthFollowsTheDigitsOfTheLineCount)
{
    // Dropping the final newline leaves exactly 9999 lines, the last count with four digits, so
    // one more newline needs a fifth.
    Gutter gutter(lines(9999).chopped(1));
    EditorRulerView& ruler = *gutter.ruler;
    const double cell = ruler.numberFont().pointSizeF() / 1.65;
    const double inset = ruler.insetWidth();
    EXPECT_GT(inset, 0);
    EXPECT_EQ(ruler.requiredThicknessWithNumberOfDigitsForDefaultWidth(0), std::ceil(inset + 4 * cell + 18));
    gutter.fixture.editor->performTextChangeInRange({ 0, 0 }, QStringLiteral("\n"));
    gutter.settle();
    ASSERT_EQ(gutter.fixture.editor->numberOfLines(), 10000);
    EXPECT_EQ(ruler.requiredThicknessWithNumberOfDigitsForDefaultWidth(0), std::ceil(inset + 5 * cell + 18));

    // The gutter itself follows a text that grows by digits, as a file read into an open window does.
    Gutter growing(lines(9));
    const double narrowWidth = growing.ruler->width();
    // Goes from 10 lines to 100000, from two digits to six, without the test calling anything on
    // the gutter itself.
    growing.fixture.editor->setString(lines(99999));
    growing.settle();
    EXPECT_GT(growing.ruler->width(), narrowWidth);
    EXPECT_EQ(growing.ruler->width(), int(std::ceil(growing.ruler->requiredThicknessWithNumberOfDigitsForDefaultWidth(
                                          growing.ruler->numberOfDigitsForDefaultWidth()))));

    Gutter narrow(lines(99)); // 100 lines with the empty last one
    // Asked for two digits, the gutter still makes room for three, because the line count needs
    // them.
    EXPECT_EQ(narrow.ruler->requiredThicknessWithNumberOfDigitsForDefaultWidth(2),
        std::ceil(narrow.ruler->insetWidth() + 3 * cell + 18));
}

TEST(Gutter, HiddenNumbersLeaveRoomOnlyForBreakpoints)
{
    Gutter gutter(lines(3));
    EditorRulerView& ruler = *gutter.ruler;
    FakeGutterBreakpoints breakpoints;
    breakpoints.keeps = false;
    ruler.setBreakpoints(&breakpoints);
    ruler.setShowsLineNumbers(false);
    EXPECT_EQ(ruler.insetWidth(), 0);
    EXPECT_EQ(ruler.requiredThickness(), 0);
    breakpoints.keeps = true; // an empty list still needs the room
    // The width comes from the font size and the inset alone; the number of digits plays no part
    // while the numbers are hidden.
    EXPECT_EQ(ruler.requiredThickness(), std::round(ruler.numberFont().pointSizeF() * 2.2 + ruler.insetWidth()));
    gutter.settle();
    EXPECT_EQ(ruler.width(), int(std::ceil(ruler.requiredThickness())));
    // `breakpoints` was declared after `gutter` and is destroyed first, so the gutter must let go
    // of it before the test ends.
    ruler.setBreakpoints(nullptr);
}

// Replaces the editor's breakpoint list with a fake that tests can fill and read directly. A
// change made to the fake's fields reaches the markers only at the next layoutViews().
struct BreakpointGutter : Gutter {
    FakeGutterBreakpoints breakpoints;
    explicit BreakpointGutter(int count = 20)
        : Gutter(lines(count))
    {
        ruler->setBreakpoints(&breakpoints);
        ruler->layoutViews();
    }
    // Members of this struct are destroyed before the base with its gutter, so the pointer to the
    // fake is cleared while both still exist.
    ~BreakpointGutter() { ruler->setBreakpoints(nullptr); }
    BreakpointView* ghostOn(Index line)
    {
        // Null means either no marker or a real one, so a test that needs the real marker has to
        // look it up itself.
        BreakpointView* view = ruler->breakpointViewForLine(line);
        return view && view->isGhostBreakpoint() ? view : nullptr;
    }
};

TEST(GutterBreakpoints, HoveringShowsAGhostExceptOnABreakpoint)
{
    BreakpointGutter gutter;
    EditorRulerView& ruler = *gutter.ruler;
    EXPECT_EQ(ruler.lineNumberForPoint(gutter.pointOnLine(3)), 3);
    ruler.mouseMovedToPoint(gutter.pointOnLine(3));
    ASSERT_TRUE(gutter.ghostOn(3));
    ruler.mouseMovedToPoint(gutter.pointOnLine(4));
    EXPECT_FALSE(gutter.ghostOn(3)) << "leaving a line removes its ghost at once from the markers";
    EXPECT_TRUE(gutter.ghostOn(4));
    // A line with a real breakpoint, once laid out, must not get a ghost over its marker.
    gutter.breakpoints.lines = { 6 };
    ruler.layoutViews();
    ruler.mouseMovedToPoint(gutter.pointOnLine(6));
    EXPECT_FALSE(gutter.ghostOn(6));
    EXPECT_FALSE(gutter.ghostOn(4)) << "a breakpoint line hides the other ghosts";
    ruler.mouseMovedToPoint(gutter.pointOnLine(5));
    ruler.mouseExited();
    EXPECT_FALSE(gutter.ghostOn(5));
}

TEST(GutterBreakpoints, ClicksAddAndTheMarkerRemovesWithoutAGhostUntilTheMouseLeaves)
{
    BreakpointGutter gutter;
    EditorRulerView& ruler = *gutter.ruler;
    // Hovering first puts a ghost on the line, so the click has one to turn into the real marker.
    ruler.mouseMovedToPoint(gutter.pointOnLine(2));
    ruler.clickAtPoint(gutter.pointOnLine(2), Qt::NoModifier);
    EXPECT_EQ(gutter.breakpoints.lines, QList<Index> { 2 });
    ASSERT_TRUE(ruler.breakpointViewForLine(2));
    EXPECT_TRUE(ruler.breakpointViewForLine(2)->wasCreatedOnMouseDown());
    ruler.layoutViews();
    BreakpointView* marker = ruler.breakpointViewForLine(2);
    ASSERT_TRUE(marker);
    EXPECT_FALSE(marker->isGhostBreakpoint()) << "the ghost turns into the real marker";
    EXPECT_EQ(marker->alpha(), 1.0);
    // A plain click on a line with a breakpoint is the marker's business.
    ruler.clickAtPoint(gutter.pointOnLine(2), Qt::NoModifier);
    // The count is still 1 from the first click: the gutter leaves the second one alone instead of
    // toggling the breakpoint off.
    EXPECT_EQ(gutter.breakpoints.toggles, 1);

    // The marker's removing click: no ghost on the line until the mouse goes elsewhere.
    marker->setWasCreatedOnMouseDown(false);
    // Set before the breakpoint goes away, so that neither the layout nor the next mouse move on
    // this line brings a ghost up.
    ruler.ignoreGhostBreakpointAtLine(2);
    gutter.breakpoints.toggleBreakpointAtLine(2);
    ruler.layoutViews();
    ruler.mouseMovedToPoint(gutter.pointOnLine(2));
    EXPECT_FALSE(gutter.ghostOn(2));
    // Moving to another line ends the suppression, and coming back shows the ghost again.
    ruler.mouseMovedToPoint(gutter.pointOnLine(3));
    ruler.mouseMovedToPoint(gutter.pointOnLine(2));
    EXPECT_TRUE(gutter.ghostOn(2));

    // Below the last line, or over the strip at the right, nothing happens.
    BreakpointGutter small(3);
    // Three lines and the empty fourth leave free space below them, so the bottom row of the
    // gutter belongs to no line.
    small.ruler->clickAtPoint(QPointF(2, small.ruler->height() - 1), Qt::NoModifier);
    small.ruler->clickAtPoint(QPointF(small.ruler->width() - 1, small.pointOnLine(2).y()), Qt::NoModifier);
    EXPECT_EQ(small.breakpoints.toggles, 0);
    EXPECT_EQ(small.ruler->lineNumberForPoint(small.pointOnLine(4)), 4) << "the empty last line";
}

TEST(GutterBreakpoints, CtrlClickAddsATemporaryBreakpointEvenOverAnExistingOne)
{
    BreakpointGutter gutter;
    gutter.breakpoints.lines = { 4 };
    gutter.ruler->layoutViews();
    // A plain click on this line would change nothing in the list; with Ctrl the gutter asks for a
    // temporary breakpoint whether or not one is there, and never toggles.
    gutter.ruler->clickAtPoint(gutter.pointOnLine(4), Qt::ControlModifier);
    gutter.ruler->clickAtPoint(gutter.pointOnLine(5), Qt::ControlModifier);
    EXPECT_EQ(gutter.breakpoints.temporary, (QList<Index> { 4, 5 }));
    EXPECT_EQ(gutter.breakpoints.toggles, 0);
}

TEST(GutterBreakpoints, ContextMenuReadsSetOrRemove)
{
    BreakpointGutter gutter;
    gutter.breakpoints.lines = { 3 };
    auto menu = gutter.ruler->menuForPoint(gutter.pointOnLine(3));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "Remove Breakpoint");
    menu = gutter.ruler->menuForPoint(gutter.pointOnLine(4));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), "Set Breakpoint");
    menu->actions().first()->trigger();
    EXPECT_TRUE(gutter.breakpoints.hasBreakpointAtLine(4));
    gutter.breakpoints.keeps = false;
    EXPECT_FALSE(gutter.ruler->menuForPoint(gutter.pointOnLine(4))) << "the default menu";
}

TEST(GutterBreakpoints, MarkersAndTheHeadAreClampedToOnePointFourTimesTheFontSize)
{
    BreakpointGutter gutter;
    Editor& editor = *gutter.fixture.editor;
    // Triple line height makes the line taller than the limit; otherwise the markers would fill
    // the line and the clamp would not be exercised, which the assertion on the line's height
    // guards.
    editor.preferences()->setPreference(QStringLiteral("lineHeight"), 3.0, true);
    gutter.settle();
    gutter.breakpoints.lines = { 2 };
    gutter.breakpoints.paused = 2;
    gutter.ruler->layoutViews();
    const double max = editor.font().pointSizeF() * 1.4;
    BreakpointView* marker = gutter.ruler->breakpointViewForLine(2);
    ASSERT_TRUE(marker);
    ASSERT_TRUE(gutter.ruler->debuggerHeadView());
    QRectF line;
    gutter.ruler->enumerateLineRectsForLines(2, 1, [&](Index, Range, QRectF r, QRectF) { line = r; });
    ASSERT_GT(line.height(), max);
    EXPECT_TRUE(marker->usingMaxHeight());
    EXPECT_NEAR(marker->height(), max, 1);
    // A clamped marker sits in the middle of its line. Widget geometry is in whole pixels, hence
    // the tolerance of 1.
    EXPECT_NEAR(QRectF(marker->geometry()).center().y(), line.center().y(), 1);
    EXPECT_NEAR(gutter.ruler->debuggerHeadView()->height(), max, 1);
    // Line numbers start at 1, so 0 stands for no paused line, and the next layout takes the head
    // marker away.
    gutter.breakpoints.paused = 0;
    gutter.ruler->layoutViews();
    EXPECT_FALSE(gutter.ruler->debuggerHeadView());
}

} // namespace
} // namespace qv
