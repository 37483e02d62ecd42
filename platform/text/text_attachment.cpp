/*
 * Works out the room an attachment takes in a line and paints image cells.
 */
#include "platform/text/text_attachment.h"

#include <QPainter>

namespace qv {

QRectF TextAttachmentCell::cellFrameForTextContainer(TextContainer*, QRectF, QPointF, Index)
{
    // Of the attachment's bounds the size alone is used; the origin comes from the cell.
    const QSizeF size = m_attachment && !m_attachment->bounds().isEmpty() ? m_attachment->bounds().size() : cellSize();
    return { cellBaselineOffset(), size };
}

QSizeF ImageTextAttachmentCell::cellSize() const
{
    // Pixels become points: 60 by 24 at ratio 2 gives 30 by 12.
    return m_image.isNull() ? QSizeF() : QSizeF(m_image.size()) / m_image.devicePixelRatio();
}

void ImageTextAttachmentCell::drawWithFrame(QPainter& painter, QRectF cellFrame, QWidget*, Index, LayoutManager*)
{
    if (!m_image.isNull())
        painter.drawImage(cellFrame, m_image);
}

} // namespace qv
