#pragma once

#include "editor/annotations/editor_annotation_view.h"
#include "editor/annotations/editor_annotation_view_cells_p.h"
#include "editor/view/tests/editor_test_support.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "preferences/editor_preferences.h"

#include <QFontDatabase>
#include <QFontMetricsF>

namespace qv {

// The composed text in words: icons as "[kind]", buttons as "[button title]", other characters as they are.
inline QString describe(EditorAnnotationView& view)
{
    if (view.stringNeedsUpdate())
        view.updateString();
    const TextStorage* storage = view.textStorage();
    QString text;
    for (Index i = 0; i < storage->length(); ++i) {
        const char16_t c = storage->string().characterAtIndex(i);
        if (c != AttachmentCharacter) {
            text += QChar(c);
            continue;
        }
        const auto attachment = storage->attribute(AttachmentAttributeName, i, nullptr).value<TextAttachmentPointer>();
        TextAttachmentCell* cell = attachment ? attachment->attachmentCell() : nullptr;
        if (auto* icon = dynamic_cast<AnnotationIconCell*>(cell))
            text += QStringLiteral("[%1]").arg(icon->kind());
        else if (auto* button = dynamic_cast<AnnotationButtonCell*>(cell))
            text += QStringLiteral("[button %1]").arg(button->title());
        else
            text += QStringLiteral("[?]");
    }
    return text;
}

// A view over an editor, with the font size and line height the layout would give it. The view is the
// editor's child but not one of the editor's own views, so the editor's layout never touches it.
struct AnnotationViewFixture {
    static constexpr double FontSize = 11;
    double lineHeight = 16;
    EditorInContainer container { QSize(700, 300), QStringLiteral("line one\nline two\n") };
    EditorAnnotationView* view = nullptr;

    AnnotationViewFixture()
    {
        view = new EditorAnnotationView(container.editor);
        view->setEditor(container.editor);
        view->setFontSize(FontSize);
        view->setLineHeight(lineHeight);
    }
    Editor* editor() const { return container.editor; }
    void setIconOnly(bool on) const
    {
        editor()->preferences()->setPreference(QStringLiteral("diagnosticsIconOnly"), on, true);
    }
    EditorAnnotationPtr add(EditorAnnotationType type, const QString& message) const
    {
        EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(message, type);
        view->addAnnotation(annotation);
        return annotation;
    }
    // The width of a text in the words of describe() (icons are font size × 1.2 wide).
    double widthOf(const QString& words) const
    {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSizeF(FontSize);
        const QFontMetricsF metrics(font);
        double width = 0;
        QString rest = words;
        while (!rest.isEmpty()) {
            const qsizetype open = rest.indexOf(u'[');
            if (open < 0) {
                width += metrics.horizontalAdvance(rest);
                break;
            }
            width += metrics.horizontalAdvance(rest.left(open)) + FontSize * 1.2;
            rest = rest.mid(rest.indexOf(u']', open) + 1);
        }
        return width + 2 * std::round(FontSize * 0.2);
    }
};

// The middle of a character's glyph, in the view's bounds.
inline QPointF glyphCentre(EditorAnnotationView& view, Index index)
{
    LayoutManager* lm = view.layoutManager();
    return lm->boundingRectForGlyphRange({ index, 1 }, view.textContainer())
        .translated(view.textContainerOrigin())
        .center();
}

} // namespace qv
