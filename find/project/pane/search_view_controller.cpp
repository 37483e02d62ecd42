/*
 * Builds the project search pane and links its widgets to the search engine. The engine, progress
 * reporter and find bar driver are made first, then the widgets, and last the observers that keep
 * results, colours and the location title current. When a search starts, the engine calls
 * searchWillStart(), which hands it the pane's options and locations; results then come back
 * through searchResultsChanged(), which grows the tree, and updateFooter() tells the outcome. The
 * find bar's questions are answered from the engine's state, and replace commands go to the
 * replace control's two segments. A running replace blocks the find bar's actions until it ends or
 * is cancelled.
 */
#include "find/project/pane/search_view_controller.h"

#include "documents/document.h"
#include "documents/document_controller.h"
#include "documents/document_editor_interface.h"
#include "documents/windows/sidebar_view_controller.h"
#include "find/bar/find_bar_container_view.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_action.h"
#include "find/project/pane/search_file_browser.h"
#include "find/project/pane/search_result_delegate.h"
#include "find/project/pane/search_view_controller_p.h"
#include "find/project/pane/search_results_model.h"
#include "find/project/project_replace.h"
#include "find/project/project_search.h"
#include "find/project/project_search_urls.h"
#include "controls/url_opening.h"
#include "foundation/string_paths.h"
#include "platform/action_registry.h"
#include "platform/appearance.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "preferences/settings_item.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QHideEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyleOptionToolButton>
#include <QHelpEvent>
#include <QStylePainter>
#include <QToolTip>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

using namespace detail;

namespace {

// A tree whose clicks the pane answers: single and double clicks with their keys, a context menu for
// the clicked row.
class SearchOutlineView : public QTreeView {
public:
    explicit SearchOutlineView(SearchViewController* pane)
        : QTreeView(pane)
        , m_pane(pane)
    {
    }

protected:
    // Qt sends a double click as press, release, double click, release. The first release is thus
    // reported as a single click before the double click is known, and m_doubleClicked holds back
    // only the second one, so the pane must bear a single click on a row followed by a double
    // click on it.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The tree goes first, so that its own handling of the release is done when the pane is
        // called.
        QTreeView::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && !m_doubleClicked)
            m_pane->outlineViewSingleClick(indexAt(event->position().toPoint()), event->modifiers());
        // Cleared on the release of whichever button, so the flag never outlives the double click
        // that set it by more than one release.
        m_doubleClicked = false;
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Looked up before the tree handles the event, as its handling could move the rows under
        // the pointer.
        const QModelIndex index = indexAt(event->position().toPoint());
        // Expanding a header on a double click is the tree's own; opening is the pane's.
        QTreeView::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton) {
            // Set before the pane is called, since opening a result may run other code before the
            // second release arrives.
            m_doubleClicked = true;
            m_pane->outlineViewDoubleClick(index, event->modifiers());
        }
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // Below the last row this index is invalid, and the pane is still asked for a menu.
        const QModelIndex index = indexAt(event->pos());
        // The menu is owned here and exec() blocks until it closes, so it is destroyed only after
        // its choice was made. A null or an empty menu shows nothing.
        if (std::unique_ptr<QMenu> menu = m_pane->contextMenuForRow(index); menu && !menu->isEmpty())
            menu->exec(event->globalPos());
    }

private:
    SearchViewController* m_pane;
    // True from a left double click to the next button release.
    bool m_doubleClicked = false;
};

} // namespace

namespace {

// A pop-up button of the narrow pane: its title is cut short at the end when the sidebar is too narrow
// for it, and its tool tip then tells the whole title (unless it was given a tool tip of its own).
class SearchPopUpButton : public QToolButton {
public:
    explicit SearchPopUpButton(QWidget* parent)
        : QToolButton(parent)
    {
        // A press anywhere on the button opens the menu; there is no separate click action.
        setPopupMode(QToolButton::InstantPopup);
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setAutoRaise(true);
    }

