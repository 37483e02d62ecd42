/*
 * Hosts one Qt WebEngine page in a widget and routes what the page does (navigation, JavaScript
 * panels, context menus, script messages, title and URL changes) to delegates, handlers and
 * signals. Requests go through the page or its history, and their results come back later through
 * page signals or script callbacks. Finding in page keeps its last query between calls and across
 * loads, because the script needs to know what came before. A second strand deals with renderers
 * that stop answering: a timed probe tells slow ones from stuck ones, and showing, hiding, loading
 * and the bar act on its answer. Flags set before a renderer is ended decide what happens once its
 * end is reported.
 */
#include "docs/kq_web_view.h"

#include "controls/web/local_web_schemes.h"
#include "docs/find_in_page_script.h"
#include "docs/local_docs.h"
#include "docs/local_docs_scheme_handler.h"
#include "docs/script_message_bridge.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/paths.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {

namespace {

// Marks the scripts added through addUserScript, so that removeAllUserScripts can pick them out
// and leave the message bridge's script in place.
constexpr auto UserScriptPrefix = "qv-user-script-";

QString markLibrary()
{
    // Read at the first find and kept for the life of the process. A failed read is kept too, as
    // an empty string: the warning is logged once and the file is not tried again.
    static const QString library = [] {
        QFile file(Paths::sharedSupportFolder() + QStringLiteral("/mark.js"));
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(QuorvelLog) << "Find in page cannot highlight:" << file.fileName() << file.errorString();
            return QString();
        }
        return QString::fromUtf8(file.readAll());
    }();
    return library;
}

// A process handle: a signal through it reaches the process it was opened for, or fails, never a process
// that took over the number later.
class ProcessHandle {
public:
    // A pid of 0 or less, which the engine gives when a page has no renderer, opens nothing. The
    // descriptor is then -1, as it is when the system call fails, and terminate() answers false.
    explicit ProcessHandle(qint64 pid)
        : m_fd(pid > 0 ? int(::syscall(SYS_pidfd_open, pid_t(pid), 0)) : -1)
    {
    }
    ~ProcessHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The destructor closes the descriptor, so a copy would close it a second time, perhaps after
    // the number was reused. Callers that need it for longer share one handle through a pointer.
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // True means the signal was sent, not that the process has ended: SIGTERM can be handled or
    // left pending.
    bool terminate(int signal = SIGTERM) const
    {
        return m_fd >= 0 && ::syscall(SYS_pidfd_send_signal, m_fd, signal, nullptr, 0) == 0;
    }

private:
    int m_fd;
};

// The time a process's main thread has been running or ready to run so far, in nanoseconds; -1 when it
// cannot be read. A script that never ends keeps that thread ready all the time, however busy the machine
// and however small the share of a processor it gets; an idle page keeps it asleep. Where the kernel keeps
// no scheduler counts it is the processor time of the whole process.
qint64 runnableNanoseconds(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QFile schedstat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (schedstat.open(QIODevice::ReadOnly)) {
        // The first number is the time spent running, the second the time spent waiting for a
        // processor, both in nanoseconds. "5000000 2000000 31" gives 7000000.
        const QList<QByteArray> fields = schedstat.readAll().simplified().split(' ');
        if (fields.size() >= 2)
            return fields.at(0).toLongLong() + fields.at(1).toLongLong();
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last closing one. The +2 steps over it and the space after it.
    const QByteArray line = stat.readAll();
    // After the command's closing parenthesis: state, then 10 fields, then user and system time.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // Ticks become nanoseconds. With 100 ticks a second, 250 user and 50 system ticks give 300 *
    // 1000000000 / 100 = 3000000000, which is 3 s.
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000000000 / ::sysconf(_SC_CLK_TCK);
}

} // namespace

