/*
 * Drives the browser pane, keeping a tree of folders in step with the disk, the history and the
 * user's clicks and drops. setPath installs a new root, and restoreState puts expansion, selection
 * and scrolling back on it; refresh is that round trip on the current state. Smaller changes
 * collect in m_changedFolders: a worker reads those folders and compares them with their old
 * listings, and applyListingUpdate edits only the rows that differ. Generation numbers on the tree
 * and on each folder reveal a result that came too late. The worker gets copies and shared
 * constant listings, not the items themselves.
 */
#include "browser/file_view_controller.h"

#include "browser/file_name_delegate.h"
#include "browser/file_outline_view.h"
#include "browser/source_pop_up_button.h"
#include "browser/file_system_item.h"
#include "browser/file_tree_model.h"
#include "browser/folder_listing.h"
#include "browser/folder_watcher.h"
#include "controls/url_opening.h"
#include "documents/windows/window_controller.h"
#include "foundation/fuzzy_matcher.h"
#include "foundation/string_paths.h"
#include "platform/file_name_encoding.h"
#include "platform/main_thread.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPromise>
#include <QScrollBar>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace qv {

namespace {

const QString FileViewDirectoryKey = QStringLiteral("FileViewDirectory");

// Resolves links and dots through realpath, which fails for a path that does not exist; such a
// path is only made absolute and tidied as text. Given a null buffer, realpath allocates the
// result, so it is freed here.
QString resolvedPath(const QString& path)
{
    char* canonical = ::realpath(encodeFileName(path).constData(), nullptr);
    if (!canonical)
        return QDir::cleanPath(QDir(path).absolutePath());
    const QString resolved = decodeFileName(canonical);
    std::free(canonical);
    return resolved;
}

// Works on the text alone: "/usr/lib" gives "/usr", while "/usr", "/" and a bare name give "/". A
// path with a trailing slash gives the same folder back without the slash.
QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Counts slashes, so a folder below the root has a lower number than what lies inside it: "/a"
// gives 1 and "/a/b" gives 2.
int componentCount(const QString& path)
{
    return int(path.count(QLatin1Char('/')));
}

// URLs that are not local files are left out, so a drop of web links alone yields an empty list,
// which the callers refuse.
QStringList localPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

FileViewController::FileViewController(WindowController* windowController, QWidget* parent)
    : FileBrowserPane(parent)
    , m_windowController(windowController)
{
    setObjectName(QStringLiteral("FileViewController"));
    registerActions();
    // Must come before the stored directory is opened below, because setPath works on the model
    // and the outline made here.
    buildView();
    for (QTimer* timer : { &m_startEventsTimer, &m_stopEventsTimer, &m_watcherRefreshTimer })
        timer->setSingleShot(true);
    connect(&m_startEventsTimer, &QTimer::timeout, this, &FileViewController::startEvents);
    connect(&m_stopEventsTimer, &QTimer::timeout, this, &FileViewController::stopEventsDelayed);
    connect(&m_watcherRefreshTimer, &QTimer::timeout, this, &FileViewController::watcherRefreshDue);
    UserDefaults& defaults = UserDefaults::standard();
    // Both settings lead to a whole refresh. RefreshSender::None keeps the window from being
    // raised for it, as only a user command does that.
    m_showHiddenObserver
        = defaults.observe(QStringLiteral("ShowHiddenFiles"), [this](const QVariant&) { refresh(RefreshSender::None); });
    m_sortObserver
        = defaults.observe(QStringLiteral("SortFoldersOnTop"), [this](const QVariant&) { refresh(RefreshSender::None); });
    // The first root leaves no history entry.
    const QString directory = defaults.stringForKey(FileViewDirectoryKey);
    if (!directory.isEmpty())
        setPath(directory);
    m_history.setStacks({}, {});
    updateBackForwardButtons();
}

FileViewController::~FileViewController()
{
    // A name field still open closes with the rows, after this object's members are gone.
    m_nameDelegate->disconnect(this);
    stopEvents();
}

void FileViewController::buildView()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader(layout);

    m_model = new FileTreeModel(this);
    m_outline = new FileOutlineView;
    m_outline->setObjectName(QStringLiteral("FileOutlineView"));
    m_outline->setModel(m_model);
    layout->addWidget(m_outline, 1);

