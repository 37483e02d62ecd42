#pragma once

#include <QRectF>

#include <vector>

namespace qv {

// The geometry of a row of tabs: how many fit, how wide they are, which cell shows in the last slot
// while they overflow, and where a dragged cell and the gap it opens go. A pure function of its input so
// that the rules can be checked without widgets.
struct TabBarLayoutInput {
    QRectF bounds;
    int count = 0; // cells, a drop placeholder included
    int oldCount = 0; // cells before this pass
    int selectedIndex = -1;
    int overflowIndex = -1; // the cell shown in the last slot by the previous layout, or -1
    int draggedIndex = -1; // the cell following the mouse, or -1
    double draggedOffset = 0; // its offset from its own slot
    double draggedWidth = 0; // its current frame width (0: not yet placed)
    // The dragged cell is a new drop placeholder: its offset is re-centred on the slot width once.
    bool recentreDraggedOffset = false;
    double px = 1; // one device pixel in points
};

struct TabBarSlot {
    int cell = -1;
    QRectF target;
    double renderWidth = 0;
};

struct TabBarLayout {
    static constexpr double LeftMargin = 7;
    static constexpr double MinTabWidth = 90;
    static constexpr double MaxTabWidth = 260;
    static constexpr double AddButtonWidth = 26;
    static constexpr double OverflowButtonWidth = 25;

    QRectF addButton;
    QRectF overflowButton;
    double avail = 0; // room left of the add button
    double usable = 0; // room for the slots
    int visible = 0;
    double tabWidth = 0;
    bool overflowing = false;
    bool wasOverflowing = false;
    int overflowIndex = -1; // the cell shown in the last slot, -1 when nothing overflows
    int firstOverflowSlot = -1; // the last slot while overflowing
    int draggedSlot = -1; // the dragged cell's own slot, -1 when it is not shown
    int dropSlot = -1; // where it would land
    double draggedOffset = 0; // the dragged cell's offset after re-centring
    bool draggedOffsetRecentred = false;
    std::vector<TabBarSlot> slots;

    // Cells that are neither in a slot nor the overflow cell.
    bool isHidden(int cell) const;
};

TabBarLayout layOutTabBar(const TabBarLayoutInput& input);

// The slot shift of a dragged cell, offset points from its own slot.
int tabBarSlotShift(double offset, double width);

// Keeps a dragged cell starting at base + offset between the left margin and one pixel past limitX
// (the left edge of the button at the right end).
double clampTabBarDragOffset(double base, double width, double offset, double limitX, double px);

QRectF tabBarAddButtonRect(const QRectF& bounds);
QRectF tabBarOverflowButtonRect(const QRectF& bounds);

// The eased progress of a tab's frame animation (slow start, slow end).
double tabBarEase(double progress);

} // namespace qv
