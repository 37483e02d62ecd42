#include "app/app_services.h"
#include "languages/language_controller.h"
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

void fillTemplateMenu(QMenu* menu)
{
    menu->clear();
    TemplateController& templates = TemplateController::shared();
    std::unique_ptr<QMenu> fresh = templates.templateMenu(
        [&templates](const QVariant& reference) { templates.templateMenuItemClicked(reference); });
    for (QAction* item : fresh->actions()) {
        fresh->removeAction(item);
        item->setParent(menu);
        menu->addAction(item);
    }
}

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
    LanguageController::setBeforeSharedCreation([&migration] { migration.migrate(); });
    delegate.setLanguagesSource(languageEntries);
    delegate.setWelcomeDocumentOpener([](const QVariantMap& reference) {
        TemplateController::shared().newUntitledDocumentWithTemplateContainingUUID(reference);
    });
    QObject::connect(&delegate, &AppDelegate::templateMenuNeedsUpdate, &delegate, fillTemplateMenu);
    delegate.setGrammarFileTypesSource(grammarFileTypes);
    delegate.setExtensionClaim([](const QString& extension, const QString& path) {
        return !GrammarController::sharedInstance().grammarNamesForFileExtension(extension, path).isEmpty()
            || !LanguageController::shared().languageUUIDForFileExtension(extension).isEmpty();
    });
}

} // namespace qv
