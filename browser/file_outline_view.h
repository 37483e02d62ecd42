#pragma once

#include <QTreeView>

#include <functional>
#include <optional>

namespace qv {

// The browser's tree view. A drop is judged once, while it hovers, by the browser's chooser, and the drop
// itself carries that same operation to the model; dragging out never removes rows.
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

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::optional<Qt::DropAction> chosenAction(QDropEvent* event) const;

    DropChooser m_chooser;
};

} // namespace qv
