/*
 * Checks how the layout view stacks its children along one axis. The tests add children through
 * two small helpers, store per-child settings through static LayoutSettings calls, run
 * performLayout and then read back frames. Settings live on the child while spacing, inset and
 * orientation live on the view, so a view has to be made vertical before the helpers size children
 * for it. Frames are read with frameForSubview where fractions matter and with geometry where
 * whole pixels are enough.
 */
#include "controls/layout_view.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The extent runs along the stacking axis and the other side is 10. The axis is read from the view
// at the time of the call, so setVertical has to come first. The extent is cut to a whole number
// of pixels because widget geometry holds integers.
QWidget* addFixed(LayoutView& view, double extent, int mask = ViewNotSizable)
{
    auto* child = new QWidget(&view);
    if (view.isVertical())
        child->setGeometry(0, 0, 10, int(extent));
    else
        child->setGeometry(0, 0, int(extent), 10);
    LayoutSettings::setAutoresizingMask(child, mask);
    return child;
}

// The child starts 1 point long, so a length of at least the minimum after a layout shows that the
// layout applied the minimum rather than keeping the old size.
QWidget* addStretchable(LayoutView& view, double minimum, int extraMask = 0)
{
    QWidget* child = addFixed(view, 1, (view.isVertical() ? ViewHeightSizable : ViewWidthSizable) | extraMask);
    LayoutSettings::setMinimumSize(child, minimum);
    return child;
}

TEST(LayoutView, SpacingAddsNegativeValuesToTheViewSpacingAndNeverGoesBelowZero)
{
    LayoutView view;
    view.setSpacing(6);
    struct Case {
        // An empty value falls back to the view's 6. A negative one is added to it, so -2 gives 4
        // and -10 would give -4 but stops at 0. A positive one replaces it, so 3 stays 3.
        std::optional<double> own;
        double expected;
    } const cases[] = { { -2, 4 }, { -10, 0 }, { std::nullopt, 6 }, { 3, 3 } };
    for (const Case& row : cases) {
        QWidget* child = addFixed(view, 10);
        LayoutSettings::setSpacingBefore(child, row.own);
        EXPECT_EQ(view.spacingBeforeForSubview(child), row.expected);
        // Only the spacing before the child was set, so the spacing after it keeps the view's
        // value.
        EXPECT_EQ(view.spacingAfterForSubview(child), 6);
    }
}

TEST(LayoutView, SpareRoomGoesAPointAtATimeToTheSmallestStretchableFirst)
{
    LayoutView view;
    view.resize(50, 20);
    view.setEdgeInset(0.25); // 49.5 points to stack in: 9.5 spare over the minima
    QWidget* small = addStretchable(view, 10);
    QWidget* large = addStretchable(view, 30);
    view.performLayout();
    // The spare 9.5 is dealt out in turns starting with the smaller view: after nine whole points
    // it has 5 and the larger has 4, and the last half point goes to the larger. That gives 10 + 5
    // = 15 and 30 + 4.5 = 34.5.
    EXPECT_DOUBLE_EQ(view.frameForSubview(small).width(), 15);
    EXPECT_DOUBLE_EQ(view.frameForSubview(large).width(), 34.5);
    EXPECT_DOUBLE_EQ(view.frameForSubview(small).x(), 0.25);
    EXPECT_DOUBLE_EQ(view.frameForSubview(large).x(), 15.25);

    LayoutView single;
    single.resize(80, 20);
    QWidget* only = addStretchable(single, 10);
    // The fixed view comes after the stretchable one but its 20 points are still set aside first,
    // leaving 80 - 20 = 60.
    addFixed(single, 20);
    single.performLayout();
    EXPECT_DOUBLE_EQ(single.frameForSubview(only).width(), 60);
}

TEST(LayoutView, RoomBeyondAMaximumPushesTheFarEndPinnedViewsOut)
{
    LayoutView view;
    view.resize(100, 20);
    QWidget* stretch = addStretchable(view, 0);
    LayoutSettings::setMaximumSize(stretch, 20);
    // The stretchable view stops at 20, so 100 - 20 - 10 - 10 = 60 points have no taker. The
    // flexible left margin takes them as a gap before this view, which starts at 20 + 60 = 80, and
    // the next one follows at 90.
    QWidget* pinned = addFixed(view, 10, ViewMinXMargin);
    QWidget* last = addFixed(view, 10);
    view.performLayout();
    EXPECT_EQ(view.frameForSubview(stretch), QRectF(0, 0, 20, 10));
    EXPECT_EQ(view.frameForSubview(pinned).x(), 80);
    EXPECT_EQ(view.frameForSubview(last).x(), 90);
}

TEST(LayoutView, OverflowDetachesTheLowestPriorityAndRoomReattachesIt)
{
    LayoutView view;
    view.resize(100, 20);
    // Three views of 40 need 120 points and only 100 are there, so one has to go. Their priorities
    // are equal, and the two that remain keep their places at 0 and 40.
    QWidget* a = addFixed(view, 40);
    QWidget* b = addFixed(view, 40);
    QWidget* c = addFixed(view, 40);
    view.performLayout();
    EXPECT_TRUE(LayoutSettings::detachedInLayoutView(c)); // the last among equals
    EXPECT_EQ(LayoutView::alphaOfSubview(c), 0);
    EXPECT_EQ(LayoutView::alphaOfSubview(a), 1);
    EXPECT_EQ(view.frameForSubview(b).x(), 40);

    // With 130 points the full 120 fit again, and the detached view returns to its old place in
    // the order, at 40 + 40 = 80.
    view.resize(130, 20);
    view.performLayout();
    EXPECT_FALSE(LayoutSettings::detachedInLayoutView(c));
    EXPECT_EQ(LayoutView::alphaOfSubview(c), 1);
    EXPECT_EQ(view.frameForSubview(c).x(), 80);

    // Raising the other two leaves the first view with the lowest priority, so priority now
    // outweighs position: the first view is detached and the second moves up to 0.
    LayoutSettings::setVisibilityPriority(b, 5);
    LayoutSettings::setVisibilityPriority(c, 5);
    view.resize(100, 20);
    view.performLayout();
    EXPECT_EQ(view.detachedViews(), QList<QWidget*> { a });
    EXPECT_EQ(view.highestVisiblePriority(), 5);
    EXPECT_EQ(view.frameForSubview(b).x(), 0);
}