    connect(m_outline, &QTreeView::expanded, this, &FileViewController::itemExpanded);
    connect(m_outline, &QTreeView::collapsed, this, &FileViewController::itemCollapsed);
    m_nameDelegate = new FileNameDelegate(m_outline);
    m_outline->setItemDelegate(m_nameDelegate);
    connect(m_nameDelegate, &FileNameDelegate::nameEntered, this, &FileViewController::nameEntered);
    connect(m_nameDelegate, &FileNameDelegate::editingCancelled, this, [this] { m_newFilePathBeingEdited.clear(); });
    connect(m_outline, &QAbstractItemView::clicked, this, [this] {
        // A click with Ctrl or Shift changes the selection, so no file is opened for it.
        if (QApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier))
            return;
        // A single click shows the file and leaves the keyboard in the tree, so that the arrows go on
        // through the rows; Return or a double click moves it to the editor. The opened document takes
        // the keyboard as its tab becomes current, once, a moment later: that move is undone.
        m_keepKeyboardAfterClick = QDeadlineTimer(1000);
        didClickCell();
        if (m_outline->isVisible())
            m_outline->setFocus(Qt::MouseFocusReason);
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Only a move from the tree to another widget of this window counts, and only with no
        // mouse button held: a press elsewhere is the user's own choice of focus and is left
        // alone.
        if (m_keepKeyboardAfterClick.hasExpired() || old != m_outline || !now || now->window() != window()
            || QApplication::mouseButtons() != Qt::NoButton)
            return;
        // The deadline is ended before the focus is given back, so one click undoes one move. The
        // zero timer lets the current focus change finish first.
        m_keepKeyboardAfterClick = QDeadlineTimer(0);
        QTimer::singleShot(0, m_outline, [outline = m_outline] { outline->setFocus(Qt::OtherFocusReason); });
    });
    // Qt calls slots in the order they were connected, so these two must stay ahead of the
    // connections that open the item: the deadline is over before the document takes the keyboard,
    // which then stays in the editor.
    connect(m_outline, &QAbstractItemView::doubleClicked, this, [this] { m_keepKeyboardAfterClick = QDeadlineTimer(0); });
    connect(m_outline, &FileOutlineView::returnPressed, this, [this] { m_keepKeyboardAfterClick = QDeadlineTimer(0); });
    connect(m_outline, &QAbstractItemView::doubleClicked, this, [this] { open(); });
    connect(m_outline, &FileOutlineView::returnPressed, this, [this] { didClickCell(); });
    connect(m_outline, &FileOutlineView::escapePressed, this, &FileViewController::clearFilter);
    connect(m_outline, &FileOutlineView::deletePressed, this, &FileViewController::deleteItems);
    connect(m_outline, &FileOutlineView::parentFolderRequested, this, &FileViewController::popPath);
    connect(m_outline, &FileOutlineView::openRequested, this, &FileViewController::open);
    connect(m_outline, &FileOutlineView::newFolderRequested, this, &FileViewController::newFolder);
    connect(m_outline, &FileOutlineView::findRequested, this, &FileViewController::showSearchInterface);
    connect(m_outline, &FileOutlineView::textTyped, this, &FileViewController::startFilteringWithAppendedString);
    connect(m_outline, &FileOutlineView::contextMenuWanted, this, &FileViewController::showContextMenu);

    // Chooses the action while the modifier keys are known; no value refuses the drop. The model's
    // validator and handler below see only the resulting action.
    m_outline->setDropChooser([this](const QMimeData* data, const QModelIndex& target,
                                  Qt::KeyboardModifiers modifiers) -> std::optional<Qt::DropAction> {
        const QStringList sources = localPaths(data);
        const QString destination = dropDestination(target);
        if (sources.isEmpty() || destination.isEmpty())
            return std::nullopt;
        const std::optional<TransferOperation> operation = dropOperation(sources, destination, modifiers);
        if (!operation)
            return std::nullopt;
        return *operation == TransferOperation::Copy ? Qt::CopyAction : Qt::MoveAction;
    });
    m_model->setDropValidator([this](const QMimeData* data, Qt::DropAction action, const QModelIndex& target) {
        const QStringList sources = localPaths(data);
        const QString destination = dropDestination(target);
        if (sources.isEmpty() || destination.isEmpty())
            return false;
        // Moving one item back into its own folder does nothing, so it is refused.
        return !(action == Qt::MoveAction && sources.size() == 1 && isEqualToPath(folderOf(sources.first()), destination));
    });
    m_model->setDropHandler([this](const QMimeData* data, Qt::DropAction action, const QModelIndex& target) {
        const QString destination = dropDestination(target);
        // The destination is worked out afresh from the target row, and a link action is refused
        // as neither copy nor move.
        if (destination.isEmpty() || !(action & (Qt::CopyAction | Qt::MoveAction)))
            return false;
        return moveOrCopyPaths(localPaths(data), action == Qt::CopyAction ? TransferOperation::Copy : TransferOperation::Move,
            destination);
    });
}

FileSystemItem* FileViewController::rootItem() const
{
    return m_model->rootItem();
}

// ---- Root and state

QString FileViewController::rootPath() const
{
    const FileSystemItem* root = rootItem();
    return root ? root->fullPath() : QString();
}

// Makes a folder the root and builds a new tree even when the path is the current one, which
// refresh depends on. The state for the history is taken before the tree is replaced, since it is
// read from the old rows.
void FileViewController::setPath(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString oldRoot = rootPath();
    const bool same = !oldRoot.isEmpty() && isEqualToPath(oldRoot, path);
    const QString p = path == ComputerPath ? path : resolvedPath(path);
    const std::optional<struct stat> status = p == ComputerPath ? std::nullopt : fileStatus(p);
    // A path that is missing or is a file gives way to its folder, one level per call: for
    // "/a/b/c" it tries "/a/b", then "/a". The climb ends at "/", which is its own folder.
    if (p != ComputerPath && !(status && S_ISDIR(status->st_mode))) {
        const QString parent = folderOf(p);
        if (!parent.isEmpty() && parent != p)
            setPath(parent);
        return;
    }
    const std::optional<BrowserState> current = currentState();
    const QStringList keptExpanded = current ? current->expandedPaths : QStringList();
    if (current && !same) {
        // Set only while followHistoryEntry runs, so that a step through the history is recorded
        // differently from a visit to a new place.
        if (m_navigationInfo)
            m_history.recordFollowing(m_navigationInfo->first, m_navigationInfo->second, *current);
        else
            m_history.recordNewPlace(*current);
    }
    updateBackForwardButtons();
    // Emptied before the expansions below, which fill it again through itemExpanded; paths from
    // the old root would otherwise linger.
    m_expandedPaths.clear();
    if (!m_dontResetFilter && (!m_filter.isEmpty() || !m_filterField->text().isEmpty())) {
        // A new place starts unfiltered, its field too.
        m_filter.clear();
        m_filterTimer.stop();
        // Signals are blocked so that emptying the field does not announce a text change in the
        // middle of the change of root.
        const QSignalBlocker quiet(m_filterField);
        m_filterField->clear();
        m_outline->removeNoFilterResultSearchButtons();
    }
    m_model->setRootItem(std::make_unique<FileSystemItem>(p, nullptr, this));
    // A reading still under way belongs to the old tree: applyListingUpdate compares this number
    // and discards the result.
    ++m_treeGeneration;
    m_readListings.clear();
    m_outline->clearSelection();
    // The order matters, for itemForPath sees nothing inside a closed folder: a parent has to be
    // open before its children are looked up. currentState sorts the paths that way.
    for (const QString& expanded : keptExpanded) {
        if (FileSystemItem* item = itemForPath(expanded))
            m_outline->expand(m_model->indexOf(item));
    }
    // The flag is set while a saved window state is applied, so that reopening a window leaves the
    // stored default folder alone.
    if (!m_dontRememberNewPath)
        UserDefaults::standard().setObject(p, FileViewDirectoryKey);
    scheduleStartEvents();
    m_outline->verticalScrollBar()->setValue(0);
    // Has an effect only if a watcher runs already; otherwise startEvents passes on the folders
    // when the timer fires.
    updateWatchedFolders();
    if (!same)
        updateSourcePopup();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Observers are told last, when the rows are in place. A refresh of the same root posts this
    // notification but not the next one.
    center.post(DidRefreshOrChangeRootPathNotification, this);
    if (!same)
        center.post(DidChangeRootPathNotification, this);
}

