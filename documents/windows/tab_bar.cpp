/*
 * Mirrors the items of a tab view as a row of cells. Changes of items, selection, size or drag end
 * in layOutCells, which matches cells to items, has layOutTabBar compute the slots, then places,
 * hides or fades the cells; a grouping holds this back so that several changes give one layout.
 * Adding, closing and moving tabs is left to the delegate. A drag first shifts a cell inside its
 * bar; once torn off, the cell is detached and a system drag carries it, with a placeholder
 * standing for it in a bar it enters.
 */
#include "documents/windows/tab_bar.h"

#include "documents/document.h"
#include "documents/windows/tab_bar_buttons.h"
#include "documents/windows/tab_bar_cell.h"
#include "documents/windows/tab_bar_drag_data.h"
#include "documents/windows/tab_view.h"
#include "platform/appearance.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Position and size are rounded separately, the first down and the second up: x 10.5 with width
// 20.2 becomes x 10 with width 21.
QRect pixelRect(const QRectF& rect)
{
    return { int(std::floor(rect.x())), int(std::floor(rect.y())), int(std::ceil(rect.width())),
        int(std::ceil(rect.height())) };
}

// Sees how a running drag ends: a mouse button released, or Escape pressed.
class DragEndWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        (void)watched;
        if (event->type() == QEvent::MouseButtonRelease)
            released = true;
        else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            escaped = true;
        // Lets the event through, so the drag's own filter still gets it.
        return false;
    }
    bool released = false;
    bool escaped = false;
};

} // namespace

TabBar::TabBar(QWidget* parent)
    : TabBarInterface(parent)
    , m_addButton(new TabBarAddButton(this))
    , m_overflowButton(new TabBarOverflowButton(this))
{
    setFixedHeight(Height);
    m_addButton->setAction([this] { addTab(); });
    // The menu is filled as it opens, so it shows the tabs hidden at that moment.
    m_overflowButton->setAboutToPopUp([this](QMenu& menu) { fillOverflowMenu(menu); });
    m_overflowButton->hide();
    setAcceptDrops(true);
}

TabBar::~TabBar() = default;

void TabBar::setTabView(TabView* tabView)
{
    if (tabView == m_tabView)
        return;
    // Without this the former view would go on causing layouts here.
    if (m_tabView)
        disconnect(m_tabView, nullptr, this, nullptr);
    m_tabView = tabView;
    if (tabView) {
        // A change of items may animate; a mere change of selection is shown at once.
        connect(tabView, &TabView::itemsChanged, this, [this] { layOutCells(true); });
        connect(tabView, &TabView::selectionChanged, this, [this] { layOutCells(false); });
    }
    layOutCells(false);
    watchWindow();
}

void TabBar::beginLayoutGrouping()
{
    ++m_grouping;
}

void TabBar::endLayoutGrouping()
{
    // Only the end that brings the count to zero lays out, and an end without a begin is ignored.
    // The wish to animate gathered meanwhile is used once and cleared.
    if (m_grouping > 0 && --m_grouping == 0) {
        layOutCells(std::exchange(m_groupingAnimate, false));
    }
}

// Forgets the whole row, placeholder included, so that the next layout builds new cells from the
// tab view. A torn-off cell is not in the row and stays as it is.
void TabBar::clearCells()
{
    // Deleted later: a cell's own menu may have asked for this.
    for (TabBarCell* cell : std::as_const(m_cells))
        removeCellNow(cell);
    m_cells.clear();
    m_disappearingCells.clear();
    m_overflowCell = nullptr;
    m_draggedCell = nullptr;
    m_draggedCellOffset = 0;
    m_placeholder = nullptr;
}

void TabBar::selectTab(int number)
{
    // Numbers count from 1, so number 3 selects item 2; a number beyond the last tab does nothing.
    if (m_tabView && number >= 1 && number <= 10 && m_tabView->count() >= number)
        m_tabView->selectItem(number - 1);
}

TabBarCell* TabBar::cellForDocument(const Document* document) const
{
    // The placeholder has no document, so a search for null could otherwise find it.
    if (!document)
        return nullptr;
    for (TabBarCell* cell : m_cells) {
        if (cell->document() == document)
            return cell;
    }
    return nullptr;
}