// The wrapper's page: navigation and JavaScript panels go to the wrapper's delegates.
class KQWebView::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, KQWebView& owner)
        : QWebEnginePage(profile, &owner)
        , m_owner(owner)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // A navigation delegate's answer is final: the engine's own decision is asked for only
        // when no delegate is set.
        if (KQWebViewNavigationDelegate* delegate = m_owner.m_navigationDelegate)
            return delegate->decidePolicyForNavigationAction(m_owner, url, type, isMainFrame);
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
    void javaScriptAlert(const QUrl& origin, const QString& message) override
    {
        // The delegate answers true when it has shown the message itself; false lets the engine's
        // panel appear.
        if (KQWebViewUIDelegate* delegate = m_owner.m_uiDelegate; delegate && delegate->runJavaScriptAlertPanel(m_owner, message))
            return;
        QWebEnginePage::javaScriptAlert(origin, message);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override
    {
        // An answer of false is still an answer (the user declined) and is returned as it is. Only
        // nullopt, or no delegate, falls through to the engine's panel.
        if (KQWebViewUIDelegate* delegate = m_owner.m_uiDelegate)
            if (std::optional<bool> answer = delegate->runJavaScriptConfirmPanel(m_owner, message))
                return *answer;
        return QWebEnginePage::javaScriptConfirm(origin, message);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue, QString* result) override
    {
        if (KQWebViewUIDelegate* delegate = m_owner.m_uiDelegate) {
            if (std::optional<QString> answer = delegate->runJavaScriptTextInputPanel(m_owner, message, defaultValue)) {
                *result = *answer;
                return true;
            }
        }
        return QWebEnginePage::javaScriptPrompt(origin, message, defaultValue, result);
    }

private:
    KQWebView& m_owner;
};

// The engine view: its context menu goes through the wrapper.
class KQWebView::EngineView : public QWebEngineView {
public:
    explicit EngineView(KQWebView& owner)
        : QWebEngineView(&owner)
        , m_owner(owner)
    {
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // The caller owns this menu. popup() returns at once, so the menu has to delete itself
        // when it closes.
        QMenu* menu = createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        m_owner.willOpenMenu(*menu, event);
        // Tested after the delegate had its turn, since it may have removed the items. An empty
        // menu is not shown and so never closes, which means WA_DeleteOnClose would not free it.
        if (menu->isEmpty()) {
            delete menu;
            return;
        }
        menu->popup(event->globalPos());
    }

private:
    KQWebView& m_owner;
};

KQWebView::KQWebView(QWidget* parent, bool forceLegacy, QWebEngineProfile* profile)
    : QWidget(parent)
    , m_forceLegacy(forceLegacy)
{
    if (forceLegacy) {
        // Static, so the message appears once per process, not once per view.
        static bool logged = false;
        if (!logged) {
            logged = true;
            qCInfo(QuorvelLog) << "A web view asked for the legacy engine; Qt WebEngine has one engine, which it uses";
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);

    m_view = new EngineView(*this);
    // The page is made with the wrapper as its QObject parent and keeps a reference to it for the
    // delegate calls. It is set on the view before signals are connected or anything is loaded.
    m_page = new Page(profile ? profile : documentationProfile(), *this);
    m_view->setPage(m_page);
    m_splitter->addWidget(m_view);
    // Focus given to the wrapper goes on to the engine view, so callers can focus the wrapper and
    // type into the page.
    setFocusProxy(m_view);

    m_bridge = new ScriptMessageBridge(this);
    // The channel and the bridge's script are in place before the first load, so the first
    // document can already post messages. Both live in the application world, where evaluations
    // and user scripts run too.
    m_page->setWebChannel(m_bridge->channel(), QWebEngineScript::ApplicationWorld);
    m_page->scripts().insert(ScriptMessageBridge::script());
    connect(m_bridge, &ScriptMessageBridge::messageReceived, this, &KQWebView::scriptMessageReceived);

    m_titleTimer = new QTimer(this);
    m_titleTimer->setSingleShot(true);
    // The 0.1 s an untitled page waits before its title is published; titleDidChange starts and
    // stops this timer.
    m_titleTimer->setInterval(100);
    connect(m_titleTimer, &QTimer::timeout, this, &KQWebView::updatePageTitle);
    m_killMenuTimer = new QTimer(this);
    m_killMenuTimer->setSingleShot(true);
    // The second a page has to bring up its context menu after a right press. willOpenMenu stops
    // the timer; if it runs out, the kill menu opens where the press was.
    m_killMenuTimer->setInterval(1000);
    connect(m_killMenuTimer, &QTimer::timeout, this, [this] { showKillWebProcessMenu(m_rightMouseDownPosition); });

    connect(m_page, &QWebEnginePage::titleChanged, this, &KQWebView::titleDidChange);
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { setPageURL(url); });
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        m_loading = true;
        // A new document has no highlighter: the next find sets one up again.
        if (m_textFindQuery)
            m_textFindQuery = QString();
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] {
        m_loading = false;
        updateBackForwardButtons();
    });
    connect(m_page, &QWebEnginePage::urlChanged, this, &KQWebView::updateBackForwardButtons);

    // Needs the layout and the page made above: the bar is put into the layout, and its timer asks
    // the page for its renderer.
    buildUnresponsiveBar();
    connect(m_page, &QWebEnginePage::loadStarted, this, &KQWebView::loadDidStart);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &KQWebView::rendererDidEnd);

    // Keys and mouse presses reach the page through the engine's own child widget, made as the page
    // first renders.
    m_view->installEventFilter(this);
    // ChildAdded reports only children that arrive after the filter is installed, so those already
    // there are watched here.
    for (QObject* child : m_view->children())
        watchEngineChild(child);
}

