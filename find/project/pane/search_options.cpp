/*
 * Builds the rows of the search options as settings items and ties the listed ones to properties
 * of the pane. SearchOptionsItems::make() runs them through one local helper that creates, binds
 * and lists an item, so the order of the calls is the order in items. Make Default stands apart:
 * it hangs below the excluded folders as their child and is kept out of the list.
 */
#include "find/project/pane/search_options.h"

#include "platform/value_transformer.h"
#include "preferences/settings_item.h"

#include <QCoreApplication>

namespace qv {

namespace {

// A free function, because make() belongs to a plain struct without a tr() of its own.
// Translations are looked up under the context SearchOptions.
QString tr(const char* text)
{
    return QCoreApplication::translate("SearchOptions", text);
}

} // namespace

SearchOptionsItems SearchOptionsItems::make(QObject* pane, QObject* owner)
{
    SearchOptionsItems made;
    // The property name is passed as a string, so a misspelt one still compiles. The returned item
    // lets the calls below add what only some rows have, such as a placeholder.
    const auto add = [&](const QString& type, const QString& title, const QString& property, const QString& identifier = {}) {
        auto* item = new SettingsItem(owner);
        item->setType(type);
        item->setTitle(title);
        item->setIdentifier(identifier);
        item->bindValue(pane, property);
        made.items.append(item);
        return item;
    };
    add(QStringLiteral("string"), tr("Search File Extensions"), QStringLiteral("searchFileExtensions"))
        ->setPlaceholder(tr("Example: txt, html"));
    add(QStringLiteral("string"), tr("Exclude File Extensions"), QStringLiteral("excludedFileExtensions"))
        ->setPlaceholder(tr("Example: css, svg"));
    made.excludeDirectories = add(QStringLiteral("string"), tr("Exclude Directories"), QStringLiteral("excludedDirectories"));
    made.excludeDirectories->setPlaceholder(tr("Example: .git, vendor"));
    // Built by hand because a button has no value: going through add would bind it to a property
    // and put it in items.
    made.makeDefault = new SettingsItem;
    made.makeDefault->setType(QStringLiteral("button"));
    made.makeDefault->setTitle(tr("Make Default"));
    // Answered by the application, which stores the parent item's value as the default.
    made.makeDefault->setAction(QStringLiteral("searchExcludedDirectoriesMakeDefaultButtonClicked:"));
    made.excludeDirectories->setChildren({ made.makeDefault });
    SettingsItem* scope = add(QStringLiteral("string"), tr("Search Scope Selector"), QStringLiteral("scopeSelector"));
    scope->setPlaceholder(tr("Example: comment, variable, string"));
    scope->setInformativeText(tr("Limiting by scope may slow down a large search considerably."));
    add(QStringLiteral("boolean"), tr("Subdirectories"), QStringLiteral("searchSubdirectories"),
        QStringLiteral("SearchOptions/Search Includes/searchSubdirectories"));
    add(QStringLiteral("boolean"), tr("Hidden files"), QStringLiteral("searchHiddenFiles"),
        QStringLiteral("SearchOptions/Search Includes/searchHiddenFiles"));
    add(QStringLiteral("boolean"), tr("Binary file contents"), QStringLiteral("searchBinaryFiles"),
        QStringLiteral("SearchOptions/Search Includes/searchBinaryFiles"));
    // add takes no transformer, so this row is bound twice: plainly in the helper, then with the
    // negation. With replaceOverwrite false the box is ticked.
    SettingsItem* overwrite = add(QStringLiteral("boolean"), tr("Ask before overwriting existing files"),
        QStringLiteral("replaceOverwrite"), QStringLiteral("SearchOptions/Replace/overwrite"));
    // A ticked box means no overwriting without asking.
    overwrite->bindValue(pane, QStringLiteral("replaceOverwrite"), std::make_shared<NegateBooleanValueTransformer>());
    return made;
}

} // namespace qv
