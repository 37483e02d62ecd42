#include "app/app_services.h"
#include "app/document_layer.h"
#include "completion/modules/clang_completion_module.h"
#include "diagnostics/clang/clang_helper.h"
#include "diagnostics/builtin_linters.h"
#include "diagnostics/diagnostics_annotation_services.h"
#include "diagnostics/diagnostics_commands.h"
#include "diagnostics/editor_lintable.h"
#include "diagnostics/lint_controller.h"
#include "diagnostics/runner_linter.h"
#include "documents/document.h"
#include "documents/document_controller.h"
#include "editor/view/editor.h"
#include "keybindings/key_display_names.h"

#include <QCoreApplication>
#include <QDesktopServices>

namespace qv {

namespace {

EditorLintables& editorLintables()
{
    static EditorLintables lintables(LintController::shared());
    return lintables;
}

} // namespace

// The lint controller follows every editor (typing, selection, set-up) and document (tab switches,
// language changes, runs) and places what linters find as annotations in the editors.
void installDiagnostics(AppServices& services)
{
    LintController& controller = LintController::shared();
    EditorLintables& lintables = editorLintables();
    controller.setLintableResolver([&lintables](const void* sender) { return lintables.lintableForSender(sender); });
    Editor::addInitBlock([&lintables](Editor& editor) { lintables.registerEditor(editor); });
    EditorLintController::setShared(&lintables);
    // Lint commands and the compile script run as the document's file would, without a shell.
    controller.setCommandLinterFactory(
        [](const LintInfo& info, const QString&) { return std::make_shared<RunnerLinter>(info); });
    controller.setCompileScriptLinterFactory(
        [](const LintInfo& info, const QString& flags) { return std::make_shared<RunnerLinter>(info, flags); });
    registerBuiltinLinters(controller);
    // A diagnostic's place in a file that is not open: "quorvel:" places and files open here, web pages
    // in the browser; nothing else is handed to the desktop.
    DiagnosticsCommands& commands = DiagnosticsCommands::shared();
    AppDelegate* delegate = &services.delegate;
    commands.setUrlOpener([delegate](const QUrl& url) {
        if (url.isLocalFile())
            delegate->openArguments({ url.toLocalFile() }, QString());
        else if (url.scheme() == QLatin1String("quorvel"))
            delegate->handleUrl(url, UrlHandler::Source::Inside);
        else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    });
    commands.setKeySequenceMaker([](const QString& key) { return KeyDisplayNames::keySequence(key); });
    // An annotation's context menu ignores and switches off through the same commands.
    static DiagnosticsAnnotationServices annotationServices(controller, commands);
    annotationServices.setPreferencesOpener([delegate](const QStringList& place) { delegate->lintPreferences(place); });
    EditorAnnotationViewServices::setShared(&annotationServices);
    Document::setLinter(&controller);

    // C-family documents: libclang runs in a helper process, which keeps one unit per document for the
    // Clang linter's passes and completion; the unit goes when its document closes.
    controller.setClangLinterProvider(
        [](const QString& path) -> std::shared_ptr<Linter> { return std::make_shared<ClangHelperLinter>(path); });
    ClangCompletionModule::setCompleter(&ClangHelper::complete);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { ClangHelper::shutDown(); });
    DocumentController& documents = services.documents->documentController();
    QObject::connect(&documents, &DocumentControllerBase::documentAdded, &documents, [](DocumentBase* added) {
        auto* document = qobject_cast<Document*>(added);
        if (!document)
            return;
        QObject::connect(document, &DocumentBase::willClose, document,
            [document] { ClangHelper::documentWillClose(document->url()); });
    });
}

void registerLinterForTesting(int type, const QString& name, std::function<std::shared_ptr<Linter>()> make)
{
    LintController::shared().registerBuiltinLinter(type, BuiltinLinter { name, std::move(make), true });
}

} // namespace qv
