#pragma once

#include "docs/docs_sources.h"
#include "docs/docs_view.h"
#include "docs/filter_bar.h"
#include "documents/documentation_panel.h"
#include "editor/document/document_editor_host.h"
#include "platform/observer_token.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <optional>
#include <vector>

class QToolButton;
class QUrl;
class QTimer;

namespace qv {

class Document;
class Editor;
class ExpandButton;
class KQWebView;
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
                                public DocsViewController {
    Q_OBJECT
public:
    // The filter bar's item that finds in the page.
    static inline const QString FindInWebViewIdentifier = QStringLiteral("DocsFindInWebViewIdentifier");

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

    FilterBar* filterBar() const { return m_filterBar; }
    SearchField* searchField() const { return m_searchField; }
    ExpandButton* expandButton() const { return m_expandButton; }
    QToolButton* autolookupButton() const { return m_autolookupButton; }
    QWidget* webViewContainer() const { return m_webViewContainer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildView();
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

    std::optional<QList<DocsEntry>> m_docs;
    std::optional<QList<DocsEntry>> m_invalidDocs;
    QList<DocsEntry> m_bookmarks;
    QString m_lookupURL;
    QString m_explicitLookupURL;
    QDateTime m_timeredLookupDate;
    QString m_timeredLookupQuery;
    bool m_timeredLookup = false;
    bool m_reselecting = false;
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
