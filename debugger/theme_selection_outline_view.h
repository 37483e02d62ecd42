#pragma once

#include <QPointer>
#include <QTreeView>

#include <functional>

namespace qv {

// The tree view of the debugger's outlines. It announces the row under the pointer (entering and leaving,
// also when the view scrolls under a still pointer or the window is deactivated), a press on the
// disclosure triangle of a collapsed row before the row expands (so that an observer can fetch the members
// first), the expansion and collapse of single rows with whether the members go too (Alt-click), and a
// press on the row that is the whole selection. It never takes the keyboard focus, draws its selection
// in a shade that suits the theme, and lets Escape cancel an edit. Main thread.
class ThemeSelectionOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit ThemeSelectionOutlineView(QWidget* parent = nullptr);

    int mouseInRow() const { return m_mouseInRow; }
    bool dontDrawSelection() const { return m_dontDrawSelection; }
    void setDontDrawSelection(bool dont);
    // The row height every row gets; the indentation then lines a member's icon up under its parent's text.
    void setRowHeight(int height);
    int rowHeight() const { return m_rowHeight; }
    bool isEditing() const { return state() == EditingState; }

    // Expands or collapses a row that has members (others: nothing), announcing it before and after.
    void expandItem(const QModelIndex& index, bool withChildren = false);
    void collapseItem(const QModelIndex& index, bool withChildren = false);

    // Rows counted from the top as shown (expanded members included); -1 for none.
    int rowAt(const QPoint& viewportPoint) const;
    int rowOf(const QModelIndex& index) const;
    int rowCountShown() const;
    // Every index of the outline column as shown, top to bottom.
    QModelIndexList shownIndexes() const;
    // The disclosure triangle of the row's index, in viewport coordinates (empty without one).
    QRect branchRect(const QModelIndex& index) const;

    // Decides whether a mouse press selects the row it is on; without one, presses select as usual.
    // Keys and drags never change the selection while one is set.
    void setClickSelectionFilter(std::function<bool(const QModelIndex&)> filter) { m_clickFilter = std::move(filter); }
    // Announces the row under the pointer at viewportPoint (-1 when outside the rows or the window is not
    // active).
    void hoverPoint(const QPoint& viewportPoint);
    void hoverRow(int row);

Q_SIGNALS:
    void mouseEnteredRow(int row);
    void mouseExitedRow(int row);
    void willUserExpandItem(const QModelIndex& index);
    void willExpandSingleItem(const QModelIndex& index, bool withChildren);
    void didExpandSingleItem(const QModelIndex& index, bool withChildren);
    void willCollapseSingleItem(const QModelIndex& index, bool withChildren);
    void didCollapseSingleItem(const QModelIndex& index, bool withChildren);
    void didClickSelectedRow();

public:
    // The view's own edit(index) stays callable beside the override below.
    using QTreeView::edit;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    // Where the keys went before a value was edited: they go back there when the edit ends.
    QPointer<QWidget> m_focusBeforeEditing;
    int m_mouseInRow = -1;
    int m_rowHeight = 0;
    bool m_dontDrawSelection = false;
    std::function<bool(const QModelIndex&)> m_clickFilter;
};

} // namespace qv
