#pragma once

#include "editor/annotations/editor_annotation_view_services.h"

#include <functional>

namespace qv {

class DiagnosticsCommands;
class LintController;
class LintableDocument;

// What an annotation's context menu asks of the program, answered by the diagnostics commands: ignoring
// its message, clearing and switching off diagnostics of the editor's document or language.
class DiagnosticsAnnotationServices : public EditorAnnotationViewServices {
public:
    DiagnosticsAnnotationServices(LintController& controller, DiagnosticsCommands& commands);
    // Opens the diagnostics preferences at [language uuid, lint uuid] (the program's preferences window).
    void setPreferencesOpener(std::function<void(const QStringList&)> opener) { m_openPreferences = std::move(opener); }

    bool isActiveDocument(const Editor* editor) override;

    void ignoreAnnotation(const EditorAnnotationPtr& annotation, Editor* editor, bool dismiss) override;
    void ignoreAnnotationForDocument(const EditorAnnotationPtr& annotation, Editor* editor) override;
    void ignoreAnnotationGlobally(const EditorAnnotationPtr& annotation, Editor* editor) override;
    void clearDiagnostics(Editor* editor) override;
    void disableLinterForDocument(Editor* editor, const QString& lintUuid) override;
    void enableDiagnosticsForDocument(Editor* editor, const QString& all) override;
    void disableLinterForLanguage(Editor* editor, const QString& lintUuid, int tag) override;
    void clearDiagnosticsForDocument(Editor* editor) override;
    std::optional<QString> languageName(const QString& uuid) override;
    void disableAllDiagnosticsForLanguage(const QString& uuid) override;
    std::optional<QString> documentDisplayName(const Editor* editor) override;
    void showDiagnosticsPreferences(const QStringList& place) override;

private:
    LintableDocument* lintable(const Editor* editor) const;

    LintController& m_controller;
    DiagnosticsCommands& m_commands;
    std::function<void(const QStringList&)> m_openPreferences;
};

} // namespace qv
