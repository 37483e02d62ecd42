/*
 * Adapts a tree view to browsing files: it turns keys, menus and drops into signals and model
 * calls, and leaves the action itself to their receivers. Keys pass through browserKey twice,
 * first as a question when a shortcut might claim them and then to emit the signal. Drags ask one
 * chooser for the action both while moving and on dropping, after which the model does the work.
 * When the root has no rows, a text is painted over the viewport, and a strip of buttons can be
 * placed below the middle.
 */
#include "browser/file_outline_view.h"

#include <QAbstractButton>
#include <QDrag>
#include <QHBoxLayout>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

namespace qv {

FileOutlineView::FileOutlineView(QWidget* parent)
    : QTreeView(parent)
{
    setHeaderHidden(true);
    // Lets the view measure one row and assume the same height for the rest, so rows of differing
    // heights would be laid out wrongly.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A click on a row that was already selected renames it, and so does F2.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setFrameShape(QFrame::NoFrame);
    setExpandsOnDoubleClick(false);
}

void FileOutlineView::setEmptyText(const QString& text)
{
    if (text == m_emptyText)
        return;
    m_emptyText = text;
    viewport()->update();
}

void FileOutlineView::addNoFilterResultSearchButtons(const QList<QAbstractButton*>& buttons)
{
    removeNoFilterResultSearchButtons();
    // The container takes ownership of the buttons through its layout and deletes them with
    // itself, so a caller must not reuse them after removal.
    m_noFilterResultButtons = new QWidget(viewport());
    m_noFilterResultButtons->setObjectName(QStringLiteral("NoFilterResultSearchButtons"));
    auto* layout = new QHBoxLayout(m_noFilterResultButtons);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QAbstractButton* button : buttons)
        layout->addWidget(button);
    // Placed before it is shown, so it does not appear in the corner first.
    placeNoFilterResultSearchButtons();
    m_noFilterResultButtons->show();
}

void FileOutlineView::removeNoFilterResultSearchButtons()
{
    // A button may be removed by its own click.
    if (m_noFilterResultButtons) {
        // Hidden at once because deletion waits for the event loop; clearing the pointer makes the
        // other methods treat the strip as gone meanwhile.
        m_noFilterResultButtons->hide();
        m_noFilterResultButtons->deleteLater();
        m_noFilterResultButtons = nullptr;
    }
}

QList<QAbstractButton*> FileOutlineView::noFilterResultSearchButtons() const
{
    return m_noFilterResultButtons ? m_noFilterResultButtons->findChildren<QAbstractButton*>() : QList<QAbstractButton*>();
}

void FileOutlineView::placeNoFilterResultSearchButtons()
{
    if (!m_noFilterResultButtons)
        return;
    // Centred below the text, which stands 18 points above the middle; one above the other where a row
    // of them would not fit.
    const QRect area = viewport()->rect();
    auto* layout = static_cast<QBoxLayout*>(m_noFilterResultButtons->layout());
    // Measured as a row each time: a column left from an earlier call has a narrower hint and
    // would never turn back into a row when the view widens.
    layout->setDirection(QBoxLayout::LeftToRight);
    if (layout->sizeHint().width() > area.width() - 8)
        layout->setDirection(QBoxLayout::TopToBottom);
    m_noFilterResultButtons->adjustSize();
    const QSize size = m_noFilterResultButtons->sizeHint();
    // In a viewport 300 wide the centre is 149, so a strip 100 wide starts at x = 99.
    m_noFilterResultButtons->setGeometry(
        QRect(QPoint(area.center().x() - size.width() / 2, area.center().y() + 8), size));
}

void FileOutlineView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    placeNoFilterResultSearchButtons();
}

