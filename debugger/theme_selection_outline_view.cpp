/*
 * Keeps one hovered row, turns presses into expansion, collapse or selection, and paints the
 * selection itself under the rows. Row numbers are pixel offsets in the content divided by the row
 * height, so setRowHeight has to run before hover reports mean anything. Pointer moves, scrolling,
 * leaving and window deactivation end in hoverRow, which holds the current row and emits the enter
 * and exit signals. The signals around expansion and collapse may make an observer change the
 * model, so indexes are held persistently and tested again after them. Editing borrows the
 * keyboard focus from another widget, and closeEditor gives it back.
 */
#include "debugger/theme_selection_outline_view.h"

#include "preferences/color_controller.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace qv {

ThemeSelectionOutlineView::ThemeSelectionOutlineView(QWidget* parent)
    : QTreeView(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events would come only while a button is held, and hovering would go
    // unseen.
    setMouseTracking(true);
    setUniformRowHeights(true);
    // rowOf and rowCountShown take the scroll position as pixels; scrolling per item would make
    // their divisions meaningless.
    setVerticalScrollMode(ScrollPerPixel);
    setHeaderHidden(true);
    // Expansion goes through mousePressEvent and expandItem, which announce it; a double click
    // would expand without willUserExpandItem.
    setExpandsOnDoubleClick(false);
    setItemsExpandable(true);
    setAllColumnsShowFocus(false);
    header()->setStretchLastSection(true);
    // The selection is drawn in drawRow only, also where the style would fill the branch area.
    QPalette colors = palette();
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive })
        colors.setColor(group, QPalette::Highlight, Qt::transparent);
    setPalette(colors);
}

void ThemeSelectionOutlineView::setDontDrawSelection(bool dont)
{
    m_dontDrawSelection = dont;
    viewport()->update();
}

// An indentation of 0 marks a flat list and stays 0. Otherwise, a height of 20 gives 19 + 4 = 23
// pixels.
void ThemeSelectionOutlineView::setRowHeight(int height)
{
    m_rowHeight = height;
    // The icon and the margin before it, so that a member's icon stands under its parent's text.
    if (indentation() != 0)
        setIndentation(int(std::lround(0.94 * height)) + int(std::lround(0.18 * height)));
    // Lays the rows out anew, so that delegates are asked again for their size hints, which may
    // depend on rowHeight().
    doItemsLayout();
}

// ---- Rows

int ThemeSelectionOutlineView::rowOf(const QModelIndex& index) const
{
    if (!index.isValid() || m_rowHeight <= 0)
        return -1;
    // Measures column 0 whichever column the index is in. A row inside a collapsed parent has no
    // valid rectangle and so counts as none.
    const QRect rect = visualRect(index.siblingAtColumn(0));
    if (!rect.isValid())
        return -1;
    // Viewport position plus scroll offset is the position in the content: a top of 10 scrolled by
    // 50 with rows of 20 gives 60 / 20 = 3.
    return (rect.top() + verticalOffset()) / m_rowHeight;
}

int ThemeSelectionOutlineView::rowAt(const QPoint& viewportPoint) const
{
    return rowOf(indexAt(viewportPoint));
}

int ThemeSelectionOutlineView::rowCountShown() const
{
    if (m_rowHeight <= 0)
        return 0;
    // With a scroll maximum of 500, a viewport 100 high and rows of 20, the content is 600 high
    // and this gives 30.
    return (verticalScrollBar()->maximum() + viewport()->height()) / m_rowHeight;
}

QModelIndexList ThemeSelectionOutlineView::shownIndexes() const
{
    QModelIndexList shown;
    if (!model())
        return shown;
    // indexBelow goes into expanded rows and passes over the members of collapsed ones, which
    // gives the order on screen.
    for (QModelIndex index = model()->index(0, 0, rootIndex()); index.isValid(); index = indexBelow(index))
        shown.append(index);
    return shown;
}

