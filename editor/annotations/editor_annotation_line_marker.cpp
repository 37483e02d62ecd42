#include "editor/annotations/editor_annotation_line_marker.h"

#include "editor/view/editor.h"

#include <algorithm>

namespace qv {

EditorAnnotationLineMarker::EditorAnnotationLineMarker(EditorAnnotationPtr annotation)
    : m_annotation(std::move(annotation))
{
}

std::shared_ptr<EditorLineAnnotation> EditorAnnotationLineMarker::make(const QString& text, int type)
{
    return std::make_shared<EditorAnnotationLineMarker>(
        EditorAnnotation::annotationWithString(text, EditorAnnotationType(type)));
}

void EditorAnnotationLineMarker::setPersistence(int persistence)
{
    EditorLineAnnotation::setPersistence(persistence);
    m_annotation->setPersistence(EditorAnnotationPersistence(persistence));
}

void EditorAnnotationLineMarker::addToEditor(Editor& editor, Range range)
{
    // Known as the highlighted line before its line is laid out, so that layout redraws the gutter.
    editor.setHighlightedLineAnnotation(m_annotation);
    editor.addAnnotation(m_annotation, range);
}

void EditorAnnotationLineMarker::removeFromEditor(Editor& editor)
{
    editor.removeAnnotation(m_annotation, false);
    if (editor.highlightedLineAnnotation() == m_annotation)
        editor.setHighlightedLineAnnotation(nullptr);
}

Index EditorAnnotationLineMarker::location(Editor& editor) const
{
    if (m_annotation->isMarkedForRemoval() || !editor.annotations().contains(m_annotation))
        return NotFound;
    // A kept annotation whose start lay in deleted text may point past the end of the text.
    return std::min(m_annotation->range().location, editor.textLength());
}

} // namespace qv