std::optional<BrowserState> FileViewController::currentState() const
{
    if (!rootItem())
        return std::nullopt;
    BrowserState state;
    state.path = rootPath();
    state.expandedPaths = QStringList(m_expandedPaths.cbegin(), m_expandedPaths.cend());
    // Fewer slashes first, then by text: "/a/b" comes before "/a/b/c", and "/a/b" before "/a/d".
    std::sort(state.expandedPaths.begin(), state.expandedPaths.end(), [](const QString& a, const QString& b) {
        const int ca = componentCount(a);
        const int cb = componentCount(b);
        return ca != cb ? ca < cb : a < b;
    });
    state.selectedPaths = selectedItemPaths();
    state.scrollPosition = m_outline->verticalScrollBar()->value();
    return state;
}

void FileViewController::restoreState(const std::optional<BrowserState>& state)
{
    if (!state)
        return;
    // While setPath runs, isItemExpandedForPath also answers yes for the folders of this state,
    // though the view has not expanded them yet.
    m_restoringState = state;
    setPath(state->path);
    m_restoringState.reset();
    // A folder without a row now, such as one inside a closed folder, stays remembered in
    // m_expandedPaths, so that expandRememberedChildren can open it when it appears.
    for (const QString& path : state->expandedPaths) {
        if (FileSystemItem* item = itemForPath(path))
            m_outline->expand(m_model->indexOf(item));
        else
            m_expandedPaths.insert(path);
    }
    // Looked up after the expansions, which bring the rows of inner items into being.
    QList<QModelIndex> selected;
    for (const QString& path : state->selectedPaths) {
        if (FileSystemItem* item = itemForPath(path))
            selected.append(m_model->indexOf(item));
    }
    m_outline->clearSelection();
    if (!selected.isEmpty())
        selectIndexes(selected);
    // The layout is done now, so the scroll range is known.
    m_outline->doItemsLayout();
    QScrollBar* scroller = m_outline->verticalScrollBar();
    // The tree may be shorter than when the state was taken: a position of 900 with a maximum of
    // 400 becomes 400.
    scroller->setValue(std::min(int(state->scrollPosition), scroller->maximum()));
    updateWatchedFolders();
}

QVariantMap FileViewController::restorableState() const
{
    const std::optional<BrowserState> state = currentState();
    if (!state)
        return {};
    return {
        { QStringLiteral("state"), state->toMap() },
        { QStringLiteral("backStack"), m_history.toList(BrowserHistory::Back) },
        { QStringLiteral("forwardStack"), m_history.toList(BrowserHistory::Forward) },
    };
}

void FileViewController::applyRestorableState(const QVariantMap& state)
{
    const std::optional<BrowserState> saved = BrowserState::fromMap(state.value(QStringLiteral("state")).toMap());
    if (state.isEmpty())
        return;
    if (!rootItem()) {
        // A browser without a root yet takes the saved one as its first place.
        if (!saved)
            return;
        m_dontRememberNewPath = true;
        setPath(saved->path);
        m_dontRememberNewPath = false;
        if (!rootItem())
            return;
    }
    m_history.setStacks(BrowserHistory::fromList(state.value(QStringLiteral("backStack")).toList()),
        BrowserHistory::fromList(state.value(QStringLiteral("forwardStack")).toList()));
    m_dontRememberNewPath = true;
    // The window's own root: the history stays as it was saved.
    if (saved && isEqualToPath(saved->path, rootPath()))
        restoreState(saved);
    else if (saved) {
        // restoreState goes through setPath, which records the place being left; the copy puts the
        // saved stacks back afterwards.
        const BrowserHistory stacks = m_history;
        restoreState(saved);
        m_history = stacks;
    }
    m_dontRememberNewPath = false;
    updateBackForwardButtons();
}

// ---- History

std::unique_ptr<QMenu> FileViewController::backForwardMenuForSegment(BrowserHistory::Segment segment)
{
    const QList<BrowserState>& stack
        = segment == BrowserHistory::Back ? m_history.backStack() : m_history.forwardStack();
    if (stack.isEmpty())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    // The end of a stack is the nearest place, so the menu lists it first; a plain click on the
    // button follows that same entry.
    for (int index = int(stack.size()) - 1; index >= 0; --index) {
        const QString& path = stack[index].path;
        QAction* item = menu->addAction(BundledIcons::iconForFile(path, true), FileSystemItem::displayNameForPath(path));
        item->setToolTip(path);
        // The index is fixed when the menu is built, and followHistoryEntry checks it against the
        // stack as it is when chosen.
        connect(item, &QAction::triggered, this, [this, segment, index] { followHistoryEntry(segment, index); });
    }
    return menu;
}

void FileViewController::backForwardSegmentClicked(BrowserHistory::Segment segment)
{
    const QList<BrowserState>& stack
        = segment == BrowserHistory::Back ? m_history.backStack() : m_history.forwardStack();
    if (stack.isEmpty()) {
        beep();
        return;
    }
    followHistoryEntry(segment, int(stack.size()) - 1);
}

void FileViewController::followHistoryEntry(BrowserHistory::Segment segment, int index)
{
    const QList<BrowserState>& stack
        = segment == BrowserHistory::Back ? m_history.backStack() : m_history.forwardStack();
    if (index < 0 || index >= stack.size())
        return;
    // A copy is needed: restoring the entry changes the stacks, and a reference into them could be
    // left dangling halfway.
    const BrowserState entry = stack[index];
    m_navigationInfo = std::make_pair(segment, index);
    restoreState(entry);
    m_navigationInfo.reset();
    m_outline->setFocus(Qt::OtherFocusReason);
}

void FileViewController::updateBackForwardButtons()
{
    if (!m_backButton)
        return;
    m_backButton->setEnabled(!m_history.backStack().isEmpty());
    m_forwardButton->setEnabled(!m_history.forwardStack().isEmpty());
}

// ---- Refresh, rows and selection

bool FileViewController::isSidebarVisible() const
{
    // Without a window controller the pane counts as visible.
    return m_windowController ? m_windowController->isSidebarVisible() : true;
}

