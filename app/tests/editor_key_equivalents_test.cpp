/*
 * Checks that an editor's label can show the shortcut of the menu item that performs a command. A
 * menu is registered with the key bindings, the lookup made from them is queried directly, and
 * then it is installed for editors and seen through a label's text.
 */
#include "app/editor_key_equivalents.h"
#include "editor/view/editor.h"
#include "keybindings/key_bindings.h"
#include "platform/responder.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(EditorKeyEquivalents, EditorsNameTheKeyOfTheMenuItemThatPerformsTheCommand)
{
    QTemporaryDir folder;
    KeyBindings bindings { { folder.path(), folder.path() } };
    QMenu main;
    QMenu* find = main.addMenu(QStringLiteral("Find"));
    const auto add = [find](const QString& title, int tag, const QKeySequence& key) {
        QAction* item = find->addAction(title);
        // Both items share one action name, so only the tag tells them apart: 2 gives Ctrl+G and
        // 1003 gives Ctrl+Shift+E.
        Responder::setItemAction(item, QStringLiteral("performTextFinderAction:"));
        item->setProperty("tag", tag);
        item->setShortcut(key);
    };
    add(QStringLiteral("Find Next"), 2, QKeySequence(Qt::CTRL | Qt::Key_G));
    add(QStringLiteral("Select All Occurrences"), 1003, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    bindings.menuPaths().setMainMenu(&main);

    const auto lookup = editorKeyEquivalentLookup(bindings);
    EXPECT_EQ(lookup(QStringLiteral("performTextFinderAction:"), 1003), QStringLiteral("Ctrl+Shift+E"));
    EXPECT_EQ(lookup(QStringLiteral("performTextFinderAction:"), 2), QStringLiteral("Ctrl+G"));
    EXPECT_EQ(lookup(QStringLiteral("performTextFinderAction:"), 7), QString()) << "no such item";

    installEditorKeyEquivalents(bindings);
    Editor editor;
    EXPECT_EQ(editor.editHighlightedRangeWordLabelStringForWord(QStringLiteral("count"), nullptr),
        QStringLiteral("Edit \"count\" (Ctrl+Shift+E)"));
    // The lookup is static, shared by all editors, so it must be cleared before the test ends.
    // Without it the label drops the bracketed key.
    Editor::setKeyEquivalentLookup({});
    EXPECT_EQ(editor.editHighlightedRangeWordLabelStringForWord(QStringLiteral("count"), nullptr),
        QStringLiteral("Edit \"count\""));
    editor.prepareForDealloc();
}

} // namespace
} // namespace qv
