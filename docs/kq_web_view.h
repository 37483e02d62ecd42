#pragma once

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineHistoryItem>
#include <QWebEnginePage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QContextMenuEvent;
class QMenu;
class QMouseEvent;
class QSplitter;
class QTimer;
class QToolButton;
class QWebEngineHistory;
class QWebEngineProfile;
class QWebEngineView;

namespace qv {

class KQWebView;
class ScriptMessageBridge;

// Where the engine's developer tools (the web inspector) are shown.
enum class WebInspectorPosition {
    None = 0, // no inspector shown
    Bottom = 1, // docked below the page
    Right = 2, // docked right of the page
    Detached = 3, // in a window of its own
};

// What the documentation panel and the HTML console learn from their web view. Every operation is
// optional: the default does nothing (or answers that the delegate did not handle it).
class KQWebViewDelegate {
public:
    virtual ~KQWebViewDelegate() = default;
    // The page's context menu is about to open; the delegate may change its items.
    virtual void willOpenMenu(KQWebView& view, QMenu& menu, QContextMenuEvent* event) { }
    // The inspector is about to dock at `position`: true when the delegate changed its views to give the
    // page at least that room; nullopt when the delegate does not take part.
    virtual std::optional<bool> adjustViewsForPendingWebInspectorPosition(
        KQWebView& view, WebInspectorPosition position, double minWidth, double minHeight)
    {
        return std::nullopt;
    }
    virtual void webInspectorPositionDidChange(KQWebView& view) { }
};

// The page's JavaScript panels. Each answers nullopt (the default) to leave the panel to the engine.
class KQWebViewUIDelegate {
public:
    virtual ~KQWebViewUIDelegate() = default;
    virtual bool runJavaScriptAlertPanel(KQWebView& view, const QString& message) { return false; }
    virtual std::optional<bool> runJavaScriptConfirmPanel(KQWebView& view, const QString& message)
    {
        return std::nullopt;
    }
    virtual std::optional<QString> runJavaScriptTextInputPanel(
        KQWebView& view, const QString& prompt, const QString& defaultText)
    {
        return std::nullopt;
    }
};

// Decides whether the page may go to a URL.
class KQWebViewNavigationDelegate {
public:
    virtual ~KQWebViewNavigationDelegate() = default;
    virtual bool decidePolicyForNavigationAction(
        KQWebView& view, const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame)
    {
        return true;
    }
};

// A view hosting one web engine view (Qt WebEngine), with the interface the documentation panel and the
// HTML console use: loading, script evaluation with and without waiting, script messages and user scripts,
// find in page with highlighting, history with an attached back/forward control, zoom, the scroll
// position, the context menu with a way out of a hung page, and the developer tools, docked below or
// beside the page or in a window of their own.
//
// The wrapper's own scripts, the user scripts and every evaluation run in the application's script world:
// they see the page's document, while the page's own scripts see neither them nor the message bridge.
// Page scripts post messages with `webkit.messageHandlers.<name>.postMessage(body)`, from the main frame;
// only "ready", "scrollUpdate" and "findUpdate" exist, and only a string, number or boolean body is
// delivered. Main thread only.
class KQWebView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY pageTitleChanged)
    Q_PROPERTY(QUrl pageURL READ pageURL NOTIFY pageURLChanged)
    Q_PROPERTY(double magnification READ magnification WRITE setMagnification)
    Q_PROPERTY(int webInspectorPosition READ webInspectorPositionValue NOTIFY webInspectorPositionDidChange)
