/*
 * Checks several small view helpers: saving and restoring the state of item views, a label that
 * inverts its colour when its row is selected, and a splitter whose divider depends on the
 * palette. The item view tests build a simple model, select or expand something, and then compare
 * row numbers and scroll positions. Rows are plain integers throughout, and for trees they count
 * the visible rows from the top, so their meaning depends on what is expanded.
 */
#include "controls/black_divider_split_view.h"
#include "controls/item_view_state.h"
#include "controls/selection_inverting_label.h"

#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The caller keeps ownership, since setting a model on a view does not transfer it. The model owns
// the items appended to it.
std::unique_ptr<QStandardItemModel> listModel(int rows)
{
    auto model = std::make_unique<QStandardItemModel>();
    for (int row = 0; row < rows; ++row)
        model->appendRow(new QStandardItem(QStringLiteral("row %1").arg(row)));
    return model;
}

// Rows are added to the existing selection without clearing it. Selecting by row flag covers all
// columns, which row-based queries on the selection need.
void select(QAbstractItemView& view, QList<int> rows)
{
    for (int row : rows)
        view.selectionModel()->select(
            view.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

TEST(ItemViewState, ClickedRowOutsideTheSelectionStandsAlone)
{
    QTableView view;
    const auto model = listModel(5);
    view.setModel(model.get());
    select(view, { 1, 2 });
    // Row 4 is not selected, so a click there refers to that row alone. Row 2 belongs to the
    // selection and stands for all of it, and -1 means that no row was clicked.
    EXPECT_EQ(selectedOrClickedRows(&view, 4), QList<int> { 4 });
    EXPECT_EQ(selectedOrClickedRows(&view, 2), (QList<int> { 1, 2 }));
    EXPECT_EQ(selectedOrClickedRows(&view, -1), (QList<int> { 1, 2 }));
}

TEST(ItemViewState, RestoringKeepsOnlyRowsThatStillExistAndScrollsNoFurtherThanTheEnd)
{
    QTableView view;
    view.resize(200, 100);
    auto model = listModel(50);
    view.setModel(model.get());
    view.show();
    select(view, { 3, 40 });
    // Scrolling to the very end gives a position that the shorter model below cannot reach.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    ItemViewState state = savedState(&view);
    EXPECT_EQ(state.selectedRows, (QList<int> { 3, 40 }));
    auto shorter = listModel(10);
    // The callback swaps the model between saving and restoring. Row 3 exists in both models, but
    // row 40 is beyond the 10 new rows and is dropped, and the old scroll position is held to the
    // new maximum.
    reloadDataMaintainingState(&view, [&] { view.setModel(shorter.get()); });
    EXPECT_EQ(selectedOrClickedRows(&view, -1), QList<int> { 3 });
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
}

TEST(ItemViewState, TreeRestoresExpansionBeforeSelection)
{
    QStandardItemModel model;
    auto* folder = new QStandardItem(QStringLiteral("folder"));
    folder->appendRow(new QStandardItem(QStringLiteral("inner")));
    model.appendRow(folder);
    model.appendRow(new QStandardItem(QStringLiteral("last")));
    QTreeView tree;
    tree.setModel(&model);
    tree.expand(model.index(0, 0));
    tree.selectionModel()->select(
        model.index(0, 0, model.index(0, 0)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const ItemViewState state = savedState(&tree);
    // With the folder open the visible rows are folder 0, inner 1 and last 2, so the nested item
    // is recorded as row 1.
    EXPECT_EQ(state.selectedRows, QList<int> { 1 });
    // An expanded item is stored as the path of titles leading to it, here a single step because
    // the folder is at the top level.
    EXPECT_EQ(state.expandedItems, QList<QStringList> { { QStringLiteral("folder") } });
    tree.collapseAll();
    tree.clearSelection();
    // The folder has to be expanded before the selection is applied. While it is closed, row 1 is
    // "last", and the wrong item would be selected.
    restoreState(&tree, state);
    EXPECT_TRUE(tree.isExpanded(model.index(0, 0)));
    EXPECT_TRUE(tree.selectionModel()->isSelected(model.index(0, 0, model.index(0, 0))));
}

TEST(ItemViewState, WhollyVisibleRowsAndRowsOutsideAreNotScrolled)
{
    QTableView view;
    view.resize(200, 120);
    auto model = listModel(100);
    view.setModel(model.get());
    view.show();
    // Row 1 is already in view, -1 is no row, and 100 is one past the last row, 99. The scroll bar
    // must stay at 0 through all three calls.
    scrollRowToCenterIfNeeded(&view, 1);
    scrollRowToCenterIfNeeded(&view, -1);
    scrollRowToCenterIfNeeded(&view, 100);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    scrollRowToCenterIfNeeded(&view, 60);
    EXPECT_GT(view.verticalScrollBar()->value(), 0);
    EXPECT_TRUE(view.viewport()->rect().contains(view.visualRect(model->index(60, 0))));
}

TEST(SelectionInvertingLabel, GreysInvertOtherColoursStay)
{
    EXPECT_EQ(SelectionInvertingLabel::invertedColor(Qt::white), QColor(Qt::black));
    // Equal channels make a grey, and it turns into its complement: 0.3 becomes 0.7. Red has
    // unequal channels and is returned as it is.
    const QColor grey = SelectionInvertingLabel::invertedColor(QColor::fromRgbF(0.3f, 0.3f, 0.3f));
    EXPECT_NEAR(grey.redF(), 0.7, 0.01);
    EXPECT_EQ(SelectionInvertingLabel::invertedColor(Qt::red), QColor(Qt::red));
}

TEST(SelectionInvertingLabel, FollowsTheSelectionOfItsRow)
{
    QTableView view;
    view.resize(200, 200);
    auto model = listModel(3);
    view.setModel(model.get());
    auto* label = new SelectionInvertingLabel;
    label->setText(QStringLiteral("cell"));
    // The table takes ownership of the label and makes it part of its viewport, so the label can
    // look for its table only after this call.
    view.setIndexWidget(model->index(1, 0), label);
    view.show();
    // One call is enough to connect the label to its table. The selection made afterwards reaches
    // it without another update.
    label->updateTableViewAndSelectedState();
    EXPECT_FALSE(label->isSelected());
    select(view, { 1 });
    EXPECT_TRUE(label->isSelected());
}

TEST(BlackDividerSplitView, BlackDividerWhenDark)
{
    BlackDividerSplitView split;
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    // The default palette is expected to be light here, so that the black divider further down can
    // only result from the dark window colour.
    EXPECT_NE(split.dividerColor(), QColor(Qt::black));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    split.setPalette(dark);
    EXPECT_EQ(split.dividerColor(), QColor(Qt::black));
}

} // namespace
} // namespace qv
