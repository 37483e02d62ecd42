#include "documents/windows/tab_bar.h"

#include "documents/document.h"
#include "documents/windows/tab_bar_buttons.h"
#include "documents/windows/tab_bar_cell.h"
#include "documents/windows/tab_view.h"
#include "platform/appearance.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

QRect pixelRect(const QRectF& rect)
{
    return { int(std::floor(rect.x())), int(std::floor(rect.y())), int(std::ceil(rect.width())),
        int(std::ceil(rect.height())) };
}

} // namespace

TabBar::TabBar(QWidget* parent)
    : TabBarInterface(parent)
    , m_addButton(new TabBarAddButton(this))
    , m_overflowButton(new TabBarOverflowButton(this))
{
    setFixedHeight(Height);
    m_addButton->setAction([this] { addTab(); });
    m_overflowButton->setAboutToPopUp([this](QMenu& menu) { fillOverflowMenu(menu); });
    m_overflowButton->hide();
}

TabBar::~TabBar() = default;

void TabBar::setTabView(TabView* tabView)
{
    if (tabView == m_tabView)
        return;
    if (m_tabView)
        disconnect(m_tabView, nullptr, this, nullptr);
    m_tabView = tabView;
    if (tabView) {
        connect(tabView, &TabView::itemsChanged, this, [this] { layOutCells(true); });
        connect(tabView, &TabView::selectionChanged, this, [this] { layOutCells(false); });
    }
    layOutCells(false);
}

void TabBar::beginLayoutGrouping()
{
    ++m_grouping;
}

void TabBar::endLayoutGrouping()
{
    if (m_grouping > 0 && --m_grouping == 0) {
        layOutCells(std::exchange(m_groupingAnimate, false));
    }
}

void TabBar::clearCells()
{
    for (TabBarCell* cell : std::as_const(m_cells))
        delete cell;
    m_cells.clear();
    m_overflowCell = nullptr;
    m_draggedCell = nullptr;
}

void TabBar::selectTab(int number)
{
    if (m_tabView && number >= 1 && number <= 10 && m_tabView->count() >= number)
        m_tabView->selectItem(number - 1);
}

TabBarCell* TabBar::cellForDocument(const Document* document) const
{
    for (TabBarCell* cell : m_cells) {
        if (cell->document() == document)
            return cell;
    }
    return nullptr;
}

void TabBar::layOutCells(bool animate)
{
    const bool wantAnimation = animate && !m_disableAnimations;
    if (m_grouping > 0) {
        m_groupingAnimate = m_groupingAnimate || wantAnimation;
        return;
    }
    const int oldCount = int(m_cells.size());

    // Match the cells to the tab view's items; cells stay and are only reordered.
    QList<TabBarCell*> leftover = m_cells;
    QList<TabBarCell*> ordered;
    QList<TabBarCell*> inserted;
    const int count = m_tabView ? m_tabView->count() : 0;
    for (int i = 0; i < count; ++i) {
        Document* document = m_tabView->documentAt(i);
        TabBarCell* cell = cellForDocument(document);
        if (!cell || !leftover.contains(cell)) {
            cell = new TabBarCell(this, document);
            inserted.append(cell);
        } else {
            leftover.removeOne(cell);
        }
        cell->setTitle(m_tabView->labelAt(i));
        cell->updateProcessing();
        ordered.append(cell);
    }
    const bool group = oldCount > 0 && (m_forceAnimate || wantAnimation)
        && (leftover.size() + inserted.size() == 1 || m_forceAnimate || m_draggedCell);
    if (group)
        ++m_animatedLayouts;

    // Tabs that are gone.
    for (TabBarCell* cell : std::as_const(leftover)) {
        if (cell == m_overflowCell)
            m_overflowCell = nullptr;
        if (cell == m_draggedCell) {
            m_draggedCell = nullptr;
            m_draggedCellOffset = 0;
        }
        cell->hide();
        cell->deleteLater();
    }
    const bool newCellInserted = !inserted.isEmpty() && leftover.isEmpty();
    m_cells = ordered;

    TabBarLayoutInput input;
    input.bounds = QRectF(rect());
    input.count = int(m_cells.size());
    input.oldCount = oldCount;
    input.selectedIndex = m_tabView ? m_tabView->selectedIndex() : -1;
    input.overflowIndex = int(m_cells.indexOf(m_overflowCell));
    input.draggedIndex = int(m_cells.indexOf(m_draggedCell));
    input.draggedOffset = m_draggedCellOffset;
    input.draggedWidth = m_draggedCell ? m_draggedCell->width() : 0;
    input.px = tabBarPixel(this);
    m_layout = layOutTabBar(input);
    m_overflowCell = m_layout.overflowIndex >= 0 ? m_cells.at(m_layout.overflowIndex) : nullptr;
    m_addButton->setGeometry(pixelRect(m_layout.addButton));

    TabBarCell* selected = input.selectedIndex >= 0 ? m_cells.value(input.selectedIndex) : nullptr;
    for (const TabBarSlot& slot : m_layout.slots) {
        TabBarCell* cell = m_cells.at(slot.cell);
        const QRect target = pixelRect(slot.target);
        cell->setRenderWidth(slot.renderWidth);
        if (!group || cell == m_draggedCell) {
            if (cell->geometry() != target)
                cell->setGeometry(target);
        } else {
            // A new tab grows from nothing at its place; the others slide.
            if (newCellInserted && inserted.contains(cell))
                cell->setGeometry(target.x(), target.y(), 0, target.height());
            if (cell->animatorFrame() != target)
                cell->setAnimatorFrame(target);
        }
        cell->show();
    }
    for (int i = 0; i < m_cells.size(); ++i) {
        if (m_layout.isHidden(i))
            m_cells.at(i)->hide();
    }
    if (selected)
        selected->raise();
    if (m_draggedCell)
        m_draggedCell->raise();

    if (m_layout.overflowing) {
        const bool overflowSelected = selected && selected == m_overflowCell && !m_draggedCell;
        m_overflowButton->setGeometry(pixelRect(m_layout.overflowButton));
        m_overflowButton->show();
        m_overflowButton->setDrawAsSelected(overflowSelected, m_animateOverflowButton);
    } else {
        m_overflowButton->hide();
    }
    update();
}