    // QToolButton would give its full size hint as its minimum, so a long title would keep the
    // sidebar from getting narrower. With 48 pixels as the floor the layout may shrink the button,
    // and the title is elided instead.
    QSize minimumSizeHint() const override { return QSize(48, QToolButton::minimumSizeHint().height()); }
    // Room for the whole title beside the icon and the menu's arrow, as paintEvent() draws them.
    QSize sizeHint() const override
    {
        // A title 100 pixels wide without an icon asks for 100 + 28 + 2 = 130; shownTitle() then
        // has 130 - 28 = 102 pixels, enough to leave it whole. Both must go by decorationWidth(),
        // or a button at its preferred size would cut its own title.
        return QSize(fontMetrics().horizontalAdvance(text()) + decorationWidth() + 2, QToolButton::sizeHint().height());
    }
    // Whether the title is shown whole at the button's present width.
    bool showsWholeTitle() const { return shownTitle() == text(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // Only the style option gets the shortened title. text() stays whole, so a wider button
        // shows more at its next paint and the tool tip has the full title to tell.
        option.text = shownTitle();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
    bool event(QEvent* event) override
    {
        // A tool tip set on the button, or a title that fits, is left to QToolButton.
        if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && !showsWholeTitle()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
            return true;
        }
        return QToolButton::event(event);
    }

private:
    // An icon 16 pixels wide gives 28 + 16 + 4 = 48.
    int decorationWidth() const { return 28 + (icon().isNull() ? 0 : iconSize().width() + 4); }
    QString shownTitle() const
    {
        // The floor of 12 keeps the width positive: at the minimum of 48 with a 16 pixel icon, 48
        // - 48 would leave nothing.
        return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(width() - decorationWidth(), 12));
    }
};

} // namespace

// The location pop-up: a button with the location menu that also takes a folder dropped on it.
class SearchWherePopUp : public SearchPopUpButton {
public:
    explicit SearchWherePopUp(SearchViewController* pane)
        : SearchPopUpButton(pane)
        , m_pane(pane)
    {
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Qt delivers the drop only if the drag was accepted here, so a drag without a folder is
        // refused from the start.
        if (droppedFolder(event->mimeData()))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        if (const std::optional<QUrl> folder = droppedFolder(event->mimeData())) {
            event->acceptProposedAction();
            // The dropped folder is passed as the whole list of locations, not added to the
            // present ones.
            m_pane->setSearchURLs({ *folder });
        }
    }

private:
    // Gives the first local folder among the dropped URLs and ignores the rest: of a text file,
    // /src and /lib dropped together, /src is taken. Files and remote URLs do not count.
    static std::optional<QUrl> droppedFolder(const QMimeData* data)
    {
        if (!data || !data->hasUrls())
            return std::nullopt;
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir())
                return url;
        }
        return std::nullopt;
    }

    SearchViewController* m_pane;
};

