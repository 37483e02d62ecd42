/*
 * Checks the tab bar's geometry as plain numbers, without creating a widget. Table rows are turned
 * into a TabBarLayoutInput, passed to layOutTabBar, and the returned slots, widths and overflow
 * state are compared with worked values. One table covers a bar at rest, the other a bar with a
 * cell being dragged; the last test calls the small helpers for clamping, slot shifts, easing and
 * button rectangles directly.
 */
#include "documents/windows/tab_bar_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

// A bar whose room left of the add button is the given width.
QRectF barWithRoom(double room)
{
    // Adds back what the layout takes off, so a room of 500 gives a bar 533 wide: 7 for the margin
    // and 26 for the button.
    return { 0, 0, room + TabBarLayout::LeftMargin + TabBarLayout::AddButtonWidth, 24 };
}

// The fields up to previousOverflow are input, the rest is expected. An overflowCell of -1 means
// that all tabs fit. slotCells names the cell shown in each slot; in these rows it departs from
// the slot number only where a hidden tab has taken the last slot.
struct LayoutCase {
    const char* name;
    double room;
    int count;
    int selected;
    int previousOverflow;
    int visible;
    double tabWidth;
    int overflowCell;
    std::vector<double> lefts;
    double renderWidth;
    std::vector<int> slotCells;
};

TEST(TabBarLayoutTest, WidthsSlotsAndTheOverflowCell)
{
    // With hidden tabs, 25 of the room goes to the overflow button before it is shared out: (500 -
    // 25) / 5 = 95. The drawn width is the tab width rounded down plus one, so neighbours share a
    // pixel: 286 / 3 = 95.33 gives lefts 7, 102 and 197 and a width of 96.
    const std::vector<LayoutCase> cases {
        { "five fit", 500, 5, 0, -1, 5, 100, -1, { 7, 107, 207, 307, 407 }, 101, { 0, 1, 2, 3, 4 } },
        { "six overflow", 500, 6, 0, -1, 5, 95, 4, { 7, 102, 197, 292, 387 }, 96, { 0, 1, 2, 3, 4 } },
        { "hidden tab selected", 500, 6, 5, -1, 5, 95, 5, { 7, 102, 197, 292, 387 }, 96, { 0, 1, 2, 3, 5 } },
        { "visible tab selected keeps the shown one", 500, 6, 1, 5, 5, 95, 5, { 7, 102, 197, 292, 387 }, 96,
            { 0, 1, 2, 3, 5 } },
        { "shown one back in the slots", 500, 6, 1, 3, 5, 95, 4, { 7, 102, 197, 292, 387 }, 96, { 0, 1, 2, 3, 4 } },
        { "single tab is capped", 1000, 1, 0, -1, 1, 260, -1, { 7 }, 261, { 0 } },
        { "thirds round down and overlap", 300, 3, 0, -1, 3, 100, -1, { 7, 107, 207 }, 101, { 0, 1, 2 } },
        { "uneven widths", 286, 3, 0, -1, 3, 286.0 / 3, -1, { 7, 102, 197 }, 96, { 0, 1, 2 } },
        { "too narrow for one", 50, 3, 0, -1, 1, 25, 0, { 7 }, 26, { 0 } },
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        TabBarLayoutInput input;
        input.bounds = barWithRoom(c.room);
        input.count = c.count;
        input.oldCount = c.count;
        input.selectedIndex = c.selected;
        input.overflowIndex = c.previousOverflow;
        const TabBarLayout layout = layOutTabBar(input);
        EXPECT_EQ(layout.visible, c.visible);
        EXPECT_DOUBLE_EQ(layout.tabWidth, c.tabWidth);
        EXPECT_EQ(layout.overflowIndex, c.overflowCell);
        EXPECT_EQ(layout.overflowing, c.overflowCell >= 0);
        // Must stop the test on a wrong count, because the loop below indexes the slots.
        ASSERT_EQ(layout.slots.size(), c.lefts.size());
        for (size_t i = 0; i < c.lefts.size(); ++i) {
            EXPECT_EQ(layout.slots[i].target.x(), c.lefts[i]) << "slot " << i;
            EXPECT_EQ(layout.slots[i].cell, c.slotCells[i]) << "slot " << i;
        }
        EXPECT_EQ(layout.slots.front().target.width(), c.renderWidth);
        if (layout.overflowing)
            EXPECT_EQ(layout.slots.back().target.right() - 1, layout.overflowButton.x());
    }
}