QRect ThemeSelectionOutlineView::branchRect(const QModelIndex& index) const
{
    if (!index.isValid() || !model() || !model()->hasChildren(index.siblingAtColumn(0)))
        return {};
    const QRect rect = visualRect(index.siblingAtColumn(0));
    if (!rect.isValid() || (!rootIsDecorated() && !index.parent().isValid()))
        return {};
    // The triangle fills the strip one indentation wide just left of the cell. Top-level rows have
    // that strip only when the root is decorated.
    return QRect(rect.left() - indentation(), rect.top(), indentation(), rect.height());
}

// ---- Hover

void ThemeSelectionOutlineView::hoverPoint(const QPoint& viewportPoint)
{
    const bool active = window() && window()->isActiveWindow();
    if (active && viewport()->rect().contains(viewportPoint))
        hoverRow(rowAt(viewportPoint));
    else
        hoverRow(-1);
}

// Exit comes before entry, and a repeated row is silent, so observers get matched pairs when rows
// stay in place.
void ThemeSelectionOutlineView::hoverRow(int row)
{
    const int previous = m_mouseInRow;
    if (row == previous)
        return;
    if (previous != -1) {
        // Cleared before the signal, so that an observer asking mouseInRow() no longer finds the
        // old row.
        m_mouseInRow = -1;
        // After a collapse or reload the old row number may lie past the end; then no exit is
        // announced for it.
        if (previous < rowCountShown())
            Q_EMIT mouseExitedRow(previous);
    }
    if (row == -1)
        return;
    // Set before the signal, because VariableCell reads mouseInRow() to decide which row shows its
    // buttons.
    m_mouseInRow = row;
    Q_EMIT mouseEnteredRow(row);
}

void ThemeSelectionOutlineView::mouseMoveEvent(QMouseEvent* event)
{
    hoverPoint(event->position().toPoint());
    QTreeView::mouseMoveEvent(event);
}

void ThemeSelectionOutlineView::leaveEvent(QEvent* event)
{
    hoverRow(-1);
    QTreeView::leaveEvent(event);
}

bool ThemeSelectionOutlineView::event(QEvent* event)
{
    // The pointer can stay inside a window that loses activation, so no leave event would end the
    // hover.
    if (event->type() == QEvent::WindowDeactivate)
        hoverRow(-1);
    return QTreeView::event(event);
}

void ThemeSelectionOutlineView::scrollContentsBy(int dx, int dy)
{
    // The base class scrolls first; the row is then looked up against the moved content.
    QTreeView::scrollContentsBy(dx, dy);
    // A still pointer over a scrolling view is over another row now.
    if (viewport()->underMouse())
        hoverPoint(viewport()->mapFromGlobal(QCursor::pos()));
}

// ---- Presses, expansion and collapse

void ThemeSelectionOutlineView::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid()) {
        QTreeView::mousePressEvent(event);
        return;
    }
    // Persistent, since observers of the signals below may insert, remove or reload rows.
    const QPersistentModelIndex row(index.siblingAtColumn(0));
    if (event->button() == Qt::LeftButton && branchRect(row).contains(at)) {
        // Alt-click (and Shift-click, which window managers leave alone) takes the members along.
        const bool withChildren = event->modifiers() & (Qt::AltModifier | Qt::ShiftModifier);
        if (!isExpanded(row)) {
            Q_EMIT willUserExpandItem(row);
            // The observer may have reloaded the rows: the one expanded is what now stands there.
            const QModelIndex now = row.isValid() ? QModelIndex(row) : indexAt(at).siblingAtColumn(0);
            expandItem(now, withChildren);
        } else {
            collapseItem(row, withChildren);
        }
        event->accept();
        return;
    }
    // Read before the base class handles the press and changes the selection; otherwise a first
    // click on a row would already count as a click on the selected one.
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (selected.size() == 1 && selected.first() == row)
        Q_EMIT didClickSelectedRow();
    // An observer of didClickSelectedRow may have removed the row, and then the press is dropped.
    if (row.isValid())
        QTreeView::mousePressEvent(event);
}

