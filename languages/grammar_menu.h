#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class QMenu;
class QObject;
class QWidget;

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

    // Fills the menu whenever it is about to show. The registry must outlive it; without an import target
    // (or once it is gone) the import item goes along the responder chain.
    static void install(QMenu* menu, GrammarController& grammars, QObject* importTarget);
    static void fill(QMenu* menu, GrammarController& grammars, QObject* importTarget);
    // The filling itself: titles in menu order, each title's scope name.
    static void fill(QMenu* menu, const QStringList& sortedTitles, const QMap<QString, QString>& scopeNameForTitle,
        QObject* importTarget);

    // The window-modal panel that asks for a grammar file (or a bundle) to import; empty when cancelled.
    static QString askForGrammarFile(QWidget* parent);
    // The files an import of the chosen path reads: the path itself, or for a bundle folder the grammar
    // files of its "Syntaxes" folder (the folder itself when it has none).
    static QStringList grammarFilesToImport(const QString& chosen);
    // The alert of a grammar file that could not be imported.
    static QString importFailureMessage(const QString& path);
    static QString importFailureDetails();
};

} // namespace qv
