#pragma once

#include "documents/windows/navigation_item.h"
#include "documents/windows/tab_bar_interface.h"
#include "documents/windows/tab_view.h"
#include "platform/document/window_controller_base.h"
#include "platform/observer_token.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;

namespace qv {

class Document;
class FileBrowserPane;
class LanguagePopUpButtonController;
class MenuButton;
class SearchPane;
class SidebarViewController;
class SplitViewController;
class WindowRegistry;

// One document window: a tab per open document (the tab's page holds the document's editor bar and
// editor), a tab bar above them, a collapsible sidebar with the file browser and the project search, a
// toolbar (back and forward, run, stop, run settings, syntax pop-up) and a back and forward history of
// places. The registry makes and owns it. Main thread only.
class WindowController : public WindowControllerBase, public TabViewDelegate, public TabBarDelegate {
    Q_OBJECT
public:
    // The back history keeps this many places when it is pruned.
    static constexpr int MaximumBackStackCount = 30;
    // Where new tabs go ("InsertNewTabs").
    enum InsertNewTabs { InsertLast = 0, InsertFirst = 1 };

    explicit WindowController(WindowRegistry& registry);
    ~WindowController() override;

    WindowRegistry& registry() const { return m_registry; }
    QMainWindow* mainWindow() const;
    quint64 windowNumber() const { return m_windowNumber; }
    void setWindowNumber(quint64 number);
    // Shows the window and makes it key, except while the last session's windows are reopened.
    void showWindow();
    // Leaves the registry, drops the quick-navigation provider and closes the window; the controller is
    // deleted later.
    void close();
    bool isClosed() const { return m_closed; }
    bool isMainWindow() const;
    // The window's tabs and settings as a relaunch restores them.
    QVariantMap restorableState() const override;

    // ---- Documents and tabs

    // The documents of the tabs, left to right.
    QList<Document*> documents() const;
    QList<Document*> unsavedDocuments() const;
    // The document of the active tab.
    Document* document() const;
    // Makes the document's tab when it has none (and selects it), then makes the document active.
    void setDocument(Document* document);
    // Moves the document's tab into a new window of its own.
    void newWindowWithMovedDocument(Document* document);

    TabView* tabView() const { return m_tabView; }
    TabBarInterface* tabBarControl() const { return m_tabBar; }
    // The index of the document's tab, or -1.
    int tabViewItemForDocument(const Document* document) const;
    void selectTabForDocument(Document* document);
    void updateTabLabelForDocument(Document* document);
    // By "InsertNewTabs": 1 first, 0 last, otherwise just after the selected tab.
    int insertionIndexForNewTab() const;
    // Beeps for an index out of range or for the selected tab.
    void selectTabAtIndex(int index);
    void selectNextTab();
    void selectPreviousTab();
    // Selects tab number (1 ... 10) when it exists.
    void selectTab(int number);
    void moveTabLeft();
    void moveTabRight();
    void moveTabToNewWindow();
    // Removes the tab of a document that closes or moves away and selects the next one to show.
    void documentWillClose(Document* document);
    void synchronizeTitleForDocument(Document* document);
    QString windowTitleForDocumentDisplayName(const QString& displayName) const;
    void goToFolder();
    void goToCurrentFile();

    // ---- Tab bar ("TabBarHidden")

    bool isTabBarHidden() const;
    void setTabBarHidden(bool hidden, bool updateDefaultsValue);
    void toggleTabBarVisible();
    bool tabBarControlExplicitlyHidden() const { return m_tabBarExplicitlyHidden; }

    // ---- Sidebar ("SidebarVisible")

    SplitViewController* splitViewController() const { return m_splitViewController; }
    SidebarViewController* sidebarViewController() const { return m_sidebarViewController; }
    FileBrowserPane* fileViewController() const { return m_fileBrowser; }
    SearchPane* searchViewController() const { return m_searchPane; }
    bool isSidebarVisible() const;
    // animate has no effect.
    void setSidebarVisible(bool visible, bool animate);
    void toggleFileView();

    // ---- Navigation history

    const QList<NavigationItemPtr>& navigationBackStack() const { return m_backStack; }
    const QList<NavigationItemPtr>& navigationForwardStack() const { return m_forwardStack; }
    void setNavigationBackStack(QList<NavigationItemPtr> stack);
    // Records a place (nothing when it equals the newest back entry); the forward history is emptied.
    void addNavigationItem(const NavigationItemPtr& item);
    // Goes to a place of either history (the very object).
    void goToNavigationItem(const NavigationItemPtr& item);
    void navigateBack();
    void navigateForward();
    bool canGoBack() const { return !m_backStack.isEmpty(); }
    bool canGoForward() const { return !m_forwardStack.isEmpty(); }
    void pruneNavigationStacks();
    // Fills the menu with the back (or forward) places, newest first.
    void fillNavigationMenu(QMenu* menu, bool forward);
    // The place shown now: the active document with its editor's selection.
    NavigationItemPtr currentPlace() const;

