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
#include "find/project/pane/search_options_popover.h"
#include "find/project/pane/search_result_delegate.h"
#include "find/project/pane/search_results_model.h"
#include "find/project/project_search.h"
#include "find/project/project_search_urls.h"
#include "controls/url_opening.h"
#include "foundation/string_paths.h"
#include "platform/action_registry.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"
#include "platform/responder.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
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
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

constexpr const char* TagProperty = "qvSearchTag";
constexpr const char* URLProperty = "qvSearchURL";
constexpr const char* ChooseProperty = "qvChooseItem";
// A single click does not open a closed file larger than this.
constexpr qint64 SingleClickFileSizeLimit = 9'999'999;

Qt::KeyboardModifiers commandModifiers(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

std::optional<QUrl> itemURL(const QAction* item)
{
    if (!item)
        return std::nullopt;
    const QVariant value = item->property(URLProperty);
    return value.isValid() ? std::optional<QUrl>(value.toUrl()) : std::nullopt;
}

int itemTag(const QAction* item)
{
    return item ? item->property(TagProperty).toInt() : 0;
}

// The folders where removable media and other file systems appear.
bool isMountRoot(const QString& path)
{
    const QString user = qEnvironmentVariable("USER");
    const QString clean = QDir::cleanPath(path);
    return clean == QLatin1String("/mnt") || clean == QLatin1String("/media") || clean == QLatin1String("/run/media")
        || (!user.isEmpty()
            && (clean == QLatin1String("/media/") + user || clean == QLatin1String("/run/media/") + user));
}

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
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QTreeView::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && !m_doubleClicked)
            m_pane->outlineViewSingleClick(indexAt(event->position().toPoint()), event->modifiers());
        m_doubleClicked = false;
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        // Expanding a header on a double click is the tree's own; opening is the pane's.
        QTreeView::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton) {
            m_doubleClicked = true;
            m_pane->outlineViewDoubleClick(index, event->modifiers());
        }
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        const QModelIndex index = indexAt(event->pos());
        if (std::unique_ptr<QMenu> menu = m_pane->contextMenuForRow(index); menu && !menu->isEmpty())
            menu->exec(event->globalPos());
    }

private:
    SearchViewController* m_pane;
    bool m_doubleClicked = false;
};

} // namespace