// Brings the row in line with the tab view. The order matters: cells are matched first, since the
// computed slots refer to positions in the new m_cells, and placing and hiding then work from
// those slots.
void TabBar::layOutCells(bool animate)
{
    const bool wantAnimation = animate && !m_disableAnimations;
    // Inside a grouping only the wish to animate is kept; one request for animation is enough for
    // the final layout.
    if (m_grouping > 0) {
        m_groupingAnimate = m_groupingAnimate || wantAnimation;
        return;
    }
    ++m_layouts;
    // Cells that were still shrinking into the overflow slot end there at once.
    if (!m_disappearingCells.isEmpty() && m_overflowCell) {
        for (TabBarCell* cell : std::as_const(m_disappearingCells)) {
            cell->hide();
            cell->setGeometry(m_overflowCell->geometry());
        }
        // Emptying the list also disarms the completion handlers set in hideCellsThatDoNotFit,
        // which act only on a cell still listed.
        m_disappearingCells.clear();
    }
    // Taken before the matching, so that the new row can be compared with the one shown until now.
    const int oldCount = int(m_cells.size());

    // Match the cells to the tab view's items; cells stay and are only reordered. The placeholder keeps
    // the front; a torn-out tab has no cell here.
    QList<TabBarCell*> leftover = m_cells;
    // The tab view does not know the placeholder, so it would otherwise be treated as a closed
    // tab.
    leftover.removeOne(m_placeholder);
    QList<TabBarCell*> ordered;
    if (m_placeholder)
        ordered.append(m_placeholder);
    QList<TabBarCell*> inserted;
    int added = 0;
    const int count = m_tabView ? m_tabView->count() : 0;
    for (int i = 0; i < count; ++i) {
        Document* document = m_tabView->documentAt(i);
        TabBarCell* cell = cellForDocument(document);
        // A cell can be used once per layout, because it leaves the leftover list here.
        if (cell && leftover.contains(cell)) {
            leftover.removeOne(cell);
        } else if (m_detachedCell && document && m_detachedCell->document() == document) {
            // Counted as a change although it gets no cell. Tearing off one tab thus makes the sum
            // below 1, and the row closes up with animation.
            ++added;
            continue;
        } else {
            cell = new TabBarCell(this, document);
            inserted.append(cell);
            ++added;
        }
        cell->setTitle(m_tabView->labelAt(i));
        cell->updateProcessing();
        ordered.append(cell);
    }
    const int gone = int(leftover.size()) + (m_placeholder ? 1 : 0);
    // Without force or a drag, exactly one change animates. Closing one tab gives 1 + 0 and
    // animates; one tab replaced by another gives 1 + 1 and is shown at once. An empty old row has
    // nothing to move from, so it does not animate either.
    const bool group = oldCount > 0 && (m_forceAnimate || wantAnimation)
        && (gone + added == 1 || m_forceAnimate || m_draggedCell);
    if (group)
        ++m_animatedLayouts;

    // Tabs that are gone fade out (the overflow cell goes at once).
    bool newCellInserted = !inserted.isEmpty();
    for (TabBarCell* cell : std::as_const(leftover)) {
        if (cell == m_draggedCell) {
            m_draggedCell = nullptr;
            m_draggedCellOffset = 0;
        }
        m_disappearingCells.removeOne(cell);
        // A fade needs a visible bar and a wish to animate; otherwise the cell goes directly.
        if (cell == m_overflowCell || !(wantAnimation || m_forceAnimate) || !isVisible())
            removeCellNow(cell);
        else
            fadeOut(cell);
        if (cell == m_overflowCell)
            m_overflowCell = nullptr;
        // When a tab went in the same layout, a new selected tab gets no special start in
        // placeCells and grows from its neighbour like other new tabs.
        newCellInserted = false;
    }
    // From here on, fading cells are outside the row and take no part in layout or search.
    m_cells = ordered;

    TabBarCell* selected = m_tabView ? cellForDocument(m_tabView->selectedDocument()) : nullptr;
    TabBarLayoutInput input;
    input.bounds = QRectF(rect());
    input.count = int(m_cells.size());
    input.oldCount = oldCount;
    // A missing cell is null, which is not in the row, so indexOf gives -1 for none; the same
    // holds for the overflow and dragged cells below.
    input.selectedIndex = int(m_cells.indexOf(selected));
    input.overflowIndex = int(m_cells.indexOf(m_overflowCell));
    input.draggedIndex = int(m_cells.indexOf(m_draggedCell));
    input.draggedOffset = m_draggedCellOffset;
    input.draggedWidth = m_draggedCell ? m_draggedCell->width() : 0;
    input.recentreDraggedOffset = m_shouldUpdateDraggedCellOffset;
    input.px = tabBarPixel(this);
    m_layout = layOutTabBar(input);
    // The request stays set until a layout has really recentred. It comes from draggingEntered,
    // where the placeholder still has no width and its offset can't be centred on the pointer.
    if (m_layout.draggedOffsetRecentred) {
        m_draggedCellOffset = m_layout.draggedOffset;
        m_shouldUpdateDraggedCellOffset = false;
    }
    // The layout decides which cell holds the overflow slot; the choice is handed back to it as
    // input next time.
    m_overflowCell = m_layout.overflowIndex >= 0 ? m_cells.at(m_layout.overflowIndex) : nullptr;
    m_addButton->setGeometry(pixelRect(m_layout.addButton));

    placeCells(group, inserted, newCellInserted, selected);
    hideCellsThatDoNotFit(group, selected);
    // Comes after placeCells, which raises the selected cell and could cover the dragged one.
    if (m_draggedCell)
        m_draggedCell->raise();

    if (m_layout.overflowing) {
        // While one of the bar's own tabs is dragged, the button is not drawn as selected, even if
        // the overflow cell is the selected one. A placeholder drag does not suppress it.
        const bool overflowSelected
            = selected && selected == m_overflowCell && (!m_draggedCell || m_placeholder);
        m_overflowButton->setGeometry(pixelRect(m_layout.overflowButton));
        m_overflowButton->show();
        m_overflowButton->setDrawAsSelected(overflowSelected, m_animateOverflowButton);
    } else {
        m_overflowButton->hide();
    }
    update();
}

