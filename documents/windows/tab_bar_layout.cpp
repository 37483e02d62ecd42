/*
 * Turns the bar's bounds, cell counts and drag state into slot rectangles. layOutTabBar() settles
 * the available room and the number of visible tabs, then the cell for the last slot, then the
 * drop slot of a dragged cell, and finally walks the slots from left to right; each step uses
 * results of the earlier ones. The walk keeps exact positions and rounds per slot, so rounding
 * errors do not add up.
 */
#include "documents/windows/tab_bar_layout.h"

#include <algorithm>
#include <cmath>

namespace qv {

QRectF tabBarAddButtonRect(const QRectF& bounds)
{
    return { bounds.x() + bounds.width() - TabBarLayout::AddButtonWidth, bounds.y(), TabBarLayout::AddButtonWidth,
        bounds.height() };
}

QRectF tabBarOverflowButtonRect(const QRectF& bounds)
{
    return { bounds.x() + bounds.width() - tabBarAddButtonRect(bounds).width() - TabBarLayout::OverflowButtonWidth,
        bounds.y(), TabBarLayout::OverflowButtonWidth, bounds.height() };
}

int tabBarSlotShift(double offset, double width)
{
    const double whole = std::floor(width);
    // The shift changes at half a tab: with width 100, an offset of 49 gives 0, 60 gives 1 and -50
    // gives -1. A width below 1 gives 0 instead of a division by zero.
    return whole > 0 ? int(std::round(offset / whole)) : 0;
}

double clampTabBarDragOffset(double base, double width, double offset, double limitX, double px)
{
    if (base + offset < TabBarLayout::LeftMargin)
        return TabBarLayout::LeftMargin - base;
    const double limit = limitX + px;
    // With base 107, width 100, limitX 300 and px 1, an offset of 120 would end at 327, so it is
    // cut to 94. The left margin is tested first and wins.
    if (limit < base + width + offset)
        return limit - base - width;
    return offset;
}

// Two parabolas that meet at 0.2 with the same slope, so the speed does not jump. A progress of
// 0.6 gives 0.8.
double tabBarEase(double progress)
{
    const float p = float(progress);
    if (p <= 0.2f)
        return 0.2f * (p / 0.2f) * (p / 0.2f);
    const float rest = (1.0f - p) / 0.8f;
    return 1.0f - 0.8f * rest * rest;
}

bool TabBarLayout::isHidden(int cell) const
{
    if (cell == overflowIndex)
        return false;
    return std::none_of(slots.begin(), slots.end(), [cell](const TabBarSlot& slot) { return slot.cell == cell; });
}

TabBarLayout layOutTabBar(const TabBarLayoutInput& input)
{
    TabBarLayout layout;
    const QRectF& bounds = input.bounds;
    layout.addButton = tabBarAddButtonRect(bounds);
    layout.overflowButton = tabBarOverflowButtonRect(bounds);
    layout.avail = bounds.width() - TabBarLayout::LeftMargin - layout.addButton.width();
    const double needed = input.count * TabBarLayout::MinTabWidth;
    const double oldNeeded = input.oldCount * TabBarLayout::MinTabWidth;
    layout.overflowing = layout.avail < needed;
    layout.wasOverflowing = layout.avail < oldNeeded;
    layout.usable = layout.overflowing ? layout.avail - layout.overflowButton.width() : layout.avail;
    // For a width of 400, avail is 367; five tabs need 450, so usable drops to 342, and three tabs
    // of 114 show. At least one shows unless count is 0, which returns below before the division.
    layout.visible = std::min(int(std::max(layout.usable / TabBarLayout::MinTabWidth, 1.0)), input.count);
    if (layout.visible <= 0) {
        layout.overflowing = false;
        return layout;
    }
    layout.tabWidth = std::min(layout.usable / layout.visible, TabBarLayout::MaxTabWidth);

    const int last = layout.visible - 1;
    if (layout.overflowing) {
        // A selected cell that would not fit gets the last slot. Otherwise the previous overflow
        // cell keeps it while still valid, so the slot does not change needlessly.
        if (input.selectedIndex >= last)
            layout.overflowIndex = input.selectedIndex;
        else if (input.overflowIndex >= layout.visible && input.overflowIndex < input.count)
            layout.overflowIndex = input.overflowIndex;
        else
            layout.overflowIndex = last;
        layout.firstOverflowSlot = last;
    }
    auto cellAtSlot = [&](int slot) { return slot == last && layout.overflowing ? layout.overflowIndex : slot; };

    // The dragged cell and the slot it would drop into.
    int s0 = -1;
    int sd = -1;
    layout.draggedOffset = input.draggedOffset;
    if (input.draggedIndex >= 0) {
        for (int slot = 0; slot < layout.visible; ++slot) {
            if (cellAtSlot(slot) == input.draggedIndex)
                s0 = slot;
        }
        if (s0 >= 0 && input.recentreDraggedOffset) {
            // Keeps the middle of the tab in place when its width changes: from 200 to 114 the
            // offset grows by 100 - 57 = 43.
            layout.draggedOffset += input.draggedWidth * 0.5 - std::floor(layout.tabWidth * 0.5);
            layout.draggedOffsetRecentred = true;
        }
        if (s0 >= 0) {
            const double width = input.draggedWidth > 0 ? input.draggedWidth : layout.tabWidth;
            sd = std::clamp(s0 + tabBarSlotShift(layout.draggedOffset, width), 0, last);
        }
    }
    layout.draggedSlot = s0;
    layout.dropSlot = sd;

    double x = bounds.x() + TabBarLayout::LeftMargin;
    for (int slot = 0; slot < layout.visible; ++slot) {
        if (s0 >= 0) {
            // Slots between the old and the new place move by one tab. Dragging slot 0 to slot 2
            // at width 100 puts slots 1 and 2 at 7 and 107, and slot 3 at 307, leaving a gap at
            // 207.
            if (sd < s0 && slot == sd)
                x += layout.tabWidth;
            if (slot == s0 && sd != s0)
                x -= layout.tabWidth;
            if (sd > s0 && slot == sd + 1)
                x += layout.tabWidth;
        }
        // The dragged cell keeps the width of its own slot and moves by its offset from there.
        const double start = slot == s0 ? bounds.x() + TabBarLayout::LeftMargin + s0 * layout.tabWidth : x;
        double left = std::floor(start);
        const double exact = start + layout.tabWidth - left;
        double width = std::floor(exact);
        // A width such as 99.9995 is a whole 100 lost to floating-point error.
        if (exact - width > 0.999)
            width += 1;
        const int cell = cellAtSlot(slot);
        if (slot == s0)
            left = std::floor(start + layout.draggedOffset);
        const double renderWidth = width + input.px;
        layout.slots.push_back({ cell, QRectF(left, bounds.y(), renderWidth, bounds.height()), renderWidth });
        x += layout.tabWidth;
    }
    return layout;
}

} // namespace qv
