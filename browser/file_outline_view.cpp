#include "browser/file_outline_view.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>

namespace qv {

FileOutlineView::FileOutlineView(QWidget* parent)
    : QTreeView(parent)
{
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setFrameShape(QFrame::NoFrame);
}

void FileOutlineView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty() || !model())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(model()->mimeData(indexes));
    // The files move on disk; the tree follows by refreshing, not by removing rows.
    drag->exec(supportedActions, Qt::MoveAction);
}

std::optional<Qt::DropAction> FileOutlineView::chosenAction(QDropEvent* event) const
{
    if (!m_chooser)
        return std::nullopt;
    const QModelIndex target = indexAt(event->position().toPoint());
    std::optional<Qt::DropAction> action = m_chooser(event->mimeData(), target, event->modifiers());
    if (!action)
        return std::nullopt;
    if (!(event->possibleActions() & *action)) {
        // The source does not allow it (a source that only copies): the other one, when allowed.
        const Qt::DropAction other = *action == Qt::MoveAction ? Qt::CopyAction : Qt::MoveAction;
        if (!(event->possibleActions() & other))
            return std::nullopt;
        action = other;
    }
    return action;
}

void FileOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    QTreeView::dragMoveEvent(event);
    const std::optional<Qt::DropAction> action = chosenAction(event);
    if (!action) {
        event->ignore();
        return;
    }
    event->setDropAction(*action);
    event->accept();
}

void FileOutlineView::dropEvent(QDropEvent* event)
{
    const std::optional<Qt::DropAction> action = chosenAction(event);
    if (!action || !model()) {
        event->ignore();
        return;
    }
    const QModelIndex target = indexAt(event->position().toPoint());
    if (model()->dropMimeData(event->mimeData(), *action, -1, 0, target)) {
        event->setDropAction(*action);
        event->accept();
    } else {
        event->ignore();
    }
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

} // namespace qv
