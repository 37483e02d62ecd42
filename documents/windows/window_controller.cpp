/*
 * Runs one document window: it builds the sidebar, tab bar and tab view, then keeps the tabs, the
 * active document, the title and the history in step. Activation is a loop: setDocument makes and
 * selects a tab, the tab view reports the selection to tabViewDidSelectItem, and that calls
 * setDocument again to do the actual switch. Tabs leave through documentWillClose, which picks the
 * next tab and closes the window after its last one. The registry is shared with the other windows
 * and carries out moves between them, and its services are optional hooks with fallbacks here.
 * Closing happens in two stages, close() first and the destructor later from the event loop, with
 * m_closed telling which stage has been reached.
 */
#include "documents/windows/window_controller.h"

#include "documents/document.h"
#include "documents/windows/file_browser_pane.h"
#include "documents/windows/language_pop_up_button_controller.h"
#include "documents/windows/quick_navigation_engine.h"
#include "documents/windows/search_pane.h"
#include "documents/windows/sidebar_view_controller.h"
#include "documents/windows/split_view_controller.h"
#include "documents/windows/tab_bar.h"
#include "documents/windows/window_registry.h"
#include "documents/windows/window_states.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

const QString TabBarHiddenKey = QStringLiteral("TabBarHidden");
const QString SidebarVisibleKey = QStringLiteral("SidebarVisible");
const QString InsertNewTabsKey = QStringLiteral("InsertNewTabs");

// Stand-ins for the sidebar panes until the file browser and the project search exist. The browser
// keeps the folder it is pointed at, which the window's searches use.
class EmptyFileBrowserPane : public FileBrowserPane {
public:
    QString rootPath() const override { return m_root; }
    QStringList allRowPaths() const override { return {}; }
    void selectItemWithPath(const QString&) override { }
    void setRootPath(const QString& path) override { m_root = path; }

private:
    QString m_root;
};

// Accepts each call and does nothing, so m_searchPane can be used without a null check when no
// search pane service is set.
class EmptySearchPane : public SearchPane {
public:
    void setSearchPaths(const QStringList&) override { }
    void setSearchLocation(int) override { }
    void setSearchMode(int) override { }
    void setSearchString(const std::optional<QString>&) override { }
    void performTextFinderAction(int) override { }
};

// The result is typed as a plain widget for the base class, but it has to stay a QMainWindow
// because mainWindow() casts it back unchecked.
std::unique_ptr<QWidget> makeMainWindow()
{
    auto window = std::make_unique<QMainWindow>();
    window->setObjectName(QStringLiteral("Window"));
    window->resize(900, 640);
    return window;
}

} // namespace

// buildWindow() runs last because it reads the services through m_registry.
WindowController::WindowController(WindowRegistry& registry)
    : WindowControllerBase(makeMainWindow())
    , m_registry(registry)
    , m_windowNumber(registry.takeNextWindowNumber())
{
    buildWindow();
}

// Both delegates are cleared first, so that the tab bar and tab view cannot call back into a
// controller that is being torn down.
WindowController::~WindowController()
{
    if (m_tabBar)
        m_tabBar->setDelegate(nullptr);
    if (m_tabView) {
        m_tabView->setDelegate(nullptr);
        // The editors belong to their documents, not to the pages.
        for (int i = 0; i < m_tabView->count(); ++i) {
            if (QWidget* page = m_tabView->viewAt(i)) {
                // findChildren returns a list of its own, so taking the children off the page does
                // not disturb the loop.
                for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    child->setParent(nullptr);
            }
        }
    }
    // After close() the registry and the quick navigation engine have let go of this controller
    // already. This covers one deleted without close().
    if (!m_closed) {
        m_registry.windowControllerDidClose(this);
        if (QuickNavigationEngine* engine = m_registry.services().quickNavigation)
            engine->removeSearchProvider(this);
    }
}

QMainWindow* WindowController::mainWindow() const
{
    return static_cast<QMainWindow*>(window());
}

