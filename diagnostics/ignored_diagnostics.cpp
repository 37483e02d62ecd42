/*
 * Adds messages to the ignore lists, edits those lists in a sheet, and brings the shown
 * annotations up to date. A null LintableDocument stands for the global list in user defaults
 * throughout; otherwise the list belongs to that document. Both the single-message commands and
 * the sheet store the new list first and then call ignoredDiagnosticsChangedForDocument(), which
 * produces the affected annotations again by linting or by replaying run output. That order
 * matters, because the new pass has to find the changed list.
 */
#include "diagnostics/diagnostics_commands.h"

#include "controls/prompt_window.h"
#include "diagnostics/lint_controller.h"
#include "documents/document.h"
#include "editor/annotations/editor_annotation_view.h"
#include "editor/view/editor_view_manager.h"
#include "editor/view/freestanding_editor.h"
#include "platform/user_defaults.h"
#include "run/runner.h"

#include <QApplication>
#include <QHash>
#include <QSet>

namespace qv {

namespace {

// The ignore sheet's list: as wide as the sheet leaves room for, eight lines of the field's font high.
constexpr QSize IgnoredListSize(382, 150);

} // namespace

QString DiagnosticsCommands::globalIgnoredDiagnostics() const
{
    return m_controller.userDefaults().stringForKey(LintController::IgnoredDiagnosticsKey);
}

void DiagnosticsCommands::ignoreAnnotation(const EditorAnnotationPtr& annotation, LintableDocument* document, bool dismiss)
{
    if (!annotation)
        return;
    const QString pattern = annotation->messagePattern();
    const QString list = document ? document->ignoredDiagnostics() : globalIgnoredDiagnostics();
    // Compares whole lines as text, not as regular expressions, so a pattern is added again only
    // if its line differs in some character.
    if (list.split(QLatin1Char('\n')).contains(pattern))
        return;
    // Line breaks at both ends go, so that joining leaves no blank lines: "\nfoo\n" plus "bar"
    // becomes "foo\nbar". Spaces and inner blank lines stay as the user typed them.
    QString trimmed = list;
    while (!trimmed.isEmpty() && (trimmed.front() == QLatin1Char('\n') || trimmed.front() == QLatin1Char('\r')))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == QLatin1Char('\n') || trimmed.back() == QLatin1Char('\r')))
        trimmed.chop(1);
    const QString updated = list.isEmpty() ? pattern : trimmed + QLatin1Char('\n') + pattern;
    if (document)
        document->setIgnoredDiagnostics(updated);
    else
        m_controller.userDefaults().setObject(updated, LintController::IgnoredDiagnosticsKey);
    // Without dismiss only the stored list changes, and annotations already shown stay until
    // something else refreshes them.
    if (dismiss)
        ignoredDiagnosticsChangedForDocument(document);
}

// Finds the document through the annotation's view and that view's editor, so an annotation
// without a view cannot be ignored this way. A break anywhere in that chain beeps and changes
// nothing.
void DiagnosticsCommands::ignoreAnnotationForDocument(const EditorAnnotationPtr& annotation)
{
    EditorAnnotationView* view = annotation ? annotation->view() : nullptr;
    Editor* editor = view ? view->editor() : nullptr;
    LintableDocument* document = editor ? m_controller.lintableForSender(editor) : nullptr;
    if (!document) {
        QApplication::beep();
        return;
    }
    ignoreAnnotation(annotation, document, true);
}

void DiagnosticsCommands::ignoreAnnotationGlobally(const EditorAnnotationPtr& annotation)
{
    ignoreAnnotation(annotation, nullptr, true);
}

void DiagnosticsCommands::editDocumentIgnoredDiagnostics(QObject*)
{
    if (LintableDocument* document = activeDocument())
        editIgnoredDiagnosticsForDocument(document);
    else
        QApplication::beep();
}

void DiagnosticsCommands::editGlobalIgnoredDiagnostics(QObject*)
{
    editIgnoredDiagnosticsForDocument(nullptr);
}

