/*
 * Connects languages, grammars and templates to the application delegate. The install function
 * stores callbacks and touches neither the shared language controller nor the shared grammar
 * controller itself; each is reached when a callback runs. Two hooks bracket the creation of the
 * language controller: migration before it, the link to the grammars after it. Template requests
 * go through one helper that refreshes the document hooks first, so they follow the document layer
 * as it is at that moment.
 */
#include "app/app_services.h"
#include "app/document_layer.h"
#include "languages/language_controller.h"
#include "languages/language_grammars.h"
#include "languages/template_controller.h"
#include "syntax/grammar/grammar_controller.h"

#include <QAction>
#include <QMenu>

namespace qv {

namespace {

QList<QVariantMap> languageEntries()
{
    QList<QVariantMap> entries;
    for (const LanguageRef& language : LanguageController::shared().languages()) {
        if (!language)
            continue;
        entries.append({ { QStringLiteral("Name"), language->name() }, { QStringLiteral("uuid"), language->uuid() },
            { QStringLiteral("FileExtensions"), language->fileExtensions() },
            { QStringLiteral("Enabled"), language->isEnabled() } });
    }
    return entries;
}

// The shared template controller with the hooks of the document layer as it stands (installed after the
// languages; none once it is gone).
TemplateController& templateController(AppServices& services)
{
    TemplateController& templates = TemplateController::shared();
    // Set on every use, not once: a call made before the document layer exists leaves empty hooks,
    // and the next call after its creation replaces them.
    templates.setDocumentHooks(
        services.documents ? services.documents->templateHooks() : TemplateController::DocumentHooks {});
    return templates;
}

// One list per grammar, empty where the grammar has no file types. Grammars not yet loaded answer
// from their info maps, so asking does not load them.
QList<QStringList> grammarFileTypes()
{
    GrammarController& grammars = GrammarController::sharedInstance();
    QList<QStringList> lists;
    const QString key = QStringLiteral("fileTypes");
    for (const GrammarPtr& grammar : grammars.grammars())
        if (grammar)
            lists.append(grammar->value(key).toStringList());
    for (const QVariantMap& info : grammars.unloadedGrammars())
        lists.append(info.value(key).toStringList());
    return lists;
}

} // namespace

void installLanguages(AppServices& services)
{
    AppDelegate& delegate = services.delegate;
    MigrationController& migration = services.migration;
    // The migration runs first so that the new controller starts from migrated data.
    LanguageController::setBeforeSharedCreation([&migration] { migration.migrate(); });
    // Bundles bring their grammars into the registry and take the user's grammars along when exported;
    // a file's language attribute chooses that language's grammar.
    LanguageController::setAfterSharedCreation([](LanguageController& languages) {
        connectLanguagesAndGrammars(languages, GrammarController::sharedInstance());
    });
    delegate.setLanguagesSource(languageEntries);
    delegate.setWelcomeDocumentOpener([&services](const QVariantMap& reference) {
        templateController(services).newUntitledDocumentWithTemplateContainingUUID(reference);
    });
    QObject::connect(&delegate, &AppDelegate::templateMenuNeedsUpdate, &delegate, [&services](QMenu* menu) {
        TemplateController& templates = templateController(services);
        templates.fillTemplateMenu(
            menu, [&templates](const QVariant& reference) { templates.templateMenuItemClicked(reference); });
    });
    delegate.setGrammarFileTypesSource(grammarFileTypes);
    delegate.setExtensionClaim([](const QString& extension, const QString& path) {
        // Either source is enough for a claim. The languages are asked only when no grammar
        // matches, and they see the extension without the path.
        return !GrammarController::sharedInstance().grammarNamesForFileExtension(extension, path).isEmpty()
            || !LanguageController::shared().languageUUIDForFileExtension(extension).isEmpty();
    });
}

} // namespace qv
