/*
 * Exercises scrolling through real widgets: a plain document larger than its scroll view first,
 * then a text view as the document. Scrolling may start at the clip view, a scroll bar or a text
 * range, and the tests check that clip bounds, document position and bars agree afterwards. Sizes
 * are compared with the clip view's own size, not with the outer 300 x 200. Events are processed
 * after showing or resizing, before those sizes are read.
 */
#include "platform/notification_center.h"
#include "platform/text/layout_manager.h"
#include "platform/text/scroll_view.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_view.h"

#include <QApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace qv {
namespace {

struct ScrollFixture : ::testing::Test {
    ScrollFixture()
    {
        // Smaller than the 1000 x 2000 document on both axes, so there is room to scroll each way.
        scrollView.resize(300, 200);
        document = new QWidget;
        document->resize(1000, 2000);
        scrollView.setDocumentView(document);
        scrollView.show();
        QApplication::processEvents();
    }
    ScrollView scrollView;
    QWidget* document = nullptr;
};

TEST_F(ScrollFixture, ScrollingIsConstrainedToTheDocument)
{
    ClipView* clip = scrollView.contentView();
    const QSizeF visible = clip->size();
    // Out of range on both axes: x is held at 0 and y at the document height less the visible
    // height. Were 185 pixels visible, y would stop at 1815 and the document would sit at -1815.
    clip->scrollToPoint({ -50, 5000 });
    EXPECT_EQ(clip->bounds().topLeft(), QPointF(0, 2000 - visible.height()));
    EXPECT_EQ(document->pos(), QPoint(0, -int(2000 - visible.height())));
    EXPECT_EQ(scrollView.verticalScrollBar()->value(), int(2000 - visible.height()));
    EXPECT_EQ(scrollView.documentVisibleRect(), QRectF(QPointF(0, 2000 - visible.height()), visible));

    // The opposite direction: moving the bar must move the clip view's bounds.
    scrollView.verticalScrollBar()->setValue(100);
    EXPECT_EQ(clip->bounds().y(), 100) << "scroll bars scroll the clip view";
}

TEST_F(ScrollFixture, BoundsChangesAreAnnounced)
{
    ClipView* clip = scrollView.contentView();
    int changes = 0;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        ViewBoundsDidChangeNotification, static_cast<QObject*>(clip), [&](const Notification&) { ++changes; });
    clip->scrollToPoint({ 0, 10 });
    // The same point again leaves the bounds as they are, so the count stays at 1.
    clip->scrollToPoint({ 0, 10 });
    EXPECT_EQ(changes, 1);
    clip->setPostsBoundsChangedNotifications(false);
    // The bounds do move here, but with posting switched off the observer hears nothing.
    clip->scrollToPoint({ 0, 20 });
    EXPECT_EQ(changes, 1);
}

TEST_F(ScrollFixture, FloatingSubviewsStayPutOnTheirAxis)
{
    auto* gutter = new QWidget;
    gutter->setGeometry(0, 0, 40, 2000);
    // The orientation names the axis on which the subview stays fixed; on the other it moves with
    // the document. After scrolling to (70, 300) the gutter is at (0, -300) and the header at
    // (-70, 0).
    scrollView.addFloatingSubview(gutter, Qt::Horizontal);
    auto* header = new QWidget;
    header->setGeometry(0, 0, 1000, 20);
    scrollView.addFloatingSubview(header, Qt::Vertical);
    scrollView.contentView()->scrollToPoint({ 70, 300 });
    EXPECT_EQ(gutter->pos(), QPoint(0, -300));
    EXPECT_EQ(header->pos(), QPoint(-70, 0));
}

// A shown 300 x 200 scroll view with a new text view as its document.
TextView* showTextView(ScrollView& scrollView, QRectF frame)
{
    scrollView.resize(300, 200);
    scrollView.show();
    QApplication::processEvents();
    auto* view = new TextView(frame);
    scrollView.setDocumentView(view);
    return view;
}

TEST(ScrollView, TextViewFollowsTheClipViewWidthUnlessHorizontallyResizable)
{
    ScrollView scrollView;
    // The frame starts 50 wide, so matching the clip view's width shows that attaching the view
    // resized it and its container.
    TextView* view = showTextView(scrollView, QRectF(0, 0, 50, 50));
    EXPECT_EQ(view->frame().width(), scrollView.contentView()->width());
    EXPECT_EQ(view->textContainer()->size().width(), scrollView.contentView()->width());

    scrollView.resize(400, 200);
    QApplication::processEvents();
    EXPECT_EQ(view->frame().width(), scrollView.contentView()->width());

    // From here the view keeps the width it is given, and the horizontal bar's maximum is the part
    // of the 900 that does not fit.
    view->setHorizontallyResizable(true);
    view->setFrameSize(QSizeF(900, 50));
    EXPECT_EQ(view->frame().width(), 900);
    EXPECT_EQ(scrollView.horizontalScrollBar()->maximum(), 900 - scrollView.contentView()->width());
}

TEST(ScrollView, TextViewScrollsRangesIntoViewByTheLeastDistance)
{
    ScrollView scrollView;
    TextView* view = showTextView(scrollView, QRectF(0, 0, 300, 200));
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    view->textStorage()->replaceCharactersInRange({ 0, 0 }, text);
    const Index line150 = text.indexOf("line 150");
    view->scrollRangeToVisible({ line150, 4 });
    const QRectF visible = view->visibleRect();
    // The character index serves as a glyph index too, which relies on the two being equal for
    // this plain text.
    const QRectF target = view->layoutManager()->boundingRectForGlyphRange({ line150, 4 }, view->textContainer());
    // The target lies below the visible part, so the shortest scroll lines up the bottom edges;
    // aligning the tops would go too far.
    EXPECT_NEAR(visible.bottom(), target.bottom(), 1) << "scrolled down just far enough";
    EXPECT_FALSE(view->scrollRectToVisible(target)) << "already visible";
    // An empty range still names a place to reveal, here the very start of the text.
    view->scrollRangeToVisible({ 0, 0 });
    EXPECT_EQ(view->visibleRect().top(), 0);
}

} // namespace
} // namespace qv