TEST(LayoutView, NothingLeftToDetachLeavesFramesAndStillAnnouncesTheEnd)
{
    LayoutView view;
    view.resize(10, 20);
    // Even alone this view is wider than the 10 points available, so it is detached too and no
    // view is left to remove. The pass must still finish, or isPerformingLayout would stay true.
    QWidget* a = addFixed(view, 40);
    a->move(3, 0);
    view.performLayout();
    EXPECT_EQ(view.detachedViews(), QList<QWidget*> { a });
    EXPECT_FALSE(view.isPerformingLayout());
}

TEST(LayoutView, UnflippedVerticalViewStacksUpFromTheBottomOfTheScreen)
{
    LayoutView view;
    view.setVertical(true);
    view.resize(40, 100);
    QWidget* first = addFixed(view, 20);
    QWidget* second = addFixed(view, 30);
    LayoutSettings::setSpacingAfter(first, 5); // after = below on screen
    view.performLayout();
    // Positions are in widget coordinates, where y grows downwards. The first view ends 5 above
    // the bottom, so its top is 100 - 5 - 20 = 75, and the second sits directly on it at 75 - 30 =
    // 45.
    EXPECT_EQ(first->geometry(), QRect(0, 75, 10, 20));
    EXPECT_EQ(second->geometry(), QRect(0, 45, 10, 30));

    // Flipping makes the stack start at the top, so the same spacing now falls under the first
    // view and the second starts at 20 + 5 = 25.
    view.setFlipped(true);
    view.performLayout();
    EXPECT_EQ(first->geometry().y(), 0);
    EXPECT_EQ(second->geometry().y(), 25);
}

TEST(LayoutView, AlignedViewIsExcludedAndFollowsItsPredecessor)
{
    LayoutView view;
    view.resize(100, 20);
    QWidget* lead = addFixed(view, 20);
    QWidget* badge = addFixed(view, 5);
    badge->move(12, 3);
    LayoutSettings::setAlignWithPreviousView(badge, true);
    EXPECT_TRUE(LayoutSettings::excludedFromLayout(badge));
    // This move happens outside a layout and the badge does not follow it. The layout then takes
    // the lead from 30 to 4, and the badge is shifted by the same -26 while its y stays 3.
    lead->move(30, 0);
    view.setSpacing(4);
    view.performLayout();
    EXPECT_EQ(lead->x(), 4);
    EXPECT_EQ(badge->geometry().topLeft(), QPoint(12 - 26, 3));
}

TEST(LayoutView, RequiredSizeCountsDetachedButNotHiddenOrExcludedViews)
{
    LayoutView view;
    view.setEdgeInset(3);
    view.setSpacing(2);
    QWidget* hidden = addFixed(view, 10);
    hidden->hide();
    QWidget* excluded = addFixed(view, 10);
    LayoutSettings::setExcludedFromLayout(excluded, true);
    // With no view that counts, the result is 0 and not the two edge insets.
    EXPECT_EQ(view.requiredSizeToDisplayAllViews(), 0);
    QWidget* stretch = addStretchable(view, 25);
    // The sum is the spacing before the view, its minimum rather than its current length of 1, the
    // spacing after it, and the inset of 3 at both ends: 35 in total.
    EXPECT_EQ(view.requiredSizeToDisplayAllViews(), 2 + 25 + 2 + 6);
    (void)stretch;
}

TEST(LayoutView, SelfResizingViewShrinksToFitItsViews)
{
    QWidget window;
    window.resize(300, 100);
    auto* view = new LayoutView(&window);
    view->setResizesSelf(true);
    view->setGeometry(10, 10, 200, 30);
    addFixed(*view, 50);
    addFixed(*view, 30);
    view->performLayout();
    // The two views need 50 + 30 = 80 points. The right edge was at 10 + 200 = 210, so the new
    // left edge is 210 - 80 = 130.
    EXPECT_EQ(view->geometry(), QRect(130, 10, 80, 30)); // the right edge stays
}

TEST(LayoutView, DisabledInteractionSwallowsClicksAndTakesTheFocus)
{
    QWidget window;
    window.resize(200, 40);
    auto* view = new LayoutView(&window);
    view->setGeometry(0, 0, 200, 40);
    auto* button = new QPushButton(QStringLiteral("Go"), view);
    button->setGeometry(0, 0, 60, 30);
    auto* field = new QLineEdit(view);
    field->setGeometry(70, 0, 60, 30);
    window.show();
    // A widget reports focus only in the active window, so without this the assertion below would
    // stop the test before it reached the part about interaction.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    QSignalSpy clicks(button, &QPushButton::clicked);

    view->setInteractionDisabled(true);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(view->alpha(), 0.5);
    // The point lies inside the button's 60 by 30 area but is given in window coordinates, so the
    // click is not addressed to the button itself.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(window.childAt(20, 10)->parentWidget(), view);

    view->setInteractionDisabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    // The spy has been counting since before interaction was disabled, so 1 means that this click
    // alone got through.
    EXPECT_EQ(clicks.count(), 1);
}

} // namespace
} // namespace qv