KQWebView::~KQWebView()
{
    // The pages go before their profile, and the inspector's page before the page it inspects.
    closeWebInspector();
    // The view lets go of the page before it is deleted. Left to the QWidget destructor, the page
    // would outlive the KQWebView part of the object that it refers to.
    m_view->setPage(nullptr);
    delete m_page;
}

QWebEngineProfile* KQWebView::documentationProfile()
{
    // Made on first use and shared by the views given no profile of their own. The application
    // object owns it, so that object must exist before the first call.
    static QWebEngineProfile* profile = [] {
        // Qt WebEngine wants custom schemes registered before a profile is made, so this comes
        // first.
        registerLocalWebSchemes();
        auto* made = new QWebEngineProfile(QStringLiteral("Documentation"), QCoreApplication::instance());
        made->installUrlSchemeHandler(LocalDocsScheme.toLatin1(), new LocalDocsSchemeHandler(made));
        return made;
    }();
    return profile;
}

QWebEngineView* KQWebView::webView() const
{
    return m_view;
}

QWebEnginePage* KQWebView::page() const
{
    return m_page;
}

// ---- Loading and scripts

void KQWebView::loadRequest(const QUrl& url)
{
    // An empty query clears the highlights and the remembered query. Before the first find it does
    // nothing.
    searchFor(QString(), true, false, true);
    // A page hidden earlier may have been frozen or discarded by hideEvent. It is made active
    // again so that the load can run.
    if (m_page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    m_page->load(url);
}

void KQWebView::loadFileURL(const QUrl& fileURL, const QUrl& allowingReadAccessToURL)
{
    Q_UNUSED(allowingReadAccessToURL);
    loadRequest(fileURL);
}

void KQWebView::loadHTMLString(const QString& html, const QUrl& baseURL)
{
    searchFor(QString(), true, false, true);
    m_page->setHtml(html, baseURL);
}

void KQWebView::stopLoading()
{
    m_page->triggerAction(QWebEnginePage::Stop);
}

QUrl KQWebView::URL() const
{
    return m_page->url();
}

QString KQWebView::title() const
{
    return m_page->title();
}

void KQWebView::evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> handler)
{
    if (!handler) {
        m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld);
        return;
    }
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [handler = std::move(handler)](const QVariant& result) {
        // A null result is turned into an invalid QVariant, so handlers have one case to test for
        // "no value".
        handler(result.isNull() ? QVariant() : result);
    });
}

