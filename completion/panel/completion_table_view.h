#pragma once

#include "completion/items/completion.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>

#include <functional>

namespace qv {

class CompletionCellView;

// The rows of the completion list: a count and a function that gives a row's candidate (the panel
// sorts its list only as far as rows are asked for).
class CompletionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using RowValue = std::function<CompletionPtr(int row)>;
    explicit CompletionListModel(RowValue rowValue, QObject* parent = nullptr);

    void reset(int count);
    int rowCount(const QModelIndex& parent = {}) const override;
    // Qt::DisplayRole: the display text; the accessible text "Code completion item " and the display
    // text; the accessible description: the candidate's description.
    QVariant data(const QModelIndex& index, int role) const override;

private:
    RowValue m_rowValue;
    int m_count = 0;
};

// The completion list: one column, no focus of its own (the editor keeps the keyboard), the selected
// row filled unless the highlight style is none, and the docs button of the selected row tracked and
// clicked here. A selection change repaints only the rows that were and are selected.
class CompletionTableView : public QListView {
    Q_OBJECT
public:
    enum class SelectionHighlightStyle { None = -1, Regular = 1 };

    CompletionTableView(CompletionCellView* cells, QWidget* parent = nullptr);

    CompletionCellView* cells() const { return m_cells; }
    SelectionHighlightStyle selectionHighlightStyle() const { return m_highlightStyle; }
    void setSelectionHighlightStyle(SelectionHighlightStyle style);

    int selectedRow() const;
    // Selects the row (or nothing for -1) and scrolls it into view.
    void selectRow(int row, bool scroll = true);
    // The candidate shown in a row, with the panel's row keys.
    std::function<CompletionPtr(int)> rowValue;
    // The text of the key that looks a symbol up in the docs, for the button's tool tip; empty for none.
    std::function<QString()> lookUpKeyText;
    // Whether the window shows (the button reacts only then).
    std::function<bool()> windowIsShown;

Q_SIGNALS:
    void docsButtonClicked(int row);
    void rowActivated(int row);

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QRect docsButtonRectOfRow(int row) const;
    bool rowShowsDocsButton(int row) const;
    void setHoverRow(int row);
    void trackDocsButton(QPoint position);
    void updateRow(int row);

    CompletionCellView* m_cells;
    SelectionHighlightStyle m_highlightStyle = SelectionHighlightStyle::Regular;
    int m_hoverRow = -1;
    int m_pressedRow = -1;
};

} // namespace qv
