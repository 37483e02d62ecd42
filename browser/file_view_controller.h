#pragma once

#include "browser/browser_state.h"
#include "browser/file_system_item.h"
#include "browser/file_transfer.h"
#include "browser/file_tree_context.h"
#include "documents/document_file_browser.h"
#include "documents/windows/file_browser_pane.h"
#include "platform/error.h"
#include "platform/observer_token.h"

#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QLineEdit;
class QMenu;
class QMimeData;
class QVBoxLayout;
class QToolButton;

namespace qv {

class Document;
class FileNameDelegate;
class SearchPane;
class FileOutlineView;
class FileTreeModel;
class FolderWatcher;
class SourcePopUpButton;
class WindowController;

// One place of the folder pop-up: a folder, or the computer with its mounted volumes.
struct PathPlace {
    QString path;
    QString title;
    QIcon icon;
};

// The file browser of a document window's sidebar: one root folder as a tree, a back and forward history
// of root folders, and the watching of the shown folders. What it shows (root, expanded folders, selection,
// scroll position) survives every refresh, history step and window restoration. While its sidebar is
// hidden it neither watches nor refreshes; a refresh asked for meanwhile runs once when it shows again.
// Main thread only.
struct ListingUpdate;

class FileViewController : public FileBrowserPane, public DocumentFileBrowser, public FileTreeContext {
    Q_OBJECT
public:
    inline static const QString DidChangeRootPathNotification
        = QStringLiteral("FileViewControllerDidChangeRootPathNotification");

    // Who asks for a refresh: a command of the user brings the window to the front; the rename of an
    // inline edit refreshes although the edit is open.
    enum class RefreshSender { None, Browser, Edit, UserCommand };

    // The waits of watching; tests shorten them.
    struct Delays {
        int startWatching = 1000; // after a change of root or showing the browser
        int watcherRefresh = 1000; // from a change on disk to the refresh
        int backgroundStop = 10000; // a window in the background stops watching after this
        int ownChangeWindow = 1000; // changes the browser made itself are not reported back for this long
    };

    // Opens a file as a document and shows it: with intoThisWindow as a tab of the browser's window (a
    // document open elsewhere comes forward where it is), else where the next document goes.
    using FileOpener = std::function<void(const QString& path, bool intoThisWindow)>;
    // Hands a file to the desktop's default application for it; false when that failed.
    using DefaultApplicationOpener = std::function<bool(const QString& path)>;
    // Who asks for the go-to prompt: the browser's button or the context menu's item go to a file's folder;
    // otherwise (the main menu) the file only opens.
    enum class GoToSender { None, Button, GoMenuItem };
    // Tag of the menu items whose go-to prompt goes to the folder.
    static constexpr int GoToFolderGoTag = 5;
    // Shows a path in the desktop's file manager; false when that failed.
    using Revealer = std::function<bool(const QString& path)>;
    // Files larger than this ask before they open in the editor.
    static constexpr qint64 MaximumFileSizeToOpenUnasked = 10'000'000;
    // The place that stands for the computer: the root of the mounted volumes.
    inline static const QString& ComputerPath = FileSystemItem::ComputerPath;

    // Starts on the folder of "FileViewDirectory", when it or an ancestor exists.
    explicit FileViewController(WindowController* windowController, QWidget* parent = nullptr);
    ~FileViewController() override;

    void setFileOpener(FileOpener opener) { m_opener = std::move(opener); }
    void setRevealer(Revealer revealer) { m_revealer = std::move(revealer); }
    void setDefaultApplicationOpener(DefaultApplicationOpener opener) { m_defaultOpener = std::move(opener); }
    void setDelays(const Delays& delays) { m_delays = delays; }

    FileOutlineView* outlineView() const { return m_outline; }
    SourcePopUpButton* sourcePopUp() const { return m_sourcePopUp; }
    QLineEdit* filterField() const { return m_filterField; }
    QToolButton* newFileButton() const { return m_newFileButton; }
    QToolButton* newFolderButton() const { return m_newFolderButton; }
    QToolButton* goToFolderButton() const { return m_goToFolderButton; }
    QToolButton* searchButton() const { return m_searchButton; }
    FileTreeModel* model() const { return m_model; }
    FileSystemItem* rootItem() const;

    // ---- Root and state

    // Makes the folder, or the nearest existing ancestor of the path, the root (a file: its folder).
    void setPath(const QString& path);
    QString rootPath() const override;
    std::optional<BrowserState> currentState() const;
    void restoreState(const std::optional<BrowserState>& state);
    QVariantMap restorableState() const override;
    // Restores history and state without changing "FileViewDirectory".
    void applyRestorableState(const QVariantMap& state) override;
    void setRootPath(const QString& path) override { setPath(path); }

    // ---- History

