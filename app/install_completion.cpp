#include "app/app_services.h"
#include "completion/editor/editor_completion.h"
#include "completion/modules/word_completion_module.h"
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

// Every editor completes with its own controller; the modules built into the completion folder serve them.
// Completion and word completion are on unless the user turned them off.
void installCompletion(AppServices&)
{
    registerBuiltInCompletionModules();
    UserDefaults& defaults = UserDefaults::standard();
    QVariantMap missing;
    for (const char* key : { "CompletionsEnabled", "WordCompletionsEnabled" })
        if (!defaults.registeredDefaults().contains(QString::fromLatin1(key)))
            missing.insert(QString::fromLatin1(key), true);
    if (!missing.isEmpty())
        defaults.registerDefaults(missing);
    CompletionController::setOpenDocumentScopes(openDocumentScopes);
    Editor::addInitBlock([](Editor& editor) { editor.setCompletionController(std::make_unique<EditorCompletion>(editor)); });
}

} // namespace qv
