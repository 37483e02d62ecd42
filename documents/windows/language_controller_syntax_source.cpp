/*
 * Builds the language menu and looks up names for a syntax pop-up, asking the language store and
 * the grammar registry anew on each call. The class keeps no state of its own, so one shared
 * instance is enough. Language items leave here with the uuid as data and an action selector but
 * no target; the code that shows the menu can aim them at a document.
 */
#include "documents/windows/language_controller_syntax_source.h"

#include "languages/grammar_menu.h"
#include "languages/language_controller.h"
#include "languages/language_definition.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"
#include "syntax/grammar/grammar_controller.h"

#include <QMap>
#include <QMenu>

namespace qv {

const LanguageControllerSyntaxSource& LanguageControllerSyntaxSource::shared()
{
    static const LanguageControllerSyntaxSource source;
    return source;
}

std::unique_ptr<QMenu> LanguageControllerSyntaxSource::makeLanguageMenu() const
{
    auto menu = std::make_unique<QMenu>();
    QAction* plainText = menu->addAction(QObject::tr("Plain Text"));
    plainText->setProperty("tag", PlainTextTag);
    Responder::setItemAction(plainText, LanguageChosenAction);
    menu->addSeparator();

    const bool grouped = UserDefaults::standard().boolForKey(QStringLiteral("GroupLanguages"));
    QList<LanguageRef> enabled;
    // Counts enabled languages only, which takes a full pass before any submenu is made. A group
    // of three with two disabled counts 1, so its remaining member stays at the top level under
    // its full name.
    QMap<QString, int> groupSizes;
    for (const LanguageRef& language : LanguageController::shared().sortedLanguages()) {
        if (!LanguageController::isLanguageEnabled(language))
            continue;
        // The shipped plain-text language is the menu's own first item, not a second "Plain Text".
        if (language->name() == plainText->text() && plainText->data().toString().isEmpty()) {
            // The uuid also ends the match: once the item has data, a further language with the
            // same name is listed as an ordinary item.
            plainText->setData(language->uuid());
            continue;
        }
        enabled.append(language);
        ++groupSizes[LanguageController::groupName(language).group];
    }
    QMap<QString, QMenu*> groups;
    for (const LanguageRef& language : std::as_const(enabled)) {
        const LanguageController::GroupName names = LanguageController::groupName(language);
        QMenu* parent = menu.get();
        QString title = language->name();
        if (grouped && groupSizes.value(names.group) > 1) {
            // A reference into the map, so the submenu made below is stored and found again by the
            // group's later members. It stands in the menu where the first of them would have
            // stood.
            QMenu*& group = groups[names.group];
            if (!group) {
                group = new QMenu(names.group, menu.get());
                QAction* groupItem = menu->addMenu(group);
                groupItem->setProperty(LanguageGroupProperty, true);
                Responder::setItemAction(groupItem, GroupAction);
            }
            parent = group;
            title = names.self;
        }
        QAction* item = parent->addAction(title);
        item->setData(language->uuid());
        Responder::setItemAction(item, LanguageChosenAction);
    }
    return menu;
}

QString LanguageControllerSyntaxSource::languageName(const QString& uuid) const
{
    // An empty uuid is answered without asking the store. It gives an empty name, as does a uuid
    // that the store does not find.
    const LanguageRef language = uuid.isEmpty() ? nullptr : LanguageController::shared().languageWithUUID(uuid);
    return language ? language->name() : QString();
}

QString LanguageControllerSyntaxSource::languageGrammar(const QString& uuid) const
{
    const LanguageRef language = uuid.isEmpty() ? nullptr : LanguageController::shared().languageWithUUID(uuid);
    return language ? language->grammar() : QString();
}

QString LanguageControllerSyntaxSource::grammarName(const QString& scopeName) const
{
    // A scope without a grammar is shown by its scope name, so the caller still has something to
    // display.
    const GrammarPtr grammar = GrammarController::sharedInstance().grammarWithName(scopeName, false);
    return grammar ? grammar->name() : scopeName;
}

void LanguageControllerSyntaxSource::editLanguageConfiguration() const
{
    Responder::tryToPerform(
        Responder::applicationDelegate(), QStringLiteral("editLanguageConfiguration:"), nullptr);
}

void LanguageControllerSyntaxSource::installGrammarMenu(QMenu* menu, QObject* importTarget) const
{
    GrammarMenu::install(menu, GrammarController::sharedInstance(), importTarget);
}

} // namespace qv