    const BrowserHistory& history() const { return m_history; }
    // The history menu of a segment (nearest entry first), or null for an empty stack.
    std::unique_ptr<QMenu> backForwardMenuForSegment(BrowserHistory::Segment segment);
    // Follows the nearest entry of the segment; beeps when there is none.
    void backForwardSegmentClicked(BrowserHistory::Segment segment);
    // Follows the entry at index of the segment's stack.
    void followHistoryEntry(BrowserHistory::Segment segment, int index);
    QToolButton* backButton() const { return m_backButton; }
    QToolButton* forwardButton() const { return m_forwardButton; }

    // ---- Refresh, rows and selection

    void refresh(RefreshSender sender);
    void refresh() override { refresh(RefreshSender::None); }
    // How many refreshes ran (not those only remembered while hidden).
    int refreshCount() const { return m_refreshCount; }
    // The item of the shown row for a path (null when no row shows it): string equality first, then the
    // same file.
    FileSystemItem* itemForPath(const QString& path) const;
    bool isItemExpandedForPath(const QString& path) const override;
    bool listsContentsOfFolder(const QString& folder) const override;
    QString directoryPathForNewFiles() const override;
    QStringList allRowPaths() const override;
    // Selects and reveals the row of the path; without a root, the path's folder becomes the root first.
    void selectItemWithPath(const QString& path) override;
    bool selectItem(const QString& path);
    void selectItemsWithPaths(const QStringList& paths);
    QStringList selectedItemPaths() const;
    // Expands or collapses the folder's row.
    bool setExpanded(const QString& path, bool expanded);

    QString filter() const override { return m_filter; }
    void setFilter(const QString& text);
    // Puts the focus into the filter field and appends the text (typing in the tree).
    void startFilteringWithAppendedString(const QString& text);
    // Empties the filter and lists the whole tree at once.
    void clearFilter();
    // Return in the filter field: a pending update runs now; then the selected row opens, or without one
    // the filter text is searched in the root folder by the project search. True when the tree took it.
    bool filterFieldReturn(const QKeyEvent& event);

    // ---- Search hand-over (to the project search of the sidebar; only while the sidebar shows the browser)

    // The project search, scoped to the root folder, with the filter text moved into it.
    void showSearchInterface();
    // showSearchInterface() and starts searching.
    void startSearchFromFilter();
    // The browser's search button: the project search, or back to the browser while that shows.
    void toggleSearchInterface();
    // The context menu's search item: an emptied project search scoped to the target items (the root
    // without any).
    void beginSearchInSelectedFiles();
    // A button below "No Filter Results": the filter text searched in the root by the mode (2 names,
    // 3 names and contents).
    void searchAfterNoFilterResult(int searchMode);

    // ---- Clicks, opening and renaming

    // A click or Return: opens the one selected file. Images, archives, media, office documents and
    // executables open only when forced (double click) or already open; a file above 10,000,000 bytes
    // asks first. Nothing for a folder, several rows or a Ctrl-click.
    void didClickCell(bool forceOpen = false);
    // A double click or Ctrl+Down on the clicked or single selected row: a file opens (forced), a folder
    // becomes the root.
    void open();
    // Opens a file as a tab of this browser's window, even for a user who prefers windows; a document open
    // in another window moves here when the user prefers tabs.
    void openDocumentWithURL(const QString& path);
    // "Open in New Window": a clicked folder gets a new window whose browser shows it; a file opens in a
    // new window.
    void openAlternatively();
    // The clicked or single selected item with the desktop's default application.
    void openWithDefaultApplication();
    // A terminal window ($TERMINAL, else the system's x-terminal-emulator) working in terminalFolder().
    void openInTerminal();
    // The clicked folder, or the folder of the clicked file; the root without a clicked row or with
    // several rows selected.
    QString terminalFolder() const;
    // Asks for a path (with completion, resolved by resolveGoToPath()) and goes there: a folder becomes the
    // root; a file opens, and for the go-to button or a go menu item its folder becomes the root. The
    // button with Alt held goes to the current file instead.
    void goToFolder(GoToSender sender);
    void goToFolder() override { goToFolder(GoToSender::None); }
    // Roots the tree at the folder of the window's current document and selects its file; beeps for an
    // untitled document.
    void goToCurrentFile();
    void goToCurrentFile(WindowController*) override { goToCurrentFile(); }
    // Renames the item at path to the typed name, never over another item; open documents follow it. A
    // name with "/" or NUL is refused with an alert; an empty or unchanged name changes nothing. True
    // when the item has the new name.
    bool renameItem(const QString& path, const QString& newName);
    // Starts editing the name of the clicked row (the selected one outside a context menu).
    void beginRenamingItem();

    // ---- Folder pop-up

