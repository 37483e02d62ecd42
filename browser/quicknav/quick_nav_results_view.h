#pragma once

#include "browser/quicknav/quick_nav_engine.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QTableView>

namespace qv {

// The ranked results the panel lists, one row each. Dragging rows carries the files among them as a
// URI list.
class QuickNavResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setItems(QList<QuickNavResultPtr> items, const QString& query);
    const QList<QuickNavResultPtr>& items() const { return m_items; }
    QuickNavResultPtr item(int row) const;
    const QString& query() const { return m_query; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    QList<QuickNavResultPtr> m_items;
    QString m_query;
};

// A row: the icon, the title with the matched characters in bold and its information parts (a shortcut)
// dimmed, and the subtitle below, both shortened in the middle when too long. The selection is drawn
// as in an active window always.
class QuickNavItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static int rowHeight(const QFont& font);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The results table: it never takes the focus, so typing stays in the search field.
class QuickNavTableView : public QTableView {
    Q_OBJECT
public:
    explicit QuickNavTableView(QWidget* parent = nullptr);
};

} // namespace qv