// The order of the steps matters: the driver needs the engine's finder, the view must exist before
// the driver gets its container, and the observers at the end use the model, the tree and the
// location pop-up that buildView() makes.
SearchViewController::SearchViewController(SearchPaneServices services, QWidget* parent)
    : SearchPane(parent)
    , m_services(std::move(services))
    , m_search(std::make_unique<ProjectSearch>(this))
{
    setObjectName(QStringLiteral("SearchViewController"));
    // Wide enough for the location pop-up's title and some context around a match: the sidebar widens to it.
    setMinimumWidth(260);
    // The driver takes the shared search as it is made, which may stop a search and so report progress.
    m_progress = std::make_unique<SearchProgress>([this](bool show, double value, const QString& label) {
        // Null while the driver is still being made; progress reported then is dropped.
        if (m_driver)
            m_driver->showProgress(show, value, label);
    });
    m_driver = std::make_unique<FindBarDriver>(m_search->textFinder());
    // The pane starts from the stored defaults. Its options are its own from here on, so a later
    // change of the defaults does not reach them through this code.
    m_options.searchHiddenFiles = UserDefaults::standard().boolForKey(QStringLiteral("ShowHiddenFiles"));
    m_options.excludedDirectories
        = UserDefaults::standard().stringForKey(SearchOptions::ExcludedDirectoriesDefaultsKey);
    buildView();

    TextFinder& finder = m_search->textFinder();
    // Typing alone does not search the project; the search is set going from
    // shouldPerformTextFinderAction().
    finder.setSearchesAutomatically(false);
    finder.setSearchesOnlyIncrementally(true);
    finder.setIncrementalSearchingEnabled(true);
    m_driver->setBarKind(FindBarDriver::BarKind::Narrow);
    m_driver->setContainer(m_findBarContainer);
    m_driver->setReplaceEnabled(true);
    m_driver->showFindInterface();
    setUpReplace();
    updateReplaceSegmentedControl();
    finder.noteClientStringWillChange();
    // An empty result brings no new rows, so the finder is asked to renew its label here, where
    // "nothing found" would otherwise not show.
    connect(m_search.get(), &ProjectSearch::searchFinished, this, [this] {
        updateFooter();
        if (m_search->items().isEmpty())
            m_search->textFinder().updateLabel();
    });

    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_openObserver = center.addObserver(DocumentController::DidOpenDocumentNotification, nullptr,
        [this](const Notification& notification) {
            // The sender travels as an untyped pointer. The cast back is valid only if it was
            // posted as a QObject pointer, not as one to a derived class with another base first.
            documentDidOpen(static_cast<QObject*>(const_cast<void*>(notification.sender)));
        });
    m_hideObserver = center.addObserver(
        SidebarViewController::WillHideViewControllerNotification, this, [this](const Notification&) { stopSearching(); });
    // A result line's colours come from the theme and depend on the sidebar's lightness: a change of either
    // makes every stored line stale.
    const auto recolorResults = [this] {
        // The repaint asks the model for the lines again, and with the cache empty they are made
        // with the new colours. The rows stay the same, so no reload is needed, and selection and
        // expansion are kept.
        m_model->clearDisplayCache();
        m_outline->viewport()->update();
    };
    m_colorsObserver = center.addObserver(
        ColorController::ColorsChangedNotification, nullptr, [recolorResults](const Notification&) { recolorResults(); });
    m_appearanceObserver = Appearance::observeApplicationAppearance(recolorResults);
    // Without a file browser there is no root folder to follow, and its observer is left out.
    if (SearchFileBrowser* files = browser()) {
        m_rootObserver = center.addObserver(QStringLiteral("FileViewControllerDidChangeRootPathNotification"),
            files->notificationSender(), [this](const Notification&) { updateWherePopUp(); });
    }
    updateWherePopUp();
}

// Members and child widgets are destroyed after this body. The replace is therefore cancelled, and
// the driver and engine are cut off from the container and the pane, while all of them still
// exist; otherwise their own teardown could call into a half destroyed pane.
SearchViewController::~SearchViewController()
{
    if (m_replace)
        m_replace->cancel();
    m_driver->setContainer(nullptr);
    m_search->setView(nullptr);
}

// ---- The view

