#pragma once

#include "editor/annotations/editor_annotation.h"
#include "editor/view/editor_breakpoints.h"

namespace qv {

// The highlighted line of the breakpoint list shown as an inline annotation of the editor: "Paused" or
// the debugger's own message on the line where the program stands. While placed it is the editor's
// highlighted-line annotation, so the gutter, the scroll markers and the annotation view know it.
class EditorAnnotationLineMarker final : public EditorLineAnnotation {
public:
    explicit EditorAnnotationLineMarker(EditorAnnotationPtr annotation);
    // The breakpoint list's factory: a new annotation with the text and type.
    static std::shared_ptr<EditorLineAnnotation> make(const QString& text, int type);

    const EditorAnnotationPtr& annotation() const { return m_annotation; }
    void setPersistence(int persistence) override;
    void addToEditor(Editor& editor, Range range) override;
    void removeFromEditor(Editor& editor) override;
    Index location(Editor& editor) const override;

private:
    EditorAnnotationPtr m_annotation;
};

} // namespace qv
