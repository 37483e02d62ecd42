/*
 * Keeps a table from key equivalent to menu items and makes it again only when it is out of date.
 * Building walks the whole tree, installs this object as event filter on each menu and records
 * every item's shortcut and submenu. The filter compares later changes with that record and merely
 * clears m_current; the next lookup or idle moment does the rebuilding.
 */
#include "keybindings/menu_items_by_key.h"

#include "keybindings/menu_paths.h"

#include <QAbstractEventDispatcher>
#include <QActionEvent>

namespace qv {

QList<QAction*> MenuItemsByKey::itemsWithKeys(QMenu* root, const QStringList& keys)
{
    // m_root turns null when its menu is deleted, so a new menu is never taken for the old root.
    if (!m_current || m_root != root)
        build(root);
    QList<QAction*> items;
    for (const QString& key : keys) {
        const auto found = m_itemsByKey.constFind(key);
        if (found == m_itemsByKey.constEnd())
            continue;
        for (const QPointer<QAction>& item : *found) {
            // Skips items deleted since the build, and lists an item once even if a key is passed
            // twice.
            if (item && !items.contains(item.data()))
                items.append(item.data());
        }
    }
    return items;
}

void MenuItemsByKey::buildWhenIdle(std::function<QMenu*()> root)
{
    // Dropping the old connection first lets a repeated call replace the root function; an empty
    // one just ends idle building.
    QObject::disconnect(m_whenIdle);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (!dispatcher || !root)
        return;
    m_whenIdle = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this, root = std::move(root)] {
        QMenu* menu = root();
        if (menu && (!m_current || m_root != menu))
            build(menu);
    });
}

void MenuItemsByKey::build(QMenu* root)
{
    // Menus that have left the tree must stop reporting, or their changes would mark the new list
    // out of date.
    for (const QPointer<QMenu>& menu : std::as_const(m_watched)) {
        if (menu)
            menu->removeEventFilter(this);
    }
    m_watched.clear();
    m_itemsByKey.clear();
    m_recorded.clear();
    m_root = root;
    if (root)
        add(root);
    m_current = true;
}

void MenuItemsByKey::add(QMenu* menu)
{
    menu->installEventFilter(this);
    m_watched.append(menu);
    for (QAction* item : menu->actions()) {
        QMenu* submenu = MenuPaths::submenu(item);
        // Items without a shortcut are recorded too, so that gaining one later is noticed.
        m_recorded.insert(item, { item->shortcut(), submenu });
        if (submenu) {
            add(submenu);
            continue;
        }
        if (!item->shortcut().isEmpty())
            m_itemsByKey[MenuPaths::keyEquivalentOfItem(item)].append(item);
    }
}

bool MenuItemsByKey::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_current)
        return false;
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
        m_current = false;
        break;
    case QEvent::ActionChanged: {
        // Titles and enabled states change all the time (validation sets them): only a new key or
        // submenu changes the list.
        const QAction* item = static_cast<QActionEvent*>(event)->action();
        const auto recorded = m_recorded.constFind(item);
        // An item missing from the record counts as a change.
        m_current = recorded != m_recorded.constEnd() && recorded->shortcut == item->shortcut()
            && recorded->submenu == MenuPaths::submenu(item);
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv
