#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class QMenu;
class QObject;

namespace qv {

class GrammarController;

// The menus that let the user choose a grammar: refilled from the grammar registry each time they are
// about to open. Choosing a grammar sends "syntaxMenuItemClicked:" along the responder chain with the
// scope name as the item's data; the last item imports a grammar file through the language store.
class GrammarMenu {
public:
    // The object name of the editor bar's pop-up, which shows no plain-text item.
    static inline const QString PopUpIdentifier = QStringLiteral("SyntaxPopUpMenu");
    static inline const QString ChooseAction = QStringLiteral("syntaxMenuItemClicked:");
    static inline const QString ImportAction = QStringLiteral("chooseGrammarFile:");

    // Fills the menu whenever it is about to show. The registry and the import target must outlive it.
    static void install(QMenu* menu, GrammarController& grammars, QObject* importTarget);
    static void fill(QMenu* menu, GrammarController& grammars, QObject* importTarget);
    // The filling itself: titles in menu order, each title's scope name.
    static void fill(QMenu* menu, const QStringList& sortedTitles, const QMap<QString, QString>& scopeNameForTitle,
        QObject* importTarget);
};

} // namespace qv