void SearchViewController::buildView()
{
    // The find bar container fills the pane and holds one content widget: from top to bottom the
    // search mode with the options button, the location, the results tree, which takes all spare
    // height, and the footer.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_findBarContainer = new FindBarContainerView(this);
    m_findBarContainer->setObjectName(QStringLiteral("findBarContainerView"));
    layout->addWidget(m_findBarContainer, 1);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* controls = new QWidget(content);
    controls->setObjectName(QStringLiteral("searchControls"));
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    m_whatPopUp = new SearchPopUpButton(controls);
    m_whatPopUp->setObjectName(QStringLiteral("whatPopUp"));
    m_whatPopUp->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The constructor takes the pane because a drop is reported to it. That also makes the pane
    // its parent, so the button is moved into its row afterwards.
    m_wherePopUp = new SearchWherePopUp(this);
    m_wherePopUp->setParent(controls);
    m_wherePopUp->setObjectName(QStringLiteral("wherePopUp"));
    m_wherePopUp->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_optionsButton = new QToolButton(controls);
    m_optionsButton->setObjectName(QStringLiteral("optionsButton"));
    m_optionsButton->setText(QStringLiteral("\u2699"));
    m_optionsButton->setToolTip(tr("Search Options"));
    m_optionsButton->setAutoRaise(true);
    connect(m_optionsButton, &QToolButton::clicked, this, &SearchViewController::editSearchOptions);
    // The location has a row of its own: at the sidebar's default width the two titles do not fit side
    // by side, and a folder's name is the one to read whole.
    auto* whereRow = new QWidget(content);
    auto* whereLayout = new QHBoxLayout(whereRow);
    whereLayout->setContentsMargins(4, 0, 4, 2);
    whereLayout->setSpacing(4);
    m_wherePopUp->setParent(whereRow);
    row->addWidget(m_whatPopUp, 1);
    row->addWidget(m_optionsButton);
    whereLayout->addWidget(m_wherePopUp, 1);
    column->addWidget(controls);
    column->addWidget(whereRow);

    m_model = new SearchResultsModel(*m_search, this);
    // Rows get their names through the pane, so that they read as in the file browser when there
    // is one.
    m_model->setDisplayNameForPath([this](const QString& path) { return displayNameForPath(path); });
    m_outline = new SearchOutlineView(this);
    m_outline->setParent(content);
    m_outline->setObjectName(QStringLiteral("outlineView"));
    m_outline->setModel(m_model);
    m_outline->setItemDelegate(new SearchResultDelegate(m_outline));
    m_outline->setHeaderHidden(true);
    // Spares the tree from measuring each row, which counts with very many matches. It holds only
    // as long as the delegate gives headers and matches the same height.
    m_outline->setUniformRowHeights(true);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A double click belongs to outlineViewDoubleClick(), which would otherwise compete with the
    // tree toggling the header.
    m_outline->setExpandsOnDoubleClick(false);
    m_outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outline->setIndentation(12);
    m_outline->header()->setStretchLastSection(true);
    m_outline->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The one column stretches to the tree's width, so there is nothing to scroll sideways.
    m_outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_outline, 1);

    m_footer = new QLabel(content);
    m_footer->setObjectName(QStringLiteral("footerLabel"));
    m_footer->setContentsMargins(6, 2, 6, 2);
    QFont small = m_footer->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_footer->setFont(small);
    // A long reason or list of files wraps at the sidebar's width rather than being cut off.
    m_footer->setWordWrap(true);
    column->addWidget(m_footer);
    m_findBarContainer->setContentView(content);

    // The menus come last because they are attached to the pop-up buttons made above.
    buildWhatMenu();
    buildWhereMenu();
}

void SearchViewController::buildWhatMenu()
{
    m_whatMenu = new QMenu(this);
    // The tag is handed to the engine unchanged as its search mode, so these numbers must stay
    // those that setSearchMode() takes. The tag for both kinds, 3, is the sum of the other two.
    for (const auto& entry : { std::pair { tr("File Contents + Filenames"), 3 },
             std::pair { tr("File Contents"), 1 }, std::pair { tr("Filenames"), 2 } }) {
        const int tag = entry.second;
        QAction* item = m_whatMenu->addAction(entry.first);
        item->setProperty(TagProperty, tag);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, tag] { chooseSearchMode(tag); });
    }
    m_whatPopUp->setMenu(m_whatMenu);
    updateWhatPopUp();
}

// Sets the check marks and the button's title from m_whatTag. The actions are in no exclusive
// group, so each one's check is written here; a tag that matches no item leaves the old title
// standing.
void SearchViewController::updateWhatPopUp()
{
    for (QAction* item : m_whatMenu->actions()) {
        item->setChecked(itemTag(item) == m_whatTag);
        if (itemTag(item) == m_whatTag)
            m_whatPopUp->setText(item->text());
    }
}