// Rebuilds the whole tree by taking the current state and restoring it over a new root. Behind a
// hidden sidebar it only leaves a note in m_pendingNotVisibleRefresh.
void FileViewController::refresh(RefreshSender sender)
{
    if (!isSidebarVisible()) {
        m_pendingNotVisibleRefresh = true;
        return;
    }
    m_pendingNotVisibleRefresh = false;
    // A refresh never interrupts a name being edited; the rename refreshes itself.
    if (sender != RefreshSender::Edit && m_outline->isEditing())
        return;
    if (sender == RefreshSender::UserCommand && window()) {
        window()->raise();
        window()->activateWindow();
    }
    if (!rootItem())
        return;
    ++m_refreshCount;
    // The whole tree is read again: changes noted so far are in it.
    m_changedFolders.clear();
    m_changesNeedWholeRefresh = false;
    const std::optional<BrowserState> state = currentState();
    // The root is set anew although the place is the same, and without this flag setPath would
    // clear the filter.
    m_dontResetFilter = true;
    restoreState(state);
    m_dontResetFilter = false;
    // Other refreshes keep the selection that restoreState has just put back.
    if (m_filterTextChange && !m_filter.isEmpty())
        selectFilterMatch();
    m_outline->setEmptyText(m_filter.isEmpty() ? QString() : tr("No Filter Results"));
}

void FileViewController::selectFilterMatch()
{
    QModelIndex best;
    FuzzyRank bestRank = 0;
    for (const QModelIndex& index : rowIndexes()) {
        const FuzzyRank rank = fuzzySearchCharacters(m_model->itemAt(index)->displayName(), m_filter, nullptr,
            FuzzySearchOption::EnforceCharacterOrder);
        // Only a strictly higher rank replaces the best, so of equal matches the topmost row wins,
        // and a row of rank 0 is not chosen.
        if (rank > bestRank) {
            bestRank = rank;
            best = index;
        }
    }
    if (!best.isValid())
        return;
    selectIndexes({ best });
    m_outline->scrollTo(best, QAbstractItemView::PositionAtCenter);
}

// Asking the model for its row count lists the root if that has not been read yet. Below it only
// expanded folders are entered, so closed ones are not read for this.
QList<QModelIndex> FileViewController::rowIndexes() const
{
    QList<QModelIndex> rows;
    // Depth first through expanded folders: the rows in their order on screen.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        const int count = m_model->rowCount(parent);
        for (int row = 0; row < count; ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            rows.append(index);
            if (m_outline->isExpanded(index))
                walk(index);
        }
    };
    if (rootItem())
        walk(QModelIndex());
    return rows;
}

// Looks along the folder's own rows before going into one of them, and goes down only where the
// path lies below an open folder. The comparison is by text, so links are not followed here.
FileSystemItem* FileViewController::shownItemWithPath(FileSystemItem* folder, const QString& path) const
{
    // Down the shown folders on the path only: a folder of many files costs one look along its rows.
    for (const auto& child : folder->children()) {
        if (child->fullPath() == path)
            return child.get();
    }
    for (const auto& child : folder->children()) {
        if (child->isListed() && isSubPathOfPath(path, child->fullPath())
            && m_outline->isExpanded(m_model->indexOf(child.get()))) {
            if (FileSystemItem* found = shownItemWithPath(child.get(), path))
                return found;
        }
    }
    return nullptr;
}

// Finds the shown row for a path, the cheapest way first: the same text, then the resolved path,
// then links among the rows. Null means that no row shows it, which is also the answer for a file
// inside a closed folder.
FileSystemItem* FileViewController::itemForPath(const QString& path) const
{
    FileSystemItem* root = rootItem();
    // Asked as the view asks, which lists the root the first time.
    if (path.isEmpty() || !root || m_model->rowCount(QModelIndex()) == 0)
        return nullptr;
    if (FileSystemItem* found = shownItemWithPath(root, path))
        return found;
    // Only then the same file under another name: links, a trailing slash.
    const QString resolved = resolvedPath(path);
    if (resolved != path) {
        if (FileSystemItem* found = shownItemWithPath(root, resolved))
            return found;
    }
    return shownLinkToPath(root, resolved);
}

FileSystemItem* FileViewController::shownLinkToPath(FileSystemItem* folder, const QString& resolved) const
{
    // Only the links among the shown rows are resolved: a folder of many files costs a look along its rows.
    const auto shownFolder
        = [&](FileSystemItem* item) { return item->isListed() && m_outline->isExpanded(m_model->indexOf(item)); };
    for (const auto& child : folder->children()) {
        FileSystemItem* item = child.get();
        if (item->isLink()) {
            const QString target = item->targetPath();
            if (target == resolved)
                return item;
            // Below a link to a folder, the rows keep the link's path.
            if (isSubPathOfPath(resolved, target) && shownFolder(item)) {
                // With a link "/home/work" to "/data/src" and the path "/data/src/a.txt", the rest
                // is "/a.txt" and the row sought is "/home/work/a.txt". A target of "/" leaves a
                // rest without its slash, so one is added.
                QString inside = resolved.mid(target.size());
                if (!inside.startsWith(u'/'))
                    inside.prepend(u'/');
                if (FileSystemItem* found = shownItemWithPath(item, item->fullPath() + inside))
                    return found;
            }
        }
        if (shownFolder(item)) {
            if (FileSystemItem* found = shownLinkToPath(item, resolved))
                return found;
        }
    }
    return nullptr;
}

bool FileViewController::isItemExpandedForPath(const QString& path) const
{
    if (m_restoringState && m_restoringState->expandedPaths.contains(path))
        return true;
    return m_expandedPaths.contains(path);
}

bool FileViewController::listsContentsOfFolder(const QString& folder) const
{
    const QString root = rootPath();
    // The root's contents show without its being expanded, so it is compared separately.
    return (!root.isEmpty() && isEqualToPath(root, folder)) || isItemExpandedForPath(folder);
}

QString FileViewController::directoryPathForNewFiles() const
{
    const QString root = rootPath();
    if (root.isEmpty())
        return {};
    const QModelIndexList selected = m_outline->selectionModel()->selectedRows();
    const QModelIndex clicked = clickedIndex();
    // A clicked row outside the selection wins over the selection. With three rows selected and
    // the click on one of them, or no click at all, no single folder is meant and the root is
    // used.
    if (selected.size() != 1 && (!clicked.isValid() || m_outline->selectionModel()->isSelected(clicked)))
        return root;
    const QModelIndex index = clicked.isValid() ? clicked : selected.first();
    const FileSystemItem* item = m_model->itemAt(index);
    if (!item)
        return root;
    // The disk is asked as well, since the folder may have gone or been replaced after it was
    // listed.
    if (const std::optional<struct stat> status = fileStatus(item->fullPath());
        item->isDirectory() && status && S_ISDIR(status->st_mode)) {
        // The new item is to be seen.
        m_outline->expand(index);
        return item->fullPath();
    }
    return item->parent() && item->parent() != rootItem() ? item->parent()->fullPath() : root;
}

