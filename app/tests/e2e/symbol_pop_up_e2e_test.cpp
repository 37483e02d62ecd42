#include "app/tests/e2e/e2e_program.h"

#include "editor/document/document_editor.h"
#include "editor/document/pop_up_button_editor_bar_item.h"

#include <QAction>
#include <QMenu>

namespace qv::e2e {
namespace {

using SymbolPopUp = E2ETest;

QStringList enabledTitles(const QMenu& menu)
{
    QStringList titles;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator() && action->isEnabled())
            titles << action->text();
    return titles;
}

// The pop-up names the symbol at the caret, opens on the file's symbols and jumps to the one chosen.
TEST_F(SymbolPopUp, NamesTheSymbolAtTheCaretListsTheSymbolsAndJumps)
{
    const QString path = writeFile(QStringLiteral("shapes.c"),
        "int alpha(void)\n{\n    return 1;\n}\n\nint beta(void)\n{\n    return 2;\n}\n");
    auto* editor = dynamic_cast<DocumentEditor*>(&open(path));
    ASSERT_TRUE(editor);
    PopUpButtonEditorBarItem* item = editor->symbolPopUpItem();
    ASSERT_TRUE(item);
    EditorBarPopUpButton* button = item->button();

    press(QStringLiteral("Ctrl+End"));
    EXPECT_TRUE(waitUntil([&] { return button->title().contains(QStringLiteral("beta")); }))
        << button->title().toStdString();
    click(text().indexOf(QStringLiteral("return 1")));
    EXPECT_TRUE(waitUntil([&] { return button->title().contains(QStringLiteral("alpha")); }))
        << button->title().toStdString();
    press(QStringLiteral("Ctrl+Home")); // before the first symbol
    EXPECT_TRUE(waitUntil([&] { return button->title() == QStringLiteral("Symbol"); }))
        << button->title().toStdString();

    press(QStringLiteral("Ctrl+End"));
    ASSERT_TRUE(waitUntil([&] { return button->title().contains(QStringLiteral("beta")); }));
    clickWidget(button);
    QMenu* menu = button->menu();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    const QStringList titles = enabledTitles(*menu);
    ASSERT_EQ(titles.size(), 2) << titles.join(u'|').toStdString();
    EXPECT_TRUE(titles[0].contains(QStringLiteral("alpha")));
    EXPECT_TRUE(titles[1].contains(QStringLiteral("beta")));
    EXPECT_EQ(button->selectedItem(), menu->actions().at(1)) << "the menu opens at the caret's symbol";

    menu->actions().at(0)->trigger();
    menu->hide();
    EXPECT_TRUE(waitUntil([&] { return !selections().isEmpty() && selections().first().location < 16; }));
    click(text().indexOf(QStringLiteral("return 1"))); // a jump selects alpha's line; inside it names alpha
    EXPECT_TRUE(waitUntil([&] { return button->title().contains(QStringLiteral("alpha")); }))
        << button->title().toStdString();
}

} // namespace
} // namespace qv::e2e
