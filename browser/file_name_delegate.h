#pragma once

#include <QStyledItemDelegate>

namespace qv {

// The in-place name field of the browser's rows. It shows the name on disk with only the part before
// the extension selected, so typing keeps the extension. Confirming hands the typed name to the
// browser (nameEntered) instead of writing it into the model; Escape ends the edit without it.
class FileNameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // The length of a name's part before its extension (the whole name when it has none).
    static int baseNameLength(const QString& name);

protected:
    // A field stays open while its window is in the background or a menu is up; focus moving to another
    // widget confirms it.
    bool eventFilter(QObject* object, QEvent* event) override;

Q_SIGNALS:
    // The field of the item at path was confirmed with the name.
    void nameEntered(const QString& path, const QString& name) const;
    // The field was closed without a name (Escape).
    void editingCancelled() const;

private:
    mutable bool m_committed = false;
};

} // namespace qv