QVariant KQWebView::evaluateJavaScriptSynchronously(const QString& script)
{
    // Shared with the callback, which may run after the wait has given up and this function has
    // returned. On the stack it would be gone by then.
    struct Wait {
        std::optional<QVariant> result;
        QPointer<QEventLoop> slice;
    };
    auto wait = std::make_shared<Wait>();
    // Events served below may delete this view. After each slice the loop looks at this pointer
    // before anything else, and no member is used after the wait.
    QPointer<KQWebView> self(this);
    evaluateJavaScript(script, [wait](const QVariant& result) {
        wait->result = result;
        if (wait->slice)
            wait->slice->quit();
    });
    QElapsedTimer timer;
    timer.start();
    while (!wait->result) {
        QEventLoop slice;
        wait->slice = &slice;
        // Ends the slice after 10 ms even without a result, so that the time limit and the view's
        // existence are checked regularly. The result's callback ends a slice sooner.
        QTimer::singleShot(10, &slice, &QEventLoop::quit);
        slice.exec();
        wait->slice = nullptr;
        if (!self || timer.elapsed() > 1000)
            break;
    }
    // With no result this is an invalid QVariant, the same as for a script that returned null.
    return wait->result.value_or(QVariant());
}

bool KQWebView::addScriptMessageHandler(ScriptMessageHandler handler, const QString& name)
{
    // The names are limited to those the bridge knows. A second handler for an accepted name
    // replaces the first.
    if (!ScriptMessageBridge::messageNames().contains(name)) {
        qCWarning(QuorvelLog) << "A web view has no script message" << name;
        return false;
    }
    m_messageHandlers[name] = std::move(handler);
    return true;
}

void KQWebView::removeScriptMessageHandlerForName(const QString& name)
{
    m_messageHandlers.remove(name);
}

void KQWebView::scriptMessageReceived(const QString& name, const QVariant& body)
{
    const auto found = m_messageHandlers.constFind(name);
    if (found != m_messageHandlers.constEnd() && *found) {
        // A copy: the handler may remove itself.
        const ScriptMessageHandler handler = *found;
        handler(body);
    }
}

