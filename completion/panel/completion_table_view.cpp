/*
 * Supplies candidate rows to a list view and turns mouse input over the selected row's docs button
 * into hover, press and click state. The model stores just a row count and fetches a candidate
 * through a callback when a text is asked for. The view keeps a hovered and a pressed row, hands
 * both to the cell delegate when they change, and repaints the rows concerned. A press on the
 * button arms it, a release there emits docsButtonClicked, and a double click elsewhere on a row
 * emits rowActivated.
 */
#include "completion/panel/completion_table_view.h"

#include "completion/panel/completion_cell_view.h"
#include "controls/symbol_kind_image.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

namespace qv {

CompletionListModel::CompletionListModel(RowValue rowValue, QObject* parent)
    : QAbstractListModel(parent)
    , m_rowValue(std::move(rowValue))
{
}

// The count must change between the begin and end calls, so that attached views drop their old
// indexes. A selection does not survive this and has to be made again.
void CompletionListModel::reset(int count)
{
    beginResetModel();
    m_count = count;
    endResetModel();
}

int CompletionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant CompletionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_count || !m_rowValue)
        return {};
    // Unused roles are turned away before the callback runs, so the view's queries for fonts,
    // colours and the like cost no candidate lookup.
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::AccessibleDescriptionRole)
        return {};
    const CompletionPtr item = m_rowValue(index.row());
    if (!item)
        return {};
    // With an empty display text and the string "count", the row shows "count" and is read out as
    // "Code completion item count".
    const QString display = item->display.isEmpty() ? item->string : item->display;
    switch (role) {
    case Qt::DisplayRole:
        return display;
    case Qt::AccessibleTextRole:
        return QString(QStringLiteral("Code completion item ") + display);
    default:
        return item->description.toString();
    }
}

CompletionTableView::CompletionTableView(CompletionCellView* cells, QWidget* parent)
    : QListView(parent)
    , m_cells(cells)
{
    setItemDelegate(cells);
    // setItemDelegate does not take ownership; the parent makes the view delete the delegate.
    cells->setParent(this);
    setFocusPolicy(Qt::NoFocus);
    // Lets the view take one row's size for the whole list, so the delegate must give the rows
    // equal heights.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, moves arrive only while a button is held and the docs button would never
    // show its hover state.
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSpacing(0);
}

void CompletionTableView::setSelectionHighlightStyle(SelectionHighlightStyle style)
{
    m_highlightStyle = style;
    m_cells->setDrawsSelection(style != SelectionHighlightStyle::None);
    viewport()->update();
}

int CompletionTableView::selectedRow() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A row outside the list clears the selection, so -1 selects nothing.
void CompletionTableView::selectRow(int row, bool scroll)
{
    if (!model() || !selectionModel())
        return;
    if (row < 0 || row >= model()->rowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (scroll)
        scrollTo(index, QAbstractItemView::EnsureVisible);
}

void CompletionTableView::updateRow(int row)
{
    if (model() && row >= 0 && row < model()->rowCount())
        viewport()->update(visualRect(model()->index(row, 0)));
}

void CompletionTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // Only the rows that were and are selected are drawn again, each once; rows beyond the list are not.
    QSet<int> rows;
    for (const QModelIndex& index : deselected.indexes())
        rows.insert(index.row());
    for (const QModelIndex& index : selected.indexes())
        rows.insert(index.row());
    for (int row : std::as_const(rows))
        updateRow(row);
    // The docs button belongs to the selected row. If the selection moves from row 2 to row 3
    // during a press, the later release finds no pressed row and opens nothing.
    m_pressedRow = -1;
    m_cells->setDocsButtonState(m_hoverRow, m_pressedRow);
}

bool CompletionTableView::rowShowsDocsButton(int row) const
{
    if (row < 0 || row != selectedRow() || !rowValue)
        return false;
    const CompletionPtr item = rowValue(row);
    return item && item->extraData.value(QStringLiteral("_showsDocsButton")).toBool();
}

// The button is laid out in a row at the origin, then moved to the row's place in the viewport:
// for a row starting at y 40 it shifts down by 40. Rounding goes outwards, so partly covered
// pixels count as the button.
QRect CompletionTableView::docsButtonRectOfRow(int row) const
{
    const QRect rowRect = visualRect(model()->index(row, 0));
    const QRectF button = CompletionCellView::docsButtonRectForBounds(QRectF(0, 0, rowRect.width(), rowRect.height()));
    return QRectF(button.translated(rowRect.topLeft())).toAlignedRect();
}

