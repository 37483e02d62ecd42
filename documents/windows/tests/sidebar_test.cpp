/*
 * Checks the sidebar's remembered visibility, the notifications around a change of pane, and the
 * rounding of divider positions. The visibility preference is read when a window is made and
 * written when the sidebar is toggled, so it shapes later windows but not those already open.
 */
#include "documents/windows/sidebar_view_controller.h"
#include "documents/windows/split_view_controller.h"
#include "documents/windows/tests/window_test_support.h"
#include "platform/notification_center.h"

namespace qv {
namespace {

using testing::WindowTest;

using SidebarTest = WindowTest;

TEST_F(SidebarTest, HidingTheSidebarIsRememberedForTheNextWindow)
{
    // Written before the first window opens, since that window takes its starting state from it.
    UserDefaults::standard().setBool(true, QStringLiteral("SidebarVisible"));
    Document* a = open(QStringLiteral("A"));
    WindowController* first = windowOf(a);
    EXPECT_TRUE(first->isSidebarVisible());
    first->toggleFileView();
    EXPECT_FALSE(first->isSidebarVisible());
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("SidebarVisible")));

    Document* b = open(QStringLiteral("B")); // "PreferTabs" is off: a window of its own
    WindowController* second = windowOf(b);
    ASSERT_NE(second, first);
    EXPECT_FALSE(second->isSidebarVisible());
    second->setSidebarVisible(true, true);
    EXPECT_FALSE(first->isSidebarVisible()); // open windows keep theirs
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("SidebarVisible")));
}

TEST_F(SidebarTest, BringingThePaneForwardShowsTheSidebarAndPostsAroundTheChange)
{
    Document* a = open(QStringLiteral("A"));
    WindowController* window = windowOf(a);
    // Hidden first, so that selecting the search pane has to show the sidebar too.
    window->setSidebarVisible(false, false);
    SidebarViewController* sidebar = window->sidebarViewController();
    QWidget* files = window->fileViewController();
    QWidget* search = window->searchViewController();
    ASSERT_EQ(sidebar->selectedViewController(), files);

    QList<QPair<QString, const void*>> posted;
    // Both observers write to one list, so the comparison also checks the order: the old pane is
    // announced before it goes, the new one after it has come. The null sender lets posts from
    // either pane through.
    const auto record = [&](const Notification& notification) {
        posted.append({ notification.name, notification.sender });
    };
    ObserverToken willHide = NotificationCenter::defaultCenter().addObserver(
        SidebarViewController::WillHideViewControllerNotification, nullptr, record);
    ObserverToken didSelect = NotificationCenter::defaultCenter().addObserver(
        SidebarViewController::DidSelectViewControllerNotification, nullptr, record);

    sidebar->selectViewController(search);
    EXPECT_TRUE(window->isSidebarVisible());
    EXPECT_EQ(sidebar->selectedViewController(), search);
    const QList<QPair<QString, const void*>> expected {
        { SidebarViewController::WillHideViewControllerNotification, files },
        { SidebarViewController::DidSelectViewControllerNotification, search },
    };
    EXPECT_EQ(posted, expected);

    posted.clear();
    // Neither call changes the pane, so neither may post.
    sidebar->selectViewController(search); // already in front
    sidebar->selectViewController(nullptr); // not a pane
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(SidebarTest, DividersSettleOnWholePixels)
{
    struct Case {
        double proposed;
        double settled;
    };
    // Halves are rounded away from zero: 200.5 gives 201 and -2.5 gives -3, where adding a half
    // and rounding down would give -2.
    for (const Case row : { Case { 200.5, 201 }, Case { 150.4, 150 }, Case { -2.5, -3 }, Case { 80, 80 } })
        EXPECT_EQ(SplitViewController::constrainSplitPosition(row.proposed), row.settled) << row.proposed;

    SplitViewController split;
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.resize(800, 400);
    split.show();
    // Runs the same rounding through a laid out split view, where the first pane's width is the
    // divider position. Only positions that fit into its 800 points are used.
    for (const Case row : { Case { 200.5, 201 }, Case { 150.4, 150 } }) {
        split.setDividerPosition(row.proposed);
        EXPECT_EQ(split.sizes().value(0), row.settled) << row.proposed;
    }
}

} // namespace
} // namespace qv
