#pragma once

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace qv {

class CommandRegistry;

// A submenu whose items are made on demand: the filler runs before every search of the main menu
// (and whenever the application wants the menu up to date, for example just before it shows).
class MenuFiller : public QObject {
    Q_OBJECT
public:
    using Fill = std::function<void(QMenu*)>;
    // The filler becomes a child of the menu and lives as long as it.
    static void install(QMenu* menu, Fill fill);
    static MenuFiller* of(const QMenu* menu);
    void fill(QMenu* menu) const { m_fill(menu); }

private:
    MenuFiller(QMenu* menu, Fill fill);
    Fill m_fill;
};

// Main-menu items named by paths: "/"-separated components, each a title pattern ("*" any run, "?" one
// character, "…" equal to "...", case-sensitive) or a bindable command name matching the item's action.
// The main menu is a QMenu titled "MainMenu" whose items hold the top-level menus, so full paths read
// "MainMenu/File/Open Recent/*". Main thread only, except the name conversions of the registry.
class MenuPaths {
public:
    explicit MenuPaths(CommandRegistry& registry)
        : m_registry(registry)
    {
    }

    void setMainMenu(QMenu* menu);
    QMenu* mainMenu() const { return m_mainMenu; }

    // An item's title without mnemonic marks and without shortcut text.
    static QString titleOfItem(const QAction* item);
    static QMenu* menuOfItem(const QAction* item);
    // The item of the supermenu whose submenu holds this item, or null at the top.
    static QAction* parentItem(const QAction* item);
    static QMenu* submenu(const QAction* item);
    // The item's shortcut (its first stroke) in the key-equivalent notation; empty without one.
    static QString keyEquivalentOfItem(const QAction* item);

    static QString pathComponentForMenuTitle(const QString& title);
    QString defaultPathForMenuItem(const QAction* item) const;
    static QString simpleLastPathComponentForCommand(const QString& command);
    QStringList simpleLastPathComponentsForMenuItem(const QAction* item) const;
    static bool menuTitleMatchesPathComponent(const QString& title, const QString& component);
    bool menuItemMatchesPathComponent(const QAction* item, const QString& component) const;
    bool menuItemMatchesPath(const QAction* item, const QString& path) const;
    QAction* menuItemForPath(const QString& path, QMenu* menu);
    QAction* menuItemForKeyEquivalentString(const QString& keyEquivalent, QMenu* menu);

    // Performs the item named by a path, by each path of a list, or the item itself (a QAction*).
    // Items that are disabled or refused by validation are not performed.
    bool selectMenuItem(const QVariant& argument);

    // Fills every lazy submenu of the main menu and registers the items' actions as bindable
    // commands; again only when forced or when the first responder changed since the last time.
    void ensureCompleteMainMenu(bool force = false);
    bool didEnsureCompleteMainMenu() const { return m_didEnsureComplete; }
    void clearDidEnsureCompleteMainMenu() { m_didEnsureComplete = false; }
    // Command name to the last main-menu item (without submenu) carrying that action.
    const QHash<QString, QPointer<QAction>>& mainMenuItemForActionCommand();
    void registerSelectorForMenuItem(const QAction* item);

    // Visits the visible items without submenu, depth first, after completing the main menu.
    void traverseMenu(QMenu* menu, const std::function<void(QAction* item, bool& stop)>& visit);

private:
    bool performItem(QAction* item);
    bool traverse(QMenu* menu, const std::function<void(QAction*, bool&)>& visit);
    void complete(QMenu* menu);

    CommandRegistry& m_registry;
    QPointer<QMenu> m_mainMenu;
    bool m_didEnsureComplete = false;
    QPointer<QObject> m_completedForResponder;
    QHash<QString, QPointer<QAction>> m_itemForActionCommand;
};

} // namespace qv
