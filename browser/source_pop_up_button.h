#pragma once

#include <QIcon>
#include <QToolButton>

namespace qv {

// The pop-up above the browser's tree: it names a folder with its icon and, when its menu has more than
// one entry, draws an arrow. A single existing file or folder dragged onto it is shown while it hovers
// (its folder, or the file itself when allowed) and reported when dropped; several items, or one that
// does not exist, are refused.
class SourcePopUpButton : public QToolButton {
    Q_OBJECT
public:
    explicit SourcePopUpButton(QWidget* parent = nullptr);

    bool allowDisplayOfFileRatherThanDirectoryOnDragBeforeDrop() const { return m_allowFileOnDrag; }
    void setAllowDisplayOfFileRatherThanDirectoryOnDragBeforeDrop(bool allow) { m_allowFileOnDrag = allow; }
    // Shown on a right click; none by default.
    void setContextMenu(QMenu* menu) { m_contextMenu = menu; }
    bool isDragging() const { return m_dragging; }
    // Whether the arrow is drawn now.
    bool showsArrow() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // A file or folder was dropped on the button.
    void pathDropped(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QMenu* m_contextMenu = nullptr;
    bool m_allowFileOnDrag = false;
    bool m_dragging = false;
    QString m_draggingTitle;
    QIcon m_draggingIcon;
    bool m_draggingArrow = false;
};

} // namespace qv