void KQWebView::addUserScript(const QString& source, UserScriptInjectionTime injectionTime, bool forMainFrameOnly)
{
    QWebEngineScript script;
    // The counter is not reset when scripts are removed, so a name is not given out twice by the
    // same view.
    script.setName(QString::fromLatin1(UserScriptPrefix) + QString::number(m_userScriptCount++));
    script.setSourceCode(source);
    script.setInjectionPoint(injectionTime == UserScriptInjectionTime::AtDocumentStart ? QWebEngineScript::DocumentCreation
                                                                                       : QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(!forMainFrameOnly);
    m_page->scripts().insert(script);
}

void KQWebView::removeAllUserScripts()
{
    QWebEngineScriptCollection& scripts = m_page->scripts();
    // toList() gives a separate list, so removing from the collection does not disturb the loop.
    for (const QWebEngineScript& script : scripts.toList()) {
        if (script.name().startsWith(QLatin1String(UserScriptPrefix)))
            scripts.remove(script);
    }
}

// ---- Profile, zoom, history

QString KQWebView::customUserAgent() const
{
    return m_page->profile()->httpUserAgent();
}

void KQWebView::setCustomUserAgent(const QString& userAgent)
{
    m_page->profile()->setHttpUserAgent(userAgent);
}

double KQWebView::magnification() const
{
    return m_page->zoomFactor();
}

void KQWebView::setMagnification(double magnification)
{
    m_page->setZoomFactor(magnification);
}

QWebEngineHistory* KQWebView::backForwardList() const
{
    return m_page->history();
}

bool KQWebView::canGoBack() const
{
    return m_page->history()->canGoBack();
}

bool KQWebView::canGoForward() const
{
    return m_page->history()->canGoForward();
}

void KQWebView::goBack()
{
    m_page->triggerAction(QWebEnginePage::Back);
}

void KQWebView::goForward()
{
    m_page->triggerAction(QWebEnginePage::Forward);
}

void KQWebView::reload()
{
    m_page->triggerAction(QWebEnginePage::Reload);
}

void KQWebView::goToBackForwardListItem(const QWebEngineHistoryItem& item)
{
    m_page->history()->goToItem(item);
}

void KQWebView::clearBackForwardList()
{
    m_page->history()->clear();
    updateBackForwardButtons();
}

void KQWebView::scrollToBeginningOfDocument()
{
    evaluateJavaScript(QStringLiteral("window.scroll(0, 0)"));
}

void KQWebView::saveDOMScrollPosition()
{
    evaluateJavaScript(QStringLiteral("var _qvDOMScrollPosition = document.caretRangeFromPoint(0, 0)"));
}

void KQWebView::restoreDOMScrollPosition()
{
    // A text node has no scrollIntoView of its own, so its parent element is scrolled to instead.
    // The position lives in a variable of the application world, shared by separate evaluations in
    // the same document.
    evaluateJavaScript(QStringLiteral(
        "if (_qvDOMScrollPosition) { if (_qvDOMScrollPosition.startContainer.nodeType == Node.ELEMENT_NODE) { "
        "_qvDOMScrollPosition.startContainer.scrollIntoView(true) } else { "
        "_qvDOMScrollPosition.startContainer.parentElement.scrollIntoView(true) } }"));
}

// ---- Find in page

bool KQWebView::searchFor(const QString& query, bool forward, bool caseSensitive, bool wrap)
{
    // With no find so far there are no highlights to clear. Loads call this with an empty query,
    // and this test keeps them from running a script for nothing.
    if (!m_textFindQuery && query.isEmpty())
        return false;
    // Registered by the first find only. Later the query is set, even if empty, and the handler
    // stays.
    if (!m_textFindQuery)
        addScriptMessageHandler([this](const QVariant& body) { findUpdate(body); }, QStringLiteral("findUpdate"));
    evaluateJavaScript(findInPageScript(markLibrary(), m_textFindQuery, query, forward, caseSensitive, wrap));
    // Stored after the script was built, because the script needs the previous query to tell a new
    // search from a step to the next hit. The result arrives later in findUpdate; true here says
    // only that the script was sent.
    m_textFindQuery = query;
    return true;
}

void KQWebView::findUpdate(const QVariant& body)
{
    NotificationCenter::defaultCenter().post(QStringLiteral("WebViewDidFinishHighlightingQueryNotification"), this,
        { { QStringLiteral("resultString"), body.toString() } });
}

// ---- Title and URL

// For a page without a title the engine shows one made of its URL (for a file, the file's name).
static bool isUntitled(const QString& title, const QUrl& url)
{
    if (title.isEmpty())
        return true;
    const QString withoutScheme = url.toString(QUrl::RemoveScheme);
    return title == url.fileName() || title == url.toString() || title == withoutScheme
        || (withoutScheme.startsWith(QLatin1String("//")) && title == withoutScheme.mid(2));
}

void KQWebView::titleDidChange()
{
    // Stops a wait begun by an earlier untitled state, so that a real title arriving within 0.1 s
    // is published alone. When the wait does run out, updatePageTitle reads the title afresh.
    m_titleTimer->stop();
    if (!isUntitled(title(), URL()))
        updatePageTitle();
    else
        m_titleTimer->start();
}

void KQWebView::updatePageTitle()
{
    setPageTitle(title());
}

void KQWebView::setPageTitle(const QString& title)
{
    // Setting the same title again emits nothing, so observers hear of changes only.
    if (title == m_pageTitle)
        return;
    m_pageTitle = title;
    Q_EMIT pageTitleChanged(title);
}

void KQWebView::setPageURL(const QUrl& url)
{
    if (url == m_pageURL)
        return;
    m_pageURL = url;
    Q_EMIT pageURLChanged(url);
}

// ---- Back/forward control

void KQWebView::setBackForwardButtons(QToolButton* back, QToolButton* forward)
{
    // Held as guarded pointers: the buttons belong to the caller and may be deleted before this
    // view. Either may also be null.
    m_backButton = back;
    m_forwardButton = forward;
    const auto attach = [this](QToolButton* button, bool isBack) {
        if (!button)
            return;
        connect(button, &QToolButton::clicked, this, [this, isBack] { isBack ? goBack() : goForward(); });
        auto* menu = new QMenu(button);
        // The menu is filled each time it is about to open, so it shows the history as it is then.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, isBack] { fillHistoryMenu(*menu, isBack); });
        button->setMenu(menu);
        button->setPopupMode(QToolButton::DelayedPopup);
    };
    attach(back, true);
    attach(forward, false);
    updateBackForwardButtons();
}

void KQWebView::updateBackForwardButtons()
{
    if (m_backButton)
        m_backButton->setEnabled(canGoBack());
    if (m_forwardButton)
        m_forwardButton->setEnabled(canGoForward());
}

void KQWebView::fillHistoryMenu(QMenu& menu, bool back)
{
    menu.clear();
    QWebEngineHistory* history = m_page->history();
    // The history's full count is the upper limit for either direction, so no entry is cut off.
    const QList<QWebEngineHistoryItem> items = back ? history->backItems(history->count()) : history->forwardItems(history->count());
    for (const QWebEngineHistoryItem& item : items) {
        QString title = item.title();
        if (title.isEmpty())
            title = item.url().toString();
        if (title.isEmpty())
            title = tr("Untitled");
        auto* action = new QAction(title, &menu);
        // The item is captured by value, since the list it comes from is gone by the time the
        // action is triggered.
        connect(action, &QAction::triggered, this, [this, item] { goToBackForwardListItem(item); });
        // The back list runs from the oldest page: each goes on top, so the most recent comes first.
        if (back && !menu.actions().isEmpty())
            menu.insertAction(menu.actions().constFirst(), action);
        else
            menu.addAction(action);
    }
}

// ---- Context menu and hung pages

void KQWebView::rightMouseDown(QMouseEvent* event)
{
    // Kept because the pointer may have moved by the time the kill menu opens, a second later.
    m_rightMouseDownPosition = event->globalPosition().toPoint();
    m_killMenuTimer->start();
}

void KQWebView::willOpenMenu(QMenu& menu, QContextMenuEvent* event)
{
    // Stopped first, whether or not a delegate is set: a menu about to open shows that the page
    // answered. The delegate is left out once the inspector has been requested.
    m_killMenuTimer->stop();
    if (!m_didRequestWebInspector && m_delegate)
        m_delegate->willOpenMenu(*this, menu, event);
}

void KQWebView::showKillWebProcessMenu(const QPoint& globalPosition)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("killWebProcessMenu"));
    menu->addAction(tr("Kill Web Process"), this, &KQWebView::killWebProcess);
    menu->popup(globalPosition);
}

