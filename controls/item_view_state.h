#pragma once

#include <QList>
#include <QStringList>

#include <functional>

class QAbstractItemView;

namespace qv {

// What a list, table or tree shows that a reload would lose. Rows are visual rows (a tree counts its
// visible rows from the top); expanded items are named by the display texts from the root down.
struct ItemViewState {
    int scrollPosition = 0;
    QList<int> selectedRows;
    QList<QStringList> expandedItems;
};

// The rows a contextual action applies to: the clicked row alone when it is not selected, otherwise
// the selection. clickedRow is -1 when no row was clicked.
QList<int> selectedOrClickedRows(const QAbstractItemView* view, int clickedRow);
ItemViewState savedState(const QAbstractItemView* view);
// Expands first (so rows inside come back), selects the rows that still exist and scrolls, never
// past the end.
void restoreState(QAbstractItemView* view, const ItemViewState& state);
void reloadDataMaintainingState(QAbstractItemView* view, const std::function<void()>& reload);
// Scrolls a row that is not wholly visible to the middle; rows outside the view do nothing.
void scrollRowToCenterIfNeeded(QAbstractItemView* view, int row);

} // namespace qv