QStringList FileViewController::allRowPaths() const
{
    QStringList paths;
    for (const QModelIndex& index : rowIndexes())
        paths.append(m_model->itemAt(index)->fullPath());
    return paths;
}

void FileViewController::selectItemWithPath(const QString& path)
{
    // Without a root yet, the file's own folder becomes the root, so that the file can have a row.
    if (!path.isEmpty() && !rootItem())
        setPath(folderOf(path));
    selectItem(path);
}

bool FileViewController::selectItem(const QString& path)
{
    FileSystemItem* item = itemForPath(path);
    if (!item) {
        m_outline->clearSelection();
        return false;
    }
    const QModelIndex index = m_model->indexOf(item);
    selectIndexes({ index });
    // Scrolls only if the row is not fully in view, so that selecting a visible file does not make
    // the tree jump.
    if (!m_outline->viewport()->rect().contains(m_outline->visualRect(index)))
        m_outline->scrollTo(index, QAbstractItemView::PositionAtCenter);
    return true;
}

void FileViewController::selectItemsWithPaths(const QStringList& paths)
{
    QList<QModelIndex> found;
    for (const QString& path : paths) {
        if (FileSystemItem* item = itemForPath(path))
            found.append(m_model->indexOf(item));
    }
    m_outline->clearSelection();
    if (found.isEmpty())
        return;
    selectIndexes(found);
    // The paths may come in any order, so the topmost of the found rows is sought out as the one
    // to scroll to.
    const auto first = std::min_element(found.cbegin(), found.cend(), [this](const QModelIndex& a, const QModelIndex& b) {
        return m_outline->visualRect(a).top() < m_outline->visualRect(b).top();
    });
    m_outline->scrollTo(*first, QAbstractItemView::PositionAtCenter);
}

void FileViewController::selectIndexes(const QList<QModelIndex>& indexes)
{
    QItemSelection selection;
    for (const QModelIndex& index : indexes)
        selection.select(index, index);
    m_outline->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The current index is where the arrow keys go on from; NoUpdate keeps this call from altering
    // the selection just made.
    if (!indexes.isEmpty())
        m_outline->selectionModel()->setCurrentIndex(indexes.first(), QItemSelectionModel::NoUpdate);
}

QStringList FileViewController::selectedItemPaths() const
{
    QStringList paths;
    const QItemSelectionModel* selection = m_outline->selectionModel();
    if (!selection)
        return paths;
    // Goes along the rows instead of asking the selection model for its list, so that the paths
    // come in the order on screen.
    for (const QModelIndex& index : rowIndexes()) {
        if (selection->isSelected(index))
            paths.append(m_model->itemAt(index)->fullPath());
    }
    return paths;
}

// Gives false for a path without a shown row and for a file. m_expandedPaths is not touched here:
// it follows through the view's expanded and collapsed signals.
bool FileViewController::setExpanded(const QString& path, bool expanded)
{
    FileSystemItem* item = itemForPath(path);
    if (!item || !item->isDirectory())
        return false;
    m_outline->setExpanded(m_model->indexOf(item), expanded);
    return true;
}

void FileViewController::itemExpanded(const QModelIndex& index)
{
    if (FileSystemItem* item = m_model->itemAt(index)) {
        // Opening a remembered child runs this method again one level down, and so on until no
        // remembered folder inside is left closed.
        m_expandedPaths.insert(item->fullPath());
        expandRememberedChildren(item);
        updateWatchedFolders();
    }
}

void FileViewController::itemCollapsed(const QModelIndex& index)
{
    if (FileSystemItem* item = m_model->itemAt(index)) {
        // Only this folder's own path is forgotten. Expanded folders inside it stay remembered and
        // open again with it.
        m_expandedPaths.remove(item->fullPath());
        // A collapsed folder is not watched: its listing goes, and expanding it reads the folder again.
        // Without a filter only: a filtered listing is the filter's, made again at its next update.
        if (m_filter.isEmpty())
            m_model->dropListing(item);
        updateWatchedFolders();
    }
}

void FileViewController::expandRememberedChildren(FileSystemItem* folder)
{
    // Folders inside that were expanded before their folder was collapsed or read again open again.
    for (const auto& child : folder->children()) {
        if (child->isDirectory() && m_expandedPaths.contains(child->fullPath()))
            m_outline->expand(m_model->indexOf(child.get()));
    }
}

// ---- Drag and drop

std::optional<TransferOperation> FileViewController::dropOperation(
    const QStringList& sources, const QString& destination, Qt::KeyboardModifiers modifiers)
{
    if (sources.isEmpty())
        return std::nullopt;
    TransferOperation operation = TransferOperation::Move;
    // Alt or Control asks for a copy and Shift for a move; only without them do the file systems
    // decide. One source from another file system is enough to make the whole drop a copy.
    if (modifiers & (Qt::AltModifier | Qt::ControlModifier)) {
        operation = TransferOperation::Copy;
    } else if (!(modifiers & Qt::ShiftModifier)) {
        // Without a choice, what comes from another file system is copied, as file managers do.
        for (const QString& source : sources) {
            if (!isOnSameFileSystem(source, destination)) {
                operation = TransferOperation::Copy;
                break;
            }
        }
    }
    // Only a move is refused here: copying a single item into the folder it is already in goes
    // through.
    if (operation == TransferOperation::Move && sources.size() == 1
        && isEqualToPath(folderOf(QDir::cleanPath(sources.first())), destination))
        return std::nullopt;
    return operation;
}

QString FileViewController::dropDestination(const QModelIndex& target) const
{
    const FileSystemItem* item = m_model->itemAt(target);
    // The empty area below the rows has the invalid index and stands for the root. With no root
    // the result is empty, and the drop callbacks refuse it.
    if (!item)
        return rootPath();
    return item->isDirectory() ? item->fullPath() : folderOf(item->fullPath());
}