void KQWebView::killWebProcess()
{
    // The handle is opened before the first signal and kept alive by the timer's lambda. The
    // second signal therefore goes to the same process, or fails if that one has ended, even when
    // its number is in use again.
    auto process = std::make_shared<ProcessHandle>(m_page->renderProcessPid());
    // No renderer, or one already gone, means there is nothing to follow up.
    if (!process->terminate())
        return;
    // A renderer busy in a script may not get to its handler: then it is killed.
    QTimer::singleShot(1000, this, [process] { process->terminate(SIGKILL); });
}

// ---- A page that does not respond

void KQWebView::buildUnresponsiveBar()
{
    m_unresponsiveBar = new QWidget(this);
    m_unresponsiveBar->setObjectName(QStringLiteral("unresponsivePageBar"));
    auto* row = new QHBoxLayout(m_unresponsiveBar);
    row->setContentsMargins(8, 4, 8, 4);
    row->addWidget(new QLabel(tr("This page is not responding."), m_unresponsiveBar), 1);
    auto* end = new QPushButton(tr("End Page Process"), m_unresponsiveBar);
    end->setObjectName(QStringLiteral("endPageProcessButton"));
    connect(end, &QPushButton::clicked, this, &KQWebView::endRenderer);
    row->addWidget(end);
    m_unresponsiveBar->hide();
    // Index 0 puts the bar above the splitter that holds the page. The cast relies on the
    // constructor having made a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_unresponsiveBar);

    m_responsivenessTimer = new QTimer(this);
    m_responsivenessTimer->setInterval(3000);
    connect(m_responsivenessTimer, &QTimer::timeout, this, [this] {
        // One probe at a time, and none without a renderer: a page that has no process cannot be
        // hung.
        if (m_checkingResponsive || m_page->renderProcessPid() <= 0)
            return;
        m_checkingResponsive = true;
        checkResponsive([this](Responsiveness answer) {
            m_checkingResponsive = false;
            // The bar shows for a silent page as well as a stuck one, since it only offers a
            // choice. Visibility is asked again because the view may have been hidden while the
            // probe ran.
            m_unresponsiveBar->setVisible(answer != Responsiveness::Answered && isVisible());
        });
    });
}

