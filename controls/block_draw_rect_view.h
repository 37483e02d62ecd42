#pragma once

#include <QWidget>

#include <functional>

namespace qv {

// A widget whose drawing is a function, run after the widget's own background with the dirty rect;
// any resize redraws it whole.
class BlockDrawRectView : public QWidget {
    Q_OBJECT
public:
    using DrawBlock = std::function<void(BlockDrawRectView* view, QPainter& painter, const QRectF& dirty)>;
    explicit BlockDrawRectView(QWidget* parent = nullptr);

    DrawBlock drawBlock() const { return m_drawBlock; }
    void setDrawBlock(DrawBlock block);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DrawBlock m_drawBlock;
};

// A cell of a document list that shows its hover view only while the mouse is over it.
class DocumentListCellView : public QWidget {
    Q_OBJECT
public:
    explicit DocumentListCellView(QWidget* parent = nullptr);

    QWidget* infoLabel() const { return m_infoLabel; }
    void setInfoLabel(QWidget* label) { m_infoLabel = label; }
    QWidget* hoverView() const { return m_hoverView; }
    void setHoverView(QWidget* view) { m_hoverView = view; }
    // Shows the hover view exactly when point (in the cell's coordinates) lies inside the cell.
    void hoverPoint(QPointF point);

protected:
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QWidget* m_infoLabel = nullptr;
    QWidget* m_hoverView = nullptr;
};

} // namespace qv
