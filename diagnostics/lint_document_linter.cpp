/*
 * Lets callers that know only a Document reach the lint controller's work, which is keyed to a
 * LintableDocument. Each method looks the lintable up anew through lintableForDocument and hands
 * it to the overload that does the work, or reads the annotations through it. The lookup can give
 * null, so code that uses the lintable here checks it first.
 */
#include "diagnostics/lint_controller.h"

#include "diagnostics/editor_run_annotation.h"
#include "documents/document.h"
#include "editor/view/editor.h"

#include <algorithm>

namespace qv {

// The lint controller as documents reach it: each question is answered for the document's editor.

void LintController::removeAddedAnnotations(Document& document)
{
    removeAddedAnnotationsForDocument(lintableForDocument(document));
}

void LintController::lintDocument(Document& document)
{
    if (LintableDocument* lintable = lintableForDocument(document))
        lintDocument(lintable);
}

bool LintController::lintDocumentForRunning(Document& document)
{
    return lintDocumentForRunning(lintableForDocument(document));
}

AnnotationRecords LintController::annotationsListForDocument(Document& document)
{
    LintableDocument* lintable = lintableForDocument(document);
    if (!lintable)
        return {};
    // The sort runs on a local list, so the stored order is unchanged. It is stable: entries at
    // locations 40, 10, 40 come out as 10, then the two 40s in their former order.
    AnnotationEntries entries = m_addedAnnotations.value(lintable->lintIdentifier());
    std::stable_sort(entries.begin(), entries.end(), [](const AnnotationEntryPtr& a, const AnnotationEntryPtr& b) {
        return a->annotation->range().location < b->annotation->range().location;
    });
    AnnotationRecords records;
    for (const AnnotationEntryPtr& entry : entries) {
        records.append(recordForEntry(entry, lintable->editor()));
    }
    return records;
}

QList<std::shared_ptr<RunAnnotation>> LintController::editorAnnotations(Document& document)
{
    LintableDocument* lintable = lintableForDocument(document);
    Editor* editor = lintable ? lintable->editor() : nullptr;
    if (!editor)
        return {};
    QList<std::shared_ptr<RunAnnotation>> annotations;
    // No filter is applied: every annotation the editor holds is wrapped, whichever linter it came
    // from.
    for (const EditorAnnotationPtr& annotation : editor->annotations())
        annotations.append(std::make_shared<EditorRunAnnotation>(annotation, editor));
    return annotations;
}

void LintController::interpretOutput(const QString& text, const QString& linterUUID, Document& document,
    const QString& filePath, const std::shared_ptr<ConsoleInfo>& info)
{
    // Ranges of run output are console ranges: the whole text is read, over the part handed on. A console
    // past the limit is not read (nor copied) at all.
    QString output = text;
    // Without a console the given text is used. A console of exactly MaxConsoleTextLength is still
    // read; one character more gives an empty string, and the call below is made all the same.
    if (info && info->console)
        output = info->console->length() > MaxConsoleTextLength ? QString() : info->console->text();
    interpretOutput(output, linterUUID, lintableForDocument(document), filePath, info, false, true);
}

bool LintController::canLintDocument(Document& document)
{
    return canLintDocument(lintableForDocument(document));
}

bool LintController::runDiagnostics(Document& document)
{
    LintableDocument* lintable = lintableForDocument(document);
    // The lintable may be null here, so canLintDocument has to answer for that too before a pass
    // is asked for.
    if (!canLintDocument(lintable))
        return false;
    // The empty UUID singles out no entry, and modes 0 takes every lint info whatever its update
    // mode. With an empty handler, true tells the caller that a pass was asked for, not what it
    // found.
    lintDocument(lintable, QString(), 0, true, PassHandler());
    return true;
}

} // namespace qv
