/*
 * Attaches a callable to a QAction and runs it when the action is triggered. The callable lives in
 * a named child object of the action, which the get, set and call functions look up each time. A
 * separate query climbs from an item through its enclosing menus.
 */
#include "controls/block_menu_item.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace qv {

namespace {

// Keeps an item's block with the item.
class BlockHolder : public QObject {
public:
    // Being a child of the action, the holder is deleted with it. holderOf finds it by object
    // name, so both places must use the same name.
    explicit BlockHolder(QAction* item)
        : QObject(item)
    {
        setObjectName(QStringLiteral("qvMenuItemBlock"));
    }
    MenuItemBlock block;
};

BlockHolder* holderOf(const QAction* item)
{
    return item ? item->findChild<BlockHolder*>(QStringLiteral("qvMenuItemBlock"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

QMenu* menuHolding(const QAction* item)
{
    for (QObject* object : item->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(object))
            return menu;
    }
    return nullptr;
}

} // namespace

QAction* makeBlockMenuItem(const QString& title, MenuItemBlock block, bool checked, QObject* parent)
{
    auto* item = new QAction(title, parent);
    if (checked) {
        item->setCheckable(true);
        item->setChecked(true);
    }
    setTargetBlock(item, std::move(block));
    // The block is looked up at trigger time, so a later setTargetBlock takes effect without
    // reconnecting.
    QObject::connect(item, &QAction::triggered, item, [item] { callTargetBlock(item); });
    return item;
}

MenuItemBlock targetBlock(const QAction* item)
{
    const BlockHolder* holder = holderOf(item);
    return holder ? holder->block : MenuItemBlock();
}

void setTargetBlock(QAction* item, MenuItemBlock block)
{
    BlockHolder* holder = holderOf(item);
    if (!holder)
        holder = new BlockHolder(item);
    holder->block = std::move(block);
}

void callTargetBlock(QAction* item)
{
    // This is a copy, so the function stays alive while it runs even if it replaces the item's
    // block.
    const MenuItemBlock block = targetBlock(item);
    if (block)
        block(item);
    else
        QApplication::beep();
}

bool isDescendantOfItem(const QAction* item, const QAction* other)
{
    if (!item || !other)
        return false;
    // Each round goes from an item to its menu and on to the action that opens that menu. For an
    // item in submenu B, itself in menu A, the second round compares B's action with other.
    for (const QAction* current = item; current;) {
        if (current == other)
            return true;
        const QMenu* menu = menuHolding(current);
        if (!menu)
            return false;
        const QAction* parentItem = menu->menuAction();
        if (parentItem == current || !menuHolding(parentItem))
            return false; // a menu without supermenu
        current = parentItem;
    }
    return false;
}

} // namespace qv