// The location pop-up: a button with the location menu that also takes a folder dropped on it.
class SearchWherePopUp : public QToolButton {
public:
    explicit SearchWherePopUp(SearchViewController* pane)
        : QToolButton(pane)
        , m_pane(pane)
    {
        setAcceptDrops(true);
        setPopupMode(QToolButton::InstantPopup);
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (droppedFolder(event->mimeData()))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        if (const std::optional<QUrl> folder = droppedFolder(event->mimeData())) {
            event->acceptProposedAction();
            m_pane->setSearchURLs({ *folder });
        }
    }

private:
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

SearchViewController::SearchViewController(SearchPaneServices services, QWidget* parent)
    : SearchPane(parent)
    , m_services(std::move(services))
    , m_search(std::make_unique<ProjectSearch>(this))
{
    setObjectName(QStringLiteral("SearchViewController"));
    m_driver = std::make_unique<FindBarDriver>(m_search->textFinder());
    m_progress = std::make_unique<SearchProgress>([this](bool show, double value, const QString& label) {
        m_driver->showProgress(show, value, label);
    });
    m_options.searchHiddenFiles = UserDefaults::standard().boolForKey(QStringLiteral("ShowHiddenFiles"));
    m_options.excludedDirectories
        = UserDefaults::standard().stringForKey(SearchOptionsPopover::ExcludedDirectoriesDefaultsKey);
    buildView();

    TextFinder& finder = m_search->textFinder();
    finder.setSearchesAutomatically(false);
    finder.setSearchesOnlyIncrementally(true);
    finder.setIncrementalSearchingEnabled(true);
    m_driver->setBarKind(FindBarDriver::BarKind::Narrow);
    m_driver->setContainer(m_findBarContainer);
    m_driver->setReplaceEnabled(false);
    m_driver->showFindInterface();
    finder.noteClientStringWillChange();
    connect(m_search.get(), &ProjectSearch::searchFinished, this, [this] {
        updateFooter();
        if (m_search->items().isEmpty())
            m_search->textFinder().updateLabel();
    });

    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_openObserver = center.addObserver(DocumentController::DidOpenDocumentNotification, nullptr,
        [this](const Notification& notification) {
            documentDidOpen(static_cast<QObject*>(const_cast<void*>(notification.sender)));
        });
    m_hideObserver = center.addObserver(
        SidebarViewController::WillHideViewControllerNotification, this, [this](const Notification&) { stopSearching(); });
    if (SearchFileBrowser* files = browser()) {
        m_rootObserver = center.addObserver(QStringLiteral("FileViewControllerDidChangeRootPathNotification"),
            files->notificationSender(), [this](const Notification&) { updateWherePopUp(); });
    }
    updateWherePopUp();
}

SearchViewController::~SearchViewController()
{
    m_driver->setContainer(nullptr);
    m_search->setView(nullptr);
}

// ---- The view

void SearchViewController::buildView()
{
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
    m_whatPopUp = new QToolButton(controls);
    m_whatPopUp->setObjectName(QStringLiteral("whatPopUp"));
    m_whatPopUp->setPopupMode(QToolButton::InstantPopup);
    m_whatPopUp->setAutoRaise(true);
    m_wherePopUp = new SearchWherePopUp(this);
    m_wherePopUp->setParent(controls);
    m_wherePopUp->setObjectName(QStringLiteral("wherePopUp"));
    m_wherePopUp->setAutoRaise(true);
    m_wherePopUp->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_optionsButton = new QToolButton(controls);
    m_optionsButton->setObjectName(QStringLiteral("optionsButton"));
    m_optionsButton->setText(QStringLiteral("\u2699"));
    m_optionsButton->setToolTip(tr("Search Options"));
    m_optionsButton->setAutoRaise(true);
    connect(m_optionsButton, &QToolButton::clicked, this, &SearchViewController::editSearchOptions);
    row->addWidget(m_whatPopUp);
    row->addWidget(m_wherePopUp, 1);
    row->addWidget(m_optionsButton);
    column->addWidget(controls);

    m_model = new SearchResultsModel(*m_search, this);
    m_model->setDisplayNameForPath([this](const QString& path) { return displayNameForPath(path); });
    m_outline = new SearchOutlineView(this);
    m_outline->setParent(content);
    m_outline->setObjectName(QStringLiteral("outlineView"));
    m_outline->setModel(m_model);
    m_outline->setItemDelegate(new SearchResultDelegate(m_outline));
    m_outline->setHeaderHidden(true);
    m_outline->setUniformRowHeights(true);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outline->setExpandsOnDoubleClick(false);
    m_outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outline->setIndentation(12);
    m_outline->header()->setStretchLastSection(true);
    m_outline->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_outline, 1);

    m_footer = new QLabel(content);
    m_footer->setObjectName(QStringLiteral("footerLabel"));
    m_footer->setContentsMargins(6, 2, 6, 2);
    QFont small = m_footer->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_footer->setFont(small);
    column->addWidget(m_footer);
    m_findBarContainer->setContentView(content);

    buildWhatMenu();
    buildWhereMenu();
}

void SearchViewController::buildWhatMenu()
{
    m_whatMenu = new QMenu(this);
    for (const auto& [title, tag] : { std::pair { tr("File Contents + Filenames"), 3 },
             std::pair { tr("File Contents"), 1 }, std::pair { tr("Filenames"), 2 } }) {
        QAction* item = m_whatMenu->addAction(title);
        item->setProperty(TagProperty, tag);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, tag] { chooseSearchMode(tag); });
    }
    m_whatPopUp->setMenu(m_whatMenu);
    updateWhatPopUp();
}

void SearchViewController::updateWhatPopUp()
{
    for (QAction* item : m_whatMenu->actions()) {
        item->setChecked(itemTag(item) == m_whatTag);
        if (itemTag(item) == m_whatTag)
            m_whatPopUp->setText(item->text());
    }
}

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
        if (item == m_chooseItem)
            QTimer::singleShot(0, this, &SearchViewController::chooseSearchDirectory);
        else if (itemURL(item) || itemTag(item) != 0)
            chooseLocation(item, QApplication::keyboardModifiers());
    });
    connect(m_whereMenu, &QMenu::aboutToShow, this, [this] { updateWherePopUp(); });
    m_wherePopUp->setMenu(m_whereMenu);
}

