/*
 * Provides a widget that delegates its painting to a stored function, and a list cell that shows
 * or hides a helper widget by mouse position. In the cell, enter, move and leave events all end in
 * hoverPoint, while event() covers the cases where no leave event arrives.
 */
#include "controls/block_draw_rect_view.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace qv {

BlockDrawRectView::BlockDrawRectView(QWidget* parent)
    : QWidget(parent)
{
}

void BlockDrawRectView::setDrawBlock(DrawBlock block)
{
    m_drawBlock = std::move(block);
    update();
}

void BlockDrawRectView::paintEvent(QPaintEvent* event)
{
    if (!m_drawBlock)
        return;
    QPainter painter(this);
    m_drawBlock(this, painter, event->rect());
}

void BlockDrawRectView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

DocumentListCellView::DocumentListCellView(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held.
    setMouseTracking(true);
}

void DocumentListCellView::hoverPoint(QPointF point)
{
    if (m_hoverView)
        m_hoverView->setVisible(QRectF(rect()).contains(point));
}

bool DocumentListCellView::event(QEvent* event)
{
    // Reparenting or showing can leave the cell away from the mouse, so a stale hover view is
    // hidden here.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        if (m_hoverView && !underMouse())
            m_hoverView->hide();
    }
    return QWidget::event(event);
}

void DocumentListCellView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    hoverPoint(event->position());
}

void DocumentListCellView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // The cell's rect starts at (0, 0), so this point is outside it and hides the hover view.
    hoverPoint(QPointF(-1, -1));
}

void DocumentListCellView::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    hoverPoint(event->position());
}

} // namespace qv