bool FileViewController::moveOrCopyPaths(
    const QStringList& sources, TransferOperation operation, const QString& destination)
{
    if (sources.isEmpty())
        return false;
    QStringList touched { destination };
    // A move also changes the folders it takes from, so they are refreshed along with the
    // destination; a copy leaves them as they are.
    if (operation == TransferOperation::Move) {
        for (const QString& source : sources)
            touched.append(folderOf(QDir::cleanPath(source)));
    }
    // Noted before the files are touched, since the watcher may report the change at once;
    // folderChanged then ignores it, and the refresh below shows the result.
    noteOwnChanges(touched);
    // The qv:: is needed: without it the name would mean this method.
    const TransferResult result = qv::moveOrCopyPaths(sources, operation, destination);
    if (result.anySucceeded) {
        const bool single = sources.size() == 1;
        const QString target = result.lastTarget;
        QSet<QString> folders(touched.begin(), touched.end());
        // Queued because a drop calls this from inside the model's dropMimeData: the rows change
        // after that call has returned, not during it.
        QMetaObject::invokeMethod(
            this,
            [this, single, target, folders = QStringList(folders.begin(), folders.end())] {
                refreshFolders(folders, [this, single, target] {
                    if (single)
                        selectItem(target);
                });
            },
            Qt::QueuedConnection);
    }
    // An operation that fails in part both beeps and returns true.
    if (result.anyFailed)
        beep();
    return result.anySucceeded;
}

// ---- Watching

void FileViewController::scheduleStartEvents()
{
    // Starting the timer again restarts the wait, so a quick run of root changes leads to one
    // start.
    m_startEventsTimer.start(m_delays.startWatching);
}

void FileViewController::startEvents()
{
    const QString root = rootPath();
    // Checked when the timer fires, as the pane may have been hidden during the wait. No watcher
    // is started for "/" or the computer place.
    if (!isSidebarVisible() || !isVisible() || root.isEmpty() || root == QLatin1String("/") || root == ComputerPath)
        return;
    // A watcher that runs already only follows the new set of folders: replacing it would drop the
    // changes it has read but not yet reported.
    if (!m_watcher) {
        m_watcher = new FolderWatcher(this);
        connect(m_watcher, &FolderWatcher::folderChanged, this, &FileViewController::folderChanged);
    }
    updateWatchedFolders();
}

void FileViewController::stopEvents()
{
    // Both timers stop too, or a pending start could bring the watcher back after the pane was
    // hidden.
    m_startEventsTimer.stop();
    m_stopEventsTimer.stop();
    delete m_watcher;
    m_watcher = nullptr;
}

void FileViewController::stopEventsDelayed()
{
    // The window may have come back during the wait, so its state is looked at again.
    if (!(isActiveWindow() && isVisible()))
        stopEvents();
}

QStringList FileViewController::watchedFolders() const
{
    return m_watcher ? m_watcher->folders() : QStringList();
}

void FileViewController::updateWatchedFolders()
{
    if (!m_watcher)
        return;
    // The root and the expanded folders whose rows are shown: the folders whose contents are rows.
    QStringList folders { rootPath() };
    for (const QModelIndex& index : rowIndexes()) {
        if (m_outline->isExpanded(index))
            folders.append(m_model->itemAt(index)->fullPath());
    }
    m_watcher->setFolders(folders);
}

// Gives each folder a deadline, which a later operation there replaces with a new one.
// folderChanged looks the folder up by the text of its path.
void FileViewController::noteOwnChanges(const QStringList& folders)
{
    for (const QString& folder : folders)
        m_ownChanges.insert(folder, QDeadlineTimer(m_delays.ownChangeWindow));
}

void FileViewController::folderChanged(const QString& path)
{
    // The watcher drops a folder that went away; it is watched again after the next refresh.
    if (auto own = m_ownChanges.find(path); own != m_ownChanges.end()) {
        // Within the deadline the event is taken for the browser's own change. The entry stays,
        // since one operation can raise several events; once expired it is removed and the event
        // counts.
        if (!own->hasExpired())
            return;
        m_ownChanges.erase(own);
    }
    const QString root = rootPath();
    if (root.isEmpty())
        return;
    // With the root gone no listing can be compared. The whole refresh goes through setPath, which
    // climbs to the nearest folder that exists.
    if (!QFileInfo::exists(root)) {
        m_changesNeedWholeRefresh = true;
        scheduleWatcherRefresh();
        return;
    }
    // Compared as strings first; only the event's own path is resolved, once.
    if (path == root || m_expandedPaths.contains(path)) {
        // The set may include a remembered folder inside a closed one; startListingUpdate passes
        // over folders without a listing.
        m_changedFolders.insert(path);
        scheduleWatcherRefresh();
        return;
    }
    const QString resolved = resolvedPath(path);
    if (resolved == root || m_expandedPaths.contains(resolved)) {
        m_changedFolders.insert(resolved);
        scheduleWatcherRefresh();
    }
}

void FileViewController::scheduleWatcherRefresh()
{
    // Changes during the wait join the refresh it ends in.
    if (m_pendingWatcherRefresh)
        return;
    // The running timer is not started again, so a steady stream of changes cannot keep putting
    // the refresh off.
    m_pendingWatcherRefresh = true;
    m_watcherRefreshTimer.start(m_delays.watcherRefresh);
}

void FileViewController::watcherRefreshDue()
{
    // Cleared first, so that a change noted from here on can start the next wait.
    m_pendingWatcherRefresh = false;
    // A filtered tree is the filter's: it is made again whole, as is a tree whose root went away.
    if (m_changesNeedWholeRefresh || !m_filter.isEmpty() || !isSidebarVisible()) {
        refresh(RefreshSender::Browser);
        return;
    }
    startListingUpdate();
}

// What the worker hands back: for each folder the new entries and how they differ from the old
// ones. The generations are those at the time of the request, so that applyListingUpdate can tell
// whether the tree or a folder has changed since.
struct ListingUpdate {
    struct Folder {
        QString path;
        quint64 generation = 0;
        std::vector<FolderEntry> now;
        FolderListingDifference difference;
    };
    quint64 treeGeneration = 0;
    std::vector<Folder> folders;
};

// The root is returned for its path even while unlisted, so callers check isListed themselves.
// Paths are compared as text, without resolving links.
FileSystemItem* FileViewController::listedItemForPath(const QString& path) const
{
    FileSystemItem* root = rootItem();
    if (!root)
        return nullptr;
    // Through the listed folders only: a handful, whatever the number of rows.
    std::function<FileSystemItem*(FileSystemItem*)> find = [&](FileSystemItem* folder) -> FileSystemItem* {
        if (folder->fullPath() == path)
            return folder;
        if (!folder->isListed())
            return nullptr;
        for (const auto& child : folder->children()) {
            if (child->isListed()) {
                if (FileSystemItem* found = find(child.get()))
                    return found;
            }
        }
        return nullptr;
    };
    return find(root);
}