qint64 KQWebView::rendererProcessId() const
{
    // Reports a missing renderer as 0, whatever value below that the engine might give.
    return std::max<qint64>(m_page->renderProcessPid(), 0);
}

bool KQWebView::isUnresponsiveBarVisible() const
{
    return m_unresponsiveBar->isVisible();
}

void KQWebView::checkResponsive(std::function<void(Responsiveness)> answer)
{
    struct Check {
        std::function<void(Responsiveness)> answer;
        bool done = false;
    };
    // The script's callback and the timer share this record. Whichever comes first sets `done`,
    // and the other then does nothing, so `answer` is not called twice.
    auto check = std::make_shared<Check>(Check { std::move(answer) });
    QPointer<KQWebView> self(this);
    // The cheapest possible script: only the fact that it returns matters. The guarded pointer
    // keeps `answer` from being called for a view that no longer exists.
    m_page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld, [check, self](const QVariant&) {
        if (self && !std::exchange(check->done, true))
            check->answer(Responsiveness::Answered);
    });
    // A script sent to a document that a navigation then replaced may never answer: only a page that
    // stayed the same page is taken as stuck.
    // A renderer that is merely slow to answer is idle meanwhile; a stuck one keeps a core busy.
    QWebEngineHistory* history = m_page->history();
    // Taken before the wait and compared after it. A different history position, URL or renderer
    // means the probe's silence says nothing about the page now shown.
    const int item = history->currentItemIndex();
    const QUrl shown = history->currentItem().url();
    const qint64 pid = m_page->renderProcessPid();
    const qint64 runnableBefore = runnableNanoseconds(pid);
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(UnresponsiveAfter, this, [this, check, item, shown, pid, runnableBefore, clock] {
        if (std::exchange(check->done, true))
            return;
        QWebEngineHistory* history = m_page->history();
        const bool samePage = history->currentItemIndex() == item && history->currentItem().url() == shown
            && m_page->renderProcessPid() == pid;
        const qint64 runnableAfter = runnableNanoseconds(pid);
        // The share of the wait in which the main thread ran or was ready: 1200000000 ns more over
        // 1500 ms is 1200 / 1500 = 0.8. The real elapsed time is used because the timer may fire
        // late, and at least 1 avoids dividing by zero. An unreadable count gives 0.0, so it can
        // lead to Silent but not to Stuck.
        const double busy = runnableBefore < 0 || runnableAfter < 0 ? 0.0
            : double(runnableAfter - runnableBefore) / 1e6 / double(std::max<qint64>(clock.elapsed(), 1));
        if (!samePage)
            check->answer(Responsiveness::Answered);
        else
            check->answer(busy >= 0.25 ? Responsiveness::Stuck : Responsiveness::Silent);
    });
}

void KQWebView::endRenderer()
{
    m_unresponsiveBar->hide();
    if (m_page->renderProcessPid() <= 0)
        return;
    // Set before the signal is sent, because rendererDidEnd reads it. A visible page reloads as
    // soon as the end is reported, a hidden one in showEvent.
    m_reloadWhenShown = true;
    killWebProcess();
}

void KQWebView::rendererDidEnd()
{
    m_unresponsiveBar->hide();
    // A load that was waiting for the stuck renderer to end goes before a reload of the old page,
    // and clears the reload flag so that both do not happen. A renderer that ends with neither set
    // is not loaded again here.
    if (m_loadAfterEnd.isValid()) {
        m_reloadWhenShown = false;
        m_page->load(std::exchange(m_loadAfterEnd, QUrl()));
    } else if (m_reloadWhenShown && isVisible()) {
        m_reloadWhenShown = false;
        m_page->triggerAction(QWebEnginePage::Reload);
    }
}

