#pragma once

#include "languages/docs_sources.h"
#include "docs/docs_view.h"
#include "docs/filter_bar.h"
#include "docs/kq_web_view.h"
#include "documents/documentation_panel.h"
#include "editor/document/document_editor_host.h"
#include "platform/observer_token.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QNetworkAccessManager;
class QNetworkReply;
class QScrollArea;
class QToolButton;
class QTimer;
class QWebEngineLoadingInfo;

namespace qv {

class Document;
class DocumentationLinksView;
class Editor;
class ExpandButton;
class LanguageController;
class SearchField;
class UserDefaults;

// A document's documentation panel: a search field with back and forward buttons and an autolookup
// switch, the filter bar of the documentation sources that apply to the code at the caret, and the page
// below with the expand tab at its edge. The controller builds the source list from the language store
// (every language's enabled "Docs" entries whose scope applies at the caret, the document's language's
// always) and the global sources, keeps per-source state in the "DocsState" default, and makes the web
// view when a page is first shown. The source list is rebuilt lazily: it goes stale when sources change,
// the document's language changes, the caret moves while the panel shows, or the panel is shown.
// Main thread only.
class DocumentationController : public QObject,
                                public DocumentationPanel,
                                public DocumentationLookup,
                                public FilterBarDelegate,
                                public DocsViewController,
                                public KQWebViewDelegate,
                                public KQWebViewNavigationDelegate {
    Q_OBJECT
public:
    // The filter bar's item that finds in the page.
    static inline const QString FindInWebViewIdentifier = QStringLiteral("DocsFindInWebViewIdentifier");
    // The global source that searches the web.
    static inline const QString WebSearchSourceUUID = QStringLiteral("DEE58E80-8F40-4CC3-8CF4-A6CB3839F18C");

    // The languages default to the program's store.
    DocumentationController(Document& document, UserDefaults& defaults, LanguageController* languages = nullptr);
    ~DocumentationController() override;

    Document* document() const { return m_document; }

    // -- DocumentationPanel
    QWidget* view() const override;
    void makeSearchFieldFirstResponder() override;
    void resignSearchFieldFirstResponder() override;
    void setExpandButtonExpanded(bool expanded) override;
    // Marks the source list stale; rebuilds it at once while the panel shows.
    void updateDocs() override;
    DocumentationLookup* documentationLookup() override { return this; }

    // -- DocumentationLookup
    bool canLookUp() const override;
    void lookup(const QString& term, const QVariantMap& completion, const QVariantMap& context, bool autoSelectSource,
        bool isAutolookup) override;
    // Shows the panel in its loading state (without taking the focus) until a page loads or
    // stopFakeLoading; nothing while a preferred global source of another scheme is in force.
    void startFakeLoading() override;
    void stopFakeLoading() override;
    // How long the loading state of a look-up waits for the completion's answer before the word at the
    // caret is looked up by itself (the answer, when it comes, looks up again).
    static constexpr int CompletionAnswerWait = 1500;
    // "Search With <Name>" for every global source of type 0, in the source list's order.
    QList<QAction*> globalDocsContexMenuItems(QObject* parent) override;

    // -- The web search
    // The built-in web-search source is offered and points at the search engine.
    bool canSearchWithGoogle();
    // Looks the query up with the web-search source (when it is offered).
    void searchWithGoogle(const QString& query);

    // -- The source list
    // Built first when stale.
    const QList<DocsEntry>& docs();
    void setDocs(const QList<DocsEntry>& docs);
    bool docsAreStale() const { return !m_docs.has_value(); }
    // The sources the bookmarks strip lists (any type other than 0 and 2).
    QList<DocsEntry> bookmarks() const { return m_bookmarks; }
    QVariant docsState(const QString& key, const QString& uuid) const;
    void setDocsState(const QVariant& value, const QString& key, const QString& uuid);
    // The best source among the identifiers, selected in the filter bar (without a lookup) when asked.
    QString highestRankedFilterBarIdentifier(const QVariantList& identifiers, bool shouldSelect);
    void updateFilterBarTitle();

    // -- The current source
    QString lookupUUID() const { return m_lookupUUID; }
    QString lookupURL() const { return m_lookupURL; }
    int lookupType() const { return m_lookupType; }
    QString styleSheetPath() const { return m_styleSheetPath; }
    QString scriptPath() const { return m_scriptPath; }
    QString preferredLookupUUID() const { return m_preferredLookupUUID; }
    bool preferredLookupUsesForeignScheme() const { return m_preferredLookupUsesForeignScheme; }
    QVariantMap lookupContext() const { return m_lookupContext; }
    void setLookupContext(const QVariantMap& context) { m_lookupContext = context; }

    bool isAutolookupEnabled() const { return m_autolookupEnabled; }
    void setAutolookupEnabled(bool enabled);
    void autolookupButtonClicked();

    // -- Page tools the panel's view and expand tab reach
    void zoomIn() override;
    void zoomOut() override;
    // Stores the level as the current source's "ZoomLevel" and zooms the page to it.
    void applyZoom(double level);
    void effectiveAppearanceDidChange() override;
    int appearanceChangeCount() const { return m_appearanceChanges; }
    void expandButtonClicked();

    // -- FilterBarDelegate
    void didSelectItemWithIdentifier(FilterBar& bar, const QVariant& identifier) override;
    void didClickTitle(FilterBar& bar) override;
    void didChangeFrameHeight(FilterBar& bar, double oldHeight) override;

    // The page; null until a page is first shown (initWebView makes it).
    KQWebView* webView() const { return m_webView; }
    void initWebView();

    // -- Page navigation
    bool decidePolicyForNavigationAction(
        KQWebView& view, const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) override;
    void willOpenMenu(KQWebView& view, QMenu& menu, QContextMenuEvent* event) override;
    // Shows the message in place of the page.
    void displayError(const QString& message);
    // The bookmarks strip in place of the page, or the page.
    void setLinksViewVisible(bool visible);
    bool isLinksViewVisible() const;
    // The page area hidden while a page loads, or shown.
    void cacheDisplay(bool hidden);
    bool isPageAreaHidden() const;
    // The first page of the current lookup is shown (no link followed since).
    bool isOnFirstPageOfLookup() const;
    bool autolookupAwaitingRedirectFromSearchResults() const;

    // -- History
    void saveLookupContextForCurrentHistoryItem();
    void getLookupContextFromCurrentHistoryItem();
    void updateBackForwardButtons();
    // Goes back (-1), forward (1) or to a history index.
    void goToHistoryIndex(int index);
    QString languageUUIDFromCurrentLookupContext();
    void openInBrowser();
    void copyCurrentURL();

    // -- Bookmarks
    void adjustLinksView();
    void documentationLinksViewDidClickLink(const DocsEntry& link);
    void bookmarkCurrentPage();
    QString shortPageTitleForCurrentPage() const;
    DocumentationLinksView* linksView() const { return m_linksView; }

    // -- Page tools
    void defineConfiguration();
    void goToURL();
    void goToAddress(const QString& address);
    void editConfigurations();
    // Find actions: 1 show, 2 next, 3 previous, 7 use the selection, 11 hide.
    void performTextFinderAction(int action);
    void setFindFilterBarButtonVisible(bool visible);
    void webViewDidFinishHighlightingQuery(const QString& resultString);
    void buildTableOfContents();
    void tableOfContentsItemClicked(const QVariantMap& entry);
    void transparencyMenuItemClicked();
    void askToUpdateLookupURL();
    QMenu* actionMenu() const { return m_actionMenu; }
    QMenu* zoomMenu() const { return m_zoomMenu; }
    QToolButton* tableOfContentsButton() const { return m_tableOfContentsButton; }
    void updateMenu(QMenu& menu);
    void updateZoomMenu();

    FilterBar* filterBar() const { return m_filterBar; }
    SearchField* searchField() const { return m_searchField; }
    ExpandButton* expandButton() const { return m_expandButton; }
    QToolButton* autolookupButton() const { return m_autolookupButton; }
    QWidget* webViewContainer() const { return m_webViewContainer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildView();
    void buildActionMenu();
    void pageLoadStarted();
    void pageURLChanged(const QUrl& url);
    void pageLoadFinished();
    void pageLoadingChanged(const QWebEngineLoadingInfo& info);
    void finishLoadingWithNavigation(quint64 navigation);
    void installSetupScripts();
    void loadInWebView(const QUrl& url, const QByteArray& postBody);
    void leaveFindMode();
    QString pageAddress() const;
    bool isBlankPage() const;
    QString historyKey(int index) const;
    void pruneHistoryContexts();
    void fillHistoryMenu(QMenu& menu, bool back);
    void switchSourceForURL(const QUrl& url);
    // Offline, the lookup of a web page goes to a source of the same language on this machine (its
    // manual pages, pydoc), when there is one; false when there is none.
    bool lookUpInLocalSourceInstead();
    void performAlternativeAutolookup(const QString& query, const QVariantMap& completion, const QVariantMap& context);
    void alternativeAutolookupFinished(QNetworkReply* reply);
    void runSavedAlternativeAutolookup();
    void cancelAlternativeAutolookup();
    bool confirmOpeningElsewhere(const QUrl& url);
    // The host a page must have to see the lookup context.
    QString contextHost() const;
    bool isDark() const;
    QString historyTitle(int index);
    void observe();
    void observeEditor();
    Editor* editor() const;
    bool isShown() const;
    void rebuildDocs();
    void finishEntries(QList<DocsEntry>& entries);
    void giveFilterBarItems(const QStringList& items, const QVariantList& identifiers, std::optional<int> selected);
    void editorDidChangeSelection();
    QDateTime lastUsed(const QString& uuid) const;
    void selectSourceQuietly(const QString& uuid);
    static bool isWebURL(const QUrl& url);
    // Web pages, and files inside the documentation folders.
    bool isLoadableURL(const QUrl& url) const;
    void makeLookupContext(const QString& query, const QVariantMap& completion, const QVariantMap& context,
        const std::optional<DocsEntry>& entry, bool isAutolookup);
    void searchFieldTextDidChange();
    void timeredLookup();
    void searchFieldReturnPressed();

    Document* m_document = nullptr; // the owner, which outlives the controller
    UserDefaults& m_defaults;
    LanguageController* m_languages = nullptr;

    DocsView* m_view = nullptr;
    QWidget* m_toolbar = nullptr;
    SearchField* m_searchField = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    QToolButton* m_autolookupButton = nullptr;
    FilterBar* m_filterBar = nullptr;
    QWidget* m_contentView = nullptr;
    QWidget* m_webViewContainer = nullptr;
    ExpandButton* m_expandButton = nullptr;
    KQWebView* m_webView = nullptr;
    QScrollArea* m_linksScrollView = nullptr;
    DocumentationLinksView* m_linksView = nullptr;
    QWidget* m_errorView = nullptr;
    QLabel* m_errorLabel = nullptr;
    QToolButton* m_actionButton = nullptr;
    QMenu* m_actionMenu = nullptr;
    QMenu* m_zoomMenu = nullptr;
    QToolButton* m_tableOfContentsButton = nullptr;
    QWidget* m_bottomBar = nullptr;

    // Page loading
    quint64 m_navigationCounter = 0;
    quint64 m_loadingNavigation = 0; // 0: none
    QUrl m_provisionalURL; // of the main frame's latest navigation
    bool m_codeInitiatedWebViewLoad = false;
    bool m_navigatingUsingBackForward = false;
    int m_navigatingToBackForwardIndex = -1; // -1: none
    QUrl m_navigatingToBackForwardURL;
    int m_redirectFromSearchResultsIndex = -1; // -1: none
    QUrl m_redirectFromSearchResultsURL;
    std::optional<std::pair<QUrl, QByteArray>> m_pendingLoad; // after the first empty page
    QVariantMap m_historyContexts; // "index url" -> context
    bool m_preventFindBeep = false;

    // The web-search probe
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_alternativeAutolookupReply;
    QString m_alternativeAutolookupQuery;
    QVariantMap m_alternativeAutolookupCompletion;
    QVariantMap m_alternativeAutolookupContext;
    bool m_preventAlternativeAutolookup = false;

    std::optional<QList<DocsEntry>> m_docs;
    std::optional<QList<DocsEntry>> m_invalidDocs;
    QList<DocsEntry> m_bookmarks;
    QString m_lookupURL;
    QString m_explicitLookupURL;
    QDateTime m_timeredLookupDate;
    QString m_timeredLookupQuery;
    bool m_timeredLookup = false;
    bool m_reselecting = false;
    // Counts the look-ups asked for; the word at the caret is looked up when the one a loading state
    // waits for does not come in time.
    quint64 m_lookupCount = 0;
    QTimer* m_timeredLookupTimer = nullptr;
    QString m_lookupUUID;
    int m_lookupType = 0;
    QString m_styleSheetPath;
    QString m_scriptPath;
    QString m_preferredLookupUUID;
    bool m_preferredLookupUsesForeignScheme = false;
    QVariantMap m_lookupContext;
    QPointer<QWidget> m_previousFirstResponder;
    bool m_preventSearchFieldFirstResponder = false;
    bool m_suppressLookupOnFilterBarSelectionChange = false;
    bool m_suppressFindActionOnFilterBarSelectionChange = false;
    bool m_preventFilterBarHeightChangeWebViewScroll = false;
    std::optional<QString> m_previousUpdateDocsLanguageUUID;
    bool m_autolookupEnabled = false;
    int m_appearanceChanges = 0;
    bool m_building = false;

    QPointer<Editor> m_observedEditor;
    QTimer* m_selectionTimer = nullptr;
    std::vector<ObserverToken> m_observers;
    ObserverToken m_selectionObserver;
};

} // namespace qv