// Gives the cells with a slot their place, from left to right. For an animated cell, setGeometry
// sets where it starts and setAnimatorFrame where it ends; the cases below differ in the start.
void TabBar::placeCells(bool group, const QList<TabBarCell*>& inserted, bool newCellInserted, TabBarCell* selected)
{
    const TabBarLayout& layout = m_layout;
    const QRect bounds = rect();
    const int last = layout.visible - 1;
    const bool overflowStarted = layout.overflowing && !layout.wasOverflowing;
    const bool overflowEnded = layout.wasOverflowing && !layout.overflowing;
    const int selIdx = int(m_cells.indexOf(selected));
    // With 5 visible slots, a selected index of 0 to 2 qualifies outright. Index 3 or 4 qualifies
    // only without overflow and when the tabs fill the usable width, as 5 tabs of 120 do in a
    // width of 600.
    const bool growSelected = (selIdx >= 0 && selIdx < layout.visible - 2)
        || (!layout.overflowing && layout.usable <= layout.visible * layout.tabWidth);
    const int rightEnd = int(std::floor(bounds.x() + TabBarLayout::LeftMargin + layout.usable));
    // The right edge the previous slot's cell had before it was placed; the margin for the first slot.
    int prevRight = bounds.x() + int(TabBarLayout::LeftMargin);
    for (int slotIndex = 0; slotIndex < int(layout.slots.size()); ++slotIndex) {
        const TabBarSlot& slot = layout.slots.at(size_t(slotIndex));
        TabBarCell* cell = m_cells.at(slot.cell);
        const QRect target = pixelRect(slot.target);
        // Read before any change below, as the next cell may have to grow from this old right
        // edge.
        const QRect before = cell->geometry();
        // A cell that has a slot again must leave this list, or the end of its shrinking would
        // hide it.
        m_disappearingCells.removeOne(cell);
        const bool lastSlot = slotIndex == last;
        // The dragged cell follows the pointer, so it is set directly even in an animated layout.
        if (!group || cell == m_draggedCell) {
            cell->stopAnimation();
            cell->setRenderWidth(slot.renderWidth);
            if (cell->geometry() != target)
                cell->setGeometry(target);
        } else {
            bool animateCell = true;
            if (inserted.contains(cell) && !(newCellInserted && cell == selected)) {
                // A new tab grows out of its left neighbour's right edge.
                cell->setGeometry(prevRight, bounds.y(), 0, bounds.height());
            } else if (newCellInserted) {
                // Other cells of the row keep their present geometry as the start and slide from
                // there.
                if (cell == selected && inserted.contains(cell)) {
                    // The new selected tab grows out of the previous tab's right edge.
                    const QRect fromEdge(prevRight, bounds.y(), 0, bounds.height());
                    // Reaches from the neighbour's old edge to the end of the usable width: with
                    // edge 480 and end 600 it starts 120 wide. The width is kept from going
                    // negative.
                    const QRect toEnd(prevRight, bounds.y(), std::max(0, rightEnd - prevRight), bounds.height());
                    if (lastSlot && overflowStarted)
                        cell->setGeometry(toEnd);
                    else if (growSelected)
                        cell->setGeometry(selIdx < layout.visible - 2 ? fromEdge : toEnd);
                    else
                        animateCell = false;
                }
            } else if (!lastSlot) {
                // A cell stacked on its right neighbour (both were in the overflow slot) unfolds from there.
                const int nextIndex = slot.cell + 1;
                // The cell before the last slot has the overflow cell as its neighbour on screen,
                // whatever index that cell has. Past the end of the row value gives null.
                TabBarCell* next = nextIndex == last && m_overflowCell ? m_overflowCell : m_cells.value(nextIndex);
                if (next && next->x() == cell->x()) {
                    // The selected tab is shown at full size at once instead of unfolding.
                    if (cell == selected)
                        cell->setGeometry(target);
                    else
                        cell->setGeometry(cell->x(), cell->y(), 0, cell->height());
                }
            } else if (overflowEnded) {
                // The overflow button is going, so the last cell starts wider by that button's
                // width and settles to its target from there.
                cell->setGeometry(cell->x(), bounds.y(), cell->width() + int(TabBarLayout::OverflowButtonWidth),
                    bounds.height());
            }
            cell->setRenderWidth(slot.renderWidth);
            if (!animateCell) {
                cell->stopAnimation();
                if (cell->geometry() != target)
                    cell->setGeometry(target);
            } else if (cell->animatorFrame() != target) {
                cell->setAnimatorFrame(target);
            }
        }
        if (cell == selected)
            cell->raise();
        cell->show();
        // Uses the old frame, not the target: a cell that stood at x 100 with width 80 gives 180.
        prevRight = before.x() + before.width();
    }
}

