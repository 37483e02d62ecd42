/*
 * Checks what GrammarMenu::fill puts into a menu: an item per title that carries its scope as
 * data, separators between the groups and the import item at the end. A helper flattens a menu
 * into strings, so one comparison covers text, action, data and order. The same titles are filled
 * into an ordinary menu and into one with the pop-up's object name.
 */
#include "languages/grammar_menu.h"
#include "platform/responder.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Gives "-" for a separator, otherwise text, action and data joined by blanks. An item without
// data therefore ends in a blank, as in "chooseGrammarFile: ".
QStringList describe(const QMenu& menu)
{
    QStringList items;
    for (const QAction* item : menu.actions())
        items.append(item->isSeparator()
                ? QStringLiteral("-")
                : item->text() + u' ' + Responder::itemAction(item) + u' ' + item->data().toString());
    return items;
}

TEST(GrammarMenu, FillsTitlesWithScopesAndTheImportItem)
{
    const QStringList titles { "Plain Text", "C", "Python" };
    const QMap<QString, QString> scopes { { "Plain Text", "text.plain" }, { "C", "source.c" },
        { "Python", "source.python" } };
    QObject importTarget;

    QMenu menu;
    // Must be missing from the result, because fill replaces what the menu held.
    menu.addAction("stale");
    GrammarMenu::fill(&menu, titles, scopes, &importTarget);
    EXPECT_EQ(describe(menu),
        (QStringList { "Plain Text syntaxMenuItemClicked: text.plain", "-", "C syntaxMenuItemClicked: source.c",
            "Python syntaxMenuItemClicked: source.python", "-", "Import Syntax File... chooseGrammarFile: " }));
    EXPECT_EQ(Responder::itemTarget(menu.actions().last()), &importTarget);
    EXPECT_EQ(Responder::itemTarget(menu.actions().first()), nullptr);

    // The editor bar's pop-up leaves out the first (plain text) item and its separator.
    QMenu popUp;
    // Set before the fill, since the object name is all that sets this call apart from the one
    // above.
    popUp.setObjectName(GrammarMenu::PopUpIdentifier);
    GrammarMenu::fill(&popUp, titles, scopes, &importTarget);
    EXPECT_EQ(describe(popUp),
        (QStringList { "C syntaxMenuItemClicked: source.c", "Python syntaxMenuItemClicked: source.python", "-",
            "Import Syntax File... chooseGrammarFile: " }));

    // With no grammars only the import item remains.
    QMenu empty;
    GrammarMenu::fill(&empty, {}, {}, &importTarget);
    EXPECT_EQ(describe(empty), (QStringList { "-", "Import Syntax File... chooseGrammarFile: " }));
}

} // namespace
} // namespace qv
