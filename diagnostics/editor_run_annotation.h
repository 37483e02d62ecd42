#pragma once

#include "documents/annotation_record.h"
#include "editor/annotations/editor_annotation.h"

#include <QPointer>

namespace qv {

class Editor;

// An editor's annotation as running a document uses it (the run that waits for a lint pass, the status
// list of the run). Main thread.
class EditorRunAnnotation : public RunAnnotation {
public:
    EditorRunAnnotation(EditorAnnotationPtr annotation, Editor* editor);

    const EditorAnnotationPtr& annotation() const { return m_annotation; }

    int type() const override;
    QString string() const override;
    bool isMarkedForRemoval() const override;
    bool applyAutomaticFix() override;
    int lintType() const override;
    bool isInEditor() const override;
    void callAttention() override;
    void flash() override;

private:
    EditorAnnotationPtr m_annotation;
    QPointer<Editor> m_editor;
};

} // namespace qv