// Takes cells without a slot out of sight and parks them on the overflow slot. Relies on
// m_overflowCell and m_layout being those of the current layout.
void TabBar::hideCellsThatDoNotFit(bool group, TabBarCell* selected)
{
    const TabBarLayout& layout = m_layout;
    // Without a visible slot there is no last slot to take a frame from.
    if (layout.visible <= 0)
        return;
    // With overflow the last slot can hold a cell from further back, so the cell whose index
    // equals that slot has to be checked too. With 5 visible slots the loop starts at 4.
    const int from = layout.overflowing ? layout.visible - 1 : layout.visible;
    const QRect slotRect = layout.overflowing ? pixelRect(layout.slots.back().target) : QRect();
    const double slotRenderWidth = layout.overflowing ? layout.slots.back().renderWidth : 0;
    const int overflowIndex = int(m_cells.indexOf(m_overflowCell));
    for (int i = from; i < m_cells.size(); ++i) {
        TabBarCell* cell = m_cells.at(i);
        if (cell == selected || cell == m_overflowCell)
            continue;
        // Cells before the overflow cell shrink into it. If index 7 holds the slot and the loop
        // starts at 4, visible cells 4 to 6 shrink, while cells from 8 on are hidden at once.
        if (!cell->isHidden() && i < overflowIndex && group) {
            // It shrinks into the overflow slot, then leaves the bar.
            if (!m_disappearingCells.contains(cell))
                m_disappearingCells.append(cell);
            cell->setRenderWidth(slotRenderWidth);
            cell->setAnimatorFrame(QRect(slotRect.x(), cell->y(), 0, cell->height()));
            QPointer<TabBarCell> guarded(cell);
            cell->setAnimationCompletionHandler([this, guarded, slotRect] {
                // Nothing happens if the cell was deleted, got a slot again or was finished by a
                // later layout, as it has then left the list.
                if (guarded && m_disappearingCells.removeOne(guarded.data())) {
                    guarded->hide();
                    guarded->setGeometry(slotRect);
                }
            });
            continue;
        }
        if (!cell->isHidden()) {
            cell->stopAnimation();
            cell->hide();
        }
        // Parked at the overflow slot, the cell shares its x with the overflow cell. placeCells
        // looks for this to let the cell unfold from there later.
        if (cell->isHidden() && slotRect.isValid()) {
            cell->setRenderWidth(slotRenderWidth);
            cell->setGeometry(slotRect);
        }
    }
}

// Leaves the lists and pointers of the bar alone; callers must drop the cell from them.
void TabBar::removeCellNow(TabBarCell* cell)
{
    cell->hide();
    cell->deleteLater();
}

void TabBar::fadeOut(TabBarCell* cell)
{
    // The cell leaves the row at once but stays in sight, fading, for the animation's length.
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The effect and its animation belong to the cell, so both go with it if it is deleted before
    // the fade ends.
    auto* effect = new QGraphicsOpacityEffect(cell);
    cell->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", cell);
    fade->setDuration(TabBarCell::AnimationMilliseconds);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, cell, [cell] {
        cell->hide();
        cell->deleteLater();
    });
    fade->start();
}

void TabBar::addTab()
{
    if (m_delegate)
        m_delegate->tabBarShouldAddNewTab();
}

void TabBar::closeTab(TabBarCell* cell)
{
    // A cell without a document, such as the placeholder, has nothing to close.
    if (m_delegate && cell && cell->document())
        m_delegate->tabBarShouldCloseTab(cell->document());
}

void TabBar::closeOtherTabs(TabBarCell* cell)
{
    if (m_delegate && cell && cell->document())
        m_delegate->tabBarShouldCloseAllTabsExcept(cell->document());
}

void TabBar::hideTabBar()
{
    if (m_delegate)
        m_delegate->tabBarShouldHide();
}

// Also used for a document that still lives in another bar's view: the delegate is given this
// bar's view as the destination.
void TabBar::moveItem(Document* document, int index)
{
    if (m_delegate && document)
        m_delegate->tabBarShouldMoveTab(document, m_tabView, index);
}

// Moves a tab by one place, left for a negative direction, otherwise right; null stands for the
// selected tab. The ends wrap: in a row of 5, index 0 goes left to 4 and index 4 goes right to 0.
void TabBar::moveTab(TabBarCell* cell, int direction)
{
    if (!cell && m_tabView)
        cell = cellForDocument(m_tabView->selectedDocument());
    const int idx = int(m_cells.indexOf(cell));
    if (!cell || idx < 0 || !m_delegate)
        return;
    const int count = int(m_cells.size());
    int index = 0;
    if (count == 1) {
        QApplication::beep();
        return;
    }
    if (direction < 0) {
        if (idx == 0) {
            index = count - 1;
        } else if (cell == m_overflowCell) {
            // The tabs just before the overflow cell may be hidden, and a step among them would
            // not show. It therefore takes the place of the nearest visible tab: from index 7,
            // with 4 to 6 hidden, it goes to 3.
            index = idx;
            for (int i = idx - 1; i >= 0; --i) {
                if (!m_cells.at(i)->isHidden()) {
                    index = i;
                    break;
                }
            }
        } else {
            index = idx - 1;
        }
    } else {
        // Nothing visible lies to the right of the overflow cell, so from there a move right wraps
        // to the front as well.
        index = idx == count - 1 || cell == m_overflowCell ? 0 : idx + 1;
    }
    // The grouping keeps the move from laying out the old cells. With the row cleared before the
    // end, the final layout starts from zero cells and shows the new order without animation.
    beginLayoutGrouping();
    moveItem(cell->document(), index);
    clearCells();
    endLayoutGrouping();
}

void TabBar::moveTabToNewWindow(TabBarCell* cell)
{
    if (m_delegate && cell && cell->document())
        m_delegate->tabBarNewWindowForMovedTab(cell->document(), true);
}

void TabBar::fillOverflowMenu(QMenu& menu)
{
    for (TabBarCell* cell : std::as_const(m_cells)) {
        // Lists the tab in the overflow slot and those the layout has hidden, in row order.
        if (cell != m_overflowCell && !m_layout.isHidden(int(m_cells.indexOf(cell))))
            continue;
        QPointer<Document> document = cell->document();
        QAction* action = menu.addAction(cell->title(), this, [this, document] {
            // The index is looked up when the item is chosen, since tabs may have moved by then; a
            // document that is gone is skipped.
            if (m_tabView && document)
                m_tabView->selectItem(m_tabView->indexOfDocument(document));
        });
        if (m_delegate && document)
            action->setIcon(m_delegate->tabBarIconForTab(document));
        action->setCheckable(true);
        action->setChecked(m_tabView && m_tabView->selectedDocument() == document);
    }
}