QToolButton* SearchViewController::wherePopUp() const
{
    return m_wherePopUp;
}

SearchFileBrowser* SearchViewController::browser() const
{
    return m_services.fileBrowser ? m_services.fileBrowser() : nullptr;
}

void SearchViewController::showEvent(QShowEvent* event)
{
    SearchPane::showEvent(event);
    deferredUpdateWherePopUp();
}

// ---- Where to search

void SearchViewController::updateWherePopUp(const std::optional<QUrl>& select)
{
    ++m_wherePopUpUpdateCounter;
    SearchFileBrowser* files = browser();
    const std::optional<QUrl> previous = itemURL(m_selectedWhereItem);
    const int previousTag = m_selectedWhereItem && !previous ? itemTag(m_selectedWhereItem) : 0;

    QList<QUrl> candidates;
    const auto addCandidate = [&](const std::optional<QUrl>& url) {
        if (url && url->isValid() && !url->isEmpty() && !candidates.contains(*url))
            candidates.append(URLByRemovingTrailingSlashes(*url));
    };
    const QString root = files ? files->rootPath() : QString();
    if (!root.isEmpty())
        addCandidate(fileURLFromPath(root));
    const QList<SearchLocations::BrowserItem> selection = files ? files->selectedItems() : QList<SearchLocations::BrowserItem> {};
    if (selection.size() == 1 && selection.first().isFolder)
        addCandidate(QUrl::fromLocalFile(selection.first().path));
    const QString current = m_services.currentDocumentPath ? m_services.currentDocumentPath() : QString();
    if (!current.isEmpty())
        addCandidate(QUrl::fromLocalFile(QFileInfo(current).absolutePath()));
    addCandidate(m_customURL);
    if (m_search->currentSearch() && m_search->searchURLs().size() == 1)
        addCandidate(m_search->searchURLs().first());
    if (!current.isEmpty())
        addCandidate(QUrl::fromLocalFile(current));
    addCandidate(select ? select : previous);

    // The items above the fixed ones are made anew.
    const QList<QAction*> existing = m_whereMenu->actions();
    for (QAction* item : existing) {
        if (item == m_chooseItem)
            break;
        m_whereMenu->removeAction(item);
        item->deleteLater();
    }
    QList<QAction*> inserted;
    QList<QUrl> shown;
    if (files && !root.isEmpty()) {
        for (const SearchFileBrowser::PathMenuItem& entry : files->pathMenuItems(root)) {
            auto* item = new QAction(entry.icon, entry.title, m_whereMenu);
            const QUrl url = fileURLFromPath(entry.path).value_or(QUrl::fromLocalFile(entry.path));
            item->setProperty(URLProperty, url);
            item->setToolTip(entry.path);
            inserted.append(item);
            shown.append(url);
        }
    }
    bool separated = false;
    for (const QUrl& url : std::as_const(candidates)) {
        if (shown.contains(url) || !QFileInfo::exists(url.toLocalFile()))
            continue;
        if (!separated && !inserted.isEmpty()) {
            auto* separator = new QAction(m_whereMenu);
            separator->setSeparator(true);
            inserted.append(separator);
        }
        separated = true;
        const QString path = url.toLocalFile();
        auto* item = new QAction(BundledIcons::iconForFile(path), displayNameForPath(path), m_whereMenu);
        item->setProperty(URLProperty, url);
        item->setToolTip(path);
        inserted.append(item);
        shown.append(url);
    }
    if (!inserted.isEmpty()) {
        auto* separator = new QAction(m_whereMenu);
        separator->setSeparator(true);
        inserted.append(separator);
    }
    m_whereMenu->insertActions(m_chooseItem, inserted);

    const std::optional<QUrl> wanted = select ? select : previous;
    QAction* chosen = nullptr;
    for (QAction* item : std::as_const(inserted)) {
        if (wanted && itemURL(item) == wanted)
            chosen = item;
    }

    m_browserSelectionItem->setEnabled(!selection.isEmpty());
    m_browserSelectionItem->setText(SearchLocations::browserSelectionTitle(selection));
    const int windows = m_services.documentWindowCount ? m_services.documentWindowCount() : 1;
    m_windowDocumentsItem->setVisible(windows >= 2 || previousTag == int(SearchLocation::WindowDocuments));

    if (!chosen && previousTag != 0)
        chosen = whereItemWithTag(previousTag);
    if (!chosen) {
        for (QAction* item : m_whereMenu->actions()) {
            if (!item->isSeparator() && item->isVisible()) {
                chosen = item;
                break;
            }
        }
    }
    if (chosen && !chosen->isEnabled())
        chosen = m_whereMenu->actions().isEmpty() ? nullptr : m_whereMenu->actions().first();
    selectWhereItem(chosen);
}

