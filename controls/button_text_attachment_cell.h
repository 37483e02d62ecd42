#pragma once

#include "platform/text/attributed_string.h"
#include "platform/text/text_attachment.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace qv {

// A push button inside text: it flows with the text like one character, sizes itself from the font
// around it, draws a soft rounded plate behind a short title or an image, and calls its action when
// a click is released inside it. GUI thread only.
class ButtonTextAttachmentCell : public TextAttachmentCell {
public:
    explicit ButtonTextAttachmentCell(QString title = {}, QImage image = {});

    // One attachment character whose attachment holds the cell.
    static AttributedStringValue attributedStringWithButtonCell(std::unique_ptr<ButtonTextAttachmentCell> cell);
    // The plate: white at 0.35/0.25 (highlighted/not) in a dark view, black at 0.2/0.12 otherwise.
    static QColor plateColor(bool dark, bool highlighted);

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QImage image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }
    QFont font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }
    std::function<void(ButtonTextAttachmentCell*)> action() const { return m_action; }
    void setAction(std::function<void(ButtonTextAttachmentCell*)> action) { m_action = std::move(action); }
    // Take the font of the text at the attachment and let maxWidthPointSizeFactor limit the width.
    bool dynamicallyResizes() const { return m_dynamicallyResizes; }
    void setDynamicallyResizes(bool resizes) { m_dynamicallyResizes = resizes; }
    bool usesCustomDrawing() const { return m_usesCustomDrawing; }
    void setUsesCustomDrawing(bool uses) { m_usesCustomDrawing = uses; }
    // When not 0, the cell is at most this many times the text's point size wide.
    double maxWidthPointSizeFactor() const { return m_maxWidthPointSizeFactor; }
    void setMaxWidthPointSizeFactor(double factor) { m_maxWidthPointSizeFactor = factor; }
    bool isHighlighted() const { return m_highlighted; }
    // Redraws only the cell's glyph, while its text view still exists.
    void setHighlighted(bool highlighted);

    QSizeF cellSize() const override;
    QRectF cellFrameForTextContainer(
        TextContainer* container, QRectF proposedLineFragment, QPointF glyphPosition, Index characterIndex) override;
    void drawWithFrame(QPainter& painter, QRectF cellFrame, QWidget* controlView, Index characterIndex,
        LayoutManager* layoutManager) override;
    bool wantsToTrackMouse() const override { return true; }
    // Highlights on the press and calls the action once if the button is released inside the cell.
    bool trackMouse(const Event& event, QRectF cellFrame, QWidget* controlView, bool untilMouseUp) override;

private:
    QString m_title;
    QImage m_image;
    QFont m_font;
    std::function<void(ButtonTextAttachmentCell*)> m_action;
    bool m_dynamicallyResizes = true;
    bool m_usesCustomDrawing = true;
    double m_maxWidthPointSizeFactor = 0;
    bool m_highlighted = false;
    LayoutManager* m_layoutManager = nullptr; // valid while m_view shows it
    QPointer<QWidget> m_view;
    Index m_glyphIndex = NotFound;
};

} // namespace qv