// Takes the changed folders, has a worker read them and leaves the result to the finished handler.
// Folders without a listing are dropped from the set unread, having no rows to correct.
void FileViewController::startListingUpdate()
{
    // One reading at a time; what changes meanwhile is read after it.
    if (m_listingUpdate || m_changedFolders.isEmpty())
        return;
    struct Request {
        QString path;
        quint64 generation;
        std::shared_ptr<const std::vector<FolderEntry>> old;
        FolderListingOptions options;
    };
    std::vector<Request> requests;
    for (const QString& path : std::as_const(m_changedFolders)) {
        const FileSystemItem* item = listedItemForPath(path);
        if (!item || !item->isListed() || item->fullPath() == ComputerPath)
            continue;
        // The listing as last read is kept: a folder of many files is not copied again for each change.
        const auto known = m_readListings.constFind(path);
        std::shared_ptr<const std::vector<FolderEntry>> old;
        // The kept listing can serve as the old side only while its generation is still the
        // item's. Otherwise it may not match the rows, and the entries are taken from the item
        // itself.
        if (known != m_readListings.constEnd() && known->first == item->listingGeneration())
            old = known->second;
        else
            old = std::make_shared<const std::vector<FolderEntry>>(item->listedEntries());
        // Whatever the worker needs is copied or shared here, so that it does not reach into the
        // tree, which may change or go while it reads.
        requests.push_back({ path, item->listingGeneration(), std::move(old), item->listingOptions() });
    }
    m_changedFolders.clear();
    if (requests.empty())
        return;
    // Shared between this method, which takes the future, and the worker's closure, which fills
    // it; a QPromise itself can only be moved.
    auto promise = std::make_shared<QPromise<ListingUpdate>>();
    m_listingUpdate = new QFutureWatcher<ListingUpdate>(this);
    connect(m_listingUpdate, &QFutureWatcherBase::finished, this, [this, watcher = m_listingUpdate] {
        // Cleared first, because startListingUpdate returns at once while this is set, and the
        // code below may call it.
        m_listingUpdate = nullptr;
        watcher->deleteLater();
        // A cancelled future finishes without a result, and takeResult needs one.
        if (watcher->future().resultCount() > 0)
            applyListingUpdate(watcher->future().takeResult());
        // The browser's own changes, and folders that changed here while they were read, are read again
        // at once when something waits for them.
        if ((m_listingUpdateSoon || !m_afterListingUpdate.empty()) && !m_changedFolders.isEmpty() && !m_changesNeedWholeRefresh) {
            m_listingUpdateSoon = false;
            startListingUpdate();
        } else if (!m_changedFolders.isEmpty() || m_changesNeedWholeRefresh) {
            scheduleWatcherRefresh();
        }
        // If another reading has just been started, the callbacks wait for that one, since it may
        // hold the folders they depend on.
        if (!m_listingUpdate)
            runAfterListingUpdate();
    });
    // Set after the finished signal is connected, so that a quick result is not missed.
    m_listingUpdate->setFuture(promise->future());
    promise->start();
    const quint64 treeGeneration = m_treeGeneration;
    backgroundPool()->start([promise, requests = std::move(requests), treeGeneration] {
        ListingUpdate update;
        update.treeGeneration = treeGeneration;
        for (const Request& request : requests) {
            ListingUpdate::Folder folder { request.path, request.generation, readFolderEntries(request.path, request.options), {} };
            // The comparison is done on the worker too, which leaves the main thread only the rows
            // to edit.
            folder.difference = differenceOfListings(*request.old, folder.now);
            update.folders.push_back(std::move(folder));
        }
        promise->addResult(std::move(update));
        promise->finish();
    });
}

// Brings the given folders up to date and then runs the callback. With a filter the whole tree is
// rebuilt instead, and behind a hidden sidebar the refresh is only noted. If no reading is under
// way at the end, the callback runs before this returns.
void FileViewController::refreshFolders(const QStringList& folders, std::function<void()> then)
{
    if (then)
        m_afterListingUpdate.push_back(std::move(then));
    if (!isSidebarVisible())
        m_pendingNotVisibleRefresh = true;
    else if (rootItem() && !m_filter.isEmpty())
        refresh(RefreshSender::Browser);
    else if (rootItem()) {
        for (const QString& folder : folders)
            m_changedFolders.insert(folder);
        // The reading under way may have looked at these folders before they changed, so they are
        // read again right after it instead of waiting for the timer.
        if (m_listingUpdate)
            m_listingUpdateSoon = true;
        else
            startListingUpdate();
    }
    if (!m_listingUpdate)
        runAfterListingUpdate();
}

void FileViewController::refreshListedFolders()
{
    // A root that went away gives way to its nearest ancestor, as a whole refresh does.
    if (!rootItem() || rootPath() == ComputerPath || !QFileInfo::exists(rootPath())) {
        refresh(RefreshSender::UserCommand);
        return;
    }
    if (window() && isSidebarVisible()) {
        window()->raise();
        window()->activateWindow();
    }
    QStringList folders;
    // Gathers the listed folders at all depths, whether or not a change was reported for them.
    // Unlisted ones have no rows to compare.
    std::function<void(FileSystemItem*)> collect = [&](FileSystemItem* folder) {
        folders.append(folder->fullPath());
        for (const auto& child : folder->children()) {
            if (child->isListed())
                collect(child.get());
        }
    };
    if (FileSystemItem* root = rootItem(); root && root->isListed())
        collect(root);
    refreshFolders(folders);
}

void FileViewController::whenListingsAreRead(std::function<void()> work)
{
    // With no reading under way the work runs before this returns; otherwise it runs once the new
    // rows are in.
    if (m_listingUpdate)
        m_afterListingUpdate.push_back(std::move(work));
    else
        work();
}

void FileViewController::runAfterListingUpdate()
{
    std::vector<std::function<void()>> waiting;
    // The list is emptied before the calls, because a callback can ask for another refresh and so
    // add to it or come back here. Each waiting function thus runs once.
    waiting.swap(m_afterListingUpdate);
    for (const std::function<void()>& then : waiting)
        then();
}