public:
    // The minimum room the page asks its delegate for before the inspector docks.
    static constexpr double DockedInspectorMinWidth = 500.0;
    static constexpr double DockedInspectorMinHeight = double(float(1000.0 / 3.0));

    enum class UserScriptInjectionTime { AtDocumentStart, AtDocumentEnd };
    Q_ENUM(UserScriptInjectionTime)

    // A page of `profile` (which must outlive the wrapper); without one, of the process's documentation
    // profile. Qt WebEngine has one engine: `forceLegacy` is accepted for callers that ask for the older
    // one and ignored (logged once).
    explicit KQWebView(QWidget* parent = nullptr, bool forceLegacy = false, QWebEngineProfile* profile = nullptr);
    ~KQWebView() override;

    // The profile the wrapper makes its page of when none is given: named, kept on disk.
    static QWebEngineProfile* documentationProfile();

    QWebEngineView* webView() const;
    QWebEnginePage* page() const;
    bool forceLegacy() const { return m_forceLegacy; }

    void setDelegate(KQWebViewDelegate* delegate) { m_delegate = delegate; }
    KQWebViewDelegate* delegate() const { return m_delegate; }
    void setUIDelegate(KQWebViewUIDelegate* delegate) { m_uiDelegate = delegate; }
    KQWebViewUIDelegate* uiDelegate() const { return m_uiDelegate; }
    void setNavigationDelegate(KQWebViewNavigationDelegate* delegate) { m_navigationDelegate = delegate; }
    KQWebViewNavigationDelegate* navigationDelegate() const { return m_navigationDelegate; }

    // Loading. Each first clears find in page. A file URL is loaded as is: the engine keeps no per-load
    // read access, so the folder is not used.
    Q_INVOKABLE void loadRequest(const QUrl& url);
    Q_INVOKABLE void loadFileURL(const QUrl& fileURL, const QUrl& allowingReadAccessToURL);
    Q_INVOKABLE void loadHTMLString(const QString& html, const QUrl& baseURL);
    Q_INVOKABLE bool isLoading() const { return m_loading; }
    Q_INVOKABLE void stopLoading();
    Q_INVOKABLE QUrl URL() const;
    Q_INVOKABLE QString title() const;

    // Runs a script in the application's world; the handler (if any) gets the result, or an invalid
    // QVariant for an error, null or undefined.
    void evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> handler = {});
    // The same, waiting: serves the event loop in 10 ms slices, at most about 1 s, and answers an invalid
    // QVariant for an error, a null or undefined result and a time-out alike. Callers must tolerate the
    // events handled meanwhile; a wrapper destroyed while it waits answers at once.
    Q_INVOKABLE QVariant evaluateJavaScriptSynchronously(const QString& script);

    // Script messages: the handler gets the message's body. Only the three names above are accepted;
    // false (logged) for another.
    using ScriptMessageHandler = std::function<void(const QVariant& body)>;
    bool addScriptMessageHandler(ScriptMessageHandler handler, const QString& name);
    void removeScriptMessageHandlerForName(const QString& name);

    Q_INVOKABLE void addUserScript(const QString& source, qv::KQWebView::UserScriptInjectionTime injectionTime,
        bool forMainFrameOnly);
    Q_INVOKABLE void removeAllUserScripts();

    // Shared by every wrapper of the same profile.
    QString customUserAgent() const;
    void setCustomUserAgent(const QString& userAgent);
    // Whether Ctrl with the mouse wheel zooms.
    void setAllowsMagnification(bool allows) { m_allowsMagnification = allows; }
    double magnification() const;
    void setMagnification(double magnification);

    QWebEngineHistory* backForwardList() const;
    Q_INVOKABLE bool canGoBack() const;
    Q_INVOKABLE bool canGoForward() const;
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();
    Q_INVOKABLE void reload();
    void goToBackForwardListItem(const QWebEngineHistoryItem& item);
    Q_INVOKABLE void clearBackForwardList();

    Q_INVOKABLE void scrollToBeginningOfDocument();
    // Remembers the node at the top left of the viewport in the page, and scrolls it back to the top; the
    // panel brackets zoom and width changes with them. Neither waits.
    Q_INVOKABLE void saveDOMScrollPosition();
    Q_INVOKABLE void restoreDOMScrollPosition();

    // Highlights every hit of the query and selects the next one (or the previous one, backwards); the
    // page answers with "WebViewDidFinishHighlightingQueryNotification" ("resultString": "3/12", or the
    // count alone when no hit is selected). An empty query removes the highlights. False when nothing ran.
    Q_INVOKABLE bool searchFor(const QString& query, bool forward, bool caseSensitive, bool wrap);
    QString textFindQuery() const { return m_textFindQuery.value_or(QString()); }

    // The page's title and URL as observers see them: an empty title reaches pageTitle only when it stays
    // empty for 0.1 s, so that a navigation does not blank it.
    QString pageTitle() const { return m_pageTitle; }
    QUrl pageURL() const { return m_pageURL; }
    void setPageTitle(const QString& title);
    void setPageURL(const QUrl& url);
    void updatePageTitle();

    // The back/forward control: clicking goes back or forward, holding shows the history menu (the most
    // recent page first); each is enabled when it would move.
    void setBackForwardButtons(QToolButton* back, QToolButton* forward);
    void updateBackForwardButtons();
    // Fills a history menu: the back list when `back`, else the forward list.
    void fillHistoryMenu(QMenu& menu, bool back);

    // A right click in a page that answers with no context menu within a second offers to end its process.
    void rightMouseDown(QMouseEvent* event);
    void willOpenMenu(QMenu& menu, QContextMenuEvent* event);
    void showKillWebProcessMenu(const QPoint& globalPosition);
    // Ends the page's content process (SIGTERM), at once and once more a second later.
    Q_INVOKABLE void killWebProcess();

    // Developer tools. Ctrl+Alt+I in the page opens or closes them.
    // Opens them where the last ones were (below the page at first); false (after a beep) when the page is
    // not visible at its probe point.
    Q_INVOKABLE bool invokeWebInspector();
    // The inspector's view (null when none is shown) and its place.
    WebInspectorPosition webInspectorPosition(QWebEngineView** inspectorView = nullptr) const;
    int webInspectorPositionValue() const { return int(webInspectorPosition()); }
    // Opens, moves or closes the inspector; asking for its current place does nothing.
    void setWebInspectorPosition(WebInspectorPosition position);
    Q_INVOKABLE void setWebInspectorPositionValue(int position);
    // After the page's frame or the inspector's window changed: ends a move under way, or tells the
    // delegate.
    void webInspectorStateNeedsUpdate();
    // The detached inspector's window, null while there is none.
    QWidget* webInspectorWindow() const { return m_inspectorWindow; }