// Locations are told apart by their tag, and the one handler on the menu serves them all,
// including items with a URL that are put in later. The edit item gets neither tag nor URL and has
// a connection of its own.
void SearchViewController::buildWhereMenu()
{
    m_whereMenu = new QMenu(this);
    m_chooseItem = m_whereMenu->addAction(tr("Choose Folders and Files…"));
    m_chooseItem->setProperty(ChooseProperty, true);
    m_whereMenu->addSeparator();
    m_windowDocumentsItem = m_whereMenu->addAction(tr("Open Documents in This Window"));
    m_windowDocumentsItem->setProperty(TagProperty, int(SearchLocation::WindowDocuments));
    QAction* all = m_whereMenu->addAction(tr("Open Documents in All Windows"));
    all->setProperty(TagProperty, int(SearchLocation::AllDocuments));
    m_browserSelectionItem = m_whereMenu->addAction(SearchLocations::browserSelectionTitle({}));
    m_browserSelectionItem->setProperty(TagProperty, int(SearchLocation::BrowserSelection));
    m_whereMenu->addSeparator();
    QAction* custom = m_whereMenu->addAction(tr("Custom Search Paths"));
    custom->setProperty(TagProperty, int(SearchLocation::CustomPathList));
    QAction* edit = m_whereMenu->addAction(tr("Edit Custom Search Paths…"));
    connect(edit, &QAction::triggered, this, &SearchViewController::editCustomPathList);
    connect(m_whereMenu, &QMenu::triggered, this, [this](QAction* item) {
        // The file dialog waits for the next turn of the event loop, so that the menu has finished
        // closing before another window opens.
        if (item == m_chooseItem)
            QTimer::singleShot(0, this, &SearchViewController::chooseSearchDirectory);
        else if (itemURL(item) || itemTag(item) != 0)
            chooseLocation(item, QApplication::keyboardModifiers());
    });
    // The titles depend on things that change without the menu knowing, such as the browser's
    // selection, so they are renewed each time it opens.
    connect(m_whereMenu, &QMenu::aboutToShow, this, [this] { updateWherePopUp(); });
    m_wherePopUp->setMenu(m_whereMenu);
}

QToolButton* SearchViewController::wherePopUp() const
{
    return m_wherePopUp;
}

// Asked anew on each call, as the browser may come and go. The result may be null, and callers
// have to check it.
SearchFileBrowser* SearchViewController::browser() const
{
    return m_services.fileBrowser ? m_services.fileBrowser() : nullptr;
}

void SearchViewController::showEvent(QShowEvent* event)
{
    SearchPane::showEvent(event);
    deferredUpdateWherePopUp();
}

void SearchViewController::hideEvent(QHideEvent* event)
{
    SearchPane::hideEvent(event);
    // A minimized window's hide comes from the window system; its search goes on.
    if (!event->spontaneous())
        stopSearching();
}

// ---- Options

void SearchViewController::editSearchOptions()
{
    // At most one options popover is open: a second click on the button replaces the first one.
    if (m_optionsView)
        m_optionsView->window()->close();
    const QRect button(m_optionsButton->mapToGlobal(QPoint(0, 0)), m_optionsButton->size());
    // The items are needed to make the popover, but their final owner, its window, exists only
    // afterwards. Until then this object holds them.
    auto* owner = new QObject;
    const SearchOptionsItems made = SearchOptionsItems::make(this, owner);
    SettingsView* view = SettingsView::displayPopoverWithSettings(made.items, tr("Search Options"), button, this);
    // The items live as long as the popover, after its settings view.
    owner->setParent(view->window());
    view->window()->setObjectName(QStringLiteral("searchOptionsPopover"));
    // Below the button, its right edge at the button's, as far as the screen allows.
    QWidget* popover = view->window();
    // QRect::right() is the last pixel inside, hence the + 1. With the button's right at 299 and a
    // popover 250 wide, x is 300 - 250 = 50; one 400 wide would start at -100 and is moved to the
    // screen's left edge.
    QPoint at(button.right() + 1 - popover->width(), button.bottom() + 1);
    if (const QScreen* screen = m_optionsButton->screen())
        at.setX(std::max(at.x(), screen->availableGeometry().left()));
    popover->move(at);
    view->setDelegate(this);
    m_optionsView = view;
    m_excludeDirectoriesItem = made.excludeDirectories;
    validateExcludedDirectoriesMakeDefaultButton(view->viewForItem(made.makeDefault));
}

// The button is offered only while the pane's excluded directories differ from the stored default.
// A null view or one that is no button is passed over.
void SearchViewController::validateExcludedDirectoriesMakeDefaultButton(QWidget* view) const
{
    auto* button = qobject_cast<QAbstractButton*>(view);
    if (!button)
        return;
    const QString stored = UserDefaults::standard().stringForKey(SearchOptions::ExcludedDirectoriesDefaultsKey);
    button->setHidden(m_options.excludedDirectories == stored);
}

