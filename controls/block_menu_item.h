#pragma once

#include <QString>

#include <functional>

class QAction;
class QObject;

namespace qv {

using MenuItemBlock = std::function<void(QAction* item)>;

// A menu item whose action is a block: choosing it calls the block with the item; an item whose
// block was removed beeps. The item belongs to parent (or to the caller when null).
QAction* makeBlockMenuItem(const QString& title, MenuItemBlock block, bool checked = false, QObject* parent = nullptr);
MenuItemBlock targetBlock(const QAction* item);
void setTargetBlock(QAction* item, MenuItemBlock block);
void callTargetBlock(QAction* item);

// Whether item is other, or lies (at any depth) inside the submenu of other.
bool isDescendantOfItem(const QAction* item, const QAction* other);

} // namespace qv
