#pragma once

#include "diagnostics/linter.h"
#include "editor/view/editor_neighbours.h"

#include <QHash>
#include <QPointer>

namespace qv {

class Editor;
class LintController;
class StatusIconEditorBarItem;

// An editor as the lint controller sees it: a document's editor answers for its document (identifier,
// language, file, settings kept with the file); a free-standing editor answers for itself. Made for an
// editor by EditorLintables and owned by the editor (a child object).
class EditorLintable : public LintableDocument {
    Q_OBJECT
public:
    explicit EditorLintable(Editor& editor);

    QString lintIdentifier() override;
    Editor* editor() override;
    bool isActiveForLinting() override;
    Document* document() override;
    QString stringForLinting() override;
    Index lengthForLinting() override;
    UTF8StringSnapshot utf8SnapshotForLinting() override;
    const UTF8String* utf8TextForLinting() override;
    QString ignoredDiagnostics() override;
    void setIgnoredDiagnostics(const QString& ignored) override;
    QStringList disabledDiagnosticsUUIDs() override;
    void setDisabledDiagnosticsUUIDs(const QStringList& uuids) override;
    LanguageRef currentLanguage() override;
    QString filePath() override;
    QString compilerFlags() override;
    const void* notificationSender() override;
    QString savedFilePath() override;
    QString fullDisplayName() override;
    QString autosaveFolder() override;
    TextEncoding textEncoding() override;
    // A "Linting" item with a spinner in the document's editor bar, before the show-console button.
    void setShowsLinting(bool shows) override;

private:
    QPointer<Editor> m_editor;
    QPointer<StatusIconEditorBarItem> m_lintingItem;
};

// The lintable editors of the program: every editor registers as it is made (registerEditor()), and the
// lint controller finds the lintable of a notification's sender here, by address. Console editors show
// run output, not a document, and are never linted. Also the editor's way to the lint controller. Main
// thread.
class EditorLintables : public EditorLintController {
public:
    explicit EditorLintables(LintController& controller);
    ~EditorLintables() override;

    void registerEditor(Editor& editor);
    // Null for an unknown sender, a console editor or an editor that is gone.
    LintableDocument* lintableForSender(const void* sender) const;
    LintableDocument* lintableForEditor(Editor* editor) const { return lintableForSender(editor); }

    void unregisterDocument(Editor* editor) override;
    void removeAddedAnnotationsForDocument(Editor* editor) override;
    void lintDocument(Editor* editor) override;
    void lintDocumentIfNeeded(Editor* editor) override;
    void removeAnnotation(const EditorAnnotationPtr& annotation) override;

private:
    LintController& m_controller;
    QHash<const void*, QPointer<EditorLintable>> m_lintables;
};

} // namespace qv