void KQWebView::loadDidStart()
{
    // A page busy in a script would hold the next page back for ever: it is ended, and the load goes on.
    const QUrl requested = m_page->requestedUrl();
    if (m_page->renderProcessPid() <= 0 || !requested.isValid())
        return;
    checkResponsive([this, requested](Responsiveness answer) {
        // The answer may come 1.5 s later. If another URL has been requested by then, this check
        // no longer speaks for the current load.
        if (answer != Responsiveness::Stuck || m_page->requestedUrl() != requested)
            return;
        // Must be set before endRenderer, so that rendererDidEnd finds it and loads this URL
        // instead of reloading the old one.
        m_loadAfterEnd = requested;
        endRenderer();
    });
}

void KQWebView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Undoes the freezing or discarding done while hidden, before any reload is asked for.
    if (m_page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    // Reading the flag also clears it, so one ended renderer leads to one reload.
    if (std::exchange(m_reloadWhenShown, false))
        m_page->triggerAction(QWebEnginePage::Reload);
    m_responsivenessTimer->start();
}

void KQWebView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_responsivenessTimer->stop();
    m_unresponsiveBar->hide();
    if (m_page->renderProcessPid() <= 0)
        return;
    // A hidden page runs nothing: frozen when it answers, discarded when it is stuck in a script (a
    // frozen page finishes the script it is in first, which may be never).
    checkResponsive([this](Responsiveness answer) {
        // The view may have been shown again during the probe, and then must keep running. A page
        // no longer active has already been dealt with.
        if (isVisible() || m_page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
            return;
        // A discarded page gives its renderer up and loads again when shown.
        m_page->setLifecycleState(answer == Responsiveness::Answered ? QWebEnginePage::LifecycleState::Frozen
                                                                    : QWebEnginePage::LifecycleState::Discarded);
    });
}

// ---- Events

void KQWebView::watchEngineChild(QObject* child)
{
    // A child may still be under construction when ChildAdded arrives, but whether it is a widget
    // can already be asked. Non-widgets get no keys or mouse presses and are passed over.
    if (child->isWidgetType())
        child->installEventFilter(this);
}

bool KQWebView::isWebInspectorShortcut(const QKeyEvent* event) const
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    return event->key() == Qt::Key_I && modifiers == (Qt::ControlModifier | Qt::AltModifier);
}

void KQWebView::keyPressEvent(QKeyEvent* event)
{
    // For keys that reach the wrapper itself. Those sent to the engine's widgets are caught in
    // eventFilter, which consumes the shortcut, so one press does not toggle twice.
    if (isWebInspectorShortcut(event)) {
        toggleWebInspector();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool KQWebView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == m_view)
            watchEngineChild(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::ShortcutOverride:
        // Before the menus' shortcuts see it.
        if (isWebInspectorShortcut(static_cast<QKeyEvent*>(event))) {
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which the
            // next case handles. Toggling here as well would open the inspector and close it
            // again.
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (isWebInspectorShortcut(static_cast<QKeyEvent*>(event))) {
            toggleWebInspector();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        // The press is noted but not consumed: the page must still get it, or no context menu
        // would come to stop the timer.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            rightMouseDown(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::Wheel:
        // Swallows Ctrl with the wheel when zooming by wheel is off; plain scrolling still passes.
        // setMagnification is not affected.
        if (!m_allowsMagnification && (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier))
            return true;
        break;
    case QEvent::Resize:
        // The page's frame changes as a requested inspector docks.
        if (watched == m_view && m_didRequestWebInspector)
            webInspectorStateNeedsUpdate();
        break;
    case QEvent::Close:
        if (watched == m_inspectorWindow) {
            // The user closed the detached inspector's window: the inspector goes with it.
            closeWebInspector();
            webInspectorStateNeedsUpdate();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qv
