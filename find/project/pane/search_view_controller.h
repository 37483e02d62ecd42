#pragma once

#include "documents/windows/search_pane.h"
#include "find/bar/find_bar_driver.h"
#include "find/bar/find_bar_segmented_control.h"
#include "find/project/pane/search_locations.h"
#include "find/project/pane/search_options.h"
#include "find/project/pane/search_pane_services.h"
#include "find/project/pane/search_progress.h"
#include "find/project/file_replace.h"
#include "find/project/project_search_view.h"
#include "platform/observer_token.h"
#include "preferences/settings_view.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QModelIndex;
class QToolButton;
class QTreeView;

namespace qv {

class FindBarContainerView;
class ProjectReplace;
class ProjectSearch;
class SearchResultsModel;
class SearchWherePopUp;

// The project search pane of a window's sidebar: a narrow find bar, what to search (contents, names or
// both), where to search (a folder or file, the open documents, the browser's selection, a custom list),
// the search options, the results (one row per file, one per match) and a footer that counts them.
//
// The pane owns its search engine, whose finder reads the many files as one text; it shows the engine's
// progress, answers the finder's questions to its client, and turns its choices into the engine's
// settings when a search starts. A new search starts when the find bar asks for the next match with a
// changed search; a change of what or where to search stops the running one. Main thread only.
class SearchViewController : public SearchPane, public ProjectSearchView, public SettingsViewDelegate {
    Q_OBJECT
    // The options, bound by name to the items of the options popover.
    Q_PROPERTY(QString searchFileExtensions READ searchFileExtensions WRITE setSearchFileExtensions NOTIFY searchOptionsChanged)
    Q_PROPERTY(QString excludedFileExtensions READ excludedFileExtensions WRITE setExcludedFileExtensions NOTIFY searchOptionsChanged)
    Q_PROPERTY(QString excludedDirectories READ excludedDirectories WRITE setExcludedDirectories NOTIFY searchOptionsChanged)
    Q_PROPERTY(QString scopeSelector READ scopeSelector WRITE setScopeSelector NOTIFY searchOptionsChanged)
    Q_PROPERTY(bool searchSubdirectories READ searchSubdirectories WRITE setSearchSubdirectories NOTIFY searchOptionsChanged)
    Q_PROPERTY(bool searchHiddenFiles READ searchHiddenFiles WRITE setSearchHiddenFiles NOTIFY searchOptionsChanged)
    Q_PROPERTY(bool searchBinaryFiles READ searchBinaryFiles WRITE setSearchBinaryFiles NOTIFY searchOptionsChanged)
    Q_PROPERTY(bool replaceOverwrite READ replaceOverwrite WRITE setReplaceOverwrite NOTIFY searchOptionsChanged)
public:
    explicit SearchViewController(SearchPaneServices services, QWidget* parent = nullptr);
    ~SearchViewController() override;

    ProjectSearch& projectSearch() const { return *m_search; }
    FindBarDriver& driver() { return *m_driver; }
    QTreeView* outlineView() const { return m_outline; }
    SearchResultsModel* model() const { return m_model; }
    QLabel* footerLabel() const { return m_footer; }
    QToolButton* whatPopUp() const { return m_whatPopUp; }
    QToolButton* wherePopUp() const;
    QMenu* whereMenu() const { return m_whereMenu; }
    QMenu* whatMenu() const { return m_whatMenu; }
    SearchProgress& progress() { return *m_progress; }

    // ---- How the window and the browser start a search

    // One URL becomes the custom place and is selected; several become the custom path list.
    void setSearchURLs(const QList<QUrl>& urls);
    void setSearchPaths(const QStringList& paths) override;
    void setSearchLocation(int tag) override;
    // Selects the mode; a running search goes on.
    void setSearchMode(int tag) override;
    // A contains-type search for the string, with the finder's case setting; none empties it. A string is
    // also the shared search text of the other finders.
    void setSearchString(const std::optional<QString>& string) override;
    void performTextFinderAction(int action) override;
    void reset() override;

    // ---- Choices