// The running search was started with the old options, so it is stopped; changed options reach the
// engine when the next search starts.
void SearchViewController::settingsViewDidChangeItem(SettingsView* view, SettingsItem* item)
{
    stopSearching();
    // The button is found as the first child of the excluded directories item, so that order has
    // to be kept where the items are made.
    if (item && item == m_excludeDirectoriesItem && !item->children().isEmpty())
        validateExcludedDirectoriesMakeDefaultButton(view->viewForItem(item->children().first()));
}

// ---- Searching

void SearchViewController::applySettingsToEngine()
{
    ProjectSearch& search = *m_search;
    search.setSearchMode(m_whatTag);
    search.setSearchURLs(searchRoots());
    search.searchSubdirectories = m_options.searchSubdirectories;
    search.searchHiddenFiles = m_options.searchHiddenFiles;
    search.searchBinaryFiles = m_options.searchBinaryFiles;
    search.searchFileExtensions = m_options.searchFileExtensions;
    search.excludedFileExtensions = m_options.excludedFileExtensions;
    search.excludedDirectories = m_options.excludedDirectories;
    search.scopeSelector = m_options.scopeSelector;
    // Read back from the engine rather than from searchRoots(), so that the model works with the
    // very list being searched. This must therefore follow setSearchURLs().
    m_model->setSearchPaths([&] {
        QStringList paths;
        for (const QUrl& url : search.searchURLs())
            paths.append(url.toLocalFile());
        return paths;
    }());
}

void SearchViewController::stopSearching()
{
    m_search->stopSearching();
}

void SearchViewController::performTextFinderAction(int action)
{
    m_driver->performAction(action);
}

// The cache is keyed by the address of an item. Entries left after the results are gone could be
// taken for those of a new item at the same address.
void SearchViewController::reset()
{
    m_search->reset();
    m_model->clearDisplayCache();
}

// Answers true to let the finder go on with the action, and false where the pane has dealt with it
// or refuses it. During a replace all actions are refused, as they could change the results being
// worked on.
std::optional<bool> SearchViewController::shouldPerformTextFinderAction(int action)
{
    using A = TextFinderAction;
    if (isReplacing())
        return false;
    switch (A(action)) {
    case A::NextMatch:
    case A::PreviousMatch:
    case A::SetSearchString:
        m_search->reset();
        m_model->clearDisplayCache();
        // The search starts when the finder next reads the text; reading it here makes that now.
        QTimer::singleShot(0, this, [this] {
            // Checked again after the delay, since the finder may have started the search itself
            // by then, and an empty field starts none.
            if (!m_search->isSearching() && !m_search->currentSearch() && !m_search->textFinder().searchString().isEmpty())
                m_search->startSearchIfNeeded();
        });
        return true;
    case A::ReplaceAll:
        // Segment 1 replaces all; segment 0, used by the cases below, is the narrower replace.
        replaceSegmentedControlDidClickSegment(1);
        return false;
    case A::Replace:
    case A::ReplaceAllInSelection:
        replaceSegmentedControlDidClickSegment(0);
        return false;
    case A::ReplaceAndFind:
        replaceSegmentedControlDidClickSegment(0);
        selectRowAfterReplace();
        return false;
    case A::HideFindInterface: {
        // The find bar is part of the pane and never hides: the answer is false either way. Escape
        // without command modifiers, or the cancel action, stops the search and empties the field
        // instead.
        const Event event = EventFunnel::shared().currentEvent();
        const bool escape = event.keyCode() == Qt::Key_Escape && commandModifiers(QApplication::keyboardModifiers()) == 0;
        if (escape || EventFunnel::shared().currentAction() == QLatin1String("cancelOperation:")) {
            m_search->cancelSearching();
            setSearchString(QString());
        }
        return false;
    }
    default:
        return true;
    }
}

// The shared search string is taken only when nothing would be lost: no results shown and no
// search current. Even then a field still holding the last search keeps it, so "foo" that found
// nothing stays there until it is edited.
std::optional<bool> SearchViewController::shouldReadSearchStringFromPasteboard()
{
    if (!m_search->items().isEmpty() || m_search->currentSearch())
        return false;
    const std::optional<TextFinderSearch>& previous = m_search->previousSearch();
    const TextFinderSearch state = m_search->searchState();
    return !(previous && previous->searchString == state.searchString && previous->ignoreCase == state.ignoreCase
        && previous->matchingType == state.matchingType);
}

