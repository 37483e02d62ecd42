/*
 * Drives a text view through its text storage, layout manager and scroll view, and checks how much
 * is laid out, prepared and drawn as well as what shows. Some tests call drawRect on a QImage;
 * others show the scroll view and let the event loop paint. Counters and the dirty rect keep
 * adding up from construction on, so a test settles the view, notes or clears them, makes one
 * change and then looks at the difference. Layout rects are in container coordinates, and tests
 * with an inset add it, or the container origin, before comparing them with the view.
 */
#include "platform/notification_center.h"
#include "platform/text/scroll_view.h"
#include "platform/text/tests/text_fixture.h"
#include "platform/text/text_attachment.h"
#include "platform/text/text_view.h"
#include "testsupport/queued_call_counter.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace qv {
namespace {

using test::CountingLayoutManager;
using test::FixedLineHeight;
using test::Inset;
using test::LineHeight;
using test::LongDocument;

// Draws what the scroll view shows of its text view.
QImage renderVisible(TextView* view)
{
    // The image has the visible rect's size, and the painter is shifted so that the rect's top
    // left lands on pixel 0,0. drawRect is called directly, so no paint event is involved.
    const QRectF visible = view->visibleRect();
    QImage image(visible.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(-visible.topLeft());
    view->drawRect(painter, visible);
    return image;
}

TEST(TextView, LongTextIsSizedFromEstimatesAndLaysOutOnlyWhatIsVisible)
{
    LongDocument doc(100000);
    // The inset counts twice, above and below the text.
    EXPECT_EQ(doc.view->frame().height(), 100000 * LineHeight + 2 * Inset);
    EXPECT_EQ(doc.layoutManager->paragraphLayoutCount(), 0u) << "sizing shapes nothing";

    doc.scrollView.show();
    QApplication::processEvents();
    // Showing the view has already drawn the top of the text. Without this clear, starts from
    // those lines would fail the range checks below.
    doc.layoutManager->fragmentStarts.clear();
    doc.scrollView.contentView()->scrollToPoint(QPointF(0, 50000 * LineHeight));
    const QRectF visible = doc.view->visibleRect();
    // Guards the line arithmetic below: the visible rect must be a full view high, not cut off by
    // the scroll position.
    ASSERT_EQ(visible.height(), doc.scrollView.contentView()->height());
    renderVisible(doc.view);

    const TextString& text = doc.storage.string();
    const Index firstLine = Index((visible.top() - Inset) / LineHeight);
    const Index lastLine = Index((visible.bottom() - Inset) / LineHeight);
    // One less than the number of lines from first to last, which leaves room for a line that
    // barely touches an edge.
    EXPECT_GE(doc.layoutManager->fragmentStarts.size(), lastLine - firstLine);
    for (Index start : std::as_const(doc.layoutManager->fragmentStarts)) {
        // "line N": the paragraph's number is its line.
        Index end = 0;
        text.getParagraphStart(nullptr, &end, nullptr, { start, 0 });
        const Index line = text.substringWithRange({ start, end - start }).mid(5).trimmed().toLongLong();
        EXPECT_GE(line, firstLine);
        EXPECT_LE(line, lastLine);
    }
    EXPECT_EQ(doc.view->frame().height(), 100000 * LineHeight + 2 * Inset) << "fixed heights are exact estimates";
}

// One line of a million characters: sized without shaping, and scrolling to its end lays out only the
// parts of it that meet the visible rect.
TEST(TextView, ScrollingToTheEndOfALongLineLaysOutOnlyWhatIsVisible)
{
    // 5 characters times 200,000 make 1,000,000 with no line break, so a paragraph count above one
    // comes from the layout manager cutting the line into parts.
    LongDocument doc(QStringLiteral("word ").repeated(200'000));
    const qsizetype parts = doc.layoutManager->paragraphCount();
    EXPECT_GE(parts, 1'000'000 / LayoutManager::LongParagraphPartLength);
    // Before layout each part is estimated at one line height.
    EXPECT_EQ(doc.view->frame().height(), parts * LineHeight + 2 * Inset);
    EXPECT_EQ(doc.layoutManager->paragraphLayoutCount(), 0u);

    doc.scrollView.show();
    QApplication::processEvents();
    // Showing the view lays out parts at the top, so the cost of the scroll is measured from here.
    const quint64 before = doc.layoutManager->paragraphLayoutCount();
    // The target is the very bottom of the frame, past the last position that still fills the
    // view. The checks below need the scroll to end with the last line in sight.
    doc.scrollView.contentView()->scrollToPoint(QPointF(0, doc.view->frame().height()));
    renderVisible(doc.view);
    const Index last = doc.storage.length() - 1;
    const QRectF line = doc.layoutManager->lineFragmentRectForGlyphAtIndex(last, nullptr);
    // The fragment rect is in container coordinates, so the origin is added before it is compared
    // with the visible rect.
    EXPECT_TRUE(doc.view->visibleRect().contains(QPointF(1, line.center().y()) + doc.view->textContainerOrigin()));
    // The allowance is the number of lines in a height of 400 plus two spare, for parts cut by the
    // edges. A line height of 20 would allow 22.
    EXPECT_LE(doc.layoutManager->paragraphLayoutCount() - before, quint64(400 / LineHeight) + 2);
    // The middle of the text is near neither the top shown first nor the end scrolled to, so
    // nothing has asked for its layout.
    EXPECT_FALSE(doc.layoutManager->isParagraphLaidOut(500'000));
}

TEST(TextView, InsertingALineGrowsTheFrameAndRedrawsFromThatLineDown)
{
    LongDocument doc(100000);
    const double height = doc.view->frame().height();
    // The line at index 50,000 (the 50,001st) starts after "line 49999\n".
    const Index line50000 = doc.storage.string().toQString().indexOf("line 49999\n") + 11;
    // Building the document marks areas too; emptying the rect leaves what the edit alone adds.
    doc.view->dirty = QRectF();
    const quint64 segmented = doc.layoutManager->segmentedParagraphCount();

    // The break goes in after "li", so the line becomes "li" and "ne 50000" and everything below
    // moves down by one line.
    doc.storage.replaceCharactersInRange({ line50000 + 2, 0 }, "\n");

    EXPECT_EQ(doc.view->frame().height(), height + LineHeight);
    EXPECT_EQ(doc.layoutManager->segmentedParagraphCount() - segmented, 2u) << "one paragraph split in two";
    // Exactly 50,000 lines lie above the edited one, so its top is their height plus the inset.
    EXPECT_NEAR(doc.view->dirty.top(), 50000 * LineHeight + Inset, 0.5);
    // The redraw has to reach the old bottom at least, since every line below the edit has moved.
    EXPECT_GE(doc.view->dirty.bottom(), height);
}

// Typing in a laid-out line keeps its height: the text below neither moves nor redraws, even where
// the estimate for unlaid lines differs from the laid-out height.
TEST(TextView, TypingInALaidOutLineRedrawsOnlyThatLine)
{
    LongDocument doc(1000);
    // Unlaid lines now count 4 more than a laid-out one. If the edit put its line back to an
    // estimate, the height would change and the test would notice.
    doc.layoutManager->setGlyphsPerLineEstimate(64, LineHeight + 4);
    const Index line10 = doc.storage.string().toQString().indexOf("line 10\n");
    doc.layoutManager->ensureLayoutForCharacterRange({ line10, 1 });
    doc.view->sizeToFit();
    const double height = doc.view->frame().height();
    const double top = doc.layoutManager->lineFragmentRectForGlyphAtIndex(line10, nullptr).top();
    doc.view->dirty = QRectF();

    doc.storage.replaceCharactersInRange({ line10 + 2, 0 }, "x");

    EXPECT_EQ(doc.view->frame().height(), height);
    EXPECT_NEAR(doc.view->dirty.top(), top + Inset, 0.5);
    // Half a point is allowed for rounding, far too little to let the next line be redrawn as
    // well.
    EXPECT_LE(doc.view->dirty.bottom(), top + Inset + LineHeight + 0.5);
}

// Deleting a line's first character redraws that line, whose text moved left, and not only the line
// before it, where the edit's paragraph search starts.
TEST(TextView, DeletingALinesFirstCharacterRedrawsThatLine)
{
    LongDocument doc(1000);
    const Index line10 = doc.storage.string().toQString().indexOf("line 10\n");
    doc.layoutManager->ensureLayoutForCharacterRange({ line10 - 8, 20 });
    doc.view->sizeToFit();
    const double top = doc.layoutManager->lineFragmentRectForGlyphAtIndex(line10, nullptr).top();
    doc.view->dirty = QRectF();

    doc.storage.replaceCharactersInRange({ line10, 1 }, QString());

    // These bounds ask that the dirty rect covers the line, not that it equals it: the line before
    // may be redrawn too.
    EXPECT_LE(doc.view->dirty.top(), top + Inset + 0.5);
    EXPECT_GE(doc.view->dirty.bottom(), top + Inset + LineHeight - 0.5) << "the edited line was not redrawn";
}

// What the view marks while it prepares to draw (a caret, a current line) is drawn in the same pass, and
// that mark asks for no second preparation.
TEST(TextView, WhatPreparingToDrawMarksIsDrawnInTheSamePass)
{
    class MarkingView : public test::RecordingTextView {
    public:
        using RecordingTextView::RecordingTextView;
        void viewWillDraw() override
        {
            RecordingTextView::viewWillDraw();
            // The exchange empties the mark as it is read, so each mark is made once. Left in
            // place, it would be made again by every preparation and spoil the count.
            if (const std::optional<QRectF> marked = std::exchange(mark, std::nullopt))
                setNeedsDisplayInRect(*marked, true);
        }
        void drawRect(QPainter& painter, QRectF rect) override
        {
            // Adds up all drawn areas, rounded outwards to whole pixels, so the order and number
            // of draw calls do not matter.
            drawn = drawn.united(rect.toAlignedRect());
            TextView::drawRect(painter, rect);
        }
        std::optional<QRectF> mark;
        QRegion drawn;
    };
    LongDocument doc(200);
    auto* view = new MarkingView(QRectF(0, 0, 600, 400), doc.view->textContainer());
    doc.scrollView.setDocumentView(view);
    doc.scrollView.show();
    QApplication::processEvents();
    // A second round lets work posted during the first one finish before the counts are taken.
    QApplication::processEvents();
    const int prepared = view->willDrawCount;
    view->drawn = QRegion();

    // Row 10 is set aside for viewWillDraw, while the next statement marks row 2 and so starts the
    // pass.
    view->mark = QRectF(0, 10 * LineHeight, 600, LineHeight);
    view->setNeedsDisplayInRect(QRectF(0, 2 * LineHeight, 600, LineHeight), true);
    // Several rounds give an unwanted second preparation time to happen and show up in the count.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    EXPECT_EQ(view->willDrawCount - prepared, 1);
    // Probes the middle of the row, away from edges where rounding could decide the result.
    EXPECT_TRUE(view->drawn.contains(QPoint(300, int(2.5 * LineHeight))));
    EXPECT_TRUE(view->drawn.contains(QPoint(300, int(10.5 * LineHeight)))) << "the mark made while preparing";
}

// Rows far apart that change in one pass (a key's line and a row below whose colours changed) are drawn
// each on its own, not every row between them; what shows is what a fresh drawing of the view shows.
TEST(TextView, RowsFarApartAreDrawnEachOnItsOwnAndShowAsAFreshDrawing)
{
    class BandView : public test::RecordingTextView {
    public:
        using RecordingTextView::RecordingTextView;
        void drawRect(QPainter& painter, QRectF rect) override
        {
            drawn.append(rect.toAlignedRect());
            TextView::drawRect(painter, rect);
        }
        // Kept as separate rects, one per draw call.
        QList<QRect> drawn;
    };
    LongDocument doc(200);
    auto* view = new BandView(QRectF(0, 0, 600, 400), doc.view->textContainer());
    // drawnAt counts rows from below the inset, so this view needs the same inset as the formula.
    view->setTextContainerInset(QSizeF(Inset, Inset));
    doc.scrollView.setDocumentView(view);
    doc.scrollView.show();
    QApplication::processEvents();
    QApplication::processEvents();
    view->drawn.clear();

    const QString text = doc.storage.string().toQString();
    const Index line2 = text.indexOf(QLatin1String("line 2\n"));
    const Index line15 = text.indexOf(QLatin1String("line 15\n"));
    doc.storage.addAttribute(ForegroundColorAttributeName, QColor(Qt::red), { line2, 6 });
    doc.storage.addAttribute(ForegroundColorAttributeName, QColor(Qt::blue), { line15, 7 });
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    const auto drawnAt = [&](double line) {
        const QPoint point(100, int(Inset + line * LineHeight));
        return std::any_of(view->drawn.begin(), view->drawn.end(), [&](const QRect& r) { return r.contains(point); });
    };
    EXPECT_TRUE(drawnAt(2.5));
    EXPECT_TRUE(drawnAt(15.5));
    for (const double between : { 5.5, 8.5, 12.5 })
        EXPECT_FALSE(drawnAt(between)) << "line " << between << " was drawn";

    // The view as the window shows it, beside a drawing of the whole view made afresh.
    const auto shown = [&] { return doc.scrollView.screen()->grabWindow(doc.scrollView.winId()).toImage(); };
    // This picture is the result of the two separate band drawings over what was there before.
    const QImage painted = shown();
    ASSERT_FALSE(painted.isNull());
    view->drawn.clear();
    view->setNeedsDisplay();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(drawnAt(8.5));
    EXPECT_EQ(shown(), painted);
    // The first two rects meet at y 10 and form one band from 0 to 15 despite their different
    // widths; the third starts at 40, after a gap, and makes the second.
    EXPECT_EQ(
        TextView::bandsOfRegion(QRegion(0, 0, 10, 10) + QRegion(0, 10, 20, 5) + QRegion(0, 40, 10, 10)).size(), 2);
}

// A typed letter is prepared for display before the key returns to the event loop: its paint request is
// the key's only wake-up of the loop, and the paint finds the view prepared.
TEST(TextView, ATypedLetterIsPreparedBeforeTheKeyReturns)
{
    LongDocument doc(200);
    doc.scrollView.show();
    QApplication::processEvents();
    QApplication::processEvents();
    doc.view->setSelectedRange({ doc.storage.string().length() / 40, 0 });
    // Paints the moved caret now, so that its preparation and paint are not counted as the key's.
    QApplication::processEvents();
    const int prepared = doc.view->willDrawCount;
    const int paints = doc.view->paintCount;
    const int unprepared = doc.view->unpreparedPaints;
    // Created after the setup, so calls queued by showing the view are left out.
    test::QueuedCallCounter queued;

    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // sendEvent returns after the view has handled the key, with no turn of the event loop. The
    // count checked next can therefore come from the key handling alone.
    QApplication::sendEvent(doc.view, &press);
    EXPECT_EQ(doc.view->willDrawCount - prepared, 1) << "prepared in the key";
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    EXPECT_EQ(doc.view->willDrawCount - prepared, 1);
    EXPECT_EQ(doc.view->paintCount - paints, 1);
    EXPECT_EQ(doc.view->unpreparedPaints, unprepared);
    EXPECT_EQ(queued.calls, 0);
    // Recomputing the index still finds the letter: the 200 lines hold about 1690 characters, and
    // one more leaves length / 40 at 42.
    EXPECT_TRUE(doc.storage.string().substringWithRange({ doc.storage.string().length() / 40, 1 }) == u"a");
}

TEST(TextView, SelectionFollowsEditsAndIsClamped)
{
    TextView view(QRectF(0, 0, 200, 100));
    view.textStorage()->replaceCharactersInRange({ 0, 0 }, "hello world");
    // Given out of order and overlapping: 0 to 2 and 1 to 3 merge into { 0, 3 }, and the ranges
    // come back sorted.
    view.setSelectedRanges({ Range { 6, 5 }, Range { 0, 2 }, Range { 1, 2 } });
    EXPECT_EQ(view.selectedRanges(), QList<Range>({ { 0, 3 }, { 6, 5 } }));
    // One character becomes two, so later positions move by one. The first selection loses its
    // replaced character and starts after the new text: 2 to 4, hence { 2, 2 }.
    view.textStorage()->replaceCharactersInRange({ 0, 1 }, "HH");
    EXPECT_EQ(view.selectedRanges(), QList<Range>({ { 2, 2 }, { 7, 5 } }));
    // The deletion lies inside the second selection, which shrinks from 5 to 3; the first one ends
    // before it and stays.
    view.textStorage()->replaceCharactersInRange({ 8, 2 }, "");
    EXPECT_EQ(view.selectedRanges(), QList<Range>({ { 2, 2 }, { 7, 3 } }));
    // The text is now 10 characters long, so a start of 50 is pulled back to 10 and no length is
    // left.
    view.setSelectedRange({ 50, 5 });
    EXPECT_EQ(view.selectedRange(), Range(view.textStorage()->length(), 0));

    int posts = 0;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        TextViewDidChangeSelectionNotification, static_cast<QObject*>(&view), [&](const Notification&) { ++posts; });
    // The last argument says that selecting is still going on, which holds the notification back
    // though the range changes.
    view.setSelectedRanges({ Range { 1, 1 } }, SelectionAffinity::Downstream, true);
    EXPECT_EQ(posts, 0) << "not while still selecting";
    // The range is the same as before, but the held-back change is still owed and is posted now.
    view.setSelectedRange({ 1, 1 });
    EXPECT_EQ(posts, 1) << "the end of selecting announces the change";
    view.setSelectedRange({ 1, 1 });
    EXPECT_EQ(posts, 1) << "nothing changed";
    view.setSelectedRange({ 2, 0 });
    EXPECT_EQ(posts, 2);
}

TEST(TextView, ViewWithoutAContainerOwnsItsNetworkAndWrapsToItsWidth)
{
    TextView view(QRectF(0, 0, 120, 50));
    ASSERT_NE(view.textStorage(), nullptr);
    EXPECT_TRUE(view.textContainer()->widthTracksTextView());
    view.textStorage()->replaceCharactersInRange({ 0, 0 }, QStringLiteral("word ").repeated(40));
    // Lays the text out first, so that sizeToFit measures real wrapped lines instead of estimates.
    view.layoutManager()->ensureLayoutForTextContainer(view.textContainer());
    view.sizeToFit();
    const double tall = view.frame().height();
    EXPECT_GT(tall, 50);
    // Widening the view passes the new width on to the container, and the same 200 characters need
    // fewer lines.
    view.setFrameSize(QSizeF(400, view.frame().height()));
    EXPECT_EQ(view.textContainer()->size().width(), 400);
    view.layoutManager()->ensureLayoutForTextContainer(view.textContainer());
    view.sizeToFit();
    EXPECT_LT(view.frame().height(), tall);
}

// Pixel probes of a small fixture: the selection is drawn behind the glyphs, a temporary underline
// lies below the baseline and a temporary foreground colour replaces the text colour.
TEST(TextView, DrawsSelectionBehindGlyphsAndTemporaryAttributes)
{
    TextView view(QRectF(0, 0, 300, 40));
    view.textStorage()->replaceCharactersInRange({ 0, 0 }, "MMMM MMMM");
    view.textStorage()->setAttributes({ { FontAttributeName, test::fixtureFont(24) } }, { 0, 9 });
    QPalette palette = view.palette();
    // Both colour groups get the same blue, so the result does not depend on whether the view
    // counts as active.
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 0, 255));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0, 0, 255));
    view.setPalette(palette);
    view.setSelectedRange({ 0, 4 });
    LayoutManager* lm = view.layoutManager();
    lm->ensureLayoutForCharacterRange({ 0, 9 });
    // Noted after the layout and before the temporary attributes, so any layout they cause would
    // raise it.
    const quint64 layouts = lm->paragraphLayoutCount();
    lm->addTemporaryAttributes({ { ForegroundColorAttributeName, QColor(0, 160, 0) },
                                   { UnderlineStyleAttributeName, int(UnderlineStyleSingle) },
                                   { UnderlineColorAttributeName, QColor(255, 0, 0) } },
        { 5, 4 });

    QApplication::processEvents(); // the view takes the height of its newly laid-out line
    EXPECT_EQ(view.frame().height(), lm->usedRectForTextContainer(view.textContainer()).height());
    QImage image(300, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.drawRect(painter, view.bounds());
    painter.end();
    EXPECT_EQ(lm->paragraphLayoutCount(), layouts) << "temporary attributes lay nothing out again";

    // Counts the pixels of an area that match, leaving out its right and bottom edges.
    auto count = [&](QRectF area, auto predicate) {
        int n = 0;
        for (int y = int(area.top()); y < int(area.bottom()); ++y)
            for (int x = int(area.left()); x < int(area.right()); ++x)
                n += predicate(QColor(image.pixel(x, y))) ? 1 : 0;
        return n;
    };
    // The limits take in slightly blended pixels but keep the four colours apart, so no pixel
    // counts as two of them.
    auto isBlue = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    auto isDark = [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; };
    auto isGreen = [](QColor c) { return c.green() > 120 && c.red() < 60 && c.blue() < 60; };
    auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };

    // The rect is used as image coordinates as it is, which works while the container starts at
    // the view's top left corner.
    const QRectF selected = lm->boundingRectForGlyphRange({ 0, 4 }, view.textContainer());
    EXPECT_GT(count(selected, isBlue), 0) << "selection drawn";
    EXPECT_GT(count(selected, isDark), 0) << "glyphs drawn over the selection";

    const QRectF tinted = lm->boundingRectForGlyphRange({ 5, 4 }, view.textContainer());
    EXPECT_GT(count(tinted, isGreen), 0);
    // A single dark pixel would mean that the glyphs were also drawn in their own colour.
    EXPECT_EQ(count(tinted, isDark), 0) << "the temporary colour replaces black";

    const double baseline = tinted.top() + lm->baselineOffsetForGlyphAtIndex(5);
    // Spans the full image height, so a line drawn at the wrong height is found as well.
    const QRectF underline(tinted.left(), 0, tinted.width(), 40);
    int above = 0, below = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = int(underline.left()); x < int(underline.right()); ++x)
            if (isRed(QColor(image.pixel(x, y))))
                (y >= baseline ? below : above)++;
    EXPECT_GT(below, 0);
    EXPECT_EQ(above, 0) << "underline below the baseline";
    EXPECT_EQ(count(selected.adjusted(0, 0, 0, 40), isRed), 0) << "only the attributed range is underlined";
}