    int searchMode() const { return m_whatTag; }
    // The item of the location pop-up now chosen: its URL, or else its tag.
    std::optional<QUrl> selectedLocationURL() const;
    int selectedLocationTag() const;
    // The places the next search looks in.
    QList<QUrl> searchRoots() const;
    const QList<QUrl>& customPathList() const { return m_customPathList; }
    void setCustomPathList(const QList<QUrl>& urls);
    // The options, as the options popover edits them; renames overwrite without asking exactly when
    // "Ask before overwriting existing files" is off (replaceOverwrite).
    using Options = SearchOptions;
    const Options& options() const { return m_options; }
    QString searchFileExtensions() const { return m_options.searchFileExtensions; }
    void setSearchFileExtensions(const QString& value) { setOption(&Options::searchFileExtensions, value); }
    QString excludedFileExtensions() const { return m_options.excludedFileExtensions; }
    void setExcludedFileExtensions(const QString& value) { setOption(&Options::excludedFileExtensions, value); }
    QString excludedDirectories() const { return m_options.excludedDirectories; }
    void setExcludedDirectories(const QString& value) { setOption(&Options::excludedDirectories, value); }
    QString scopeSelector() const { return m_options.scopeSelector; }
    void setScopeSelector(const QString& value) { setOption(&Options::scopeSelector, value); }
    bool searchSubdirectories() const { return m_options.searchSubdirectories; }
    void setSearchSubdirectories(bool value) { setOption(&Options::searchSubdirectories, value); }
    bool searchHiddenFiles() const { return m_options.searchHiddenFiles; }
    void setSearchHiddenFiles(bool value) { setOption(&Options::searchHiddenFiles, value); }
    bool searchBinaryFiles() const { return m_options.searchBinaryFiles; }
    void setSearchBinaryFiles(bool value) { setOption(&Options::searchBinaryFiles, value); }
    bool replaceOverwrite() const { return m_options.replaceOverwrite; }
    void setReplaceOverwrite(bool value) { setOption(&Options::replaceOverwrite, value); }

    // The user chose a mode from the pop-up: the running search stops.
    void chooseSearchMode(int tag);
    // The user chose a location from the pop-up (with the keys held): the running search stops.
    void chooseLocation(QAction* item, Qt::KeyboardModifiers modifiers);
    // Rebuilds the location pop-up, selecting the item of `url` when given.
    void updateWherePopUp(const std::optional<QUrl>& url = std::nullopt);
    void deferredUpdateWherePopUp();
    void chooseSearchDirectory();
    void editCustomPathList();
    // Shows the options as a settings view in a popover below the options button.
    void editSearchOptions();
    // The settings view of the options popover, while shown.
    SettingsView* optionsView() const { return m_optionsView; }
    // Hides "Make Default" exactly when the excluded folders are the stored default.
    void validateExcludedDirectoriesMakeDefaultButton(QWidget* view) const;
    // A change in the options popover stops the running search.
    void settingsViewDidChangeItem(SettingsView* view, SettingsItem* item) override;

    // ---- Results

    void updateFooter();
    // Opens the file of a header or match and, for a contents match, selects the match.
    void openDocumentForItem(const QModelIndex& index);
    void outlineViewSingleClick(const QModelIndex& index, Qt::KeyboardModifiers modifiers);
    void outlineViewDoubleClick(const QModelIndex& index, Qt::KeyboardModifiers modifiers);
    // The context menu for the rows of a right-click on `clicked` (the clicked row alone when it is not
    // selected).
    std::unique_ptr<QMenu> contextMenuForRow(const QModelIndex& clicked);
    // The rows the context menu acts on.
    QList<QModelIndex> rowsActedOn(const QModelIndex& clicked) const;
    // Puts the paths of the rows' files on the clipboard, each once, one a line.
    void copyPaths(const QList<QModelIndex>& rows);
    // Edit > Copy: each selected row a line, a file as its path and a match as "path:line: context".
    void copySelectedRows();

    // ---- Replacing the results

    // The replace control ("Replace Selected", "Replace All"), taken from the find bar on first use.
    FindBarSegmentedControl* replaceSegmentedControl() const { return m_replaceControl; }
    // Enables the replace control's segments for the results and the selection now.
    void updateReplaceSegmentedControl();
    // 0 replaces the selected results, 1 all of them; any other number beeps.
    void replaceSegmentedControlDidClickSegment(int segment);
    // Starts replacing the items (or undoing their replace); beeps when none of them can take part.
    void replaceItems(const QList<SearchResultItemPtr>& items, bool isUndo);
    bool isReplacing() const;
    ProjectReplace& projectReplace() const { return *m_replace; }
    // The items "Replace Selected" takes: a header whose children are all or none selected gives all of
    // them, else the selected matches.
    QList<SearchResultItemPtr> selectedItemsForReplace() const;
    // Asks whether a rename may replace an existing item ("Apply to All" sets `applyToAll`); tests may
    // answer in its place.
    std::function<bool(const OverwriteQuestion& question, bool& applyToAll)> overwriteQuestionHandler;
    std::function<bool(const QString& oldName, const QString& newName)> createFoldersQuestionHandler;