void WindowController::buildWindow()
{
    const WindowServices& services = m_registry.services();
    QMainWindow* main = mainWindow();

    m_splitViewController = new SplitViewController;
    // The factories get a controller that is still being built: its tab view, tab bar and toolbar
    // pointers are null at this point, so a pane may keep the reference but must not use those
    // yet.
    std::unique_ptr<FileBrowserPane> fileBrowser
        = services.makeFileBrowser ? services.makeFileBrowser(*this) : std::make_unique<EmptyFileBrowserPane>();
    std::unique_ptr<SearchPane> searchPane
        = services.makeSearchPane ? services.makeSearchPane(*this) : std::make_unique<EmptySearchPane>();
    // The plain pointers are taken before release() empties the unique pointers. From then on they
    // are borrowed, and the sidebar controller has the panes.
    m_fileBrowser = fileBrowser.get();
    m_searchPane = searchPane.get();
    m_sidebarViewController = new SidebarViewController(this, fileBrowser.release(), searchPane.release());
    m_splitViewController->addWidget(m_sidebarViewController);

    m_contentViewController = new QWidget;
    m_contentViewController->setObjectName(QStringLiteral("ContentViewController"));
    auto* content = new QVBoxLayout(m_contentViewController);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    std::unique_ptr<TabBarInterface> tabBar = services.makeTabBar ? services.makeTabBar() : std::make_unique<TabBar>();
    m_tabBar = tabBar.release();
    m_tabView = new TabView;
    content->addWidget(m_tabBar);
    content->addWidget(m_tabView, 1);
    m_splitViewController->addWidget(m_contentViewController);
    // Index 1 is the content side, so extra width goes to the documents when the window grows and
    // the sidebar keeps its size.
    m_splitViewController->setStretchFactor(1, 1);
    // The two widths add up to the 900 that makeMainWindow gives the window.
    m_splitViewController->setSizes({ 220, 680 });
    main->setCentralWidget(m_splitViewController);

    // This writes the value just read back to the defaults, since setSidebarVisible stores on each
    // call. The tab bar call below passes false and stores nothing.
    setSidebarVisible(UserDefaults::standard().boolForKey(SidebarVisibleKey), false);

    m_tabBar->setTabView(m_tabView);
    setTabBarHidden(UserDefaults::standard().boolForKey(TabBarHiddenKey), false);
    m_tabBar->setDelegate(this);
    m_tabBar->setCloseButtonToolTip(QStringList { tr("Click to close this tab"),
        tr("Alt-click to close all tabs except this one"), tr("Ctrl-Alt-Meta-click to close this tab without saving") }
                                        .join(QLatin1Char('\n')));
    m_tabView->setDelegate(this);

    // The callback captures this controller, so the observation must not outlive it; the token in
    // m_jumpObserver controls how long it lasts.
    m_jumpObserver = NotificationCenter::defaultCenter().addObserver(QStringLiteral("EditorWillJumpNotification"),
        nullptr, [this](const Notification& notification) { editorWillJump(notification.sender); });

    setUpToolbar();
    setFrameAutosaveName(QStringLiteral("MainWindow"));
    m_splitViewController->setAutosaveName(QStringLiteral("OuterSplitView"));
    setupNav();
}

// The registry hands out the numbers, so it is told of one that was set from outside.
void WindowController::setWindowNumber(quint64 number)
{
    m_windowNumber = number;
    m_registry.noteWindowNumber(number);
}

void WindowController::showWindow()
{
    // The hook may be unset, which counts as not reopening.
    const auto& reopening = m_registry.services().isReopeningWindows;
    if (reopening && reopening())
        return;
    WindowControllerBase::showWindow();
}

// Can be called more than once; later calls return at the flag. The order matters: the flag is set
// before anyone is told, so a listener that calls close() again does no harm, and the window
// leaves the registry before windowClosed is emitted.
void WindowController::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // It is deleted later, maybe after the registry: from now on it follows no editor.
    m_jumpObserver.reset();
    m_fileBrowserObserver.reset();
    m_registry.windowControllerDidClose(this);
    if (QuickNavigationEngine* engine = m_registry.services().quickNavigation)
        engine->removeSearchProvider(this);
    window()->hide();
    // Hidden, not closed by the window system: restoration is told here, not by a close event, so a
    // window gone stays out of the stored session even while its controller waits to be deleted.
    Q_EMIT windowClosed();
    // Deletion waits for the event loop because callers still use the controller after close()
    // returns: eventFilter, for one, reads m_closed afterwards.
    deleteLater();
}