// Starts or continues a drag inside the bar, with the offset measured from the cell's resting
// place. Null ends it and lets the row settle; another cell is ignored while a drag runs.
void TabBar::setDraggedCell(TabBarCell* cell, double offset)
{
    if (!cell) {
        m_draggedCell = nullptr;
        m_draggedCellOffset = 0;
        layOutCells(true);
        return;
    }
    if (m_draggedCell && m_draggedCell != cell)
        return;
    cell->stopAnimation();
    const QRect frame = cell->geometry();
    double o = std::round(offset);
    // The other tabs need to move only when the drag starts or the offset amounts to another
    // number of slots. In between, just the dragged cell is moved.
    const bool relayout = !m_draggedCell
        || tabBarSlotShift(o, frame.width()) != tabBarSlotShift(m_draggedCellOffset, m_draggedCell->width());
    // Takes the former offset off again to get the resting place: at x 150 with offset 30 the base
    // is 120, and a new offset of 45 puts the cell at 165, unless clamped.
    const double base = frame.x() - (cell == m_draggedCell ? m_draggedCellOffset : 0);
    // The cell may go as far as the first button on the right, which is the overflow button while
    // there is one.
    const double limitX = m_overflowCell ? m_overflowButton->x() : m_addButton->x();
    o = clampTabBarDragOffset(base, frame.width(), o, limitX, tabBarPixel(this));
    cell->setGeometry(int(base + o), frame.y(), frame.width(), frame.height());
    cell->raise();
    m_draggedCell = cell;
    m_draggedCellOffset = o;
    if (relayout) {
        m_animateOverflowButton = m_overflowCell != nullptr;
        layOutCells(true);
        m_animateOverflowButton = false;
    }
}

// Turns the final offset into a move of the tab. For a placeholder the tab comes from the source
// bar's detached cell; otherwise the dragged cell's own document moves.
void TabBar::endDrag(TabBar* source)
{
    if (!m_draggedCell || !m_tabView)
        return;
    // Holds back the layouts that the moves cause, so that m_cells, m_layout and the dragged cell
    // stay as they are until the end.
    beginLayoutGrouping();
    m_forceAnimate = true;
    TabBarCell* dragged = m_draggedCell;
    const bool fromElsewhere = dragged == m_placeholder;
    const int shift = tabBarSlotShift(m_draggedCellOffset, dragged->width());
    // The placeholder stands at the front of the row, so its shift counts from 0.
    const int from = fromElsewhere ? 0 : m_tabView->indexOfDocument(dragged->document());
    // A tab of this bar leaves its old index when it moves, so with 4 tabs the last target is 3.
    // One from another bar may go behind the last, at 4.
    const int n = m_tabView->count() - (source == this ? 1 : 0);
    int to = std::clamp(from + shift, 0, std::max(n, 0));
    bool move = false;
    const int firstOverflow = m_layout.firstOverflowSlot;
    if (to == from && !fromElsewhere) {
        move = false;
    } else if (m_overflowCell && dragged == m_overflowCell) {
        // The overflow cell is shown in the overflow slot whatever its index, so the shift counts
        // from that slot: slot 4 with shift -1 gives 3, even for a tab at index 7. A shift to the
        // right moves nothing.
        to = std::max(firstOverflow + shift, 0);
        move = shift < 0 && to != from;
    } else if (m_overflowCell && firstOverflow >= 0 && to >= firstOverflow) {
        // A drop on the overflow slot: the order behind the slot first becomes what was shown.
        TabBarCell* atSlot = m_cells.value(firstOverflow);
        const int slotIndex = atSlot ? m_tabView->indexOfDocument(atSlot->document()) : firstOverflow;
        if (slotIndex >= 0 && m_tabView->indexOfDocument(m_overflowCell->document()) != slotIndex)
            moveItem(m_overflowCell->document(), slotIndex);
        // The placeholder takes a position in the row but has no index in the view. Row position 4
        // therefore belongs to view index 3, and adding 1 makes the target 4 again.
        to = std::max(slotIndex, 0) + (m_placeholder ? 1 : 0);
        // The index is asked for anew, as the move just above may have changed it.
        move = to != (fromElsewhere ? from : m_tabView->indexOfDocument(dragged->document()));
    } else {
        move = to != from;
    }
    if (fromElsewhere) {
        TabBarCell* moving = source ? source->detachedCell() : nullptr;
        if (moving && moving->document())
            moveItem(moving->document(), std::min(to, m_tabView->count()));
        m_cells.removeOne(m_placeholder);
        m_placeholder->hide();
        m_placeholder->deleteLater();
        m_placeholder = nullptr;
        // Comes after the move, which still needed the document of the detached cell.
        if (source)
            source->setDetachedCell(nullptr);
        // The rebuilt row shows at once.
        m_groupingAnimate = false;
        m_forceAnimate = false;
    } else if (move) {
        moveItem(dragged->document(), to);
    }
    // Cleared before the grouping ends, so that the layout puts the cell into its slot instead of
    // holding it at the drag offset.
    m_draggedCell = nullptr;
    m_draggedCellOffset = 0;
    m_animateOverflowButton = true;
    endLayoutGrouping();
    m_animateOverflowButton = false;
    m_forceAnimate = false;
}

TabBarCell* TabBar::detachedCell() const
{
    return m_detachedCell;
}