Q_SIGNALS:
    void pageTitleChanged(const QString& title);
    void pageURLChanged(const QUrl& url);
    void webInspectorPositionDidChange();

public:
    // How long a page's renderer may take to answer before it counts as not responding.
    static constexpr int UnresponsiveAfter = 1500;
    // Whether the renderer answered a script within UnresponsiveAfter: silent when it did not, stuck when
    // its main thread was also running or waiting for a processor most of that time. `answer` is called once, maybe later.
    enum class Responsiveness { Answered, Silent, Stuck };
    void checkResponsive(std::function<void(Responsiveness)> answer);
    // Ends the page's renderer (a stuck page); the page comes back when next shown or loaded.
    void endRenderer();
    bool isUnresponsiveBarVisible() const;
    // The process id of the page's renderer; 0 when it has none.
    Q_INVOKABLE qint64 rendererProcessId() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Page;
    class EngineView;
    friend class Page;
    friend class EngineView;

    void scriptMessageReceived(const QString& name, const QVariant& body);
    void findUpdate(const QVariant& body);
    void titleDidChange();
    void watchEngineChild(QObject* child);
    bool isWebInspectorShortcut(const QKeyEvent* event) const;
    void toggleWebInspector();
    void placeWebInspector(WebInspectorPosition position);
    void closeWebInspector();
    void tellDelegateWebInspectorPositionDidChange();
    void buildUnresponsiveBar();
    void loadDidStart();
    void rendererDidEnd();

    bool m_forceLegacy = false;
    QWebEngineView* m_view = nullptr;
    QWebEnginePage* m_page = nullptr;
    QSplitter* m_splitter = nullptr;
    ScriptMessageBridge* m_bridge = nullptr;
    QHash<QString, ScriptMessageHandler> m_messageHandlers;
    int m_userScriptCount = 0;

    KQWebViewDelegate* m_delegate = nullptr;
    KQWebViewUIDelegate* m_uiDelegate = nullptr;
    KQWebViewNavigationDelegate* m_navigationDelegate = nullptr;

    bool m_loading = false;
    bool m_allowsMagnification = true;
    std::optional<QString> m_textFindQuery;
    QString m_pageTitle;
    QUrl m_pageURL;
    QTimer* m_titleTimer = nullptr;
    QTimer* m_killMenuTimer = nullptr;
    // A stuck page: a shown one is asked every few seconds, and a bar offers to end its renderer; a hidden
    // one is frozen, or ended when it does not answer; a load over it ends it and goes on.
    QTimer* m_responsivenessTimer = nullptr;
    QWidget* m_unresponsiveBar = nullptr;
    bool m_checkingResponsive = false;
    bool m_reloadWhenShown = false;
    QUrl m_loadAfterEnd;
    QPoint m_rightMouseDownPosition;
    QPointer<QToolButton> m_backButton;
    QPointer<QToolButton> m_forwardButton;

    QWebEngineView* m_inspector = nullptr;
    QPointer<QWidget> m_inspectorWindow;
    bool m_didRequestWebInspector = false;
    WebInspectorPosition m_requestedWebInspectorPosition = WebInspectorPosition::None;
    bool m_didTryAdjustingViewSizeForDockedWebInspector = false;
};

} // namespace qv
