/*
 * Checks where a BorderView puts its line and how a VisualEffectBar colours itself. The BorderView
 * tests never show a window: lineRect answers from the view's geometry inside its parent, its
 * autoresizing mask and the pixels per point passed in. The bar test needs a shown window, then
 * swaps the window's palette and reads the same values again.
 */
#include "controls/border_view.h"
#include "controls/layout_view.h"
#include "controls/visual_effect_bar.h"

#include <QPalette>

#include <gtest/gtest.h>

namespace qv {
namespace {

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 40, 40));
    palette.setColor(QPalette::WindowText, Qt::white);
    return palette;
}

TEST(BorderView, LineOnTheWindowEdgeIsNotDrawn)
{
    QWidget window;
    window.resize(200, 100);
    auto* line = new BorderView(&window);
    line->setGeometry(0, 0, 200, 1);
    EXPECT_TRUE(line->lineRect(1).isEmpty());
    line->move(0, 1);
    EXPECT_EQ(line->lineRect(1), QRectF(0, 0, 200, 1));
    line->move(0, 99);
    EXPECT_TRUE(line->lineRect(1).isEmpty());

    auto* vertical = new BorderView(&window);
    // x 199 plus width 1 reaches the window's right edge at 200, so a vertical line there is left
    // out as well.
    vertical->setGeometry(199, 10, 1, 50);
    EXPECT_TRUE(vertical->lineRect(1).isEmpty());
}

TEST(BorderView, HalfPointLineOnThePinnedSideAtTwoPixelsPerPoint)
{
    QWidget window;
    window.resize(200, 100);
    auto* vertical = new BorderView(&window);
    vertical->setGeometry(100, 10, 1, 50);
    // With a flexible left margin the line keeps to the right side: one pixel at two per point is
    // 0.5 wide and covers x 0.5 to 1.
    LayoutSettings::setAutoresizingMask(vertical, ViewMinXMargin | ViewHeightSizable);
    bool full = true;
    EXPECT_EQ(vertical->lineRect(2, &full), QRectF(0.5, 0, 0.5, 50));
    EXPECT_FALSE(full);
    EXPECT_EQ(vertical->lineRect(1, &full), QRectF(0, 0, 1, 50));
    EXPECT_TRUE(full);

    auto* horizontal = new BorderView(&window);
    horizontal->setGeometry(0, 50, 200, 1);
    EXPECT_EQ(horizontal->lineRect(2), QRectF(0, 0.5, 200, 0.5)); // pinned to the bottom
    LayoutSettings::setAutoresizingMask(horizontal, ViewMinYMargin);
    EXPECT_EQ(horizontal->lineRect(2), QRectF(0, 0, 200, 0.5));
}

TEST(VisualEffectBar, ColoursAndLightViewFollowTheAppearance)
{
    QWidget window;
    window.resize(300, 100);
    auto* bar = new VisualEffectBar(&window);
    bar->setGeometry(0, 20, 300, 30);
    bar->setTopBorder(true);
    bar->setBottomBorder(true);
    auto* light = new QWidget;
    bar->setLightView(light);
    bar->awakeFromNib();
    // A child's isVisible() is true only once its window is shown, so the check on the light view
    // depends on this call.
    window.show();
    ASSERT_NE(bar->topBorderView(), nullptr);
    // The bar is 30 high, so its 1-point bottom border starts at 30 - 1 = 29 in the bar's own
    // coordinates.
    EXPECT_EQ(bar->bottomBorderView()->geometry(), QRect(0, 29, 300, 1));
    EXPECT_NEAR(bar->topBorderView()->customColor().alphaF(), 0.3, 0.01);
    EXPECT_EQ(bar->topBorderView()->customColor().rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(bar->tintAlpha(), 0.5);
    EXPECT_TRUE(light->isVisible());

    // Qt hands a new palette down to the child widgets before setPalette returns, so the checks
    // below need no event loop.
    window.setPalette(darkPalette());
    EXPECT_NEAR(bar->topBorderView()->customColor().alphaF(), 0.2, 0.01);
    EXPECT_EQ(bar->topBorderView()->customColor().rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(bar->tintAlpha(), 0.08);
    EXPECT_FALSE(light->isVisible());
}

} // namespace
} // namespace qv
