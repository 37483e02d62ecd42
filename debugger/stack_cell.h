#pragma once

#include "debugger/variable_cell.h"

#include <QJsonObject>
#include <QStyledItemDelegate>

namespace qv {

// Draws the rows of the frames outline: a thread by its display name (and its description, light and
// dim), or a frame as "number name file:line" with the file and line light and dim; a thread or block
// icon before the text. The row's entry is the model's StackCell::EntryRole.
class StackCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int EntryRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The row of a thread entry (it has "threadDisplayName") or a frame entry.
    static QList<VariableRowText::Run> rowRuns(const QJsonObject& entry);
    static QString rowText(const QJsonObject& entry);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
};

} // namespace qv
