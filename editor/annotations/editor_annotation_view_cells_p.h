#pragma once

// The two kinds of cells in an annotation view's text; used by the view's files only.

#include "controls/button_text_attachment_cell.h"
#include "controls/symbol_kind_image.h"
#include "editor/annotations/editor_annotation.h"
#include "platform/text/text_attachment.h"

#include <QImage>

namespace qv {

// An annotation's icon: its symbol-kind badge, s by s points (s = font size × 1.2), lowered a little
// below the baseline. It stands for its annotation.
class AnnotationIconCell : public TextAttachmentCell {
public:
    AnnotationIconCell(EditorAnnotationPtr annotation, double size)
        : m_annotation(std::move(annotation))
        , m_image(m_annotation ? m_annotation->image() : nullptr)
        , m_size(size)
    {
    }

    const EditorAnnotationPtr& annotation() const { return m_annotation; }
    void setAnnotation(EditorAnnotationPtr annotation) { m_annotation = std::move(annotation); }
    // The kind of the badge ("error", "warning" ...); empty without image.
    QString kind() const { return m_image ? m_image->kind() : QString(); }
    const std::shared_ptr<const SymbolKindImage>& image() const { return m_image; }

    QSizeF cellSize() const override { return { m_size, m_size }; }
    QPointF cellBaselineOffset() const override { return { 0.05 * m_size, -0.13 * m_size }; }
    QRectF cellFrameForTextContainer(TextContainer*, QRectF, QPointF, Index) override
    {
        // The badge sits 0.05 s in from its place; its room in the line is s wide.
        return { QPointF(0, -0.13 * m_size), QSizeF(m_size, m_size) };
    }
    void drawWithFrame(QPainter& painter, QRectF frame, QWidget* view, Index, LayoutManager*) override;

private:
    EditorAnnotationPtr m_annotation;
    std::shared_ptr<const SymbolKindImage> m_image;
    double m_size = 0;
    // The badge as last drawn, in device pixels from the whole pixel before its corner: every paint of the
    // editor draws every visible badge again, and its shapes and glyph outline cost far more than a copy.
    struct Picture {
        QImage pixels;
        QPointF fraction;
        QSizeF size;
        bool dark = false;
        QRgb accent = 0;
    };
    Picture m_picture;
};

// A button of an annotation action; it stands for the pair (annotation, action).
class AnnotationButtonCell : public ButtonTextAttachmentCell {
public:
    AnnotationButtonCell(EditorAnnotationPtr annotation, EditorAnnotationActionPtr action, QString title, QImage image)
        : ButtonTextAttachmentCell(std::move(title), std::move(image))
        , m_annotation(std::move(annotation))
        , m_action(std::move(action))
    {
    }
    const EditorAnnotationPtr& annotation() const { return m_annotation; }
    const EditorAnnotationActionPtr& action() const { return m_action; }

private:
    EditorAnnotationPtr m_annotation;
    EditorAnnotationActionPtr m_action;
};

} // namespace qv
