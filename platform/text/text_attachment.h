#pragma once

#include "platform/range.h"

#include <QImage>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <memory>

class QPainter;
class QWidget;

namespace qv {

class Event;
class LayoutManager;
class TextAttachment;
class TextContainer;

// Draws an attachment and sizes its place in the text. Cells are owned by their attachment.
class TextAttachmentCell {
public:
    virtual ~TextAttachmentCell() = default;

    virtual QSizeF cellSize() const = 0;
    // How far the cell reaches below the baseline (points; negative = below).
    virtual QPointF cellBaselineOffset() const { return {}; }
    // The cell's frame relative to its place on the baseline: the size is the room the cell takes
    // in the line; the origin moves it (x right, y up, so a negative y lowers it below the
    // baseline). The default is cellBaselineOffset() and the attachment's bounds or cellSize().
    virtual QRectF cellFrameForTextContainer(
        TextContainer* container, QRectF proposedLineFragment, QPointF glyphPosition, Index characterIndex);
    virtual void drawWithFrame(
        QPainter& painter, QRectF cellFrame, QWidget* controlView, Index characterIndex, LayoutManager* layoutManager)
        = 0;
    virtual bool wantsToTrackMouse() const { return false; }
    // Handles a mouse press in the cell; true when the cell handled it.
    virtual bool trackMouse(const Event& event, QRectF cellFrame, QWidget* controlView, bool untilMouseUp)
    {
        return false;
    }

    TextAttachment* attachment() const { return m_attachment; }
    void setAttachment(TextAttachment* attachment) { m_attachment = attachment; }

private:
    TextAttachment* m_attachment = nullptr;
};

// A cell that draws an image at its size.
class ImageTextAttachmentCell : public TextAttachmentCell {
public:
    explicit ImageTextAttachmentCell(QImage image = {})
        : m_image(std::move(image))
    {
    }
    QSizeF cellSize() const override;
    void drawWithFrame(QPainter& painter, QRectF cellFrame, QWidget* controlView, Index characterIndex,
        LayoutManager* layoutManager) override;
    const QImage& image() const { return m_image; }
    void setImage(QImage image) { m_image = std::move(image); }

private:
    QImage m_image;
};

// Something shown in place of the attachment character (U+FFFC) of a text; it is the value of
// AttachmentAttributeName as a std::shared_ptr<TextAttachment>.
class TextAttachment {
public:
    explicit TextAttachment(std::unique_ptr<TextAttachmentCell> cell = nullptr) { setAttachmentCell(std::move(cell)); }

    TextAttachmentCell* attachmentCell() const { return m_cell.get(); }
    void setAttachmentCell(std::unique_ptr<TextAttachmentCell> cell)
    {
        m_cell = std::move(cell);
        if (m_cell)
            m_cell->setAttachment(this);
    }
    // Explicit bounds; an empty rect means the cell's size.
    QRectF bounds() const { return m_bounds; }
    void setBounds(QRectF bounds) { m_bounds = bounds; }

private:
    std::unique_ptr<TextAttachmentCell> m_cell;
    QRectF m_bounds;
};

using TextAttachmentPointer = std::shared_ptr<TextAttachment>;

} // namespace qv

Q_DECLARE_METATYPE(qv::TextAttachmentPointer)