// A closed controller keeps its widget until it is deleted, so the flag is tested as well as the
// window.
bool WindowController::isMainWindow() const
{
    return !m_closed && window()->isActiveWindow();
}

void WindowController::beep() const
{
    if (m_registry.services().beep)
        m_registry.services().beep();
    else
        QApplication::beep();
}

// ---- Documents and tabs

QList<Document*> WindowController::documents() const
{
    return m_tabView ? m_tabView->documents() : QList<Document*>();
}

QList<Document*> WindowController::unsavedDocuments() const
{
    QList<Document*> unsaved;
    for (Document* document : documents()) {
        if (document->isDocumentEdited())
            unsaved.append(document);
    }
    return unsaved;
}

// Narrows the base class's document to the type used here. The result is null when there is no
// active document or when it is not a Document.
Document* WindowController::document() const
{
    return qobject_cast<Document*>(WindowControllerBase::document());
}

// Wraps the document's view in a page for the tab view and connects the document's signals. The
// view is only lent to the page: releaseDocumentPage has to take it out again before the page is
// deleted.
QWidget* WindowController::makeDocumentPage(Document* document)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The document's view: its editor bar over the editor, the console and the documentation panel.
    QWidget* view = document->documentView();
    layout->addWidget(view, 1);
    // Qt hides a widget when its parent changes, so a view that comes from another window's page
    // would stay invisible without this.
    view->show();
    // The documents of background tabs report here too, while the toolbar shows the active one, so
    // their signals are dropped by the comparison.
    connect(document, &Document::runStateChanged, this, [this, document] {
        if (document == this->document())
            validateToolbar();
    });
    // The page is the context object here, so this connection ends when the tab's page is deleted.
    connect(document, &DocumentBase::editedChanged, page, [this, document](bool edited) {
        if (document == this->document())
            window()->setWindowModified(edited);
    });
    // Save As, Rename and Move To give the document a new name, and with it perhaps a new language.
    connect(document, &DocumentBase::filePathChanged, this, [this, document] { synchronizeTitleForDocument(document); });
    connect(
        document, &DocumentBase::displayNameChanged, this, [this, document] { synchronizeTitleForDocument(document); });
    connect(document, &Document::currentLanguageChanged, this, [this, document] {
        if (document == this->document())
            validateToolbar();
    });
    return page;
}

// Deleting a widget deletes its children, so the document's view is detached first and survives to
// be shown in another page. A null page is accepted.
void WindowController::releaseDocumentPage(QWidget* page)
{
    if (!page)
        return;
    for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setParent(nullptr);
    delete page;
}

// Ignores null and a document that has a tab here already, which keeps it to one tab per window.
// The base class learns of the document before the tab exists, the registry after.
void WindowController::insertTabForDocument(Document* document, int index)
{
    if (!document || tabViewItemForDocument(document) >= 0)
        return;
    addDocument(document);
    m_tabView->insertItem(index, document, document->fullDisplayName(), makeDocumentPage(document));
    m_registry.registerDocument(document, this);
}

// Without a tab, the document gets one and selecting it re-enters this method, which then finds
// the tab and runs the lower half. With a tab, the document becomes active but its tab is not
// selected here, so callers that start from a document use selectTabForDocument.
void WindowController::setDocument(Document* document)
{
    if (!document)
        return;
    if (tabViewItemForDocument(document) < 0) {
        m_tabBar->beginLayoutGrouping();
        insertTabForDocument(document, insertionIndexForNewTab());
        m_tabView->selectItem(m_tabView->indexOfDocument(document));
        // The grouping is closed before the early return below, so each begin keeps its matching
        // end.
        m_tabBar->endLayoutGrouping();
        // Selecting the new tab made the document active already.
        if (m_tabView->selectedDocument() == document && WindowControllerBase::document() == document)
            return;
    }
    // The base class must hold the new document before the next steps: synchronizeTitleForDocument
    // sets the window title just for the document that document() returns.
    WindowControllerBase::setDocument(document);
    synchronizeTitleForDocument(document);
    document->documentWillBecomeActiveInWindowController();
    validateToolbar();
    m_fileBrowser->selectItemWithPath(document->filePath());
    reloadTouchBar();
    Q_EMIT documentChanged(document);
}