    // The path and its ancestors, innermost first, up to the computer.
    static QList<PathPlace> pathMenuItemsForPath(const QString& path);
    void updateSourcePopup();
    // Goes to the place (its folder for a file, selecting it); with Ctrl held reveals it instead.
    void sourcePopupClicked(const QString& path, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The root's parent becomes the root (the second entry of the pop-up); nothing at the computer.
    void popPath();

    // ---- File operations

    // Makes an untitled file (of the current document's language's extension, or of the template) or
    // folder where new items go and starts naming it. Answers its path.
    Result<QString> createNewItem(bool folder, const std::optional<QVariantMap>& templateReference = std::nullopt);
    // The new-file menu below the sender: a plain new file and the templates.
    void newFile(QWidget* sender);
    void newFolder();
    // The rows a command acts on: the clicked row alone when it lies outside the selection, else the
    // selected rows.
    QStringList targetPaths() const;
    // Asks, then moves the target items to the trash.
    void deleteItems();
    // Moves the items to the trash (an item inside another one goes with it) on a worker thread, with a
    // progress window that can stop it when it takes long; as it ends, closes the open documents whose
    // files went (an edited document stays open with its edits), updates their folders' rows, reports
    // trashFinished() and alerts with the failures.
    void trashPaths(const QStringList& paths);
    bool isTrashing() const { return m_trashesRunning > 0; }
    // From this many items a trash shows its progress, once it has run this long.
    static constexpr int TrashProgressMinimumCount = 50;
    static constexpr int TrashProgressDelayMs = 500;
    void duplicateItems();
    QStringList duplicatePaths(const QStringList& paths);
    // The target items' URLs on the clipboard (text/uri-list and the file managers' copied-files type).
    void copyItems();
    bool canPaste() const;
    // Copies the clipboard's files to where new items go, under free names, on a worker thread; the rows
    // and, for one file, its selection follow when the copies are done.
    void paste();
    // Reveals the clicked item (the root without one) in the file manager.
    void showInFileManager();
    // The browser's error alert: "The requested file operation could not be completed." with the text.
    void displayAlertWithError(const QString& text);
    // The context menu for the row (invalid: the empty space), as it is about to show.
    std::unique_ptr<QMenu> contextMenuForIndex(const QModelIndex& index);

    // ---- Drag and drop

    // The operation a drop of the paths on the destination folder gets with these keys held: Alt or Ctrl
    // copies, Shift moves, otherwise a move within one file system and a copy across. Nothing when an item
    // would be moved back into its own folder.
    static std::optional<TransferOperation> dropOperation(
        const QStringList& sources, const QString& destination, Qt::KeyboardModifiers modifiers);
    // The folder a drop on the row goes to: the folder itself, a file's folder, the root for no row.
    QString dropDestination(const QModelIndex& target) const;
    // Moves or copies into the folder; refreshes and, for one file, selects it at its new place. Beeps
    // once when any failed. True when any succeeded.
    bool moveOrCopyPaths(const QStringList& sources, TransferOperation operation, const QString& destination);

    // ---- Watching

    bool isWatching() const { return m_watcher != nullptr; }
    QStringList watchedFolders() const;
    // Changes the browser makes itself in these folders are not reported back as changes on disk.
    void noteOwnChanges(const QStringList& folders);
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }
    // Reads the folders again on a worker thread and changes their rows as the listings come back (the
    // whole tree while a filter is on); then, when given, runs `then` (at once when nothing is read).
    void refreshFolders(const QStringList& folders, std::function<void()> then = {});
    // The Refresh command: the root and every expanded folder, read again as refreshFolders() does.
    void refreshListedFolders();

Q_SIGNALS:
    void trashFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildView();
    void buildHeader(QVBoxLayout* layout);
    void showContextMenu(const QModelIndex& index, const QPoint& globalPosition);
    void prepareContextMenu(QMenu* menu, const QModelIndex& index);
    void installFilterFieldKeys();
    void runFilterUpdate();
    void updateNoFilterResultButtons();
    bool rootHasSubfolder() const;
    bool sidebarShowsBrowser() const;
    SearchPane* searchPane() const;
    void showInSidebar();
    void openFileAtPath(const QString& path, bool forceOpen);
    bool isDocumentOpenForPath(const QString& path) const;
    QList<Document*> openDocuments() const;
    void documentsFollowRename(const QString& oldPath, const QString& newPath, bool folder);
    void nameEntered(const QString& path, const QString& name);
    void nameEditingEnded();
    void editNameLater(const QString& path, int attempt = 0);
    void fillNewFileTemplate(const QString& path);
    QString extensionForNewFile() const;
    QModelIndex clickedIndex() const;
    // The clicked row, else the only selected one (invalid when none or several are selected).
    QModelIndex clickedOrSoleSelectedIndex() const;
    void registerActions();
    void updateBackForwardButtons();
    bool isSidebarVisible() const;
    QList<QModelIndex> rowIndexes() const;
    void itemExpanded(const QModelIndex& index);
    void itemCollapsed(const QModelIndex& index);
    void activated(const QModelIndex& index);
    void selectIndexes(const QList<QModelIndex>& indexes);
    void selectFilterMatch();
    void scheduleStartEvents();
    void startEvents();
    void stopEvents();
    void stopEventsDelayed();
    void visibilityChanged(bool visible);
    void windowDidBecomeMain();
    void windowDidResignMain();
    void folderChanged(const QString& path);
    void scheduleWatcherRefresh();
    void watcherRefreshDue();
    // Re-reads the changed folders on a worker thread; their rows change as the listings come back.
    void startListingUpdate();
    void trashDidFinish(const QStringList& taken, const QStringList& failures);
    void runAfterListingUpdate();
    // Runs the work once the folders being read again are in the rows (at once when none are).
    void whenListingsAreRead(std::function<void()> work);
    void applyListingUpdate(ListingUpdate update);
    FileSystemItem* listedItemForPath(const QString& path) const;
    FileSystemItem* shownItemWithPath(FileSystemItem* folder, const QString& path) const;
    // The shown row of a link to the file at resolved (a path with its links resolved), or of a row inside
    // a shown folder a link leads to: a document opened through a link has its target's path.
    FileSystemItem* shownLinkToPath(FileSystemItem* folder, const QString& resolved) const;
    // The browser's own change in a listed folder shown at once: the row of `gone` goes, a row for `came`
    // comes where the listing puts it. False when the folder is not listed or a row could not be placed;
    // the folder's next reading puts the rows right either way.
    bool changeRowsAtOnce(const QString& folderPath, const QString& gone, const std::optional<FolderEntry>& came);
    void expandRememberedChildren(FileSystemItem* folder);
    void updateWatchedFolders();
    void beep() const;

