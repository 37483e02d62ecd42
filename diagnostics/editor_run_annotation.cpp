/*
 * Gives a run access to one annotation and the editor that shows it. The annotation is shared and
 * must not be null, as it is used unchecked, while the editor is held weakly and may go first.
 * Actions on the editor therefore pass through isInEditor().
 */
#include "diagnostics/editor_run_annotation.h"

#include "diagnostics/lint_info.h"
#include "editor/view/editor.h"

namespace qv {

EditorRunAnnotation::EditorRunAnnotation(EditorAnnotationPtr annotation, Editor* editor)
    : m_annotation(std::move(annotation))
    , m_editor(editor)
{
}

int EditorRunAnnotation::type() const
{
    return int(m_annotation->type());
}

QString EditorRunAnnotation::string() const
{
    return m_annotation->plainString();
}

bool EditorRunAnnotation::isMarkedForRemoval() const
{
    return m_annotation->isMarkedForRemoval();
}

bool EditorRunAnnotation::applyAutomaticFix()
{
    const EditorAnnotationActionPtr fix = m_annotation->autoFixSelection().effective;
    if (!fix || !isInEditor())
        return false;
    // True means that the fix was handed to the editor; its outcome is not checked.
    m_editor->performAnnotationFix(fix, m_annotation, false);
    return true;
}

int EditorRunAnnotation::lintType() const
{
    return lintInfoType(m_annotation->userInfoValue(EditorAnnotation::LintInfoKey).toMap());
}

bool EditorRunAnnotation::isInEditor() const
{
    // An annotation the editor has since dropped counts as absent, even though this object still
    // keeps it alive.
    return m_editor && !m_editor->isTornDown() && m_editor->annotations().contains(m_annotation);
}

void EditorRunAnnotation::callAttention()
{
    if (isInEditor())
        m_editor->callAttentionToAnnotation(m_annotation);
}

void EditorRunAnnotation::flash()
{
    callAttention();
}

} // namespace qv