void WindowController::newWindowWithMovedDocument(Document* document)
{
    if (tabViewItemForDocument(document) < 0)
        return;
    WindowController* target = m_registry.makeWindowController();
    m_registry.moveDocument(document, target);
}

int WindowController::tabViewItemForDocument(const Document* document) const
{
    return m_tabView->indexOfDocument(document);
}

void WindowController::selectTabForDocument(Document* document)
{
    try {
        m_tabView->selectItem(tabViewItemForDocument(document));
    } catch (const std::exception&) {
        // A failure inside a tab switch leaves the selection as it was.
    }
}

void WindowController::updateTabLabelForDocument(Document* document)
{
    const int index = tabViewItemForDocument(document);
    if (index >= 0)
        m_tabView->setLabel(index, document->fullDisplayName());
}

// With five tabs and index 2 selected, the setting 1 gives 0, the setting 0 gives 5 and other
// values give 3. Without a selection the tab goes to the end.
int WindowController::insertionIndexForNewTab() const
{
    const qint64 setting = UserDefaults::standard().integerForKey(InsertNewTabsKey);
    if (setting == InsertFirst)
        return 0;
    if (setting == InsertLast)
        return m_tabView->count();
    const int selected = m_tabView->selectedIndex();
    return selected >= 0 ? selected + 1 : m_tabView->count();
}

void WindowController::selectTabAtIndex(int index)
{
    if (index < 0 || index >= m_tabView->count() || index == m_tabView->selectedIndex()) {
        beep();
        return;
    }
    m_tabView->selectItem(index);
}

// Wraps from the last tab to the first: with three tabs, index 2 goes to 0. A lone tab is first
// and last at once, and the test against 0 keeps it out of the wrap.
void WindowController::selectNextTab()
{
    const int selected = m_tabView->selectedIndex();
    if (selected == m_tabView->count() - 1 && selected != 0)
        m_tabView->selectItem(0);
    else
        m_tabView->selectNextItem();
}

// Wraps the other way: with three tabs, index 0 goes to 2. The count test leaves a lone tab out.
void WindowController::selectPreviousTab()
{
    if (m_tabView->selectedIndex() == 0 && m_tabView->count() > 1)
        m_tabView->selectItem(m_tabView->count() - 1);
    else
        m_tabView->selectPreviousItem();
}

void WindowController::selectTab(int number)
{
    m_tabBar->selectTab(number);
}

void WindowController::moveTabLeft()
{
    m_tabBar->moveTabLeft();
}

void WindowController::moveTabRight()
{
    m_tabBar->moveTabRight();
}

void WindowController::moveTabToNewWindow()
{
    if (Document* selected = m_tabView->selectedDocument())
        newWindowWithMovedDocument(selected);
}

// The next tab is the most recently visited document that still has a tab here, or else a
// neighbour of the removed tab. If a background tab goes, the selection is left alone. A document
// without a tab in this window is ignored.
void WindowController::documentWillClose(Document* document)
{
    const int index = tabViewItemForDocument(document);
    if (index < 0)
        return;
    m_tabBar->beginLayoutGrouping();
    // Has to be read before removeItem, which changes the indexes and the selection.
    const bool wasSelected = index == m_tabView->selectedIndex();
    releaseDocumentPage(m_tabView->removeItem(index));
    bool closing = false;
    if (wasSelected) {
        NavigationItemPtr previous;
        const QList<Document*> remaining = documents();
        // The newest places are at the end of the stack, so the search runs backwards. An item's
        // document can be null, and it may be open in another window, hence the checks.
        for (qsizetype i = m_backStack.size() - 1; i >= 0 && !previous; --i) {
            Document* named = m_backStack.at(i)->document();
            if (named && named != document && remaining.contains(named))
                previous = m_backStack.at(i);
        }
        if (previous)
            goToNavigationItem(previous);
        else if (m_tabView->count() > 0)
            m_tabView->selectItem(std::max(0, std::min(index, m_tabView->count() - 1)));
        else
            closing = true;
    }
    m_tabBar->endLayoutGrouping();
    removeDocument(document);
    // Matches by identifier, because an item may no longer lead to a document object. It runs
    // after the switch above, so a place recorded for this document during the switch is dropped
    // as well.
    const auto names
        = [document](const NavigationItemPtr& item) { return item->documentIdentifier() == document->identifier(); };
    m_backStack.removeIf(names);
    m_forwardStack.removeIf(names);
    pruneNavigationStacks();
    // Closing waits until the document is out of the base class and the history, so the window is
    // told of its end in a settled state.
    if (closing)
        close();
}