// Answers whether the browser takes this key, and emits its signal only when perform is true.
// Using one function for both questions keeps the shortcut check and the key press in agreement.
// While a name is being edited it takes none.
bool FileOutlineView::browserKey(const QKeyEvent* event, bool perform)
{
    if (isEditing())
        return false;
    // The keypad flag is removed so that it cannot spoil the exact comparisons with Control below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const auto tell = [this, perform](void (FileOutlineView::*signal)()) {
        if (perform)
            (this->*signal)();
        return true;
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return tell(&FileOutlineView::returnPressed);
    case Qt::Key_Escape:
        return tell(&FileOutlineView::escapePressed);
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        return tell(&FileOutlineView::deletePressed);
    case Qt::Key_Up:
        // Without Control the arrow is refused before tell is called, and the tree moves its
        // current row as usual.
        return control && tell(&FileOutlineView::parentFolderRequested);
    case Qt::Key_Down:
        return control && tell(&FileOutlineView::openRequested);
    case Qt::Key_N:
        // Exactly Control: Control+Shift+N is refused further down, and a plain N goes on to count
        // as typed text.
        if (modifiers == Qt::ControlModifier)
            return tell(&FileOutlineView::newFolderRequested);
        break;
    case Qt::Key_F:
        if (modifiers == Qt::ControlModifier)
            return tell(&FileOutlineView::findRequested);
        break;
    default:
        break;
    }
    if (control || (modifiers & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const QString text = event->text();
    // A space or a control character such as Tab fits none of these classes and stays with the
    // tree.
    if (text.isEmpty() || !(text.front().isLetterOrNumber() || text.front().isPunct() || text.front().isSymbol()))
        return false;
    if (perform)
        Q_EMIT textTyped(text);
    return true;
}

bool FileOutlineView::event(QEvent* event)
{
    // The tree's keys win over menu shortcuts of the same key while it has the focus.
    if (event->type() == QEvent::ShortcutOverride && browserKey(static_cast<QKeyEvent*>(event), false)) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which then reaches
        // keyPressEvent; nothing is emitted yet.
        event->accept();
        return true;
    }
    return QTreeView::event(event);
}

void FileOutlineView::keyPressEvent(QKeyEvent* event)
{
    if (browserKey(event, true)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Counts the visible rows above the index, so the third visible row gives 2 and children of
// collapsed folders are left out. The walk takes longer the further down the row is.
int FileOutlineView::rowNumber(const QModelIndex& index) const
{
    if (!index.isValid())
        return -1;
    int row = 0;
    for (QModelIndex above = indexAbove(index); above.isValid(); above = indexAbove(above))
        ++row;
    return row;
}

void FileOutlineView::mousePressEvent(QMouseEvent* event)
{
    if (!isActiveWindow() || !hasFocus()) {
        QTreeView::mousePressEvent(event);
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    // Read before the base class handles the press, since that changes the selection.
    const bool selected = index.isValid() && selectionModel() && selectionModel()->isSelected(index);
    m_clickedRowWhichWasAlreadySelected = selected ? rowNumber(index) : -1;
    // A left press below the rows ends here, so the base class starts no selection or drag from
    // it.
    if (!index.isValid() && event->button() == Qt::LeftButton) {
        clearSelection();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void FileOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    // A menu opened from the keyboard has no row under a pointer, so it is reported with an
    // invalid index.
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : QModelIndex();
    // Holds the row only while the signal is delivered: slots called directly can read it, queued
    // ones find it reset.
    m_contextMenuIndex = index;
    Q_EMIT contextMenuWanted(index, event->globalPos());
    m_contextMenuIndex = QModelIndex();
    event->accept();
}

void FileOutlineView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    // The text needs a model whose root has no rows; a view without a model stays blank.
    if (m_emptyText.isEmpty() || !model() || model()->rowCount(rootIndex()) > 0)
        return;
    QPainter painter(viewport());
    QFont font = painter.font();
    font.setPointSizeF(16);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    // Centred, 18 points above the middle.
    QRect area = viewport()->rect();
    area.translate(0, -18);
    painter.drawText(area, Qt::AlignCenter, m_emptyText);
}

void FileOutlineView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty() || !model())
        return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(model()->mimeData(indexes));
    // The files move on disk; the tree follows by refreshing, not by removing rows.
    drag->exec(supportedActions, Qt::MoveAction);
}

// Without a chooser, or when it declines, there is no action and the callers ignore the event. The
// target is invalid when the pointer is below the rows.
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
    // Only the presence of URLs is checked on entering; the target and action are judged on each
    // move.
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    // The base class runs first for auto-scrolling and the drop indicator; its verdict on the
    // event is then replaced by the chooser's.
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
    // Asked again because the modifiers may have changed since the last move.
    const std::optional<Qt::DropAction> action = chosenAction(event);
    if (!action || !model()) {
        event->ignore();
        return;
    }
    const QModelIndex target = indexAt(event->position().toPoint());
    // Row -1 means a drop onto the target itself rather than between its children; an invalid
    // target stands for the root.
    if (model()->dropMimeData(event->mimeData(), *action, -1, 0, target)) {
        event->setDropAction(*action);
        event->accept();
    } else {
        event->ignore();
    }
    // The base dropEvent is not called, so its clean-up is done here: scrolling stops, the
    // dragging state ends and a repaint clears the indicator.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

} // namespace qv
