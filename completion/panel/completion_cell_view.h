#pragma once

#include "completion/items/completion.h"
#include "platform/range.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

#include <functional>

namespace qv {

// Draws one candidate of the completion list: the kind icon, the right-aligned type column, the display
// text with the typed characters emphasised and, on the selected row, the documentation button; the
// selected row's fill is drawn first (unless the list draws no highlight). The row's values come from
// the list's `rowValue` with the keys "_font", "_typeWidth", "_showsDocsButton" and "_image" in its
// extraData. Main thread.
class CompletionCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    using RowValue = std::function<CompletionPtr(int row)>;

    explicit CompletionCellView(RowValue rowValue, QObject* parent = nullptr);

    // Geometry of a row with bounds (0, 0, w, h).
    static QRectF imageRectForBounds(const QRectF& bounds);
    static double xMarginForBounds(const QRectF& bounds);
    static QRectF docsButtonRectForBounds(const QRectF& bounds);

    // The type column and the display text of a row: the type column follows the icon (after a margin
    // when there is one), the display text follows the type column after a margin and ends at the docs
    // button when the row shows one.
    struct RowGeometry {
        QRectF type;
        QRectF display;
        QRectF docsButton; // empty when not shown
    };
    static RowGeometry rowGeometry(const QRectF& bounds, double typeWidth, bool showsDocsButton);

    // Where the typed characters are emphasised in the display text: the ranges of `word` that the
    // matcher finds there, within the parts of the display that stand for the string.
    static QList<Range> emphasisedRanges(const Completion& completion);
    // The type column's colour and the display text's font and colour, by appearance and selection.
    static QColor typeColor(bool dark, bool selected);
    struct TextStyle {
        QFont font;
        QColor color;
    };
    static TextStyle stringStyle(const QFont& font, bool emphasized, bool dark, bool selected);
    // The docs button's white fill opacity: 0.4, 0.5 under the mouse, 0.6 pressed with the mouse on it.
    static double docsButtonOpacity(bool hover, bool pressed);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void setRowHeight(int height) { m_rowHeight = height; }
    void setDark(bool dark) { m_dark = dark; }
    void setDrawsSelection(bool draws) { m_drawsSelection = draws; }
    bool drawsSelection() const { return m_drawsSelection; }
    void setSelectionColor(const QColor& color) { m_selectionColor = color; }
    // The docs button's mouse state, kept by the list.
    void setDocsButtonState(int hoverRow, int pressedRow);
    // Whether the row's texts did not fit when it was last drawn.
    bool isTruncated(int row) const { return m_truncated.value(row); }
    void forgetRows() { m_truncated.clear(); }
    // Rows drawn since the last reset (tests and the list's own checks).
    const QList<int>& paintedRows() const { return m_paintedRows; }
    void resetPaintedRows() { m_paintedRows.clear(); }

private:
    RowValue m_rowValue;
    int m_rowHeight = 20;
    bool m_dark = false;
    bool m_drawsSelection = true;
    QColor m_selectionColor;
    int m_hoverRow = -1;
    int m_pressedRow = -1;
    mutable QHash<int, bool> m_truncated;
    mutable QList<int> m_paintedRows;
};

} // namespace qv
