#include "platform/text/text_attachment.h"

#include <QPainter>

namespace qv {

QRectF TextAttachmentCell::cellFrameForTextContainer(TextContainer*, QRectF, QPointF glyphPosition, Index)
{
    const QSizeF size = m_attachment && !m_attachment->bounds().isEmpty() ? m_attachment->bounds().size() : cellSize();
    const QPointF offset = cellBaselineOffset();
    // The frame sits on the baseline, lowered by the baseline offset.
    return {glyphPosition.x() + offset.x(), glyphPosition.y() - size.height() - offset.y(), size.width(), size.height()};
}

QSizeF ImageTextAttachmentCell::cellSize() const
{
    return m_image.isNull() ? QSizeF() : QSizeF(m_image.size()) / m_image.devicePixelRatio();
}

void ImageTextAttachmentCell::drawWithFrame(QPainter& painter, QRectF cellFrame, QWidget*, Index, LayoutManager*)
{
    if (!m_image.isNull())
        painter.drawImage(cellFrame, m_image);
}

} // namespace qv
