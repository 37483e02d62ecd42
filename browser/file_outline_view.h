#pragma once

#include <QTreeView>

class QAbstractButton;

#include <functional>
#include <optional>

namespace qv {

// The browser's tree view. A drop is judged once, while it hovers, by the browser's chooser, and the drop
// itself carries that same operation to the model; dragging out never removes rows. Its keys are the
// browser's (Return opens, Escape clears the filter, Delete moves to the trash, Ctrl+Up goes to the
// parent folder, Ctrl+Down opens, Ctrl+N makes a folder, Ctrl+F searches, typing filters); it tells them
// through signals.
class FileOutlineView : public QTreeView {
    Q_OBJECT
public:
    // The operation for a drop of the data on the row (the root for an invalid index) with these keys
    // held, or nothing when the drop is refused.
    using DropChooser = std::function<std::optional<Qt::DropAction>(
        const QMimeData* data, const QModelIndex& target, Qt::KeyboardModifiers modifiers)>;

    explicit FileOutlineView(QWidget* parent = nullptr);

    void setDropChooser(DropChooser chooser) { m_chooser = std::move(chooser); }
    // Whether a name is being edited in a row.
    bool isEditing() const { return state() == EditingState; }
    // The row (an index of the rows on screen) of the last press that hit an already selected row; -1
    // otherwise.
    int clickedRowWhichWasAlreadySelected() const { return m_clickedRowWhichWasAlreadySelected; }
    // The text drawn in the middle while there are no rows ("No Filter Results"); empty draws nothing.
    void setEmptyText(const QString& text);
    QString emptyText() const { return m_emptyText; }
    // Buttons shown in a row below that text; the view takes them, replacing earlier ones.
    void addNoFilterResultSearchButtons(const QList<QAbstractButton*>& buttons);
    void removeNoFilterResultSearchButtons();
    QList<QAbstractButton*> noFilterResultSearchButtons() const;
    // The row under the pointer when the context menu was asked for (invalid: none).
    QModelIndex contextMenuIndex() const { return m_contextMenuIndex; }

Q_SIGNALS:
    void returnPressed();
    void escapePressed();
    void deletePressed();
    void parentFolderRequested();
    void openRequested();
    void newFolderRequested();
    // Ctrl+F: the project search of the sidebar.
    void findRequested();
    // Printable characters typed into the tree: they start filtering.
    void textTyped(const QString& text);
    // The context menu for the row under the pointer (invalid: no row), at a global position.
    void contextMenuWanted(const QModelIndex& index, const QPoint& globalPosition);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::optional<Qt::DropAction> chosenAction(QDropEvent* event) const;
    // Whether the key is one of the browser's; with perform, also tells it.
    bool browserKey(const QKeyEvent* event, bool perform);
    int rowNumber(const QModelIndex& index) const;
    void placeNoFilterResultSearchButtons();

    DropChooser m_chooser;
    QString m_emptyText;
    QWidget* m_noFilterResultButtons = nullptr;
    QPersistentModelIndex m_contextMenuIndex;
    int m_clickedRowWhichWasAlreadySelected = -1;
};

} // namespace qv