// With a cell, takes it out of the row but keeps it hidden, as the source of its document and
// picture during the drag. With null, drops that cell, and the next layout makes a new one if the
// document is still in the view. Does not lay out by itself.
void TabBar::setDetachedCell(TabBarCell* cell)
{
    if (cell) {
        m_cells.removeOne(cell);
        m_disappearingCells.removeOne(cell);
        if (cell == m_overflowCell)
            m_overflowCell = nullptr;
        cell->stopAnimation();
        cell->hide();
        m_detachedCell = cell;
        return;
    }
    if (TabBarCell* detached = m_detachedCell.data()) {
        detached->hide();
        detached->deleteLater();
    }
    m_detachedCell = nullptr;
}

void TabBar::tearOff(TabBarCell* cell)
{
    // One tab at a time can be torn off.
    if (!cell || !cell->document() || m_detachedCell)
        return;
    // Detached first, because ending the inner drag lays out at once, and that layout must already
    // leave this tab out.
    setDetachedCell(cell);
    setDraggedCell(nullptr, 0);
    // The drag runs from the event loop itself: while it runs, a drop elsewhere can close this window.
    QMetaObject::invokeMethod(
        qApp, [bar = QPointer<TabBar>(this)] {
            if (bar)
                bar->runDraggingSession();
        },
        Qt::QueuedConnection);
}

std::unique_ptr<QMimeData> TabBar::makeDragData() const
{
    // The data leads back to this bar; a bar under the pointer finds the source and its detached
    // cell through it.
    return std::make_unique<TabBarDragData>(const_cast<TabBar*>(this));
}

void TabBar::runDraggingSession()
{
    // The tab may have been given back between tearOff and this queued call.
    if (!m_detachedCell)
        return;
    // The drag shows a small picture of the whole window; four times larger when the window goes along.
    QWidget* window = this->window();
    // The torn-off tab still counts in the view. A window 1000 wide gives a picture of 100, or of
    // 400 if this is its only tab.
    const double scale = 0.1 * (m_tabView && m_tabView->count() == 1 ? 4.0 : 1.0);
    const QPixmap shot = window->grab();
    const QSize imageSize = (QSizeF(window->size()) * scale).toSize().expandedTo(QSize(1, 1));
    // Scaled in device pixels: a picture 100 wide at ratio 2 gets 200 pixels and is still shown
    // 100 wide.
    QPixmap image = shot.scaled(imageSize * shot.devicePixelRatio(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(shot.devicePixelRatio());

    // The drag belongs to the application object: this bar may be gone before it ends.
    QPointer<QDrag> drag = new QDrag(qApp);
    drag->setMimeData(makeDragData().release());
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(imageSize.width() / 2, imageSize.height() / 2));
    draggingSessionWillBegin();
    QPointer<TabBar> self(this);
    const DragOutcome outcome = runDrag(*drag);
    // A drop can close the window this bar is in; then there is nothing left to restore here.
    if (self)
        draggingSessionEnded(drag ? drag->mimeData() : nullptr, outcome.action, outcome.dropPoint, outcome.buttonDown,
            imageSize);
    if (drag)
        drag->deleteLater();
}

TabBar::DragOutcome TabBar::runDrag(QDrag& drag)
{
    DragOutcome outcome;
    // Released before the drag could start, it ends at once outside every bar.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        outcome.dropPoint = QCursor::pos();
        return outcome;
    }
    // Qt reports no button pressed once a drag is over, even one cancelled with Escape while the button is
    // still down; the events tell. The watcher goes in once the drag runs, ahead of the drag's own filter,
    // which takes these events.
    DragEndWatcher watcher;
    // The zero timer fires inside the event loop that exec runs. Qt asks the filter installed last
    // first, which puts the watcher in front.
    QTimer::singleShot(0, &watcher, [&watcher] { qApp->installEventFilter(&watcher); });
    outcome.action = drag.exec(Qt::MoveAction);
    qApp->removeEventFilter(&watcher);
    outcome.dropPoint = QCursor::pos();
    // Escape before any release counts as button still down, and draggingSessionEnded takes that
    // for a cancel. A release without Escape counts as a drop.
    outcome.buttonDown = (watcher.escaped && !watcher.released) || QGuiApplication::mouseButtons() != Qt::NoButton;
    return outcome;
}

void TabBar::draggingSessionWillBegin()
{
    QWidget* window = this->window();
    // A full-screen window, or one with more tabs, stays in sight.
    if (m_tabView && m_tabView->count() == 1 && !window->isFullScreen() && window != this) {
        // The whole window is what is being dragged. It only turns transparent: hiding it could end the
        // pointer grab that the drag runs on.
        window->setWindowOpacity(0);
        // Remembered so that draggingSessionEnded can make the window opaque again.
        m_orderedOutWindow = window;
    }
}

