#include "platform/text/tests/text_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::Inset;
using test::LineHeight;
using test::LongDocument;

void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Scrolling (a little, so that pixels move, and far), resizing and showing each paint the newly
// exposed area only after a display cycle has run.
TEST(TextViewScrolling, ScrollingResizingAndShowingRunTheDisplayCycleBeforePainting)
{
    LongDocument doc(3000);
    doc.scrollView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&doc.scrollView));
    settle();
    EXPECT_GT(doc.view->paintCount, 0) << "shown";

    const std::function<void()> steps[] = {
        [&] { doc.scrollView.verticalScrollBar()->setValue(int(5 * LineHeight)); },
        [&] { doc.scrollView.contentView()->scrollToPoint(QPointF(0, 2000 * LineHeight)); },
        [&] { doc.scrollView.resize(700, 520); },
    };
    for (const auto& step : steps) {
        const int paints = doc.view->paintCount;
        step();
        settle();
        EXPECT_GT(doc.view->paintCount, paints);
    }
    EXPECT_EQ(doc.view->unpreparedPaints, 0);
}

// Taller than any widget may be: the view is a band over the visible part, the scroll bar spans
// the whole text, and the last line can be scrolled to and is drawn.
TEST(TextViewScrolling, TallDocumentScrollsToItsLastLine)
{
    constexpr int Lines = 1'200'001;
    LongDocument doc(Lines);
    const double height = Lines * LineHeight + 2 * Inset;
    EXPECT_EQ(doc.view->frame().height(), height);
    doc.scrollView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&doc.scrollView));
    ClipView* clip = doc.scrollView.contentView();
    QScrollBar* bar = doc.scrollView.verticalScrollBar();
    EXPECT_EQ(bar->maximum(), int(std::ceil(height - clip->height())));

    bar->setValue(bar->maximum());
    settle();
    const QRectF visible = doc.view->visibleRect();
    EXPECT_EQ(visible.bottom(), height);
    EXPECT_LE(doc.view->height(), clip->height()) << "the widget is only the visible band";

    LayoutManager* lm = doc.layoutManager;
    const QPointF origin = doc.view->textContainerOrigin();
    const Index last = lm->characterIndexForPoint(QPointF(20, visible.bottom() - Inset - 2) - origin, nullptr);
    const Range line = doc.storage.string().lineRangeForRange({ last, 0 });
    EXPECT_EQ(doc.storage.string().substringWithRange(line), QStringLiteral("line 1200000"));

    // The band paints it at the bottom of the widget.
    const QImage image = doc.view->grab().toImage();
    int ink = 0;
    for (int y = image.height() - int(LineHeight + Inset); y < image.height(); ++y)
        for (int x = 0; x < 100; ++x)
            ink += QColor(image.pixel(x, y)).lightness() < 100 ? 1 : 0;
    EXPECT_GT(ink, 20);
}

QWheelEvent wheel(QWidget* widget, QPoint pixels, QPoint angle)
{
    const QPointF at(20, 20);
    return QWheelEvent(
        at, widget->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
}

TEST(TextViewScrolling, WheelNotchScrollsThreeLinesAndTouchpadsScrollByPixels)
{
    LongDocument doc(3000);
    doc.scrollView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&doc.scrollView));
    doc.scrollView.setLineScroll(LineHeight);
    ClipView* clip = doc.scrollView.contentView();
    EXPECT_EQ(doc.scrollView.verticalScrollBar()->singleStep(), int(LineHeight));

    // Sent events do not propagate from the text view as real ones do: they go to the clip view.
    QWheelEvent down = wheel(clip, QPoint(), QPoint(0, -120));
    QApplication::sendEvent(clip, &down);
    EXPECT_EQ(clip->scrollOrigin().y(), QApplication::wheelScrollLines() * LineHeight);

    QWheelEvent up = wheel(clip, QPoint(0, 10), QPoint(0, 30));
    QApplication::sendEvent(clip, &up);
    EXPECT_EQ(clip->scrollOrigin().y(), QApplication::wheelScrollLines() * LineHeight - 10) << "pixels win";
}

class TabRecordingView : public TextView {
public:
    using TextView::TextView;
    void insertTab(QObject*) override { ++tabs; }
    void insertBacktab(QObject*) override { ++backtabs; }
    int tabs = 0, backtabs = 0;
};

TEST(TextViewScrolling, TabAndShiftTabReachATextViewInAScrollView)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* scrollView = new ScrollView;
    layout->addWidget(scrollView);
    layout->addWidget(new QLineEdit); // somewhere for the focus to go
    auto* view = new TabRecordingView(QRectF(0, 0, 300, 200));
    scrollView->setDocumentView(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    view->setFocus();
    EXPECT_EQ(scrollView->focusPolicy(), Qt::NoFocus);

    QTest::keyClick(view, Qt::Key_Tab);
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(view->tabs, 1);
    EXPECT_EQ(view->backtabs, 1);
    EXPECT_EQ(QApplication::focusWidget(), view);
}

// Under a fixed line height no paragraph changes height when laid out; a long line still widens
// the view.
TEST(TextViewScrolling, WithoutWrappingTheWidthFollowsTheWidestLaidOutLine)
{
    QString text = test::numberedLines(3000);
    const Index line1500 = text.indexOf(QStringLiteral("line 1500\n"));
    text.insert(line1500, QString(2000, QLatin1Char('x')));
    LongDocument doc(text);
    doc.view->setHorizontallyResizable(true);
    doc.view->setMinSize(QSizeF(600, 400));
    doc.view->sizeToFit();
    doc.scrollView.show();
    settle();
    EXPECT_EQ(doc.view->frame().width(), 600);

    doc.scrollView.contentView()->scrollToPoint(QPointF(0, 1500 * LineHeight));
    settle();
    const double lineWidth = doc.layoutManager->usedRectForTextContainer(doc.view->textContainer()).width();
    EXPECT_GT(lineWidth, 2000 * 7);
    EXPECT_EQ(doc.view->frame().width(), lineWidth + 2 * Inset);
    EXPECT_GT(doc.scrollView.horizontalScrollBar()->maximum(), 0);
}

TEST(TextViewScrolling, TextViewShowsTheIBeam)
{
    TextView view;
    EXPECT_EQ(view.cursor().shape(), Qt::IBeamCursor);
}

} // namespace
} // namespace qv