std::optional<bool> SearchViewController::shouldWriteSearchStringToPasteboard()
{
    return !m_search->currentSearch().has_value();
}

// The tests go from strongest to weakest: a pattern error keeps the finder's label, an empty field
// blanks it, and so does a count that would belong to an earlier search or a search with no match
// yet. An empty string here is a real answer, not a missing one.
std::optional<QString> SearchViewController::infoLabelToDisplay(const QString& proposedLabel)
{
    updateFooter();
    if (!m_search->textFinder().regexError().isNull())
        return proposedLabel;
    if (m_search->textFinder().searchString().isEmpty())
        return QString();
    // While the user cancels, the last two tests are skipped, so that the label still tells what
    // was found up to then.
    if (!m_userCancelingSearch) {
        const std::optional<TextFinderSearch>& previous = m_search->previousSearch();
        const TextFinderSearch state = m_search->searchState();
        const bool differsFromPrevious = !previous || previous->searchString != state.searchString
            || previous->ignoreCase != state.ignoreCase || previous->matchingType != state.matchingType;
        if (!m_search->currentSearch() && differsFromPrevious)
            return QString();
        if (m_search->items().isEmpty() && m_search->isSearching())
            return QString();
    }
    return m_search->matchesLabelForFooter(false);
}

bool SearchViewController::cancelSearch()
{
    // Set only around the cancel calls, for the label requests they cause. A replace takes
    // precedence over a search.
    m_userCancelingSearch = true;
    if (isReplacing())
        m_replace->cancel();
    else
        m_search->cancelSearching();
    m_userCancelingSearch = false;
    return true;
}

std::optional<bool> SearchViewController::validateTextFinderMenuItem(QAction* item) const
{
    // A missing item counts as tag 0 and is refused, as is a tag outside the list, for instance 7.
    const int tag = item ? item->property("tag").toInt() : 0;
    return (tag >= 1 && tag <= 6) || tag == 8 || tag == 12 || tag == 13;
}

void SearchViewController::registerActions()
{
    ActionRegistry& registry = ActionRegistry::shared();
    registry.registerAction(&SearchViewController::staticMetaObject, QStringLiteral("performTextFinderAction:"),
        [](QObject* receiver, QObject* sender) {
            // The class is known from the meta object the action is registered with, so the
            // receiver has to be a pane.
            auto* pane = static_cast<SearchViewController*>(receiver);
            if (const auto* item = qobject_cast<QAction*>(sender))
                pane->performTextFinderAction(item->property("tag").toInt());
            else if (sender && sender->property("value").isValid())
                pane->performTextFinderAction(sender->property("value").toInt());
        });
    registry.registerAction(&SearchViewController::staticMetaObject, QStringLiteral("copy:"),
        [](QObject* receiver, QObject*) { static_cast<SearchViewController*>(receiver)->copySelectedRows(); });
    registry.setValidator(&SearchViewController::staticMetaObject, [](QObject* receiver, const QString& selector) -> std::optional<bool> {
        // No value means no opinion, which differs from false: other selectors are not disabled by
        // this pane.
        if (selector != QLatin1String("copy:"))
            return std::nullopt;
        const auto* pane = static_cast<SearchViewController*>(receiver);
        // Copying rows needs the focus in the tree as well as a selection, so that rows left
        // selected do not claim a copy meant for the find field.
        return pane->outlineView()->hasFocus() && pane->outlineView()->selectionModel()->hasSelection();
    });
    registry.setItemValidator(&SearchViewController::staticMetaObject, [](QObject* receiver, QAction* item) -> std::optional<bool> {
        if (Responder::itemAction(item) != QLatin1String("performTextFinderAction:"))
            return std::nullopt;
        return static_cast<SearchViewController*>(receiver)->validateTextFinderMenuItem(item);
    });
}

// ---- Progress and labels

void SearchViewController::reportSearchProgress(const QString& label, double value, bool finished)
{
    m_progress->update(value, label, finished);
    if (finished)
        updateFooter();
}

void SearchViewController::forceDisplayProgressLabel()
{
    // Shows the stored value and label directly, whatever the progress reporter last decided about
    // showing them.
    m_driver->showProgress(true, m_progress->value(), m_progress->label());
}

