#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace qv {

// Paints the rows of the project search results: a file as its name and, dimmed, its folder; a match
// as its line of context in a small editor font with the match highlighted and line breaks dimmed. All
// rows are one height, so that long lists scroll without measuring. Main thread.
class SearchResultDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int RowHeight = 22;
    static constexpr int ContextFontSize = 10;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The match's background on a dark or light sidebar.
    static QColor highlightColor(bool darkSidebar);
    static bool isDark(const QPalette& palette);
    // A syntax colour made readable on the sidebar: darker on a light one, at least half bright on a
    // dark one.
    static QColor colorByIncreasingContrast(const QColor& color, bool darkSidebar);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace qv
