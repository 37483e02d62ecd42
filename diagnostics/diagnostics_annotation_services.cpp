/*
 * Passes the requests of an editor's annotation menu on to the diagnostics commands, the language
 * controller or the preferences opener. Requests about a document first go through lintable, which
 * maps the editor to its lintable document or to null. What null leads to differs by method:
 * ignoring an annotation does nothing or beeps, while clearing and switching hand the null on to
 * the command.
 */
#include "diagnostics/diagnostics_annotation_services.h"

#include "diagnostics/diagnostics_commands.h"
#include "diagnostics/lint_controller.h"
#include "documents/document.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"

#include <QApplication>

namespace qv {

// Both references are kept and not owned, so the controller and the commands must outlive this
// object.
DiagnosticsAnnotationServices::DiagnosticsAnnotationServices(LintController& controller, DiagnosticsCommands& commands)
    : m_controller(controller)
    , m_commands(commands)
{
}

LintableDocument* DiagnosticsAnnotationServices::lintable(const Editor* editor) const
{
    return editor ? m_controller.lintableForSender(static_cast<const void*>(editor)) : nullptr;
}

bool DiagnosticsAnnotationServices::isActiveDocument(const Editor* editor)
{
    // A null editor gives no document either and so counts as active.
    LintableDocument* document = lintable(editor);
    // Editors that are no lintable document (the console's) keep their annotations' menu.
    return !document || m_commands.activeDocument() == document;
}

void DiagnosticsAnnotationServices::showDiagnosticsPreferences(const QStringList& place)
{
    // Nothing happens until setPreferencesOpener has supplied a function; calling an empty
    // std::function would throw.
    if (m_openPreferences)
        m_openPreferences(place);
}

void DiagnosticsAnnotationServices::ignoreAnnotation(const EditorAnnotationPtr& annotation, Editor* editor, bool dismiss)
{
    if (LintableDocument* document = lintable(editor))
        m_commands.ignoreAnnotation(annotation, document, dismiss);
}

void DiagnosticsAnnotationServices::ignoreAnnotationForDocument(const EditorAnnotationPtr& annotation, Editor* editor)
{
    LintableDocument* document = lintable(editor);
    if (!document) {
        QApplication::beep();
        return;
    }
    // Dismissing is fixed to true here, where ignoreAnnotation leaves the choice to its caller.
    m_commands.ignoreAnnotation(annotation, document, true);
}

void DiagnosticsAnnotationServices::ignoreAnnotationGlobally(const EditorAnnotationPtr& annotation, Editor*)
{
    m_commands.ignoreAnnotationGlobally(annotation);
}

void DiagnosticsAnnotationServices::clearDiagnostics(Editor* editor)
{
    // Runs the same command as clearDiagnosticsForDocument, so the two requests have one effect.
    m_commands.clearDiagnosticsForDocument(lintable(editor));
}

void DiagnosticsAnnotationServices::clearDiagnosticsForDocument(Editor* editor)
{
    m_commands.clearDiagnosticsForDocument(lintable(editor));
}

void DiagnosticsAnnotationServices::disableLinterForDocument(Editor* editor, const QString& lintUuid)
{
    // The command is told the document and the linter, but no wanted state.
    m_commands.toggleLinterForDocument(lintable(editor), lintUuid);
}

void DiagnosticsAnnotationServices::enableDiagnosticsForDocument(Editor* editor, const QString&)
{
    // The string argument is ignored; only the document reaches the command.
    m_commands.toggleAllDiagnosticsForDocument(lintable(editor));
}

// The language isn't passed: the command gets the editor's document to go by.
void DiagnosticsAnnotationServices::disableLinterForLanguage(Editor* editor, const QString& lintUuid, int tag)
{
    // Tag 3 keeps the console's highlight; anything else stops the linter.
    m_commands.setOutputLinterMode(lintable(editor), lintUuid, tag == 3 ? 3 : 0);
}

std::optional<QString> DiagnosticsAnnotationServices::languageName(const QString& uuid)
{
    const LanguageRef language = LanguageController::shared().languageWithUUID(uuid);
    // No value means that the uuid is unknown, not that the name is empty.
    if (!language)
        return std::nullopt;
    return language->value(QStringLiteral("Name")).toString();
}

void DiagnosticsAnnotationServices::disableAllDiagnosticsForLanguage(const QString& uuid)
{
    if (const LanguageRef language = LanguageController::shared().languageWithUUID(uuid))
        LanguageController::shared().disableAllDiagnosticsForLanguage(language);
}

std::optional<QString> DiagnosticsAnnotationServices::documentDisplayName(const Editor* editor)
{
    LintableDocument* document = lintable(editor);
    // Two lookups can fail: the editor may have no lintable document, and that one may have no
    // Document behind it.
    Document* owner = document ? document->document() : nullptr;
    if (!owner)
        return std::nullopt;
    return owner->fullDisplayName();
}

} // namespace qv