void SearchViewController::searchWillStart()
{
    // Lines made for the previous search must not be shown for the new one, and the engine needs
    // its settings before it begins.
    m_model->clearDisplayCache();
    applySettingsToEngine();
}

void SearchViewController::saveProgressLabel()
{
    m_progress->saveLabel();
}

void SearchViewController::restoreProgressLabel()
{
    m_progress->restoreLabel();
}

void SearchViewController::askToContinueLargeSearch(std::function<void(bool)> answer)
{
    // Only one question may stand at a time, so an earlier one is closed first and its answer
    // function is not called.
    withdrawLargeSearchQuestion();
    // Not modal: the results so far stay usable while the search waits for the answer.
    auto* box = new QMessageBox(QMessageBox::Critical, QString(),
        tr("The search is producing a very large number of matches. Do you want to continue the search?"),
        QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("largeSearchQuestion"));
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(tr("If you continue the search, the application may consume increasing amounts of memory."));
    QPushButton* stop = box->addButton(tr("Stop Searching"), QMessageBox::AcceptRole);
    box->addButton(tr("Continue Searching"), QMessageBox::RejectRole);
    connect(box, &QMessageBox::buttonClicked, this, [this, box, stop, answer = std::move(answer)](QAbstractButton* clicked) {
        // A click counts only for the question now standing; one from a withdrawn or replaced box
        // is ignored.
        if (m_largeSearchQuestion != box)
            return;
        // Cleared before the answer is given, because continuing or stopping may lead straight
        // back to a new question or a withdrawal.
        m_largeSearchQuestion = nullptr;
        answer(clicked != stop);
    });
    m_largeSearchQuestion = box;
    box->show();
}

void SearchViewController::withdrawLargeSearchQuestion()
{
    if (QMessageBox* box = m_largeSearchQuestion) {
        // Forgotten before it is closed, so that whatever closing sets off finds no standing
        // question. The box deletes itself on closing.
        m_largeSearchQuestion = nullptr;
        box->close();
    }
}

void SearchViewController::searchResultsChanged()
{
    // New files come after the shown ones: only their rows are added and expanded, so that a long list
    // growing batch by batch is not laid out again each time.
    const int first = m_model->update();
    // With 40 files shown and 5 new ones, update() answers 40 and only rows 40 to 44 are expanded,
    // leaving headers the user has collapsed as they are. After a reload it answers 0 and every
    // file is expanded.
    const int rows = m_model->rowCount();
    for (int row = first; row < rows; ++row)
        m_outline->setExpanded(m_model->index(row, 0), true);
    updateFooter();
}

void SearchViewController::updateFooter()
{
    // The finder asks for its label while the driver is made, before the view is.
    if (!m_footer)
        return;
    const TextFinder& finder = m_search->textFinder();
    // A pattern that does not compile: the field says so, and the footer says why, in the error colour.
    const QString error = finder.searchString().isEmpty() ? QString() : finder.regexError();
    if (!error.isNull()) {
        const QColor red = Appearance::darkMode(m_footer) ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xC0, 0x1C, 0x1C);
        m_footer->setStyleSheet(QStringLiteral("color: %1;").arg(red.name()));
        m_footer->setText(tr("Error: %1").arg(error));
        m_footer->setToolTip(m_footer->text());
        return;
    }
    // A style sheet is set only for an error, so it serves as the mark that one was shown. Testing
    // it avoids restyling the label on every call, and calls are frequent during a search.
    if (!m_footer->styleSheet().isEmpty()) {
        m_footer->setStyleSheet(QString());
        m_footer->setToolTip(QString());
    }
    // An emptied field clears the footer with the field's label.
    m_footer->setText(finder.searchString().isEmpty() && !isReplacing() ? QString() : m_search->matchesLabelForFooter(true));
}

void SearchViewController::beep()
{
    if (m_services.beep)
        m_services.beep();
    else
        QApplication::beep();
}

// Without a browser the plain file name is used: /src/a/main.cpp becomes main.cpp.
QString SearchViewController::displayNameForPath(const QString& path)
{
    if (SearchFileBrowser* files = browser())
        return files->displayNameForPath(path);
    return QFileInfo(path).fileName();
}

} // namespace qv