void SearchViewController::deferredUpdateWherePopUp()
{
    const quint64 counter = m_wherePopUpUpdateCounter;
    QTimer::singleShot(0, this, [this, counter] {
        if (counter == m_wherePopUpUpdateCounter)
            updateWherePopUp();
    });
}

QAction* SearchViewController::whereItemWithTag(int tag) const
{
    for (QAction* item : m_whereMenu->actions()) {
        if (!itemURL(item) && itemTag(item) == tag && item != m_chooseItem)
            return item;
    }
    return nullptr;
}

void SearchViewController::selectWhereItem(QAction* item)
{
    if (item == m_chooseItem)
        item = nullptr;
    m_selectedWhereItem = item;
    for (QAction* each : m_whereMenu->actions()) {
        each->setCheckable(!each->isSeparator() && each != m_chooseItem && (itemURL(each) || itemTag(each) != 0));
        each->setChecked(each == item);
    }
    m_wherePopUp->setText(item ? item->text() : tr("Choose Folders and Files…"));
    m_wherePopUp->setIcon(item ? item->icon() : QIcon());
    m_wherePopUp->setToolTip(item ? item->toolTip() : QString());
}

std::optional<QUrl> SearchViewController::selectedLocationURL() const
{
    return itemURL(m_selectedWhereItem);
}

int SearchViewController::selectedLocationTag() const
{
    return m_selectedWhereItem && !itemURL(m_selectedWhereItem) ? itemTag(m_selectedWhereItem) : 0;
}

QList<QUrl> SearchViewController::searchRoots() const
{
    if (const std::optional<QUrl> url = selectedLocationURL())
        return { *url };
    switch (SearchLocation(selectedLocationTag())) {
    case SearchLocation::WindowDocuments:
        return m_services.windowDocumentURLs ? m_services.windowDocumentURLs() : QList<QUrl> {};
    case SearchLocation::AllDocuments:
        return m_services.allDocumentURLs ? m_services.allDocumentURLs() : QList<QUrl> {};
    case SearchLocation::BrowserSelection: {
        QList<QUrl> urls;
        if (SearchFileBrowser* files = browser()) {
            for (const SearchLocations::BrowserItem& item : files->selectedItems())
                urls.append(QUrl::fromLocalFile(item.path));
        }
        return urls;
    }
    case SearchLocation::CustomPathList:
        return m_customPathList;
    case SearchLocation::None:
        break;
    }
    return {};
}

void SearchViewController::setCustomPathList(const QList<QUrl>& urls)
{
    m_customPathList = urls;
    updateWherePopUp();
}

void SearchViewController::setSearchURLs(const QList<QUrl>& urls)
{
    QList<QUrl> clean;
    for (const QUrl& url : urls)
        clean.append(URLByRemovingTrailingSlashes(url));
    if (clean.size() == 1) {
        m_customURL = clean.first();
        updateWherePopUp(m_customURL);
    } else if (clean.size() > 1) {
        m_customPathList = clean;
        selectWhereItem(whereItemWithTag(int(SearchLocation::CustomPathList)));
        updateWherePopUp();
    }
    m_driver->performAction(int(TextFinderAction::ShowFindInterface));
}

void SearchViewController::setSearchPaths(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths) {
        const QUrl url(path);
        urls.append(url.isLocalFile() ? url : QUrl::fromLocalFile(path));
    }
    setSearchURLs(urls);
}

void SearchViewController::setSearchLocation(int tag)
{
    if (QAction* item = whereItemWithTag(tag)) {
        item->setVisible(true);
        selectWhereItem(item);
    }
    updateWherePopUp();
    m_driver->performAction(int(TextFinderAction::ShowFindInterface));
}