// The tab label is refreshed for a document in any tab, the window title just for the active one.
// It is called on activation and whenever the file path or display name changes.
void WindowController::synchronizeTitleForDocument(Document* document)
{
    updateTabLabelForDocument(document);
    if (document == this->document()) {
        // The window system marks the title while the document has unsaved changes.
        window()->setWindowTitle(windowTitleForDocumentDisplayName(document->displayName()) + QStringLiteral("[*]"));
        window()->setWindowModified(document->isDocumentEdited());
    }
}

// Compares names, not documents: the active document's short name is replaced by its full display
// name, and another name comes back unchanged.
QString WindowController::windowTitleForDocumentDisplayName(const QString& displayName) const
{
    const Document* current = document();
    if (current && displayName == current->displayName())
        return current->fullDisplayName();
    return displayName;
}

void WindowController::goToFolder()
{
    m_fileBrowser->goToFolder();
}

void WindowController::goToCurrentFile()
{
    m_fileBrowser->goToCurrentFile(this);
}

// ---- Tab bar

bool WindowController::isTabBarHidden() const
{
    return m_tabBar->isHidden();
}

// Automatic changes pass false for updateDefaultsValue, so that showing the bar for a second tab
// does not overwrite the user's stored choice.
void WindowController::setTabBarHidden(bool hidden, bool updateDefaultsValue)
{
    if (updateDefaultsValue)
        UserDefaults::standard().setBool(hidden, TabBarHiddenKey);
    m_tabBar->setHidden(hidden);
}

void WindowController::toggleTabBarVisible()
{
    const bool wasHidden = isTabBarHidden();
    setTabBarHidden(!wasHidden, true);
    // Remembers a bar hidden while several tabs were open. Hidden with three tabs, it stays hidden
    // when a fourth opens; hidden with one tab, it comes back with the second.
    m_tabBarExplicitlyHidden = !wasHidden && m_tabView->count() > 1;
}

void WindowController::tabViewDidChangeNumberOfItems(TabView& tabView)
{
    // Two or more tabs bring the bar back unless it was hidden on purpose. Down to one tab, the
    // stored preference applies again. With no tabs the bar stays as it is.
    if (tabView.count() >= 2 && !m_tabBarExplicitlyHidden)
        setTabBarHidden(false, false);
    else if (UserDefaults::standard().boolForKey(TabBarHiddenKey) && tabView.count() == 1)
        setTabBarHidden(true, false);
}

// ---- Sidebar

bool WindowController::isSidebarVisible() const
{
    return !m_sidebarViewController->isHidden();
}

void WindowController::setSidebarVisible(bool visible, bool animate)
{
    (void)animate;
    if (visible != isSidebarVisible())
        m_sidebarViewController->setVisible(visible);
    UserDefaults::standard().setBool(visible, SidebarVisibleKey);
}

void WindowController::toggleFileView()
{
    setSidebarVisible(!isSidebarVisible(), true);
}

// ---- Tab view and tab bar

void WindowController::tabViewWillSelectItem(TabView& tabView, int index)
{
    // While windows are reopened, tab switches are not the user's, so they neither autosave nor
    // enter the history.
    const auto& reopening = m_registry.services().isReopeningWindows;
    if (reopening && reopening())
        return;
    Document* leaving = tabView.selectedDocument();
    if (!leaving || index == tabView.selectedIndex())
        return;
    // Runs before the selection changes, while the tab view still names the document being left.
    leaving->autosave();
    invalidateRestorableState();
    // Recording a place empties the forward history, so a switch made while m_navigating is set
    // must not record one. The item keeps the identifier instead of a pointer, so it can outlast
    // the document.
    if (!m_navigating)
        addNavigationItem(std::make_shared<NavigationItem>(&m_registry, leaving->identifier()));
}

