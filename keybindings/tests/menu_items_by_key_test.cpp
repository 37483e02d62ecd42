#include "keybindings/menu_items_by_key.h"

#include <QKeySequence>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace qv {
namespace {

QStringList titles(const QList<QAction*>& items)
{
    QStringList names;
    for (const QAction* item : items)
        names.append(item->text());
    return names;
}

// A key finds the items with its key anywhere in the tree, and still does after the tree changes: an
// item added to a menu or a submenu, a submenu put on an item, a key moved from one item to another,
// an item deleted. Titles and enabled states, which validation changes, leave the list as it is.
TEST(MenuItemsByKey, AKeyFindsItsItemsAfterTheTreeChanges)
{
    QMenu main(QStringLiteral("MainMenu"));
    QMenu* file = main.addMenu(QStringLiteral("File"));
    QAction* open = file->addAction(QStringLiteral("Open"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QMenu* recent = file->addMenu(QStringLiteral("Recent"));
    QAction* reopen = recent->addAction(QStringLiteral("Reopen"));
    reopen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    QAction* plain = main.addMenu(QStringLiteral("Edit"))->addAction(QStringLiteral("Plain"));

    MenuItemsByKey index;
    EXPECT_EQ(titles(index.itemsWithKeys(&main, { QStringLiteral("@o") })), QStringList { "Open" });
    EXPECT_EQ(titles(index.itemsWithKeys(&main, { QStringLiteral("@r"), QStringLiteral("@o") })),
        (QStringList { "Reopen", "Open" }));
    EXPECT_TRUE(index.itemsWithKeys(&main, { QStringLiteral("@k") }).isEmpty());

    open->setText(QStringLiteral("Open…"));
    open->setEnabled(false);
    EXPECT_EQ(titles(index.itemsWithKeys(&main, { QStringLiteral("@o") })), QStringList { "Open…" });

    QAction* added = recent->addAction(QStringLiteral("Added"));
    added->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(titles(index.itemsWithKeys(&main, { QStringLiteral("@o") })), (QStringList { "Open…", "Added" }));

    reopen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    EXPECT_TRUE(index.itemsWithKeys(&main, { QStringLiteral("@r") }).isEmpty());
    EXPECT_EQ(titles(index.itemsWithKeys(&main, { QStringLiteral("@k") })), QStringList { "Reopen" });

    auto later = std::make_unique<QMenu>(QStringLiteral("Later"));
    later->addAction(QStringLiteral("Deep"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_TRUE(index.itemsWithKeys(&main, { QStringLiteral("@d") }).isEmpty());
    plain->setMenu(later.get());
    EXPECT_EQ(titles(index.itemsWithKeys(&main, { QStringLiteral("@d") })), QStringList { "Deep" });

    delete added;
    EXPECT_EQ(titles(index.itemsWithKeys(&main, { QStringLiteral("@o") })), QStringList { "Open…" });
    QMenu* tools = main.addMenu(QStringLiteral("Tools"));
    tools->addAction(QStringLiteral("Run"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(titles(index.itemsWithKeys(&main, { QStringLiteral("@o") })), (QStringList { "Open…", "Run" }));
    plain->setMenu(nullptr);
}

} // namespace
} // namespace qv
