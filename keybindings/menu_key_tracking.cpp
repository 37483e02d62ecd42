/*
 * Writes bound keys onto menu items for the length of a tracking period and restores the items'
 * own keys at its end. A period starts when a menu outside the tracked tree is shown, or by direct
 * call for a main menu that reports no opening. Each item of the tree then goes through three
 * steps: find what applies to it, decide whether its key must change, save the old shortcut and
 * write the new one. Since writing a shortcut itself raises change events, m_watchingChanges and
 * m_ignoreMenuChanged keep the object from answering its own writes.
 */
#include "keybindings/menu_key_tracking.h"

#include "keybindings/key_bindings.h"
#include "keybindings/key_display_names.h"
#include "platform/responder.h"

#include <QActionEvent>
#include <QApplication>
#include <QMenu>
#include <QThread>

namespace qv {

MenuKeyTracking::MenuKeyTracking(KeyBindings& manager)
    : m_manager(manager)
{
}

MenuKeyTracking::~MenuKeyTracking() = default;

void MenuKeyTracking::installInApplication()
{
    // Without an application object m_installed stays false, so a later call can still install the
    // filter.
    if (m_installed || !qApp)
        return;
    m_installed = true;
    qApp->installEventFilter(this);
}

void MenuKeyTracking::setShowsKeysWithoutTracking(bool on)
{
    if (on == m_withoutTracking)
        return;
    // Must be set before the refresh, which returns at once while the flag is off.
    m_withoutTracking = on;
    if (on)
        refreshWithoutTracking();
    else if (m_trackingMenu)
        menuDidEndTracking(m_trackingMenu);
}

void MenuKeyTracking::refreshWithoutTracking()
{
    if (!m_withoutTracking || !m_enabled)
        return;
    // Ending the previous period first gives an item whose binding is gone its own key back;
    // otherwise it would keep the old bound one.
    if (m_trackingMenu)
        menuDidEndTracking(m_trackingMenu);
    if (QMenu* main = m_manager.menuPaths().mainMenu())
        menuDidBeginTracking(main);
}

bool MenuKeyTracking::menuIsDescendantOfMenu(const QMenu* menu, const QMenu* ancestor)
{
    if (!menu || !ancestor)
        return false;
    // Climbs from a menu to the menu holding its action. A menu counts as its own descendant, and
    // a null ancestor has none, so with nothing tracked the next menu shown starts a period.
    for (const QMenu* at = menu; at; at = MenuPaths::menuOfItem(at->menuAction())) {
        if (at == ancestor)
            return true;
    }
    return false;
}

bool MenuKeyTracking::menuItemHasEquivalentActionToItem(const QAction* a, const QAction* b)
{
    if (!a || !b)
        return false;
    const QString action = Responder::itemAction(a);
    if (action.isEmpty() || action != Responder::itemAction(b))
        return false;
    if (a->property("tag").toInt() != b->property("tag").toInt())
        return false;
    // Data must be absent on both items or present and equal on both.
    if (a->data().isValid() != b->data().isValid() || (a->data().isValid() && a->data() != b->data()))
        return false;
    QObject* targetA = Responder::itemTarget(a);
    QObject* targetB = Responder::itemTarget(b);
    // When just one item names a target, the other gets the one found from the first responder for
    // the action, so an explicit and an implied target can compare equal. Two items without
    // targets match as they are.
    if (!targetA != !targetB) {
        QObject* resolved = Responder::targetForAction(action, Responder::firstResponder());
        if (!targetA)
            targetA = resolved;
        else
            targetB = resolved;
    }
    return targetA == targetB;
}

void MenuKeyTracking::menuDidBeginTracking(QMenu* menu)
{
    if (!m_enabled || !menu)
        return;
    m_trackingMenu = menu;
    // Watching starts after this first pass, so the pass's own writes are not handled as changes
    // from outside.
    updateTrackingMenu(menu);
    m_watchingChanges = true;
}

void MenuKeyTracking::menuDidEndTracking(QMenu*)
{
    if (!m_enabled)
        return;
    m_watchingChanges = false;
    m_ignoreMenuChanged = true; // restoring changes items too
    // The hash key is a raw pointer that may outlive its item; the QPointer in the value tells
    // whether the item still exists.
    for (auto it = m_shortcutsToRestore.cbegin(); it != m_shortcutsToRestore.cend(); ++it) {
        if (QAction* item = it->first)
            item->setShortcut(it->second);
    }
    m_ignoreMenuChanged = false;
    m_shortcutsToRestore.clear();
    m_trackingMenu = nullptr;
}

void MenuKeyTracking::menuChanged(QMenu*, QAction* item)
{
    if (QThread::currentThread() != thread() || !m_enabled || m_ignoreMenuChanged || !item)
        return;
    // Closes the guard until updateTrackingMenuItem opens it again at its end; the ActionChanged
    // event sent by the write in between would otherwise lead back here.
    m_ignoreMenuChanged = true;
    updateTrackingMenuItem(item);
}

void MenuKeyTracking::updateTrackingMenu(QMenu* menu)
{
    for (QAction* item : menu->actions()) {
        updateTrackingMenuItem(item);
        if (QMenu* sub = MenuPaths::submenu(item))
            updateTrackingMenu(sub);
    }
}

void MenuKeyTracking::updateTrackingMenuItem(QAction* item)
{
    MenuPaths& paths = m_manager.menuPaths();
    const bool trackingInMainMenu = menuIsDescendantOfMenu(m_trackingMenu, paths.mainMenu());
    if (menuIsDescendantOfMenu(MenuPaths::menuOfItem(item), m_trackingMenu) && !item->isSeparator()) {
        paths.registerSelectorForMenuItem(item);
        // A binding that applies comes first. Failing that, a main-menu item can only lose its
        // key, while an item of another menu can borrow one from the main menu.
        if (KeyBindingPtr binding = appliedKeyBindingForMenuItem(item)) {
            updateTrackingMenuItem(item, *binding);
        } else if (trackingInMainMenu) {
            // A binding of another command that holds the item's own key takes every press of it
            // first, so the item shows no key rather than one that runs something else.
            if (keyIsTakenFromMenuItem(item))
                updateTrackingMenuItem(item, QKeySequence());
        } else if (!Responder::itemAction(item).isEmpty()) {
            const QString command = m_manager.registry().commandNameForSelector(Responder::itemAction(item));
            QAction* mainItem = paths.mainMenuItemForActionCommand().value(command);
            if (mainItem && !mainItem->shortcut().isEmpty() && menuItemHasEquivalentActionToItem(item, mainItem))
                updateTrackingMenuItem(item, mainItem->shortcut());
        }
    }
    m_ignoreMenuChanged = false;
}

KeyBindingPtr MenuKeyTracking::appliedKeyBindingForMenuItem(QAction* item)
{
    MenuPaths& paths = m_manager.menuPaths();
    const bool inMainMenu = menuIsDescendantOfMenu(MenuPaths::menuOfItem(item), paths.mainMenu());
    // In the main menu only a matching path counts. Elsewhere a binding also applies if its
    // command leads to a main-menu item with an equivalent action.
    auto applies = [&](const KeyBinding& binding) {
        if (paths.menuItemMatchesPath(item, binding.command()))
            return true;
        if (inMainMenu)
            return false;
        QAction* mainItem = paths.menuItemForPath(binding.command(), paths.mainMenu());
        return mainItem && menuItemHasEquivalentActionToItem(mainItem, item);
    };
    const BindingIndex& index = m_manager.index();
    // Looks up bindings by the item's title and command name first, so such a match wins over the
    // complex commands, which have to be tried one by one.
    for (const QString& component : paths.simpleLastPathComponentsForMenuItem(item)) {
        for (const KeyBindingPtr& binding : index.bindingsForSimpleLastPathComponent(component)) {
            if (applies(*binding))
                return binding;
        }
    }
    for (const KeyBindingPtr& binding : index.complexCommandKeyBindings()) {
        if (!binding->command().isEmpty() && applies(*binding))
            return binding;
    }
    return nullptr;
}

bool MenuKeyTracking::keyIsTakenFromMenuItem(QAction* item)
{
    if (item->shortcut().isEmpty() || MenuPaths::submenu(item))
        return false;
    return !m_manager.runnableBindingsForKey(MenuPaths::keyEquivalentOfItem(item)).isEmpty();
}

void MenuKeyTracking::updateTrackingMenuItem(QAction* item, KeyBinding& binding)
{
    // A null key leaves the item alone, but an empty, non-null one goes on and clears the item's
    // shortcut.
    const QString key = binding.keyEquivalent();
    if (key.isNull())
        return;
    const QString defaultKey = binding.defaultKeyEquivalent();
    // A binding still on its default key does not override a shortcut the item already has.
    if (!defaultKey.isNull() && key == defaultKey && !item->shortcut().isEmpty())
        return;
    MenuPaths& paths = m_manager.menuPaths();
    if (!binding.command().isEmpty() && !menuIsDescendantOfMenu(MenuPaths::menuOfItem(item), paths.mainMenu())) {
        // If no main-menu item is found, the comparison with null fails and the item keeps its
        // key.
        QAction* mainItem = paths.menuItemForPath(binding.command(), paths.mainMenu());
        if (!menuItemHasEquivalentActionToItem(item, mainItem))
            return;
    }
    updateTrackingMenuItem(item, KeyDisplayNames::keySequence(key));
}

void MenuKeyTracking::updateTrackingMenuItem(QAction* item, const QKeySequence& shortcut)
{
    if (item->shortcut() == shortcut)
        return;
    // Only the first write saves. If an item's own key A is replaced by B and then by C, A is
    // still what comes back, not B.
    if (!m_shortcutsToRestore.contains(item))
        m_shortcutsToRestore.insert(item, { QPointer<QAction>(item), item->shortcut() });
    item->setShortcut(shortcut);
}

bool MenuKeyTracking::eventFilter(QObject* watched, QEvent* event)
{
    // In this mode refreshWithoutTracking alone drives the updates, and menus being shown or
    // hidden must not end the standing period.
    if (m_withoutTracking)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            // Opening a submenu of the tracked menu changes nothing, as its items were already
            // updated with the whole tree.
            if (!menuIsDescendantOfMenu(menu, m_trackingMenu)) {
                if (m_trackingMenu)
                    menuDidEndTracking(m_trackingMenu);
                menuDidBeginTracking(menu);
            }
        }
        break;
    case QEvent::Hide:
        // Only the tracked menu itself ends the period when it hides; its submenus come and go
        // within it.
        if (watched == m_trackingMenu)
            menuDidEndTracking(m_trackingMenu);
        break;
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
        if (m_watchingChanges && m_trackingMenu) {
            if (auto* menu = qobject_cast<QMenu*>(watched))
                menuChanged(menu, static_cast<QActionEvent*>(event)->action());
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace qv