void SearchViewController::setSearchMode(int tag)
{
    if (tag < 1 || tag > 3)
        return;
    m_whatTag = tag;
    updateWhatPopUp();
}

void SearchViewController::chooseSearchMode(int tag)
{
    setSearchMode(tag);
    stopSearching();
}

void SearchViewController::setSearchString(const std::optional<QString>& string)
{
    TextFinderSearch search;
    search.searchString = string.value_or(QString());
    search.matchingType = TextFinderMatchingType::Contains;
    search.ignoreCase = m_search->textFinder().ignoreCase();
    search.operation = m_search->textFinder().operation();
    search.wrapAround = m_search->textFinder().wrapAround();
    m_driver->loadSearch(search);
}

void SearchViewController::chooseLocation(QAction* item, Qt::KeyboardModifiers modifiers)
{
    stopSearching();
    selectWhereItem(item);
    deferredUpdateWherePopUp();
    const std::optional<QUrl> url = itemURL(item);
    if (!url)
        return;
    const QString path = url->toLocalFile();
    if (commandModifiers(modifiers) == Qt::ControlModifier) {
        if (isMountRoot(path))
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        else if (m_services.showInFileManager)
            m_services.showInFileManager({ path });
    }
    if (QFileInfo(path).isDir()) {
        if (SearchFileBrowser* files = browser())
            files->setPath(path);
    }
}

void SearchViewController::chooseSearchDirectory()
{
    // Folders and files together: the desktop's own dialog offers one or the other.
    QFileDialog dialog(window(), tr("Choose directories and/or files to search."));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, tr("Select"));
    QString start = selectedLocationURL() ? selectedLocationURL()->toLocalFile() : QString();
    if (start.isEmpty() && browser())
        start = browser()->rootPath();
    if (!start.isEmpty() && !QFileInfo(start).isDir())
        start = QFileInfo(start).absolutePath();
    if (!start.isEmpty())
        dialog.setDirectory(start);
    // The file list accepts folders as well: a chosen folder is taken rather than entered.
    QList<QUrl> chosen;
    connect(&dialog, &QFileDialog::urlsSelected, &dialog, [&chosen](const QList<QUrl>& urls) { chosen = urls; });
    if (dialog.height() > 600)
        dialog.resize(dialog.width(), 600);
    if (dialog.exec() != QDialog::Accepted || chosen.isEmpty()) {
        selectWhereItem(m_selectedWhereItem);
        return;
    }
    if (chosen.size() == 1) {
        m_customURL = URLByRemovingTrailingSlashes(chosen.first());
        stopSearching();
        updateWherePopUp(m_customURL);
        return;
    }
    m_customURL = QUrl();
    m_customPathList.clear();
    for (const QUrl& url : std::as_const(chosen))
        m_customPathList.append(URLByRemovingTrailingSlashes(url));
    stopSearching();
    selectWhereItem(whereItemWithTag(int(SearchLocation::CustomPathList)));
    updateWherePopUp();
}