// Sorts out how the drag ended. If a target took the tab, the drag was cancelled or it was too
// short, the window is shown again and the row laid out. Otherwise the tab was dropped outside,
// and a window is placed where it fell.
void TabBar::draggingSessionEnded(
    const QMimeData* data, Qt::DropAction action, const QPoint& dropPoint, bool buttonDown, const QSize& dragImageSize)
{
    // Read before the detached cell is dropped. It is null when a bar has taken the tab, as
    // endDrag has then already released the cell.
    QPointer<Document> document = m_detachedCell ? m_detachedCell->document() : nullptr;
    setDetachedCell(nullptr);
    QPointer<QWidget> orderedOut = std::exchange(m_orderedOutWindow, nullptr);
    auto bringBack = [&orderedOut] {
        if (orderedOut) {
            orderedOut->setWindowOpacity(1);
            orderedOut->raise();
        }
    };
    if (action != Qt::IgnoreAction) {
        bringBack();
        layOutCells(false);
        return;
    }
    if (buttonDown) {
        // Cancelled.
        bringBack();
        // The cell is no longer detached, so this layout gives the tab its place in the row again.
        layOutCells(false);
        return;
    }
    const std::optional<QDateTime> began = TabBarDragData::began(data);
    // Data without a start time does not count as a short drag.
    if (began && began->msecsTo(QDateTime::currentDateTimeUtc()) < qint64(ShortDragSeconds * 1000)) {
        // Too short to be a drag.
        bringBack();
        layOutCells(false);
        return;
    }
    QPointer<QWidget> window;
    QWidget* own = this->window();
    beginLayoutGrouping();
    // The document may have been closed, or have left this view, while the drag ran.
    if (document && m_tabView && m_tabView->indexOfDocument(document) >= 0) {
        // A full-screen window is not moved itself, so even its only tab is given to a new window.
        if (m_tabView->count() > 1 || own->isFullScreen()) {
            if (m_delegate)
                window = m_delegate->tabBarNewWindowForMovedTab(document, false);
        } else if (own != this) {
            // The only tab moves its own window.
            window = own;
            own->setWindowOpacity(0);
        }
    }
    if (window) {
        const QSize imageSize = dragImageSize.isValid() ? dragImageSize : QSize(0, 0);
        // Moved while hidden and with its opacity already restored, the window first appears at
        // the drop point.
        window->hide();
        window->setWindowOpacity(1);
        window->move(tornOffWindowPosition(dropPoint, imageSize, window->frameGeometry().size()));
        window->show();
        window->raise();
        window->activateWindow();
    } else {
        bringBack();
    }
    // The row is to be right at once beside the new window, so animation wishes from the grouping
    // are dropped.
    m_groupingAnimate = false;
    endLayoutGrouping();
}

QPoint TabBar::tornOffWindowPosition(const QPoint& dropPoint, const QSize& imageSize, const QSize& windowSize)
{
    // Puts the window's centre on the lower left corner of the drag picture. A drop at (500, 400)
    // with a picture of 100 by 80 gives the corner (450, 440); a window of 1000 by 800 then goes
    // to (-50, 40).
    const QPoint imageLowerLeft(dropPoint.x() - imageSize.width() / 2, dropPoint.y() + imageSize.height() / 2);
    return imageLowerLeft - QPoint(windowSize.width() / 2, windowSize.height() / 2);
}

bool TabBar::draggingEntered(const QMimeData* data, const QPointF& location)
{
    TabBar* source = TabBarDragData::sourceOf(data);
    if (!source || !source->detachedCell() || orderedOutForDrag() || !m_tabView)
        return false;
    if (!m_placeholder) {
        m_placeholder = new TabBarCell(this, nullptr);
        // Starts without width; the layout that setDraggedCell causes below gives it one.
        m_placeholder->setGeometry(0, 0, 0, height());
        m_cells.prepend(m_placeholder);
        // Must be set before setDraggedCell, whose layout uses it to correct the offset made with
        // a width of 0.
        m_shouldUpdateDraggedCellOffset = true;
    }
    m_dropSource = source;
    // Centres the placeholder on the pointer, measured from the first slot: at 300 with a width of
    // 120 the offset is 240 less the left margin.
    setDraggedCell(m_placeholder, location.x() - m_placeholder->width() * 0.5 - TabBarLayout::LeftMargin);
    // Comes after the layout, as the picture is drawn for the placeholder's new width.
    updatePlaceholderPicture();
    return true;
}

void TabBar::updatePlaceholderPicture()
{
    if (!m_placeholder || m_placeholder->width() <= 0)
        return;
    const QPixmap& picture = m_placeholder->dragPicture();
    // Drawn again only when the width has changed, not on every move of the pointer.
    if (picture.isNull() || picture.deviceIndependentSize().width() != m_placeholder->width())
        m_placeholder->setDragPicture(tabPicture(m_dropSource, m_placeholder->width()));
}

void TabBar::draggingUpdated(const QPointF& location)
{
    if (!m_placeholder) {
        setDraggedCell(nullptr, 0);
        return;
    }
    setDraggedCell(m_placeholder, location.x() - m_placeholder->width() * 0.5 - TabBarLayout::LeftMargin);
    updatePlaceholderPicture();
}

void TabBar::draggingExited(const QPointF& location)
{
    if (m_placeholder) {
        m_cells.removeOne(m_placeholder);
        m_placeholder->hide();
        m_placeholder->deleteLater();
        m_placeholder = nullptr;
    }
    // If the drag leaves while the pointer is still over this bar in the active window, the bar
    // gives up its own torn-off cell, and the layout below brings that tab back.
    if (rect().contains(location.toPoint()) && window()->isActiveWindow())
        setDetachedCell(nullptr);
    // The placeholder has already left m_cells, so the layout would not count it as gone; force
    // makes the other tabs close the gap with animation.
    m_forceAnimate = true;
    setDraggedCell(nullptr, 0);
    m_forceAnimate = false;
}

bool TabBar::performDrop(const QMimeData* data)
{
    TabBar* source = TabBarDragData::sourceOf(data);
    if (!source)
        return false;
    endDrag(source);
    return true;
}

