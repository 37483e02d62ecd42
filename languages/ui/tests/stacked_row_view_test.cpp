/*
 * Checks a view of stacked rows that loads its rows lazily and asks a delegate for counts, widgets
 * and permission to delete or swap. The fake delegate holds the rows as numbers and lists the
 * loads and unloads, so the tests can compare what the view holds with what it told the delegate.
 */
#include "languages/ui/stacked_row_view.h"

#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Rows of a fixed height, numbered by their data; the loads and unloads the view asked for.
class FakeRows : public StackedRowViewDelegate {
public:
    int numberOfRowsForStackedRowView(StackedRowView&) override { return int(data.size()); }
    QWidget* viewForRow(StackedRowView&, int row) override
    {
        auto* view = new QLabel(row < data.size() ? QString::number(data[row]) : QStringLiteral("new"));
        view->setFixedHeight(60);
        return view;
    }
    // A row past the end of the data is one just added: with data {0, 1}, the add button loads row
    // 2 and -1 is appended for it.
    void didLoadRow(StackedRowView&, int row, QWidget*) override
    {
        if (row >= data.size())
            data.append(-1);
        loads.append(row);
    }
    void didUnloadRow(StackedRowView&, int row, QWidget*) override { unloads.append(row); }
    // The data shrinks before the handler runs, so the delegate's count is already right when the
    // view goes on with the deletion.
    void shouldDeleteRow(StackedRowView&, int row, const std::function<void(bool)>& handler) override
    {
        data.removeAt(row);
        handler(true);
    }
    bool canExchangeRows() const override { return true; }
    void shouldExchangeRows(StackedRowView&, int row, int other) override { data.swapItemsAt(row, other); }

    QList<int> data;
    QList<int> loads;
    QList<int> unloads;
};

TEST(StackedRowViewTest, EmptyTextAndToolTipFollowTheNoun)
{
    FakeRows rows;
    StackedRowView view;
    view.setDelegate(&rows);
    view.setNoun(QStringLiteral("diagnostic"));
    view.reloadData();
    EXPECT_FALSE(view.emptyTextLabel()->isHidden());
    const QString text = view.emptyTextLabel()->text();
    EXPECT_TRUE(text.contains("No Diagnostics")) << text.toStdString();
    EXPECT_TRUE(text.contains("Click + to add")) << text.toStdString();
    EXPECT_EQ(view.addButton()->toolTip(), "Add a diagnostic");
    view.setNoun(QString());
    EXPECT_EQ(view.addButton()->toolTip(), "Add an item");
    view.setEditable(false);
    EXPECT_FALSE(view.emptyTextLabel()->text().contains("Click + to add"));
}

TEST(StackedRowViewTest, AReloadLoadsTheFirstRowThenOnlyTheVisibleOnes)
{
    FakeRows rows;
    for (int i = 0; i < 30; ++i)
        rows.data.append(i);
    StackedRowView view;
    view.resize(400, 300);
    view.setDelegate(&rows);
    view.show();
    view.reloadData();
    // reloadData loads row 0 at once; the other visible rows wait for the event loop, which
    // QTRY_VERIFY runs.
    EXPECT_EQ(rows.loads, QList<int> { 0 });
    QTRY_VERIFY(rows.loads.size() > 1);
    QTest::qWait(50);
    const QList<int> visible = view.visibleRows();
    // 30 rows of 60 pixels make 1800 against a view 300 high, so about five fit; fewer than 10
    // loads means the rest are left alone.
    EXPECT_LT(rows.loads.size(), 10);
    for (int row : visible)
        EXPECT_TRUE(view.isRowLoaded(row)) << row;
    EXPECT_FALSE(view.isRowLoaded(29));
    view.scrollToRow(29);
    QTRY_VERIFY(view.isRowLoaded(29));
    // Going to the last row must not load all those in between.
    EXPECT_LT(rows.loads.size(), 20);
}

TEST(StackedRowViewTest, DeletingKeepsTheLoadedStatesAndAnUnknownRowDeletesNothing)
{
    FakeRows rows;
    rows.data = { 0, 1, 2, 3, 4 };
    StackedRowView view;
    view.setDelegate(&rows);
    view.reloadData();
    // The view is not shown in this test, so just row 0 and the rows asked for here are loaded.
    view.loadRow(1);
    view.loadRow(3);
    ASSERT_EQ(view.loadedRows(), (QSet<int> { 0, 1, 3 }));
    // Row 2 was not loaded, so no unload is reported. Loaded row 3 moves up to 2, which turns {0,
    // 1, 3} into {0, 1, 2}.
    view.deleteRow(2);
    EXPECT_EQ(view.numberOfRows(), 4);
    EXPECT_EQ(view.loadedRows(), (QSet<int> { 0, 1, 2 }));
    EXPECT_EQ(rows.data, (QList<int> { 0, 1, 3, 4 }));
    EXPECT_TRUE(rows.unloads.isEmpty());

    // A sender outside every row, or a row out of range: nothing is deleted, not even the last row.
    QWidget stranger;
    view.deleteRowOfView(&stranger);
    view.deleteRow(7);
    EXPECT_EQ(view.numberOfRows(), 4);
    EXPECT_EQ(rows.data.size(), 4);

    // A row's own delete button deletes that row.
    QWidget* row1 = view.viewForRow(1);
    auto* button = row1->findChild<QToolButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(rows.data, (QList<int> { 0, 3, 4 }));
    // This row was loaded, so its unload is reported, under the index it had.
    EXPECT_EQ(rows.unloads, QList<int> { 1 });
}

TEST(StackedRowViewTest, AddingLoadsTheNewRowAndTheMenuMovesRows)
{
    FakeRows rows;
    rows.data = { 0, 1 };
    StackedRowView view;
    view.setNoun(QStringLiteral("diagnostic"));
    view.setDelegate(&rows);
    view.reloadData();
    view.addButton()->click();
    EXPECT_EQ(view.numberOfRows(), 3);
    EXPECT_EQ(rows.loads.last(), 2);
    EXPECT_TRUE(view.emptyTextLabel()->isHidden());

    // Shown so that the rows are laid out before a point in one of them is mapped to the view.
    view.show();
    QWidget* first = view.viewForRow(0);
    const QPoint inFirst = first->mapTo(&view, QPoint(5, 5));
    std::unique_ptr<QMenu> menu(view.menuForPosition(inFirst));
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    // The first row has nothing above it, so there is no item to move it up.
    EXPECT_EQ(titles, (QStringList { "Move Diagnostic Down", "Delete Diagnostic" }));
    menu->actions()[0]->trigger();
    EXPECT_EQ(rows.data, (QList<int> { 1, 0, -1 }));
    EXPECT_EQ(view.numberOfRows(), 3);
}

} // namespace
} // namespace qv::test
