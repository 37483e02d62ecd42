#pragma once

#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace qv {

// The items of a menu tree by their key equivalent (MenuPaths::keyEquivalentOfItem), so that a key
// press finds its own items without walking every menu. The list is made on first use and again after
// a menu of the tree gained or lost an item, or an item's key or submenu changed (seen as the menus'
// action events). Main thread only.
class MenuItemsByKey : public QObject {
public:
    // The items under the root whose key equivalent is one of the keys, in menu order per key.
    QList<QAction*> itemsWithKeys(QMenu* root, const QStringList& keys);
    // Makes the list again whenever the event loop is about to wait while it is out of date, for the
    // root `root` answers then: a key press then finds it made (making it took a Return or Backspace
    // typed after the menus changed about a millisecond).
    void buildWhenIdle(std::function<QMenu*()> root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Recorded {
        QKeySequence shortcut;
        QMenu* submenu = nullptr;
    };
    void build(QMenu* root);
    void add(QMenu* menu);

    QPointer<QMenu> m_root;
    bool m_current = false;
    QHash<QString, QList<QPointer<QAction>>> m_itemsByKey;
    QHash<const QAction*, Recorded> m_recorded;
    QList<QPointer<QMenu>> m_watched;
    QMetaObject::Connection m_whenIdle;
};

} // namespace qv
