// Language bundles as a user passes them on: one opened from the file manager brings its grammar along,
// and exporting the language from the Languages pane takes the grammar the user installed with it.

#include "app/app_services.h"
#include "app/tests/e2e/e2e_program.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "preferences/preferences_window.h"
#include "syntax/grammar/grammar_controller.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace qv::e2e {
namespace {

using LanguageBundles = E2ETest;

// Builds a small bundle on disk, imports it through the Languages pane's menu, opens a file with
// its extension, then exports the language and reads the grammar back out of the result. One scope
// string, source.tally, ties the stages together: it is written into both property lists, looked
// up after the import, expected of the editor and compared in the exported grammar. The order
// matters, because the export reuses the window and menu found for the import and needs the
// imported language in the list.
TEST_F(LanguageBundles, ABundleBringsItsGrammarAndTakesItAlongWhenExported)
{
    const QString scope = QStringLiteral("source.tally");
    const QVariantMap grammar { { "scopeName", scope }, { "name", QStringLiteral("Tally") },
        { "fileTypes", QStringList { QStringLiteral("tally") } },
        { "patterns",
            QVariantList { QVariantMap {
                { "match", QStringLiteral("\\btotal\\b") }, { "name", QStringLiteral("keyword.control.total") } } } } };
    const QString bundle = folder.filePath(QStringLiteral("Tally.qvLanguage"));
    QDir().mkpath(bundle + QStringLiteral("/Grammars"));
    // The language refers to its grammar by scope, not by file name: "Grammar" here must equal the
    // "scopeName" of the grammar written next.
    ASSERT_TRUE(PropertyList::writeFile(
        QVariantMap { { "Name", QStringLiteral("Tally") },
            { "uuid", QStringLiteral("8A3D2F61-4B7C-4E2A-9C1D-5F6E7A8B9C0D") }, { "Enabled", true },
            { "Grammar", scope }, { "FileExtensions", QStringList { QStringLiteral("tally") } } },
        bundle + QStringLiteral("/Language.plist")));
    ASSERT_TRUE(PropertyList::writeFile(grammar, bundle + QStringLiteral("/Grammars/Tally.tmLanguage")));

    // Imported from the Languages pane's action menu; the program asks before it takes a language that
    // can run commands.
    newDocument();
    menu(QStringLiteral("Edit/Preferences…"));
    PreferencesPanelWindow* window = nullptr;
    // The top-level widgets are listed afresh on each poll, so a window that appears late is still
    // found; the assertion keeps the null pointer from being used below.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<PreferencesPanelWindow*>(widget); found && found->isVisible())
                window = found;
        return window != nullptr;
    }));
    for (QAction* pane : window->findChild<QToolBar*>()->actions())
        if (pane->text() == QStringLiteral("Languages"))
            pane->trigger();
    // The pane is shown once the window has laid it out, which a loaded machine may take a while to do.
    QMenu* actions = nullptr;
    // The button is known by its tooltip alone, and the visibility check passes over one on a
    // hidden page.
    ASSERT_TRUE(waitUntil([&] {
        for (QToolButton* button : window->findChildren<QToolButton*>())
            if (button->toolTip() == QStringLiteral("More Language Actions") && button->isVisibleTo(window))
                actions = button->menu();
        return actions != nullptr;
    }, 30000));
    // The menu is never popped up here, so aboutToShow is emitted by hand to let whatever is
    // connected to it update the items before they are searched.
    const auto action = [actions](const QString& title) -> QAction* {
        Q_EMIT actions->aboutToShow();
        for (QAction* item : actions->actions())
            if (item->text() == title)
                return item;
        return nullptr;
    };
    QAction* importItem = action(QStringLiteral("Import Language…"));
    ASSERT_TRUE(importItem);
    QString asked;
    // Both answers are set up before the trigger, since the dialogs they are meant for come up as
    // a result of it.
    answerNextFileDialog(bundle);
    answerNextMessageBox(&asked);
    importItem->trigger();
    ASSERT_TRUE(waitUntil(
        [] {
            for (const LanguageRef& language : LanguageController::shared().languages())
                if (language->name() == QStringLiteral("Tally"))
                    return true;
            return false;
        },
        10000))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("Tally"))) << asked.toStdString();
    ASSERT_TRUE(GrammarController::sharedInstance().grammarWithName(scope, true, false));
    const QString installed = GrammarController::sharedInstance().grammarWithName(scope, true, false)->path();
    // A path in the support folder shows that the grammar in use is the installed copy, not the
    // one in the source bundle.
    EXPECT_TRUE(installed.startsWith(Paths::supportFolderPath())) << installed.toStdString();
    Editor& editor = open(writeFile(QStringLiteral("march.tally"), "total 12\n"));
    EXPECT_TRUE(waitUntil([&] { return editor.grammar() == scope; })) << editor.grammar().toStdString();

    // Exported again from the same menu.
    window->raise();
    QListWidget* list = nullptr;
    // Requiring a row named exactly "Tally" picks the right list among the window's and guarantees
    // that first() below has an item to return.
    for (QListWidget* candidate : window->findChildren<QListWidget*>())
        if (candidate->isVisibleTo(window)
            && !candidate->findItems(QStringLiteral("Tally"), Qt::MatchExactly).isEmpty())
            list = candidate;
    ASSERT_TRUE(list);
    list->setCurrentItem(list->findItems(QStringLiteral("Tally"), Qt::MatchExactly).first());
    QAction* exportItem = action(QStringLiteral("Export Language…"));
    ASSERT_TRUE(exportItem);
    const QString exported = folder.filePath(QStringLiteral("out/Tally.qvLanguage"));
    // Only the parent folder is made, so a Language.plist found inside the bundle must come from
    // the export.
    QDir().mkpath(folder.filePath(QStringLiteral("out")));
    answerNextFileDialog(exported);
    exportItem->trigger();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(exported + QStringLiteral("/Language.plist")); }));
    // The grammar's file name is taken from the folder rather than assumed; the count of one also
    // makes first() valid.
    const QStringList grammars = QDir(exported + QStringLiteral("/Grammars")).entryList(QDir::Files);
    ASSERT_EQ(grammars.size(), 1);
    const Result<QVariant> carried = PropertyList::readFile(exported + QStringLiteral("/Grammars/") + grammars.first());
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->toMap().value(QStringLiteral("scopeName")).toString(), scope);
    window->close();
}

} // namespace
} // namespace qv::e2e