void WindowController::tabViewDidSelectItem(TabView& tabView, int index)
{
    // The document has its tab by now, so setDocument goes straight to activating it and makes no
    // second one.
    if (Document* selected = tabView.documentAt(index))
        setDocument(selected);
}

void WindowController::tabBarShouldAddNewTab()
{
    if (m_registry.services().newDocumentTab)
        m_registry.services().newDocumentTab(*this);
}

void WindowController::tabBarShouldCloseTab(Document* document)
{
    if (m_registry.services().closeDocument)
        m_registry.services().closeDocument(document);
    else
        document->closeAction();
}

void WindowController::tabBarShouldCloseAllTabsExcept(Document* document)
{
    if (m_registry.services().closeAllDocumentsExcept)
        m_registry.services().closeAllDocumentsExcept(document);
}

void WindowController::tabBarShouldMoveTab(Document* document, TabView* destination, int index)
{
    if (!document || !destination)
        return;
    // The tab bar knows the destination by its tab view, so the window that owns it is looked up
    // in the registry. A view of no registered window ends the move.
    WindowController* target = nullptr;
    for (WindowController* controller : m_registry.windowControllers()) {
        if (controller->tabView() == destination)
            target = controller;
    }
    if (!target)
        return;
    // A tab dropped from another window brings its document along.
    const bool fromElsewhere = destination->indexOfDocument(document) < 0;
    if (fromElsewhere)
        m_registry.moveDocument(document, target);
    // The tab is taken out and put back below. With the delegate attached, two tabs would briefly
    // count as one, which could hide the tab bar, and another document could become active.
    TabViewDelegate* delegate = destination->delegate();
    destination->setDelegate(nullptr);
    const int from = destination->indexOfDocument(document);
    // The index is the tab's final position. Moving the first of four tabs to 2 puts it third, and
    // an index of 4 is clamped to 3. The inner maximum keeps the upper bound from falling below 0,
    // which std::clamp does not allow.
    index = std::clamp(index, 0, std::max(destination->count() - 1, 0));
    if (from >= 0 && from != index) {
        const QString label = destination->labelAt(from);
        // The page is reused as it is, so the document's view and the connections bound to the
        // page stay in place.
        QWidget* page = destination->removeItem(from);
        destination->insertItem(index, document, label, page);
    }
    // Restored before the selection, so that selecting the tab reaches the target window and
    // activates the document.
    destination->setDelegate(delegate);
    target->selectTabForDocument(document);
    if (fromElsewhere)
        document->showWindows();
}

QWidget* WindowController::tabBarNewWindowForMovedTab(Document* document, bool display)
{
    WindowController* target = m_registry.makeWindowController();
    // Set before the document moves in, so the window cannot be seen if the move shows it. Nothing
    // here raises the opacity again; that is left to the caller.
    if (!display)
        target->window()->setWindowOpacity(0);
    m_registry.moveDocument(document, target);
    return target->window();
}

QIcon WindowController::tabBarIconForTab(Document* document)
{
    return document ? document->icon() : QIcon();
}

std::unique_ptr<QMenu> WindowController::tabBarMenuForTab(Document* document)
{
    // Run and Stop join this menu once the document runs its code.
    (void)document;
    return std::make_unique<QMenu>();
}

// Goes through the toggle so that the choice is stored and remembered as deliberate. The test is
// needed because toggling a hidden bar would show it.
void WindowController::tabBarShouldHide()
{
    if (!isTabBarHidden())
        toggleTabBarVisible();
}

QVariantMap WindowController::restorableState() const
{
    return WindowStates::restorableWindowState(*this, 0);
}

// ---- Closing the window