void DiagnosticsCommands::editIgnoredDiagnosticsForDocument(LintableDocument* document)
{
    // The list is edited in the editor's own code field, with the theme's colours and room for eight
    // lines across the whole sheet.
    auto* container = new EditorContainerView();
    container->resize(IgnoredListSize);
    auto* editor = new FreestandingEditor(QRectF(QPointF(0, 0), QSizeF(IgnoredListSize)), container);
    editor->viewManager();
    editor->setGrammar(QStringLiteral("source.regexp.oniguruma"));
    // Kept for the completion handler, which compares against it so that closing an unedited sheet
    // neither writes the list nor starts linting.
    const QString original = document ? document->ignoredDiagnostics() : globalIgnoredDiagnostics();
    editor->setString(original);

    QString title;
    QWidget* window = nullptr;
    if (document) {
        Document* owner = document->document();
        title = owner ? QStringLiteral("Ignored Diagnostic Messages For \"%1\"").arg(owner->fullDisplayName())
                      : QStringLiteral("Ignored Diagnostic Messages For Document");
        window = document->editor() ? document->editor()->window() : nullptr;
    } else {
        title = QStringLiteral("Globally Ignored Diagnostic Messages");
        window = QApplication::activeWindow();
    }
    PromptOptions options;
    options.title = title;
    options.subtitle = QStringLiteral("(Regular expressions, one per line)");
    options.withoutTextField = true;
    options.accessoryView = container;
    options.goButtonText = QStringLiteral("Close");
    options.cancelable = false;
    QPointer<LintableDocument> guarded(document);
    // Recorded separately because the weak pointer is null both for the global list and for a
    // document that has gone. Without this flag, closing the sheet of a vanished document would
    // overwrite the global list.
    const bool global = !document;
    QPointer<Editor> listEditor(editor);
    QPointer<DiagnosticsCommands> self(this);
    options.completionHandler = [self, guarded, global, listEditor, original](const std::optional<QString>&) {
        // The sheet can outlive this object or the field, and the text can be read only while the
        // field exists.
        if (!self || !listEditor)
            return;
        const QString text = listEditor->string().toQString();
        if (text == original || (!global && !guarded))
            return;
        if (global)
            self->m_controller.userDefaults().setObject(text, LintController::IgnoredDiagnosticsKey);
        else
            guarded->setIgnoredDiagnostics(text);
        self->ignoredDiagnosticsChangedForDocument(global ? nullptr : guarded.data());
    };
    PromptWindow::present(window, std::move(options));
    if (listEditor)
        listEditor->setFocus();
}

// Works from the annotations now shown, for one document or for all annotated ones. Those from run
// output are removed and the output is dispatched again; for the others, the linters that made
// them run again. A linter that left no annotation is not started from here.
void DiagnosticsCommands::ignoredDiagnosticsChangedForDocument(LintableDocument* document)
{
    const QStringList identifiers
        = document ? QStringList { document->lintIdentifier() } : m_controller.annotatedDocumentIdentifiers();
    QSet<QString> redispatched;
    QHash<QString, QStringList> relint; // owning document -> lint uuids, in order
    for (const QString& identifier : identifiers) {
        for (const AnnotationEntryPtr& entry : m_controller.addedAnnotations(identifier)) {
            if (entry->consoleRange) {
                if (redispatched.contains(entry->owningDocument))
                    continue;
                // Marked before the owner is looked up, so that each owning document is handled
                // once, however many console annotations it has and even if it is no longer known.
                redispatched.insert(entry->owningDocument);
                LintableDocument* owner = m_controller.knownDocument(entry->owningDocument);
                if (!owner)
                    continue;
                // The range runs from 0 to the largest index and so covers the whole text. The old
                // annotations go first, so that replaying the output does not add to them.
                m_controller.removeAddedAnnotationsForDocument(
                    owner, QString(), Range(0, std::numeric_limits<Index>::max()));
                if (Document* runDocument = owner->document(); runDocument && runDocument->runnerIfMade())
                    runDocument->runnerIfMade()->redispatchRunOutput();
            } else if (!relint.value(entry->owningDocument).contains(entry->lintUUID)) {
                // Collected here and started after the loops, once per linter: annotations from
                // linters A, A and B in one document leave A and B, which makes two lint calls
                // instead of three.
                relint[entry->owningDocument].append(entry->lintUUID);
            }
        }
    }
    for (auto it = relint.cbegin(); it != relint.cend(); ++it) {
        LintableDocument* owner = m_controller.knownDocument(it.key());
        // The owner may no longer be known to the controller, in which case its linters are
        // skipped.
        if (!owner)
            continue;
        for (const QString& uuid : it.value())
            m_controller.lintDocument(owner, uuid, 0);
    }
}

} // namespace qv