void SearchViewController::editCustomPathList()
{
    QDialog sheet(window());
    sheet.setObjectName(QStringLiteral("CustomSearchPathsSheet"));
    sheet.setWindowTitle(tr("Custom Search Paths"));
    auto* layout = new QVBoxLayout(&sheet);
    auto* title = new QLabel(tr("Custom Search Paths"), &sheet);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(new QLabel(tr("(Absolute paths, one per line)"), &sheet));
    auto* editor = new QPlainTextEdit(&sheet);
    editor->setObjectName(QStringLiteral("customPathListEditor"));
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor->setPlainText(SearchLocations::pathListFromArray(m_customPathList));
    editor->setMinimumSize(160, 100);
    layout->addWidget(editor, 1);
    auto* buttons = new QDialogButtonBox(&sheet);
    buttons->addButton(tr("Close"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, &sheet, &QDialog::accept);
    layout->addWidget(buttons);
    if (sheet.exec() == QDialog::Accepted) {
        m_customPathList = SearchLocations::arrayFromPathList(editor->toPlainText());
        stopSearching();
        updateWherePopUp();
    }
}

// ---- Options

void SearchViewController::setOptions(const Options& options)
{
    m_options = options;
    stopSearching();
}

void SearchViewController::editSearchOptions()
{
    SearchOptionsPopover::Values values;
    values.searchFileExtensions = m_options.searchFileExtensions;
    values.excludedFileExtensions = m_options.excludedFileExtensions;
    values.excludedDirectories = m_options.excludedDirectories;
    values.scopeSelector = m_options.scopeSelector;
    values.searchSubdirectories = m_options.searchSubdirectories;
    values.searchHiddenFiles = m_options.searchHiddenFiles;
    values.searchBinaryFiles = m_options.searchBinaryFiles;
    values.askBeforeOverwriting = !m_options.replaceOverwrite;
    auto* popover = new SearchOptionsPopover(values, this);
    m_optionsPopover = popover;
    popover->setChangeHandler([this, popover](const QString& item) {
        const SearchOptionsPopover::Values changed = popover->values();
        m_options.searchFileExtensions = changed.searchFileExtensions;
        m_options.excludedFileExtensions = changed.excludedFileExtensions;
        m_options.excludedDirectories = changed.excludedDirectories;
        m_options.scopeSelector = changed.scopeSelector;
        m_options.searchSubdirectories = changed.searchSubdirectories;
        m_options.searchHiddenFiles = changed.searchHiddenFiles;
        m_options.searchBinaryFiles = changed.searchBinaryFiles;
        m_options.replaceOverwrite = !changed.askBeforeOverwriting;
        stopSearching();
        Q_UNUSED(item);
    });
    popover->adjustSize();
    const QPoint below = m_optionsButton->mapToGlobal(QPoint(m_optionsButton->width() - popover->width(), m_optionsButton->height()));
    popover->move(below);
    popover->show();
    popover->validateMakeDefaultButton();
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

std::optional<bool> SearchViewController::shouldPerformTextFinderAction(int action)
{
    using A = TextFinderAction;
    switch (A(action)) {
    case A::NextMatch:
    case A::PreviousMatch:
    case A::SetSearchString:
        m_search->reset();
        m_model->clearDisplayCache();
        applySettingsToEngine();
        // The search starts when the finder next reads the text; reading it here makes that now.
        QTimer::singleShot(0, this, [this] {
            if (!m_search->isSearching() && !m_search->currentSearch() && !m_search->textFinder().searchString().isEmpty())
                m_search->startSearchIfNeeded();
        });
        return true;
    case A::ReplaceAll:
    case A::Replace:
    case A::ReplaceAllInSelection:
    case A::ReplaceAndFind:
        return false;
    case A::HideFindInterface: {
        const Event event = EventFunnel::shared().currentEvent();
        const bool escape = event.keyCode() == Qt::Key_Escape && commandModifiers(QApplication::keyboardModifiers()) == 0;
        if (escape || EventFunnel::shared().currentAction() == QLatin1String("cancelOperation:"))
            setSearchString(QString());
        return false;
    }
    default:
        return true;
    }
}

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

std::optional<QString> SearchViewController::infoLabelToDisplay(const QString& proposedLabel)
{
    updateFooter();
    if (!m_search->textFinder().regexError().isNull())
        return proposedLabel;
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
    m_userCancelingSearch = true;
    stopSearching();
    m_userCancelingSearch = false;
    return true;
}

std::optional<bool> SearchViewController::validateTextFinderMenuItem(QAction* item) const
{
    const int tag = item ? item->property("tag").toInt() : 0;
    return (tag >= 1 && tag <= 6) || tag == 8 || tag == 12 || tag == 13;
}

void SearchViewController::registerActions()
{
    ActionRegistry& registry = ActionRegistry::shared();
    registry.registerAction(&SearchViewController::staticMetaObject, QStringLiteral("performTextFinderAction:"),
        [](QObject* receiver, QObject* sender) {
            auto* pane = static_cast<SearchViewController*>(receiver);
            if (const auto* item = qobject_cast<QAction*>(sender))
                pane->performTextFinderAction(item->property("tag").toInt());
            else if (sender && sender->property("value").isValid())
                pane->performTextFinderAction(sender->property("value").toInt());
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
    m_driver->showProgress(true, m_progress->value(), m_progress->label());
}

void SearchViewController::saveProgressLabel()
{
    m_progress->saveLabel();
}

void SearchViewController::restoreProgressLabel()
{
    m_progress->restoreLabel();
}

bool SearchViewController::shouldContinueLargeSearch()
{
    QMessageBox box(QMessageBox::Critical, QString(),
        tr("The search is producing a very large number of matches. Do you want to continue the search?"),
        QMessageBox::NoButton, window());
    box.setInformativeText(tr("If you continue the search, the application may consume increasing amounts of memory."));
    QPushButton* stop = box.addButton(tr("Stop Searching"), QMessageBox::AcceptRole);
    box.addButton(tr("Continue Searching"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() != stop;
}

void SearchViewController::searchResultsChanged()
{
    const QModelIndexList selected = m_outline->selectionModel() ? m_outline->selectionModel()->selectedRows() : QModelIndexList {};
    QList<QPair<int, int>> rows;
    for (const QModelIndex& index : selected)
        rows.append({ index.parent().isValid() ? index.parent().row() : index.row(), index.parent().isValid() ? index.row() : -1 });
    QSet<QUrl> collapsed;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex header = m_model->index(row, 0);
        if (!m_outline->isExpanded(header))
            collapsed.insert(m_model->headerAt(header)->URL);
    }
    m_model->reload();
    m_outline->expandAll();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex header = m_model->index(row, 0);
        if (collapsed.contains(m_model->headerAt(header)->URL))
            m_outline->collapse(header);
    }
    for (const auto& [header, child] : std::as_const(rows)) {
        const QModelIndex top = m_model->index(header, 0);
        const QModelIndex index = child < 0 ? top : m_model->index(child, 0, top);
        if (index.isValid())
            m_outline->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    updateFooter();
}

void SearchViewController::updateFooter()
{
    m_footer->setText(m_search->matchesLabelForFooter(true));
}

void SearchViewController::beep()
{
    if (m_services.beep)
        m_services.beep();
    else
        QApplication::beep();
}

QString SearchViewController::displayNameForPath(const QString& path)
{
    if (SearchFileBrowser* files = browser())
        return files->displayNameForPath(path);
    return QFileInfo(path).fileName();
}

// ---- Results

void SearchViewController::openDocumentForItem(const QModelIndex& index)
{
    const SearchResultHeaderPtr header = m_model->headerAt(index);
    if (!header)
        return;
    const SearchResultItemPtr item = m_model->itemAt(index);
    const bool contentsMatch = item && item->searchMode == ProjectSearchModeContents;
    auto* document = qobject_cast<Document*>(header->document.data());
    if (!document && header->URL.isLocalFile() && m_services.openDocument)
        document = qobject_cast<Document*>(m_services.openDocument(header->URL.toLocalFile()));
    if (!document)
        return;
    if (!header->document)
        header->document = document;
    document->showWindows();
    if (!contentsMatch)
        return;
    if (DocumentEditorInterface* editor = document->editor())
        editor->jumpToRange(item->matchRange(), true, true, false);
    m_model->dropDisplayString(item.get());
    m_outline->update(index);
}

void SearchViewController::outlineViewSingleClick(const QModelIndex& index, Qt::KeyboardModifiers modifiers)
{
    if (commandModifiers(modifiers) == Qt::ControlModifier)
        return;
    if (!index.isValid() || m_outline->selectionModel()->selectedRows().size() != 1)
        return;
    const SearchResultItemPtr item = m_model->itemAt(index);
    if (!item || item->searchMode != ProjectSearchModeContents)
        return;
    const SearchResultHeaderPtr header = m_model->headerAt(index);
    if (!header->document && QFileInfo(header->URL.toLocalFile()).size() > SingleClickFileSizeLimit)
        return;
    openDocumentForItem(index);
}

void SearchViewController::outlineViewDoubleClick(const QModelIndex& index, Qt::KeyboardModifiers modifiers)
{
    if (commandModifiers(modifiers) == Qt::ControlModifier || !index.isValid())
        return;
    if (!m_outline->selectionModel()->isSelected(index))
        return;
    QModelIndexList rows = m_outline->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return m_outline->visualRect(a).top() < m_outline->visualRect(b).top();
    });
    for (const QModelIndex& row : std::as_const(rows))
        openDocumentForItem(row);
}

QList<QModelIndex> SearchViewController::rowsActedOn(const QModelIndex& clicked) const
{
    QModelIndexList selected = m_outline->selectionModel()->selectedRows();
    if (clicked.isValid() && !m_outline->selectionModel()->isSelected(clicked))
        return { clicked };
    std::sort(selected.begin(), selected.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return m_outline->visualRect(a).top() < m_outline->visualRect(b).top();
    });
    return selected;
}

void SearchViewController::copyPaths(const QList<QModelIndex>& rows)
{
    QStringList paths;
    for (const QModelIndex& row : rows) {
        if (const SearchResultHeaderPtr header = m_model->headerAt(row)) {
            const QString path = header->URL.isLocalFile() ? header->URL.toLocalFile() : header->URL.toString();
            if (!path.isEmpty() && !paths.contains(path))
                paths.append(path);
        }
    }
    if (paths.isEmpty()) {
        beep();
        return;
    }
    QApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
}

std::unique_ptr<QMenu> SearchViewController::contextMenuForRow(const QModelIndex& clicked)
{
    auto menu = std::make_unique<QMenu>();
    const QList<QModelIndex> rows = rowsActedOn(clicked);
    QList<QPersistentModelIndex> persistent;
    for (const QModelIndex& row : rows)
        persistent.append(row);
    if (!rows.isEmpty()) {
        menu->addAction(tr("Open"), this, [this, persistent] {
            for (const QPersistentModelIndex& row : persistent)
                openDocumentForItem(row);
        });
        menu->addAction(tr("Copy Path%1").arg(rows.size() == 1 ? QString() : QStringLiteral("s")), this, [this, persistent] {
            QList<QModelIndex> indexes;
            for (const QPersistentModelIndex& row : persistent)
                indexes.append(row);
            copyPaths(indexes);
        });
        const SearchResultHeaderPtr header = m_model->headerAt(rows.first());
        const auto* document = header ? qobject_cast<const Document*>(header->document.data()) : nullptr;
        if (rows.size() == 1 && header && (!document || !document->filePath().isEmpty())) {
            const QString path = header->URL.toLocalFile();
            menu->addAction(tr("Show in File Navigator"), this, [this, path] {
                SearchFileBrowser* files = browser();
                if (!files) {
                    beep();
                    return;
                }
                if (!files->selectItemWithPath(path)) {
                    files->setPath(QFileInfo(path).absolutePath());
                    if (!files->selectItemWithPath(path)) {
                        beep();
                        return;
                    }
                }
                files->show();
            });
        }
        menu->addAction(tr("Show in File Manager"), this, [this, persistent] {
            QStringList paths;
            for (const QPersistentModelIndex& row : persistent) {
                if (const SearchResultHeaderPtr h = m_model->headerAt(row); h && h->URL.isLocalFile()
                    && !paths.contains(h->URL.toLocalFile()))
                    paths.append(h->URL.toLocalFile());
            }
            if (!paths.isEmpty() && m_services.showInFileManager)
                m_services.showInFileManager(paths);
        });
    }
    if (!menu->isEmpty() && !menu->actions().last()->isSeparator())
        menu->addSeparator();
    const int total = [this] {
        int count = 0;
        for (int row = 0; row < m_model->rowCount(); ++row)
            count += 1 + (m_outline->isExpanded(m_model->index(row, 0)) ? m_model->rowCount(m_model->index(row, 0)) : 0);
        return count;
    }();
    const int selected = int(m_outline->selectionModel()->selectedRows().size());
    if (selected < total)
        menu->addAction(tr("Select All"), m_outline, &QTreeView::selectAll);
    if (selected > 0)
        menu->addAction(tr("Deselect All"), m_outline, &QTreeView::clearSelection);
    return menu;
}

// ---- Documents

void SearchViewController::documentDidOpen(QObject* opened)
{
    auto* document = qobject_cast<Document*>(opened);
    if (!document || document->filePath().isEmpty())
        return;
    bool any = false;
    for (const SearchResultHeaderPtr& header : m_search->items()) {
        if (header->URL.isLocalFile() && isEqualToPath(header->URL.toLocalFile(), document->filePath())) {
            header->document = document;
            for (const SearchResultItemPtr& item : header->children)
                m_model->dropDisplayString(item.get());
            any = true;
        }
    }
    if (any)
        m_outline->viewport()->update();
}

} // namespace qv