bool WindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Takes over a request to close the window. The event is ignored at first, because the
    // documents may have to ask about changes, and accepted below if the window has closed by
    // then. Once m_closed is set, events go to the base class.
    if (watched == window() && event->type() == QEvent::Close && !m_closed) {
        event->ignore();
        if (m_registry.services().closeWindow) {
            m_registry.services().closeWindow(*this);
        } else {
            // This is a copy of the list, so documents that close during the loop and lose their
            // tabs do not upset it.
            const QList<Document*> open = documents();
            if (open.isEmpty())
                close();
            // Each document reviews its changes; the last one to go closes the window.
            for (Document* document : open) {
                // The answer may come after the document is gone; the guarded pointer is null then
                // and nothing is closed.
                QPointer<Document> guarded(document);
                document->canCloseDocument([guarded](bool shouldClose) {
                    if (shouldClose && guarded)
                        guarded->close();
                });
            }
        }
        // A window that closed at once (while quitting, or one without documents) accepts: closing every
        // window, as the quit does, goes on to the next one instead of stopping here.
        if (m_closed)
            event->accept();
        return true;
    }
    return WindowControllerBase::eventFilter(watched, event);
}

// ---- Menu validation

WindowController::MenuItemState WindowController::validateMenuItem(const QString& action, bool commandW) const
{
    // An action not listed below gets this default: enabled, with no title set.
    MenuItemState state;
    const int tabs = m_tabView->count();
    const bool hidden = isTabBarHidden();
    const auto quoted = [](const QString& name) -> QString { return QLatin1Char('"') + name + QLatin1Char('"'); };
    // Names the newest place of a stack. For a.txt in another tab it gives Go Back to Tab "a.txt",
    // or Document instead of Tab while the bar is hidden. A place in the active document gives the
    // caret wording, and one whose document is not found gives the bare verb.
    const auto navigationTitle
        = [&](const QList<NavigationItemPtr>& stack, const QString& verb, const QString& caret) -> QString {
        if (stack.isEmpty())
            return verb;
        Document* target = stack.last()->document();
        if (target && target == document())
            return caret;
        const QString name = target ? target->fullDisplayName() : QString();
        if (name.isEmpty())
            return verb;
        return verb + QStringLiteral(" to ") + (hidden ? tr("Document") : tr("Tab")) + QLatin1Char(' ') + quoted(name);
    };
    if (action == QLatin1String("performClose:") && commandW) {
        // With the bar hidden, one document reads Close Window, since closing it closes the window
        // too, and three read Close Document. With the bar shown it is Close Tab whatever the
        // count.
        state.title = hidden ? (tabs < 2 ? tr("Close Window") : tr("Close Document")) : tr("Close Tab");
    } else if (action == QLatin1String("performClose:")) {
        state.alternate = hidden;
    } else if (action == QLatin1String("closeSelectedTabWithoutSaving:")) {
        state.title = tabs == 1 || hidden ? tr("Close Document Without Saving") : tr("Close Tab Without Saving");
    } else if (action == QLatin1String("closeOtherTabsThanSelected:")) {
        // Other tabs can be closed just when there are at least two and the bar shows them;
        // otherwise the item disappears instead of turning grey.
        state.enabled = tabs >= 2 && !hidden;
        state.hiddenWhenDisabled = true;
    } else if (action == QLatin1String("toggleTabBarVisible:")) {
        state.title = hidden ? tr("Show Tab Bar") : tr("Hide Tab Bar");
    } else if (action == QLatin1String("selectNextTab:") || action == QLatin1String("moveTabRight:")
        || action == QLatin1String("selectPreviousTab:") || action == QLatin1String("moveTabLeft:")
        || action == QLatin1String("moveTabToNewWindow:")) {
        state.enabled = tabs > 1;
    } else if (action == QLatin1String("navigateBack:")) {
        state.title = navigationTitle(m_backStack, tr("Go Back"), tr("Go Back to Previous Caret Location"));
        state.enabled = canGoBack();
    } else if (action == QLatin1String("navigateForward:")) {
        state.title = navigationTitle(m_forwardStack, tr("Go Forward"), tr("Go Forward to Next Caret Location"));
        state.enabled = canGoForward();
    } else if (action == QLatin1String("findSelectedTextInCurrentDocument:")) {
        // Follows the keyboard focus, not the selected tab, so the item is disabled when the focus
        // belongs to no document.
        const Document* current = firstResponder().document;
        state.title = current ? tr("Search for Selected Text in ") + quoted(current->fullDisplayName())
                              : tr("Search for Selected Text in Current Document");
        state.enabled = current != nullptr;
    }
    return state;
}

} // namespace qv