void TabBar::addTab()
{
    if (m_delegate)
        m_delegate->tabBarShouldAddNewTab();
}

void TabBar::closeTab(TabBarCell* cell)
{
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

void TabBar::moveItem(Document* document, int index)
{
    if (m_delegate && document)
        m_delegate->tabBarShouldMoveTab(document, m_tabView, index);
}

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
        index = idx == count - 1 || cell == m_overflowCell ? 0 : idx + 1;
    }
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
        if (cell != m_overflowCell && !m_layout.isHidden(int(m_cells.indexOf(cell))))
            continue;
        QPointer<Document> document = cell->document();
        QAction* action = menu.addAction(cell->title(), this, [this, document] {
            if (m_tabView && document)
                m_tabView->selectItem(m_tabView->indexOfDocument(document));
        });
        if (m_delegate && document)
            action->setIcon(m_delegate->tabBarIconForTab(document));
        action->setCheckable(true);
        action->setChecked(m_tabView && m_tabView->selectedDocument() == document);
    }
}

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
    const QRect frame = cell->geometry();
    double o = std::round(offset);
    const bool relayout = !m_draggedCell
        || tabBarSlotShift(o, frame.width()) != tabBarSlotShift(m_draggedCellOffset, m_draggedCell->width());
    const double base = frame.x() - (cell == m_draggedCell ? m_draggedCellOffset : 0);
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

void TabBar::endDrag()
{
    if (!m_draggedCell || !m_tabView)
        return;
    beginLayoutGrouping();
    m_forceAnimate = true;
    const int shift = tabBarSlotShift(m_draggedCellOffset, m_draggedCell->width());
    Document* document = m_draggedCell->document();
    const int from = m_tabView->indexOfDocument(document);
    const int last = m_tabView->count() - 1;
    int to = std::clamp(from + shift, 0, std::max(last, 0));
    bool move = to != from;
    const int firstOverflow = m_layout.firstOverflowSlot;
    if (move && m_overflowCell && m_draggedCell == m_overflowCell) {
        to = std::max(firstOverflow + shift, 0);
        move = shift < 0 && to != from;
    } else if (move && m_overflowCell && to >= firstOverflow) {
        // A drop on the overflow slot: the order behind the slot first becomes what was shown.
        const int overflowIndex = m_tabView->indexOfDocument(m_overflowCell->document());
        if (overflowIndex != firstOverflow)
            moveItem(m_overflowCell->document(), firstOverflow);
        to = firstOverflow;
        move = to != m_tabView->indexOfDocument(document);
    }
    if (move)
        moveItem(document, to);
    m_draggedCell = nullptr;
    m_draggedCellOffset = 0;
    m_animateOverflowButton = true;
    endLayoutGrouping();
    m_animateOverflowButton = false;
    m_forceAnimate = false;
}

void TabBar::tearOff(TabBarCell* cell, const QPoint& globalPosition)
{
    if (!m_delegate || !m_tabView || !cell->document())
        return;
    QWidget* window = nullptr;
    if (m_tabView->count() > 1)
        window = m_delegate->tabBarNewWindowForMovedTab(cell->document(), false);
    else
        window = this->window(); // the only tab takes its own window along
    if (window) {
        window->move(globalPosition - QPoint(window->width() / 2, window->height() / 2));
        window->show();
        window->raise();
        window->activateWindow();
    }
    layOutCells(false);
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
    layOutCells(false);
}

void TabBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !childAt(event->position().toPoint()))
        addTab();
}

void TabBar::contextMenuEvent(QContextMenuEvent* event)
{
    makeMenu()->exec(event->globalPos());
}

} // namespace qv
