#pragma once

#include "documents/annotation_record.h"
#include "run/runner_delegate.h"

#include <QString>

#include <memory>

namespace qv {

class Document;

// The lint controller as documents use it: the lint passes a language change and a run ask for, the
// annotations they placed, and the diagnostics read from run output. The lint controller implements
// it; main thread only.
//
// A pass that a run waits for ends with LintControllerDidLintDocumentNotification, sent by the
// document's editor (`DocumentEditorInterface::notificationSender()`), with "annotations" and, when
// some are new, "newIssues" (AnnotationRecords), and "consoleInfo" when the pass read run output.
class DocumentLinter {
public:
    inline static const QString DidLintDocumentNotification
        = QStringLiteral("LintControllerDidLintDocumentNotification");
    // The linter that reads a run's console text.
    inline static const QString ConsoleTextLinterUUID = QStringLiteral("117AB2C5-F0DF-4B0C-A61F-6928B2B0D058");

    virtual ~DocumentLinter() = default;

    // Removes the annotations that linters added to the document's editor.
    virtual void removeAddedAnnotations(Document& document) = 0;
    virtual void lintDocument(Document& document) = 0;

    // Starts the pass a run asks for; true when a linter must finish before the run.
    virtual bool lintDocumentForRunning(Document&) { return false; }
    // The document's records sorted by position.
    virtual AnnotationRecords annotationsListForDocument(Document&) { return {}; }
    // Every annotation in the document's editor.
    virtual QList<std::shared_ptr<RunAnnotation>> editorAnnotations(Document&) { return {}; }
    // Whether the document's language has linters that can lint it (Run Diagnostics).
    virtual bool canLintDocument(Document&) { return false; }
    // Lints the document with all its linters; false when it has none.
    virtual bool runDiagnostics(Document&) { return false; }
    // Reads run output (`text`, made from `filePath`; empty when the info's console holds it, the new part
    // being the info's range) with the linter of that uuid, and calls the info's doneEditingHandler once it
    // is done with it.
    virtual void interpretOutput(const QString& text, const QString& linterUUID, Document& document,
        const QString& filePath, const std::shared_ptr<ConsoleInfo>& info)
    {
        (void)text;
        (void)linterUUID;
        (void)document;
        (void)filePath;
        if (info && info->doneEditingHandler)
            info->doneEditingHandler();
    }
};

} // namespace qv
