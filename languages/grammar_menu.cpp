#include "languages/grammar_menu.h"

#include "platform/responder.h"
#include "syntax/grammar/grammar_controller.h"

#include <QMenu>

namespace qv {

void GrammarMenu::install(QMenu* menu, GrammarController& grammars, QObject* importTarget)
{
    fill(menu, grammars, importTarget);
    QObject::connect(
        menu, &QMenu::aboutToShow, menu, [menu, &grammars, importTarget] { fill(menu, grammars, importTarget); });
}

void GrammarMenu::fill(QMenu* menu, GrammarController& grammars, QObject* importTarget)
{
    fill(menu, grammars.sortedGrammarTitles(), grammars.grammarList(), importTarget);
}

void GrammarMenu::fill(QMenu* menu, const QStringList& sortedTitles, const QMap<QString, QString>& scopeNameForTitle,
    QObject* importTarget)
{
    menu->clear();
    for (const QString& title : sortedTitles) {
        QAction* item = menu->addAction(title);
        Responder::setItemAction(item, ChooseAction);
        item->setData(scopeNameForTitle.value(title));
    }
    // The pop-up shows the plain-text choice elsewhere; other menus set it apart from the grammars.
    const QList<QAction*> items = menu->actions();
    if (menu->objectName() == PopUpIdentifier) {
        if (!items.isEmpty())
            delete items.first();
    } else if (items.size() > 1) {
        menu->insertSeparator(items[1]);
    }
    menu->addSeparator();
    QAction* import = menu->addAction(QStringLiteral("Import Syntax File..."));
    Responder::setItemAction(import, ImportAction, importTarget);
}

} // namespace qv