void FileViewController::applyListingUpdate(ListingUpdate update)
{
    if (update.treeGeneration != m_treeGeneration)
        return;
    ++m_refreshCount;
    const bool anyChange = std::any_of(update.folders.cbegin(), update.folders.cend(),
        [](const ListingUpdate::Folder& folder) { return !folder.difference.isEmpty(); });
    // Not while a name is typed: the folders are read again after it.
    if (anyChange && m_outline->isEditing()) {
        for (const ListingUpdate::Folder& folder : update.folders)
            m_changedFolders.insert(folder.path);
        return;
    }
    bool foldersChanged = false;
    for (ListingUpdate::Folder& folder : update.folders) {
        // Looked up again by path, since an item pointer from the time of the request could be
        // gone by now.
        FileSystemItem* item = listedItemForPath(folder.path);
        if (!item || !item->isListed())
            continue;
        if (item->listingGeneration() != folder.generation) {
            // Changed here since it was read (expanded again, a rename): read it once more.
            m_changedFolders.insert(folder.path);
            continue;
        }
        if (!folder.difference.isEmpty())
            m_model->applyListing(item, folder.difference, folder.now);
        auto& kept = m_readListings[folder.path];
        std::shared_ptr<const std::vector<FolderEntry>> previous = std::move(kept.second);
        // The generation is read after applyListing, so that it belongs to the rows as they are
        // now.
        kept = { item->listingGeneration(), std::make_shared<const std::vector<FolderEntry>>(std::move(folder.now)) };
        // A listing of 100,000 names takes milliseconds to free: the worker pool frees the one replaced.
        if (previous && previous.use_count() == 1)
            backgroundPool()->start([previous = std::move(previous)]() mutable { previous.reset(); });
        if (folder.difference.isEmpty())
            continue;
        // New files leave the set of watched folders as it is, so the walk over the rows is made
        // here only for new folders or a replaced order.
        foldersChanged = foldersChanged || folder.difference.reordered
            || std::any_of(folder.difference.inserted.cbegin(), folder.difference.inserted.cend(),
                [](const auto& entry) { return entry.second.isFolder; });
        // Rows that were inserted start closed in the view, even for a folder that was open
        // before; this opens the remembered ones.
        expandRememberedChildren(item);
    }
    if (foldersChanged)
        updateWatchedFolders();
    if (anyChange)
        NotificationCenter::defaultCenter().post(DidRefreshOrChangeRootPathNotification, this);
}

// Edits the rows for a known change without reading the folder: gone alone is a removal, came
// alone an addition, and both together a rename. False means that the rows were left as they were.
bool FileViewController::changeRowsAtOnce(
    const QString& folderPath, const QString& gone, const std::optional<FolderEntry>& came)
{
    FileSystemItem* folder = listedItemForPath(folderPath);
    if (!folder || !folder->isListed() || !m_filter.isEmpty() || m_outline->isEditing())
        return false;
    const FolderListingOptions options = folder->listingOptions();
    const auto& children = folder->children();
    FolderListingDifference difference;
    int goneRow = -1;
    if (!gone.isEmpty()) {
        const auto found = std::find_if(
            children.cbegin(), children.cend(), [&](const auto& child) { return child->fullPath() == gone; });
        if (found == children.cend())
            return false;
        goneRow = int(found - children.cbegin());
        difference.removedRows.push_back(goneRow);
    }
    const QString name = came ? FileSystemItem::displayNameForPath(came->path) : QString();
    // A name with a leading dot gets no row while hidden files are off, so a rename to such a name
    // only takes the old row away.
    if (came && (options.showHidden || !name.startsWith(QLatin1Char('.')))) {
        // The rows are in the listing's order: the new one goes where a reading would put it.
        const auto at = std::lower_bound(children.cbegin(), children.cend(), name, [&](const auto& child, const QString&) {
            return folderEntryLessThan(child->displayName(), child->isDirectory(), name, came->isFolder, options.foldersOnTop);
        });
        // The row is there already, for instance from a reading that came first, and another one
        // would show the file twice.
        if (at != children.cend() && (*at)->fullPath() == came->path)
            return false;
        int row = int(at - children.cbegin());
        // The place was found with the old row still present, but applyListing removes before it
        // inserts. Renaming a to c among a, b, d finds row 2; with a gone that becomes 1, between
        // b and d.
        if (goneRow >= 0 && goneRow < row)
            --row;
        difference.inserted.push_back({ row, *came });
    }
    // An empty listing is enough here, as applyListing reads it only for a reordered folder.
    m_model->applyListing(folder, difference, {});
    if (came && came->isFolder) {
        expandRememberedChildren(folder);
        updateWatchedFolders();
    }
    NotificationCenter::defaultCenter().post(DidRefreshOrChangeRootPathNotification, this);
    return true;
}

void FileViewController::visibilityChanged(bool visible)
{
    if (!visible) {
        stopEvents();
        return;
    }
    // Hiding the pane stopped the watcher, so the tree catches up with the disk before watching
    // starts again.
    refresh(RefreshSender::Browser);
    scheduleStartEvents();
}

void FileViewController::windowDidBecomeMain()
{
    m_stopEventsTimer.stop();
    // A watcher still running means that the window came back before the background delay ended,
    // so there is nothing to catch up with.
    if (m_watcher || !rootItem())
        return;
    // Catches up with what changed while nothing watched.
    QTimer::singleShot(m_delays.startWatching, this, [this] { refresh(RefreshSender::Browser); });
    scheduleStartEvents();
}

void FileViewController::windowDidResignMain()
{
    m_startEventsTimer.stop();
    // Watching goes on for this delay, so that a short switch to another window does not cost a
    // whole refresh.
    m_stopEventsTimer.start(m_delays.backgroundStop);
}

void FileViewController::showEvent(QShowEvent* event)
{
    FileBrowserPane::showEvent(event);
    visibilityChanged(true);
}

void FileViewController::hideEvent(QHideEvent* event)
{
    FileBrowserPane::hideEvent(event);
    visibilityChanged(false);
}

bool FileViewController::event(QEvent* event)
{
    // The window's activation reaches every widget of it.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        const bool main = event->type() == QEvent::WindowActivate;
        // Only a change of state counts: a repeated activation does not refresh again or restart
        // the timers.
        if (main != m_wasMain) {
            m_wasMain = main;
            if (main)
                windowDidBecomeMain();
            else
                windowDidResignMain();
        }
    }
    return FileBrowserPane::event(event);
}

void FileViewController::beep() const
{
    // A function set in m_beep takes the place of the system sound.
    if (m_beep)
        m_beep();
    else
        QApplication::beep();
}

} // namespace qv
