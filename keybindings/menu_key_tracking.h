#pragma once

#include "keybindings/key_binding.h"

#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QMenu>
#include <QObject>
#include <QPointer>

namespace qv {

class KeyBindings;

// Shows the keys of the active bindings on menu items while their menu is open, and puts the items'
// own keys back when it closes. Items outside the main menu (context and pop-up menus) without a
// binding of their own show the key of the main-menu item with the same action. A menu opening is
// seen as a QMenu being shown; item changes while it is open as ActionAdded and ActionChanged events.
// Main thread only.
class MenuKeyTracking : public QObject {
public:
    explicit MenuKeyTracking(KeyBindings& manager);
    ~MenuKeyTracking() override;

    bool isEnabled() const { return m_enabled; }
    // Off while a menu filters its own items (the fuzzy-search menu).
    void setEnabled(bool on) { m_enabled = on; }
    // Watches every menu of the application.
    void installInApplication();
    // For a main menu exported to a desktop-wide menu bar, which reports no opening: its items show
    // the bound keys all the time, rewritten after every change of the sets; off gives them their own
    // keys back.
    void setShowsKeysWithoutTracking(bool on);
    void refreshWithoutTracking();

    QMenu* trackingMenu() const { return m_trackingMenu; }
    void menuDidBeginTracking(QMenu* menu);
    void menuDidEndTracking(QMenu* menu);
    void menuChanged(QMenu* menu, QAction* item);

    void updateTrackingMenu(QMenu* menu);
    void updateTrackingMenuItem(QAction* item);
    KeyBindingPtr appliedKeyBindingForMenuItem(QAction* item);
    void updateTrackingMenuItem(QAction* item, KeyBinding& binding);
    // Whether a binding holds the main-menu item's own key while none applies to the item.
    bool keyIsTakenFromMenuItem(QAction* item);
    // Sets the item's shortcut, saving its own the first time in a tracking period.
    void updateTrackingMenuItem(QAction* item, const QKeySequence& shortcut);

    static bool menuItemHasEquivalentActionToItem(const QAction* a, const QAction* b);
    static bool menuIsDescendantOfMenu(const QMenu* menu, const QMenu* ancestor);
    // How many items hold a saved shortcut (the count written in this tracking period).
    qsizetype savedItemCount() const { return m_shortcutsToRestore.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyBindings& m_manager;
    bool m_enabled = true;
    bool m_ignoreMenuChanged = false;
    bool m_watchingChanges = false;
    bool m_installed = false;
    bool m_withoutTracking = false;
    QPointer<QMenu> m_trackingMenu;
    QHash<QAction*, std::pair<QPointer<QAction>, QKeySequence>> m_shortcutsToRestore;
};

} // namespace qv
