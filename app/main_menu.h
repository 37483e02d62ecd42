#pragma once

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;

namespace qv {

class AppDelegate;

// The main menu, built in code: File, Edit, View, Run, Window and Help. Every item sends its action by
// selector through the application, to the first responder's chain (the delegate and the application
// close it); each menu is updated by the delegate and validated along the chain before it opens. The
// menus are shared by the menu bars of all windows.
class MainMenu {
public:
    static inline const QString Title = QStringLiteral("MainMenu");
    // Items that the Window menu's update removes and adds again carry this tag.
    static constexpr int DocumentItemTag = 1;
    // The run variants of the Run menu.
    static constexpr int RunTag = 100;
    static constexpr int StopTag = 101;
    static constexpr int DebugTag = 102;
    static constexpr int PlainRunTag = 103;
    static constexpr int BuildTag = 104;

    explicit MainMenu(AppDelegate& delegate);
    ~MainMenu();

    // Adds the menus to a window's menu bar.
    void installIn(QMenuBar* bar) const;
    const QList<QMenu*>& menus() const { return m_menus; }
    // The menu titled "MainMenu" whose items are the top-level menus: the root of menu paths.
    QMenu* rootMenu() const { return m_root; }

    QMenu* fileMenu() const { return m_file; }
    QMenu* templateMenu() const { return m_template; }
    QMenu* openRecentMenu() const { return m_openRecent; }
    QMenu* encodingMenu() const { return m_encoding; }
    QMenu* viewMenu() const { return m_view; }
    QMenu* runMenu() const { return m_run; }
    QMenu* windowMenu() const { return m_window; }
    QAction* closeWindowMenuItem() const { return m_closeWindow; }
    // The item of the menu with that selector, or null.
    static QAction* itemWithAction(const QMenu* menu, const QString& selector);

    // Whether the item is the other variant of the item before it (an option-key alternate elsewhere).
    static bool isAlternate(const QAction* item);
    static int tag(const QAction* item);
    static void setTag(QAction* item, int tag);

private:
    QMenu* addMenu(const QString& title);
    QAction* addItem(QMenu* menu, const QString& title, const QString& selector, const QKeySequence& shortcut = {});

    AppDelegate& m_delegate;
    QList<QMenu*> m_menus;
    QMenu* m_root = nullptr;
    QMenu* m_file = nullptr;
    QMenu* m_template = nullptr;
    QMenu* m_openRecent = nullptr;
    QMenu* m_encoding = nullptr;
    QMenu* m_view = nullptr;
    QMenu* m_run = nullptr;
    QMenu* m_window = nullptr;
    QAction* m_closeWindow = nullptr;
};

} // namespace qv
