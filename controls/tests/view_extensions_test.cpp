/*
 * Checks the free helper functions for widgets, from border colours and frozen display to geometry
 * and visibility, and the repainting of the split view's divider. Geometry tests use small round
 * sizes so that the results can be worked out by hand. Where visibility or stacking matters, the
 * window is shown first. Drawing is checked by painting into an image or grabbing the widget and
 * reading single pixels.
 */
#include "controls/border_view.h"
#include "controls/thin_divider_split_view.h"
#include "controls/view_extensions.h"
#include "platform/notification_center.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Only the window colour is changed, as that is the background the divider paints under its line.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    return palette;
}

TEST(ViewExtensions, BorderColourTable)
{
    EXPECT_NEAR(borderColor(false, true).alphaF(), 0.24, 0.005);
    EXPECT_NEAR(borderColor(false, false).alphaF(), 0.176, 0.005);
    EXPECT_NEAR(borderColor(true, true).alphaF(), 0.25, 0.005);
    EXPECT_EQ(borderColor(true, false).rgb(), QColor(Qt::white).rgb());

    QWidget light;
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    // On a transparent image the painted pixel keeps the alpha of the border colour itself.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawBorderInRect(painter, &light, QRectF(0, 0, 10, 1));
    painter.end();
    // A plain widget gets the colour of borderColor(false, false). The tolerance is wider than
    // above because the image stores alpha in steps of 1/255, about 0.004.
    EXPECT_NEAR(image.pixelColor(5, 0).alphaF(), 0.176, 0.01);
}

// Freezing hides the children and thawing shows them again. Calls do not nest: after two
// cacheDisplay() calls a single uncacheDisplay() is enough.
TEST(ViewExtensions, FrozenDisplayShowsTheSnapshotUntilUncached)
{
    QWidget window;
    window.resize(120, 60);
    auto* label = new QLabel(QStringLiteral("text"), &window);
    label->setGeometry(0, 0, 120, 60);
    window.show();
    cacheDisplay(&window);
    EXPECT_TRUE(isDisplayCached(&window));
    EXPECT_TRUE(label->isHidden());
    cacheDisplay(&window); // twice has no extra effect
    uncacheDisplay(&window);
    EXPECT_FALSE(isDisplayCached(&window));
    EXPECT_FALSE(label->isHidden());
    uncacheDisplay(&window); // nothing frozen: nothing happens
}

TEST(ViewExtensions, FramesTogglesAndCentring)
{
    QWidget parent;
    parent.resize(100, 80);
    auto* child = new QWidget(&parent);
    child->setGeometry(10, 10, 20, 20);
    // The four numbers are added to x, y, width and height: (10, 10, 20, 20) becomes (10, 20, 20,
    // 40).
    adjustFrame(child, 0, 10, 0, 20);
    EXPECT_EQ(child->geometry(), QRect(10, 20, 20, 40));
    centerInSuperview(child);
    // Centred in 100 by 80: (100 - 20) / 2 = 40 and (80 - 40) / 2 = 20.
    EXPECT_EQ(child->geometry().topLeft(), QPoint(40, 20));

    QCheckBox on;
    on.setChecked(true);
    child->hide();
    // A checked sender means "show", whatever the state was; without a sender the state is simply
    // flipped.
    toggleHidden(child, &on);
    EXPECT_FALSE(child->isHidden());
    toggleHidden(child, nullptr);
    EXPECT_TRUE(child->isHidden());
}

TEST(ViewExtensions, VisibilityObserverReportsAtOnceAndOnChanges)
{
    QList<std::tuple<bool, bool, bool>> calls; // outlives the window, whose teardown still reports
    QWidget window;
    window.resize(100, 100);
    auto* inner = new QWidget(&window);
    auto* view = new QWidget(inner);
    window.show();
    QApplication::setActiveWindow(&window);
    addVisibilityObserver(view, [&](QWidget*, bool visible, bool key, bool keyOnly) {
        calls.append({ visible, key, keyOnly });
    });
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(std::get<0>(calls.first()), true);
    calls.clear();
    // The parent is hidden, not the view itself, so the observer has to follow the ancestors as
    // well.
    inner->hide();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(std::get<0>(calls.last()), false);
}

TEST(ViewExtensions, SiblingsInFrontCoverTheVisibleRect)
{
    QWidget window;
    window.resize(100, 100);
    auto* view = new QWidget(&window);
    view->setGeometry(0, 0, 100, 50);
    // A sibling created later is stacked in front, which is what makes it a cover.
    auto* cover = new QWidget(&window);
    cover->setGeometry(0, 0, 100, 50);
    window.show();
    EXPECT_EQ(visibleRectUnobscuredBySiblings(view), QRectF());
    cover->hide();
    EXPECT_EQ(visibleRectUnobscuredBySiblings(view), QRectF(0, 0, 100, 50));
    cover->show();
    cover->setGeometry(0, 0, 100, 20);
    // The cover takes rows 0 to 19 of 50, which leaves 30 rows starting at y = 20.
    EXPECT_EQ(visibleRectUnobscuredBySiblings(view), QRectF(0, 20, 100, 30));
}

TEST(ThinDividerSplitView, DividerThicknessAndThemeRepaint)
{
    ThinDividerSplitView split;
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    EXPECT_EQ(split.dividerThickness(), split.devicePixelRatioF() >= 2 ? 0.5 : 1.0);
    split.resize(200, 100);
    split.show();
    QImage before = split.grab().toImage();
    split.setPalette(darkPalette());
    // The split view listens for this notification and then updates its handles.
    NotificationCenter::defaultCenter().post(ColorsChangedNotification);
    QImage after = split.grab().toImage();
    // The first pane ends where the handle begins, so its width is the x of the divider.
    const int x = split.widget(0)->width();
    EXPECT_NE(before.pixelColor(x, 50), after.pixelColor(x, 50));
}

} // namespace
} // namespace qv