void ThemeSelectionOutlineView::expandItem(const QModelIndex& index, bool withChildren)
{
    if (!index.isValid() || !model() || !model()->hasChildren(index.siblingAtColumn(0)))
        return;
    const QPersistentModelIndex item(index.siblingAtColumn(0));
    Q_EMIT willExpandSingleItem(item, withChildren);
    // The observer may have removed the row while preparing its members; then there is nothing to
    // expand and no closing signal.
    if (!item.isValid())
        return;
    if (withChildren)
        expandRecursively(item);
    else
        expand(item);
    Q_EMIT didExpandSingleItem(item, withChildren);
}

void ThemeSelectionOutlineView::collapseItem(const QModelIndex& index, bool withChildren)
{
    if (!index.isValid() || !model() || !model()->hasChildren(index.siblingAtColumn(0)))
        return;
    const QPersistentModelIndex item(index.siblingAtColumn(0));
    Q_EMIT willCollapseSingleItem(item, withChildren);
    if (!item.isValid())
        return;
    // Members are collapsed before their parent, deepest first, so that opening the row again
    // later shows only its direct members.
    if (withChildren) {
        std::function<void(const QModelIndex&)> collapseAll = [&](const QModelIndex& parent) {
            for (int child = 0; child < model()->rowCount(parent); ++child)
                collapseAll(model()->index(child, 0, parent));
            collapse(parent);
        };
        collapseAll(item);
    } else {
        collapse(item);
    }
    Q_EMIT didCollapseSingleItem(item, withChildren);
}

QItemSelectionModel::SelectionFlags ThemeSelectionOutlineView::selectionCommand(
    const QModelIndex& index, const QEvent* event) const
{
    if (!m_clickFilter)
        return QTreeView::selectionCommand(index, event);
    // While a filter is set, only a press on a row can select; drags, releases and key moves leave
    // the selection alone.
    if (!event || event->type() != QEvent::MouseButtonPress || !index.isValid())
        return QItemSelectionModel::NoUpdate;
    // An accepted press replaces the selection with the whole row, so Ctrl and Shift do not extend
    // it.
    return m_clickFilter(index.siblingAtColumn(0)) ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                                    : QItemSelectionModel::NoUpdate;
}

// ---- Selection drawing

void ThemeSelectionOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem plain = option;
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    const bool selected = selectionModel() && selectionModel()->isSelected(index.siblingAtColumn(0));
    if (selected && !m_dontDrawSelection) {
        const QColor shade = ColorController::shared().isDarkTheme() ? QColor::fromRgbF(1, 1, 1, 0.12)
                                                                     : QColor::fromRgbF(0, 0, 0, 0.1);
        // Starts at 0 and spans the viewport, so the shade covers the indentation too and ignores
        // horizontal scrolling.
        QRect rect(0, option.rect.top(), viewport()->width(), option.rect.height());
        // In a row taller than the row height only the lower part is shaded: top 100, height 30
        // and a row height of 20 give 110 to 129.
        if (m_rowHeight > 0 && rect.height() > m_rowHeight)
            rect.setTop(rect.bottom() - m_rowHeight + 1);
        painter->fillRect(rect, shade);
    }
    QTreeView::drawRow(painter, plain, index);
}

bool ThemeSelectionOutlineView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Taken before the base class opens the editor, which moves the focus into it.
    QWidget* focus = QApplication::focusWidget();
    const bool editing = state() == EditingState;
    const bool began = QTreeView::edit(index, trigger, event);
    // Focus already inside the view is not recorded, so going from one edit to another keeps the
    // widget outside that had it first.
    if (began && !editing && focus && !isAncestorOf(focus))
        m_focusBeforeEditing = focus;
    return began;
}

void ThemeSelectionOutlineView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeView::closeEditor(editor, hint);
    // The outline takes no focus: without this the window would be left with none, and the menus and
    // keys, which follow the focus, would find no document.
    const QPointer<QWidget> back = m_focusBeforeEditing;
    m_focusBeforeEditing.clear();
    QWidget* focus = QApplication::focusWidget();
    // Focus is returned only if it is nowhere or still in this view; a widget the user clicked
    // meanwhile keeps it. A destroyed widget has turned the pointer null.
    if (back && back->isVisible() && (!focus || focus == this || isAncestorOf(focus)))
        back->setFocus(Qt::OtherFocusReason);
}

} // namespace qv
