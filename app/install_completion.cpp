#include "app/app_services.h"
#include "completion/editor/editor_completion.h"
#include "completion/editor/key_event_watch.h"
#include "completion/hits/completion_hits.h"
#include "completion/modules/clang_completion_module.h"
#include "completion/modules/completion_module_registry.h"
#include "completion/modules/built_in_completion_modules.h"
#include "completion/modules/swift_completion_module.h"
#include "completion/modules/tern_completion_module.h"
#include "completion/panel/completion_panel_window.h"
#include "completion/support/man_page_reader.h"
#include "editor/document/document_editor.h"
#include "platform/user_defaults.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QDir>

namespace qv {

namespace {

// The snapshot of an open document showing the file, when its grammar is the one asked for.
std::shared_ptr<const ScopesProtocol> openDocumentScopes(const QString& path, const QString& grammar)
{
    const QString wanted = QDir::cleanPath(path);
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* editor = qobject_cast<DocumentEditor*>(widget);
        if (!editor || !editor->scopedTextStorage() || QDir::cleanPath(editor->filePathForCompletion()) != wanted)
            continue;
        ScopedTextStorage* storage = editor->scopedTextStorage();
        for (const ScopeName* name : storage->rootScopeGrammarNamesForKey(QStringLiteral("syntax"), Range(0, 0)))
            if (name && name->text() == grammar)
                return storage->immutableScopedTextStorageCopy();
        return nullptr;
    }
    return nullptr;
}

} // namespace

// Every editor completes with its own controller; the modules built into the completion folder serve them,
// and one floating panel shows the candidates of whichever editor completes.
// Completion, word and short-string completion, fuzzy matching (typed characters in order) and hits are on,
// and the panel opens by itself from two typed characters, unless the user chose otherwise. The saved hits
// are read before the first editor exists.
void installCompletion(AppServices&)
{
    registerBuiltInCompletionModules();
    // The C-family and Swift modules: libclang's completion on the document's shared unit, and the Swift
    // source tool when it is installed.
    CompletionModuleRegistry& registry = CompletionModuleRegistry::shared();
    registry.registerClass(QStringLiteral("ClangCompletionModule"), [] { return std::make_shared<ClangCompletionModule>(); });
    registry.registerClass(QStringLiteral("SwiftCompletionModule"), [] { return std::make_shared<SwiftCompletionModule>(); });
    registry.registerClass(
        QStringLiteral("SwiftTemporaryCompletionModule"), [] { return std::make_shared<SwiftTemporaryCompletionModule>(); });
    UserDefaults& defaults = UserDefaults::standard();
    const QVariantMap wanted {
        { QStringLiteral("CompletionsEnabled"), true },
        { QStringLiteral("WordCompletionsEnabled"), true },
        { QStringLiteral("ShortStringCompletionsEnabled"), true },
        { QStringLiteral("CodeCompletionFuzzy"), true },
        { QStringLiteral("CodeCompletionFuzzyEnforceCharacterOrder"), true },
        { QStringLiteral("CodeCompletionWordLength"), 2 },
        { QStringLiteral("CodeCompletionFuzzyLimit"), true },
        { QStringLiteral("CodeCompletionHitsEnabled"), true },
        { QStringLiteral("AnimateCompletionPanel"), true },
        { QStringLiteral("AutomaticallyInsertImportStatements"), true },
    };
    QVariantMap missing;
    for (auto it = wanted.begin(); it != wanted.end(); ++it)
        if (!defaults.registeredDefaults().contains(it.key()))
            missing.insert(it.key(), it.value());
    if (!missing.isEmpty())
        defaults.registerDefaults(missing);
    CompletionHits::shared();
    ManPageController::setShared(&ManPageReader::shared());
    CompletionController::setOpenDocumentScopes(openDocumentScopes);
    Editor::addInitBlock([](Editor& editor) { editor.setCompletionController(std::make_unique<EditorCompletion>(editor)); });
    // The one panel of the process; it lives as long as the application.
    static CompletionPanelWindow* panel = nullptr;
    if (!panel) {
        panel = new CompletionPanelWindow;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel, [] { CompletionPanel::setShared(nullptr); });
        // The JavaScript servers are the program's children: none outlives it.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { TernCompletionModule::stopServers(); });
        CompletionPanel::setShared(panel);
    }
    KeyEventWatch::shared();
}

} // namespace qv