    // ---- ProjectSearchView

    void reportSearchProgress(const QString& label, double value, bool finished) override;
    void forceDisplayProgressLabel() override;
    void askToContinueLargeSearch(std::function<void(bool)> answer) override;
    void withdrawLargeSearchQuestion() override;
    void searchResultsChanged() override;
    void beep() override;
    QString displayNameForPath(const QString& path) override;
    void searchWillStart() override;
    bool isOnScreen() const override { return isVisible(); }
    void saveProgressLabel() override;
    void restoreProgressLabel() override;
    std::optional<bool> shouldPerformTextFinderAction(int action) override;
    std::optional<bool> shouldReadSearchStringFromPasteboard() override;
    std::optional<bool> shouldWriteSearchStringToPasteboard() override;
    std::optional<QString> infoLabelToDisplay(const QString& proposedLabel) override;
    bool cancelSearch() override;
    std::optional<bool> validateTextFinderMenuItem(QAction* item) const override;

    // The find actions of the Find menu while the pane has the focus.
    static void registerActions();

Q_SIGNALS:
    void searchOptionsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    // Hidden by the sidebar or with its window, the pane stops its search.
    void hideEvent(QHideEvent* event) override;

private:
    template <typename T>
    void setOption(T Options::*field, const T& value)
    {
        if (m_options.*field == value)
            return;
        m_options.*field = value;
        Q_EMIT searchOptionsChanged();
    }
    void buildView();
    void buildWhatMenu();
    void buildWhereMenu();
    void updateWhatPopUp();
    void applySettingsToEngine();
    void stopSearching();
    void documentDidOpen(QObject* document);
    SearchFileBrowser* browser() const;
    QAction* whereItemWithTag(int tag) const;
    void selectWhereItem(QAction* item);
    void setUpReplace();
    void replaceDidFinish(const QList<SearchResultItemPtr>& items, bool moved);
    void addReplaceItemsToMenu(QMenu& menu, const QList<QModelIndex>& rows);
    bool askOverwrite(const OverwriteQuestion& question, bool& applyToAll);
    bool askCreatingFolders(const QString& oldName, const QString& newName);
    // Replace and find: the row after the last selected one (the next file's row after a file's).
    void selectRowAfterReplace();

    SearchPaneServices m_services;
    std::unique_ptr<ProjectSearch> m_search;
    std::unique_ptr<FindBarDriver> m_driver;
    std::unique_ptr<SearchProgress> m_progress;
    FindBarContainerView* m_findBarContainer = nullptr;
    QToolButton* m_whatPopUp = nullptr;
    SearchWherePopUp* m_wherePopUp = nullptr;
    QToolButton* m_optionsButton = nullptr;
    QMenu* m_whatMenu = nullptr;
    QMenu* m_whereMenu = nullptr;
    QAction* m_chooseItem = nullptr;
    QAction* m_browserSelectionItem = nullptr;
    QAction* m_windowDocumentsItem = nullptr;
    QPointer<QAction> m_selectedWhereItem;
    QTreeView* m_outline = nullptr;
    SearchResultsModel* m_model = nullptr;
    QLabel* m_footer = nullptr;
    QPointer<QMessageBox> m_largeSearchQuestion;
    QPointer<SettingsView> m_optionsView;
    QPointer<SettingsItem> m_excludeDirectoriesItem;
    QPointer<FindBarSegmentedControl> m_replaceControl;
    ProjectReplace* m_replace = nullptr;

    int m_whatTag = int(SearchWhat::ContentsAndNames);
    QUrl m_customURL;
    QList<QUrl> m_customPathList;
    quint64 m_wherePopUpUpdateCounter = 0;
    Options m_options;
    bool m_userCancelingSearch = false;
    ObserverToken m_rootObserver;
    ObserverToken m_openObserver;
    ObserverToken m_hideObserver;
    ObserverToken m_colorsObserver;
    ObserverToken m_appearanceObserver;
};

} // namespace qv