TEST(TabBarLayoutTest, ADraggedCellOpensAGapASlotAtATime)
{
    struct DragCase {
        const char* name;
        int dragged;
        double offset;
        int dropSlot;
        std::vector<double> lefts;
        bool placeholder = false; // a new placeholder (0 wide): its offset is re-centred on the slot
        double offsetAfter = 0;
    };
    // Lefts are listed by cell, not by place on screen. An offset of 230 over tabs of 100 rounds
    // to two slots, so cells 1 and 2 close up to 7 and 107 while the dragged one sits at 7 + 230 =
    // 237. For a placeholder half a tab comes off first: 193 - 50 = 143 is one slot, where 193
    // would have been two.
    const std::vector<DragCase> cases {
        { "less than half a tab", 0, 49, 0, { 56, 107, 207, 307, 407 } },
        { "more than half", 0, 51, 1, { 58, 7, 207, 307, 407 } },
        { "two slots right", 0, 230, 2, { 237, 7, 107, 307, 407 } },
        { "left by one", 3, -60, 2, { 7, 107, 307, 247, 407 } },
        { "beyond the end is the last slot", 1, 900, 4, { 7, 1007, 107, 207, 307 } },
        { "a placeholder entering at 60 is centred there", 0, 53, 0, { 10, 107, 207, 307, 407 }, true, 3 },
        { "a placeholder entering at 200 opens the second slot", 0, 193, 1, { 150, 7, 207, 307, 407 }, true, 143 },
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        TabBarLayoutInput input;
        input.bounds = barWithRoom(500);
        input.count = input.oldCount = 5;
        input.draggedIndex = c.dragged;
        input.draggedOffset = c.offset;
        input.draggedWidth = c.placeholder ? 0 : 101;
        input.recentreDraggedOffset = c.placeholder;
        const TabBarLayout layout = layOutTabBar(input);
        EXPECT_EQ(layout.dropSlot, c.dropSlot);
        EXPECT_EQ(layout.draggedOffset, c.placeholder ? c.offsetAfter : c.offset);
        for (size_t i = 0; i < c.lefts.size(); ++i)
            EXPECT_EQ(layout.slots[i].target.x(), c.lefts[i]) << "slot " << i;
    }
}

TEST(TabBarLayoutTest, DragBoundsShiftsAndEase)
{
    // The left margin and one pixel past the button at the right.
    EXPECT_EQ(clampTabBarDragOffset(7, 101, -50, 507, 1), 0);
    // The right limit is 507 + 1 = 508. A cell at 407 that is 101 wide already ends there, so no
    // offset is left; one at 207 may move 508 - 101 - 207 = 200.
    EXPECT_EQ(clampTabBarDragOffset(407, 101, 200, 507, 1), 0);
    EXPECT_EQ(clampTabBarDragOffset(207, 101, 300, 507, 1), 200);
    EXPECT_EQ(clampTabBarDragOffset(207, 101, 100, 507, 1), 100);
    // 50.4 is just under half of 100.9 but over half of 100, so the expected 1 depends on the
    // width counting in whole points.
    EXPECT_EQ(tabBarSlotShift(50.4, 100.9), 1);
    EXPECT_EQ(tabBarSlotShift(-49, 100), 0);
    EXPECT_EQ(tabBarSlotShift(-151, 100), -2);
    EXPECT_DOUBLE_EQ(tabBarEase(0), 0);
    // The expected points fit two parabolas that meet at 0.2: 5t² before it and 1 - 1.25(1 - t)²
    // after it, which gives 0.8 at 0.6.
    EXPECT_NEAR(tabBarEase(0.1), 0.05, 1e-6);
    EXPECT_NEAR(tabBarEase(0.2), 0.2, 1e-6);
    EXPECT_NEAR(tabBarEase(0.6), 0.8, 1e-6);
    EXPECT_DOUBLE_EQ(tabBarEase(1), 1);
    EXPECT_EQ(tabBarAddButtonRect(QRectF(0, 0, 533, 24)), QRectF(507, 0, 26, 24));
    EXPECT_EQ(tabBarOverflowButtonRect(QRectF(0, 0, 533, 24)), QRectF(482, 0, 25, 24));
}

} // namespace
} // namespace qv