    QPointer<WindowController> m_windowController;
    FileOutlineView* m_outline = nullptr;
    FileTreeModel* m_model = nullptr;
    FileNameDelegate* m_nameDelegate = nullptr;
    SourcePopUpButton* m_sourcePopUp = nullptr;
    QLineEdit* m_filterField = nullptr;
    QToolButton* m_newFileButton = nullptr;
    QToolButton* m_newFolderButton = nullptr;
    QToolButton* m_goToFolderButton = nullptr;
    QToolButton* m_searchButton = nullptr;
    QTimer m_filterTimer;
    DefaultApplicationOpener m_defaultOpener;
    Revealer m_revealer;
    // The item just made in place while its name is being typed.
    QString m_newFilePathBeingEdited;
    // The last rename of a name field: new and old path.
    QString m_editedPath;
    QString m_oldEditedPath;
    // The row under the pointer while its context menu is open.
    QPersistentModelIndex m_contextIndex;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    Delays m_delays;
    FileOpener m_opener;
    std::function<void()> m_beep;

    QSet<QString> m_expandedPaths;
    std::optional<BrowserState> m_restoringState;
    BrowserHistory m_history;
    std::optional<std::pair<BrowserHistory::Segment, int>> m_navigationInfo;
    QString m_filter;
    bool m_dontResetFilter = false;
    bool m_dontRememberNewPath = false;
    bool m_filterTextChange = false;
    // Set by openAlternatively() until the next file opens.
    bool m_openingAlternatively = false;
    bool m_pendingNotVisibleRefresh = false;
    bool m_pendingWatcherRefresh = false;
    bool m_wasMain = false;
    int m_refreshCount = 0;

    FolderWatcher* m_watcher = nullptr;
    QTimer m_startEventsTimer;
    QTimer m_stopEventsTimer;
    QTimer m_watcherRefreshTimer;
    // The shown folders changed on disk and not yet read again; set when only a whole refresh will do.
    QSet<QString> m_changedFolders;
    bool m_changesNeedWholeRefresh = false;
    // The browser's own changes are read again as soon as the reading that runs has ended.
    bool m_listingUpdateSoon = false;
    // What waits for the browser's own changes to be in the rows.
    std::vector<std::function<void()>> m_afterListingUpdate;
    int m_trashesRunning = 0;
    QFutureWatcher<ListingUpdate>* m_listingUpdate = nullptr;
    // Per folder the entries of its last reading and the listing generation they are the rows of.
    QHash<QString, std::pair<quint64, std::shared_ptr<const std::vector<FolderEntry>>>> m_readListings;
    // Changes with every new tree: a listing read for an older tree is dropped.
    quint64 m_treeGeneration = 0;
    QHash<QString, QDeadlineTimer> m_ownChanges;
    // Running after a click opened a file: the tree keeps the keyboard.
    QDeadlineTimer m_keepKeyboardAfterClick { 0 };
    ObserverToken m_showHiddenObserver;
    ObserverToken m_sortObserver;
};

} // namespace qv