    // ---- Toolbar

    QToolBar* toolbar() const { return m_toolbar; }
    MenuButton* runButton() const { return m_runButton; }
    QAbstractButton* runSettingsRegularButton() const { return m_runSettingsRegularButton; }
    QAbstractButton* runSettingsCustomizedButton() const { return m_runSettingsCustomizedButton; }
    QToolButton* backButton() const { return m_backButton; }
    QToolButton* forwardButton() const { return m_forwardButton; }
    // The run button's menu: copies of the Run menu's items tagged 100, 102, 103 and 104.
    void fillRunMenu(QMenu* menu);
    // Shows the customized or the regular run-settings button.
    void showRunSettingsButton(bool customized);
    // Brings the toolbar up to date with the active document: the run-settings button and the syntax
    // pop-up's title. A change of the document's language or run settings calls it.
    void validateToolbar();
    // Back and forward are enabled while their stacks hold a place.
    void updateNavigationButtons();
    // There is no Touch Bar here.
    void reloadTouchBar() { }
    LanguagePopUpButtonController* languagePopUpButtonController() const { return m_languagePopUp; }

    // ---- Project search

    // Shows the search pane with its find interface.
    void findInFilesystem();
    // Searches the selected text in the folder around the current document.
    void findSelectedTextInFilesystem();
    // Searches the selected text in the current document; beeps without one.
    void findSelectedTextInCurrentDocument();
    // The folder findSelectedTextInFilesystem searches for the document; empty without a file.
    QString searchFolderForDocument(const Document* document) const;
    // The focus widget of the active window, for the search commands (tests set their own).
    static void setFirstResponderProvider(std::function<QWidget*()> provider);

    // ---- Menu validation

    struct MenuItemState {
        bool enabled = true;
        std::optional<QString> title;
        bool hiddenWhenDisabled = false;
        std::optional<bool> alternate;
    };
    // The state of a menu item by its action ("performClose:" ...); commandW: its key is Ctrl+W.
    MenuItemState validateMenuItem(const QString& action, bool commandW = false) const;

    // ---- Tab view and tab bar

    void tabViewWillSelectItem(TabView& tabView, int index) override;
    void tabViewDidSelectItem(TabView& tabView, int index) override;
    void tabViewDidChangeNumberOfItems(TabView& tabView) override;
    void tabBarShouldAddNewTab() override;
    void tabBarShouldCloseTab(Document* document) override;
    void tabBarShouldCloseAllTabsExcept(Document* document) override;
    void tabBarShouldMoveTab(Document* document, TabView* destination, int index) override;
    QWidget* tabBarNewWindowForMovedTab(Document* document, bool display) override;
    QIcon tabBarIconForTab(Document* document) override;
    std::unique_ptr<QMenu> tabBarMenuForTab(Document* document) override;
    void tabBarShouldHide() override;

    // Inserts the document's tab (its page) without selecting it.
    void insertTabForDocument(Document* document, int index);

Q_SIGNALS:
    // The active document changed.
    void documentChanged(Document* document);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void setUpToolbar();
    void setupNav();
    void editorWillJump(const void* editor);
    QWidget* makeDocumentPage(Document* document);
    void releaseDocumentPage(QWidget* page);
    void beep() const;
    struct FirstResponder {
        Document* document = nullptr;
        std::optional<QString> selectedText;
    };
    FirstResponder firstResponder() const;
    void showSearchPane();

    WindowRegistry& m_registry;
    quint64 m_windowNumber = 0;
    bool m_closed = false;
    SplitViewController* m_splitViewController = nullptr;
    SidebarViewController* m_sidebarViewController = nullptr;
    FileBrowserPane* m_fileBrowser = nullptr;
    SearchPane* m_searchPane = nullptr;
    QWidget* m_contentViewController = nullptr;
    TabView* m_tabView = nullptr;
    TabBarInterface* m_tabBar = nullptr;
    bool m_tabBarExplicitlyHidden = false;
    QToolBar* m_toolbar = nullptr;
    MenuButton* m_runButton = nullptr;
    QToolButton* m_stopButton = nullptr;
    QAbstractButton* m_runSettingsRegularButton = nullptr;
    QAbstractButton* m_runSettingsCustomizedButton = nullptr;
    QAction* m_runSettingsRegularItem = nullptr;
    QAction* m_runSettingsCustomizedItem = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    LanguagePopUpButtonController* m_languagePopUp = nullptr;
    QList<NavigationItemPtr> m_backStack;
    QList<NavigationItemPtr> m_forwardStack;
    bool m_navigating = false;
    ObserverToken m_jumpObserver;
    ObserverToken m_fileBrowserObserver;
};

} // namespace qv
