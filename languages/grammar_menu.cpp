/*
 * Fills the menus that offer a choice of grammars and supplies the panel, the file list and the
 * texts for importing one. install() fills a menu at once and again before each showing; the
 * fill() that takes the registry fetches titles and scope names and hands them to the fill() that
 * creates the items. For an import, askForGrammarFile() yields a path and grammarFilesToImport()
 * turns it into the files to read; nothing here parses a grammar.
 */
#include "languages/grammar_menu.h"

#include "platform/responder.h"
#include "syntax/grammar/grammar_controller.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>

namespace qv {

void GrammarMenu::install(QMenu* menu, GrammarController& grammars, QObject* importTarget)
{
    // Without this first filling the menu would have no items until it is about to show.
    fill(menu, grammars, importTarget);
    // The menu is also the connection's context object, so the connection ends with it and the
    // captured pointer is not used afterwards. QPointer turns null when the target is destroyed.
    QObject::connect(menu, &QMenu::aboutToShow, menu,
        [menu, &grammars, target = QPointer<QObject>(importTarget)] { fill(menu, grammars, target); });
}

void GrammarMenu::fill(QMenu* menu, GrammarController& grammars, QObject* importTarget)
{
    fill(menu, grammars.sortedGrammarTitles(), grammars.grammarList(), importTarget);
}

void GrammarMenu::fill(QMenu* menu, const QStringList& sortedTitles, const QMap<QString, QString>& scopeNameForTitle,
    QObject* importTarget)
{
    // Each filling starts from nothing, or the items of the last one would stay and double.
    menu->clear();
    for (const QString& title : sortedTitles) {
        QAction* item = menu->addAction(title);
        Responder::setItemAction(item, ChooseAction);
        item->setData(scopeNameForTitle.value(title));
    }
    // The pop-up shows the plain-text choice elsewhere; other menus set it apart from the grammars.
    const QList<QAction*> items = menu->actions();
    // The plain-text choice is taken to be the first title. From "Plain Text", "C", "Python" the
    // pop-up keeps "C" and "Python"; another menu gets a separator between "Plain Text" and "C".
    // Deleting an action also takes it out of the menu.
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

QString GrammarMenu::askForGrammarFile(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Select Language Grammar"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    dialog.setNameFilter(QStringLiteral("TextMate language grammars (*.plist *.tmLanguage *.tmbundle)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (dialog.height() > 600)
        dialog.resize(dialog.width(), 600);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QStringList GrammarMenu::grammarFilesToImport(const QString& chosen)
{
    QStringList paths { chosen };
    if (QFileInfo(chosen).isDir()) {
        const QDir syntaxes(chosen + QStringLiteral("/Syntaxes"));
        for (const QFileInfo& entry : syntaxes.entryInfoList(QDir::Files, QDir::Name)) {
            const QString extension = entry.suffix().toLower();
            if (extension == QLatin1String("plist") || extension == QLatin1String("tmlanguage"))
                paths << entry.filePath();
        }
        // The chosen folder stands first as the fallback and goes only when a grammar was found,
        // so the list is never empty.
        if (paths.size() > 1)
            paths.removeFirst();
    }
    return paths;
}

QString GrammarMenu::importFailureMessage(const QString& path)
{
    return QStringLiteral("Language grammar \"%1\" could not be imported.").arg(QFileInfo(path).fileName());
}

QString GrammarMenu::importFailureDetails()
{
    return QStringLiteral("An error occurred while parsing your selected language grammar file. Make sure your "
                          "chosen file is a valid TextMate language grammar.");
}

} // namespace qv