TEST(TextView, AttachmentCellsStandOnTheBaselineInTheirPlace)
{
    TextView view(QRectF(0, 0, 200, 40));
    view.textStorage()->replaceCharactersInRange({ 0, 0 }, QStringLiteral("a\uFFFCb"));
    QImage red(30, 12, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    auto attachment = std::make_shared<TextAttachment>(std::make_unique<ImageTextAttachmentCell>(red));
    view.textStorage()->setAttributes({ { FontAttributeName, test::fixtureFont(20) } }, { 0, 3 });
    // The attachment goes on the middle character alone, index 1, the U+FFFC between "a" and "b".
    view.textStorage()->addAttribute(AttachmentAttributeName, QVariant::fromValue(attachment), { 1, 1 });

    QImage image(200, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.drawRect(painter, view.bounds());
    painter.end();

    // Grows to the bounds of all pure red pixels. Blended ones are ignored, so a scaled or blurred
    // image would miss the exact size checked below.
    QRect ink;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (QColor(image.pixel(x, y)) == QColor(255, 0, 0))
                ink |= QRect(x, y, 1, 1);
    LayoutManager* lm = view.layoutManager();
    const QRectF place = lm->boundingRectForGlyphRange({ 1, 1 }, view.textContainer());
    const double baseline = place.top() + lm->baselineOffsetForGlyphAtIndex(1);
    EXPECT_EQ(ink.size(), QSize(30, 12));
    EXPECT_NEAR(ink.left(), place.left(), 1);
    // QRect's bottom is the last row inside, so one is added to get the edge: rows 8 to 19 end at
    // 20.
    EXPECT_NEAR(ink.bottom() + 1, baseline, 1);
}

} // namespace
} // namespace qv