void CompletionTableView::setHoverRow(int row)
{
    // Mouse moves within the same state end here without a repaint.
    if (row == m_hoverRow)
        return;
    const int old = m_hoverRow;
    m_hoverRow = row;
    m_cells->setDocsButtonState(m_hoverRow, m_pressedRow);
    updateRow(old);
    updateRow(row);
}

void CompletionTableView::trackDocsButton(QPoint position)
{
    const int row = selectedRow();
    // An unset windowIsShown counts as shown.
    const bool shown = !windowIsShown || windowIsShown();
    const bool over = shown && rowShowsDocsButton(row) && docsButtonRectOfRow(row).contains(position);
    setHoverRow(over ? row : -1);
}

void CompletionTableView::mouseMoveEvent(QMouseEvent* event)
{
    trackDocsButton(event->position().toPoint());
    // While the docs button is held down, the base class gets no moves, so dragging cannot change
    // the selection.
    if (m_pressedRow < 0)
        QListView::mouseMoveEvent(event);
}

void CompletionTableView::leaveEvent(QEvent* event)
{
    setHoverRow(-1);
    QListView::leaveEvent(event);
}

void CompletionTableView::mousePressEvent(QMouseEvent* event)
{
    // The selection or scroll position may have changed under a resting mouse, so the hover state
    // is worked out afresh before it is used.
    trackDocsButton(event->position().toPoint());
    const int row = selectedRow();
    const bool onButton = m_hoverRow >= 0 && m_hoverRow == row
        && docsButtonRectOfRow(row).contains(event->position().toPoint());
    if (onButton) {
        m_pressedRow = row;
        m_cells->setDocsButtonState(m_hoverRow, m_pressedRow);
        updateRow(row);
        return;
    }
    m_pressedRow = -1;
    QListView::mousePressEvent(event);
}

void CompletionTableView::mouseReleaseEvent(QMouseEvent* event)
{
    // Kept aside because the state is cleared before the signal goes out.
    const int pressed = m_pressedRow;
    m_pressedRow = -1;
    m_cells->setDocsButtonState(m_hoverRow, m_pressedRow);
    if (pressed >= 0) {
        updateRow(pressed);
        // Opens only when the press started on the button and the release is still on it.
        if (pressed == selectedRow() && docsButtonRectOfRow(pressed).contains(event->position().toPoint()))
            Q_EMIT docsButtonClicked(pressed);
        return;
    }
    QListView::mouseReleaseEvent(event);
}

// The second press of a double click arrives here and arms nothing, so double-clicking the docs
// button opens the docs once, from the first click.
void CompletionTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && !(rowShowsDocsButton(index.row()) && docsButtonRectOfRow(index.row()).contains(event->position().toPoint())))
        Q_EMIT rowActivated(index.row());
}

bool CompletionTableView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QListView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    QString tip;
    if (index.isValid() && rowValue) {
        const int row = index.row();
        const CompletionPtr item = rowValue(row);
        const QRect rowRect = visualRect(index);
        const QRectF bounds(0, 0, rowRect.width(), rowRect.height());
        // Relative to the row, as the image rectangle is: a pointer at y 50 over a row starting at
        // y 40 gives 10.
        const QPointF point = help->pos() - rowRect.topLeft();
        if (item && CompletionCellView::imageRectForBounds(bounds).contains(point)) {
            const bool hasImage = SymbolKindImage::imageForKind(item->kind) || item->extraData.contains(QStringLiteral("_image"));
            // The kind "function" becomes "Function"; a row without an image gets no tip here.
            if (!item->kind.isEmpty() && hasImage)
                tip = item->kind.left(1).toUpper() + item->kind.mid(1);
        } else if (item && rowShowsDocsButton(row) && docsButtonRectOfRow(row).contains(help->pos())
            && (!windowIsShown || windowIsShown())) {
            const QString key = lookUpKeyText ? lookUpKeyText() : QString();
            tip = QStringLiteral("Look up \"%1\" in the docs").arg(item->string)
                + (key.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(key));
        }
    }
    // An empty tip also removes one still showing from the previous spot.
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, viewport());
    return true;
}

} // namespace qv