QPixmap TabBar::tabPicture(TabBar* source, int width) const
{
    TabBarCell* cell = source ? source->detachedCell() : nullptr;
    if (!cell || width <= 0)
        return {};
    const QRect frame = cell->geometry();
    const double renderWidth = cell->renderWidth();
    // Borrows the source's detached cell for the drawing: size, render width and close button are
    // changed here and set back below.
    cell->setGeometry(frame.x(), frame.y(), width, frame.height());
    cell->setRenderWidth(width);
    cell->setForceCloseButtonVisible(true);
    // The tab over the background of this bar's window, as the selected tab shows in its bar.
    QPixmap picture(QSize(width, frame.height()) * devicePixelRatioF());
    picture.setDevicePixelRatio(devicePixelRatioF());
    // Only the cell's children are rendered, so the background has to be laid down first.
    picture.fill(window()->palette().color(QPalette::Window));
    {
        QPainter painter(&picture);
        cell->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    cell->setForceCloseButtonVisible(false);
    cell->setRenderWidth(renderWidth);
    cell->setGeometry(frame);
    return picture;
}

std::unique_ptr<QMenu> TabBar::makeMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction(tr("New Tab"), this, &TabBar::addTab);
    menu->addSeparator();
    menu->addAction(tr("Hide Tab Bar"), this, &TabBar::hideTabBar);
    return menu;
}

void TabBar::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(this);
    const bool dark = Appearance::darkMode(this);
    const double px = tabBarPixel(this);
    const QRectF bounds(rect());
    const QRectF bottom(0, bounds.height() - px, bounds.width(), px);
    TabBarCell* selected = m_tabView ? cellForDocument(m_tabView->selectedDocument()) : nullptr;
    if (selected && !selected->isHidden()) {
        // Nothing but the bottom line is painted behind the selected tab.
        QRectF s = QRectF(selected->geometry());
        if (m_overflowButton->isVisible() && m_overflowButton->drawAsSelected())
            s = s.united(QRectF(m_overflowButton->geometry()));
        // One device pixel on either side stays painted. At pixel size 1, a tab from 100 to 180
        // leaves the part from 101 to 179 open.
        s.adjust(px, 0, -px, 0);
        QRegion clip(0, 0, int(s.x()), height());
        clip += QRect(int(std::ceil(s.right())), 0, width(), height());
        clip += bottom.toAlignedRect();
        painter.setClipRegion(clip);
    }
    painter.fillRect(bounds, TabBarColors::background(dark));
    painter.fillRect(QRectF(0, 0, bounds.width(), px), TabBarColors::topLine(dark, px));
    if (!dark)
        painter.fillRect(bottom, TabBarColors::bottomLine(dark, px));
}

void TabBar::resizeEvent(QResizeEvent* event)
{
    TabBarInterface::resizeEvent(event);
    // Without animation, so that the tabs keep up with the window's edge.
    layOutCells(false);
}

void TabBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The buttons and tabs are children, so only a double click on the free part of the strip adds
    // a tab.
    if (event->button() == Qt::LeftButton && !childAt(event->position().toPoint()))
        addTab();
}

void TabBar::contextMenuEvent(QContextMenuEvent* event)
{
    makeMenu()->exec(event->globalPos());
}

void TabBar::changeEvent(QEvent* event)
{
    TabBarInterface::changeEvent(event);
    // A new parent can mean another window, whose activation then has to be followed.
    if (event->type() == QEvent::ParentChange)
        watchWindow();
}

bool TabBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::ActivationChange:
        case QEvent::WindowStateChange:
            windowDidChangeMain();
            break;
        default:
            break;
        }
    }
    return TabBarInterface::eventFilter(watched, event);
}

void TabBar::watchWindow()
{
    QWidget* window = this->window();
    if (window == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window;
    // A bar that is its own window stays opaque, so it need not watch itself.
    if (window != this)
        window->installEventFilter(this);
    // Takes over the state of the new window at once instead of waiting for its next event.
    windowDidChangeMain();
}

void TabBar::windowDidChangeMain()
{
    // A bar that is a window of its own (not a document window's) stays opaque.
    const QWidget* window = this->window();
    const double alpha = window == this || window->isActiveWindow() || window->isFullScreen() ? 1.0 : 0.6;
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    if (!m_alphaEffect) {
        m_alphaEffect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_alphaEffect);
    }
    m_alphaEffect->setOpacity(alpha);
    // Switched off at full opacity, so that an active window's bar is painted directly.
    m_alphaEffect->setEnabled(alpha < 1.0);
}

void TabBar::dragEnterEvent(QDragEnterEvent* event)
{
    if (draggingEntered(event->mimeData(), event->position())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TabBar::dragMoveEvent(QDragMoveEvent* event)
{
    if (!TabBarDragData::sourceOf(event->mimeData()) || orderedOutForDrag()) {
        event->ignore();
        return;
    }
    draggingUpdated(event->position());
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TabBar::dragLeaveEvent(QDragLeaveEvent* event)
{
    (void)event;
    // A leave event carries no position, so the pointer is asked for it.
    draggingExited(mapFromGlobal(QCursor::pos()));
}

void TabBar::dropEvent(QDropEvent* event)
{
    if (performDrop(event->mimeData())) {
        // The accepted move is what runDrag gets back from exec, and it tells draggingSessionEnded
        // that the tab was taken.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace qv
