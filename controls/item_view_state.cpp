/*
 * Carries the scroll position, selection and expansion of a Qt item view across a reload, and
 * answers row questions for contextual actions and scrolling. The list built by visualRows is the
 * shared coordinate: a row number is an index into it, for tables and trees alike.
 * reloadDataMaintainingState takes a snapshot with savedState, runs the reload and hands the
 * snapshot to restoreState. Selection is kept by row number but expansion by display text, so
 * after a reload that reorders rows the same items are open while other ones may be selected.
 */
#include "controls/item_view_state.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>

namespace qv {

namespace {

// The indexes of the visual rows, top to bottom.
QList<QModelIndex> visualRows(const QAbstractItemView* view)
{
    QList<QModelIndex> rows;
    const QAbstractItemModel* model = view->model();
    if (!model)
        return rows;
    if (const auto* tree = qobject_cast<const QTreeView*>(view)) {
        // indexBelow enters expanded items and passes over the children of collapsed ones, so the
        // list goes stale as soon as an item expands or collapses.
        for (QModelIndex index = model->index(0, 0, tree->rootIndex()); index.isValid();
             index = tree->indexBelow(index))
            rows.append(index);
        return rows;
    }
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        rows.append(model->index(row, 0, view->rootIndex()));
    return rows;
}

QStringList pathOf(QModelIndex index)
{
    QStringList path;
    for (; index.isValid(); index = index.parent())
        path.prepend(index.data().toString());
    return path;
}

// Walks down from the root, one name per level, looking at column 0. Of siblings with equal texts
// the first wins, and a missing level gives an invalid index.
QModelIndex indexForPath(const QAbstractItemModel* model, const QStringList& path)
{
    QModelIndex parent;
    for (const QString& name : path) {
        QModelIndex found;
        for (int row = 0; row < model->rowCount(parent) && !found.isValid(); ++row) {
            const QModelIndex candidate = model->index(row, 0, parent);
            if (candidate.data().toString() == name)
                found = candidate;
        }
        if (!found.isValid())
            return {};
        parent = found;
    }
    return parent;
}

} // namespace

QList<int> selectedOrClickedRows(const QAbstractItemView* view, int clickedRow)
{
    const QList<QModelIndex> rows = visualRows(view);
    QList<int> selected;
    const QItemSelectionModel* selection = view->selectionModel();
    for (int row = 0; row < rows.size(); ++row) {
        if (selection && selection->isSelected(rows[row]))
            selected.append(row);
    }
    // With rows 2, 3 and 5 selected, a click on 3 returns all three and a click on 7 returns only
    // 7.
    if (clickedRow >= 0 && !selected.contains(clickedRow))
        return { clickedRow };
    return selected;
}

ItemViewState savedState(const QAbstractItemView* view)
{
    ItemViewState state;
    state.scrollPosition = view->verticalScrollBar()->value();
    state.selectedRows = selectedOrClickedRows(view, -1);
    if (const auto* tree = qobject_cast<const QTreeView*>(view)) {
        for (const QModelIndex& index : visualRows(view)) {
            if (tree->isExpanded(index))
                state.expandedItems.append(pathOf(index));
        }
    }
    return state;
}

void restoreState(QAbstractItemView* view, const ItemViewState& state)
{
    if (!view->model())
        return;
    if (auto* tree = qobject_cast<QTreeView*>(view)) {
        for (const QStringList& path : state.expandedItems) {
            const QModelIndex index = indexForPath(view->model(), path);
            if (index.isValid())
                tree->expand(index);
        }
    }
    // Listed only after the expansions, because the saved row numbers also counted the rows inside
    // expanded items.
    const QList<QModelIndex> rows = visualRows(view);
    if (QItemSelectionModel* selection = view->selectionModel()) {
        QItemSelection items;
        for (int row : state.selectedRows) {
            if (row >= 0 && row < rows.size())
                items.select(rows[row], rows[row]);
        }
        // A single ClearAndSelect replaces whatever the reload left selected; an empty list just
        // clears it.
        selection->select(items, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(std::min(state.scrollPosition, bar->maximum()));
}

void reloadDataMaintainingState(QAbstractItemView* view, const std::function<void()>& reload)
{
    const ItemViewState state = savedState(view);
    if (reload)
        reload();
    restoreState(view, state);
}

void scrollRowToCenterIfNeeded(QAbstractItemView* view, int row)
{
    const QList<QModelIndex> rows = visualRows(view);
    if (row < 0 || row >= rows.size())
        return;
    const QRect rect = view->visualRect(rows[row]);
    if (view->viewport()->rect().contains(rect))
        return;
    view->scrollTo(rows[row], QAbstractItemView::PositionAtCenter);
}

} // namespace qv
