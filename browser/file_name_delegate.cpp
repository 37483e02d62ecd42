/*
 * Runs the name field of a row from opening to its end. The view creates the editor, fills it from
 * the path in the model and, on confirmation, has setModelData emit the name and leave the model
 * untouched. A flag shared by these steps tells the field's destruction whether a name was handed
 * over or the edit was cancelled.
 */
#include "browser/file_name_delegate.h"

#include "browser/file_tree_model.h"

#include <QFocusEvent>
#include <QLineEdit>

namespace qv {

int FileNameDelegate::baseNameLength(const QString& name)
{
    // A leading dot starts no extension: ".bashrc" gives 7, its whole length, while "a.tar.gz"
    // gives 5.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? int(dot) : int(name.size());
}

QWidget* FileNameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    m_committed = false;
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("FileNameField"));
    field->setFrame(false);
    // Every way of closing ends in the field's destruction, so cancelling is detected here.
    connect(field, &QObject::destroyed, this, [this] {
        if (!m_committed)
            Q_EMIT editingCancelled();
    });
    return field;
}

bool FileNameDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Returning false lets the field have the event but skips the base filter, which would
        // commit and close the editor.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void FileNameDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* field = qobject_cast<QLineEdit*>(editor);
    if (!field)
        return;
    // The name on disk, not the shown one.
    const QString path = index.data(FileTreeModel::PathRole).toString();
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    field->setText(name);
    // The view selects the whole text once the field has the focus; the base name is selected after that.
    const int length = baseNameLength(name);
    field->setSelection(0, length);
    // With the field as context, the queued call is dropped if the field is destroyed first.
    QMetaObject::invokeMethod(field, [field, length] { field->setSelection(0, length); }, Qt::QueuedConnection);
}

void FileNameDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    const auto* field = qobject_cast<QLineEdit*>(editor);
    if (!field)
        return;
    // Set before the signal, so a slot that leads to the field's destruction does not also cause
    // editingCancelled.
    m_committed = true;
    Q_EMIT nameEntered(index.data(FileTreeModel::PathRole).toString(), field->text());
}

} // namespace qv
