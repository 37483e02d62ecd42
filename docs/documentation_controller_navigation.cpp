// Around every page load: the scripts and styles put into the page, the loading state, the history's
// lookup contexts, following links into other sources, failures, and the page's context menu.
#include "controls/search_field.h"
#include "docs/docs_page_scripts.h"
#include "docs/documentation_controller.h"
#include "docs/documentation_links_view.h"
#include "docs/expand_button.h"
#include "docs/kq_web_view.h"
#include "docs/local_docs.h"
#include "documents/document.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

#include <algorithm>

namespace qv {

namespace {

// Chromium's network errors.
constexpr int ErrorAborted = -3;
// This code and the one below mean that the network can't be reached; pageLoadingChanged then
// tries a local source before it shows an error.
constexpr int ErrorNameNotResolved = -105;
constexpr int ErrorInternetDisconnected = -106;

// An empty path, a file that can't be opened and an empty file all give an empty string, so
// callers test isEmpty() and need no error handling. The bytes are read as UTF-8.
QString fileText(const QString& path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString resourceText(const QString& name)
{
    return fileText(Paths::sharedSupportFolder() + QLatin1Char('/') + name);
}

// "a/b#c" gives "a/b", and an address without a hash comes back whole. Two addresses with equal
// results differ at most in their fragment, so a move between them stays in the same document.
QString beforeFragment(const QString& address)
{
    const qsizetype hash = address.indexOf(u'#');
    return hash < 0 ? address : address.left(hash);
}

} // namespace

// Without a web view the address is empty. The fully encoded form is also the one historyKey uses.
QString DocumentationController::pageAddress() const
{
    return m_webView ? m_webView->URL().toString(QUrl::FullyEncoded) : QString();
}

// A missing web view counts as blank, but a view whose address is still empty doesn't: only the
// "about:" prefix is tested.
bool DocumentationController::isBlankPage() const
{
    const QString address = pageAddress();
    return !m_webView || address.startsWith(QLatin1String("about:"));
}

// Lightness runs from 0 to 255, so 128 splits it in the middle: a window colour with red, green
// and blue all at 30 has lightness 30 and counts as dark.
bool DocumentationController::isDark() const
{
    return m_view->palette().color(QPalette::Window).lightness() < 128;
}

// An address stored in the context itself wins. Otherwise the source named by lookupUUID gives its
// host, and the result is empty if there is no such source.
QString DocumentationController::contextHost() const
{
    const QString lookupURL = m_lookupContext.value(QStringLiteral("lookupURL")).toString();
    if (!lookupURL.isEmpty())
        return QUrl(lookupURL).host();
    const QString uuid = m_lookupContext.value(QStringLiteral("lookupUUID")).toString();
    if (m_docs) {
        for (const DocsEntry& entry : *m_docs) {
            // The entry's URL is a template: its brace characters are dropped, though not the text
            // between them, before QUrl parses it.
            if (entry.value(EntryKey::Uuid).toString() == uuid)
                return QUrl(entry.value(EntryKey::URL).toString().remove(u'{').remove(u'}')).host();
        }
    }
    return {};
}

// ---- Scripts

void DocumentationController::installSetupScripts()
{
    if (!m_webView)
        return;
    // This method runs for each page load and again for each history step, so the earlier scripts
    // must go first or they would pile up, each with its old context.
    m_webView->removeAllUserScripts();
    DocsSetupInputs inputs;
    inputs.setupLibrary = resourceText(QStringLiteral("DocsSetup.js"));
    inputs.userStyleSheet = resourceText(QStringLiteral("DocsUserStyleSheet.css"));
    inputs.hasContext = !m_lookupContext.isEmpty();
    const QString uuid = m_lookupContext.value(QStringLiteral("lookupUUID")).toString();
    inputs.lookupUUID = uuid;
    // Without a lookup context the page gets neither the source's style sheet nor its script, just
    // the general setup script added at the end.
    if (inputs.hasContext) {
        inputs.sourceStyleSheet = fileText(m_styleSheetPath);
        // The context reaches the main frame only, and only on the source's own host.
        m_webView->addUserScript(lookupContextScript(m_lookupContext, contextHost()),
            KQWebView::UserScriptInjectionTime::AtDocumentStart, true);
        if (const QString script = fileText(m_scriptPath); !script.isEmpty())
            m_webView->addUserScript(script, KQWebView::UserScriptInjectionTime::AtDocumentStart, true);
    }
    const QVariant transparency = docsState(DocsState::Transparency, uuid);
    // A state that was never stored counts as switched on; only a stored value that reads as false
    // turns transparency off.
    inputs.transparency = !transparency.isValid() || transparency.toBool();
    inputs.dark = isDark();
    // A missing state converts to 0, which the test rejects, so zoomLevel then keeps the default
    // of DocsSetupInputs.
    if (const double zoom = docsState(DocsState::ZoomLevel, uuid).toDouble(); zoom > 0)
        inputs.zoomLevel = zoom;
    // Added last, when all inputs are filled in. It runs at the document's end and, unlike the two
    // scripts above, isn't limited to the main frame.
    m_webView->addUserScript(docsSetupScript(inputs), KQWebView::UserScriptInjectionTime::AtDocumentEnd, false);
}

// ---- Loading

void DocumentationController::pageLoadStarted()
{
    // Each load gets its own number. The delayed finishLoadingWithNavigation compares it with the
    // current one, so a late finish of an earlier load does nothing to a newer page.
    m_loadingNavigation = ++m_navigationCounter;
    // The page turns transparent here and stays so until pageURLChanged, the end of the load or
    // displayError shows it again.
    cacheDisplay(true);
    // decidePolicyForNavigationAction has stored this address before the load starts; the engine's
    // own address may still be that of the page being left.
    const bool blank = m_provisionalURL.toString().startsWith(QLatin1String("about:"));
    if (!blank)
        setLinksViewVisible(false);
    installSetupScripts();
    // The old menu describes the page being left. buildTableOfContents is called again once the
    // new page has finished.
    if (m_tableOfContentsButton)
        m_tableOfContentsButton->setMenu(nullptr);
    m_errorView->hide();
    m_webViewContainer->show();
    if (m_navigatingUsingBackForward)
        leaveFindMode();
    if (!blank)
        m_filterBar->startLoading();
}

// Brings the display, the lookup context and the buttons in line with the new address. In a
// history step the context has already been restored by decidePolicyForNavigationAction, so
// nothing is saved here.
void DocumentationController::pageURLChanged(const QUrl& url)
{
    if (!url.toString().startsWith(QLatin1String("about:")))
        cacheDisplay(false);
    if (m_navigatingUsingBackForward) {
        leaveFindMode();
    } else {
        QWebEngineHistory* history = m_webView->backForwardList();
        // True when the page just before this one is the remembered search results page: with
        // results at index 2 and the current item at 3, 2 equals 3 - 1. The lookup has then moved
        // past its first page. This must be tested before updateBackForwardButtons, which may
        // reset the index.
        if (m_redirectFromSearchResultsIndex >= 0 && m_redirectFromSearchResultsIndex == history->currentItemIndex() - 1
            && !m_lookupContext.isEmpty())
            m_lookupContext.insert(QStringLiteral("hasNavigated"), true);
        saveLookupContextForCurrentHistoryItem();
    }
    updateBackForwardButtons();
}

void DocumentationController::pageLoadFinished()
{
    // A lookup's first load goes in two steps: an empty page first, then the stored address and
    // body. The structured binding copies both, so they outlive the reset below.
    if (m_pendingLoad && isBlankPage()) {
        // The empty page that starts the history is there: now the lookup's page.
        const auto [url, body] = *m_pendingLoad;
        m_pendingLoad.reset();
        // Zero means that no load is waiting to be finished, so the empty page never reaches the
        // finishing steps. pageLoadStarted numbers the real load anew.
        m_loadingNavigation = 0;
        loadInWebView(url, body);
        return;
    }
    // Catches the case where pageURLChanged came before the history had its item and the save was
    // skipped there.
    if (!m_navigatingUsingBackForward)
        saveLookupContextForCurrentHistoryItem();
    // The number is captured by value. If another load starts within the 100 ms, it no longer
    // matches and the call returns at once.
    const quint64 navigation = m_loadingNavigation;
    QTimer::singleShot(100, this, [this, navigation] { finishLoadingWithNavigation(navigation); });
}

// Sorts failed loads into three kinds: HTTP errors, which leave the server's page in place,
// aborted loads, which are ignored, and the rest, which end in a local lookup or an error text.
void DocumentationController::pageLoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        // The server's own page shows; a missing first page of a lookup may have moved.
        if (info.errorCode() == 404 && isOnFirstPageOfLookup())
            QTimer::singleShot(0, this, [this] { askToUpdateLookupURL(); });
        return;
    }
    // Chromium reports this when a load is given up, for example because another one replaced it.
    // An error view would then cover the page that follows.
    if (info.errorCode() == ErrorAborted)
        return;
    if (info.errorCode() == ErrorInternetDisconnected || info.errorCode() == ErrorNameNotResolved) {
        // The message about the connection is shown only if no local source can take over the
        // lookup.
        if (lookUpInLocalSourceInstead())
            return;
        displayError(QStringLiteral("An internet connection is required to search the documentation. Check your internet "
                                    "connection and try again."));
    } else {
        displayError(info.errorString().isEmpty() ? QStringLiteral("The page could not be loaded.") : info.errorString());
    }
}

bool DocumentationController::lookUpInLocalSourceInstead()
{
    const QString query = m_lookupContext.value(QStringLiteral("query")).toString();
    // Only the first page of a lookup with a query is repeated. The test for a local address keeps
    // a failing local source from starting this replacement again and again.
    if (query.isEmpty() || !isOnFirstPageOfLookup() || isLocalDocsURL(QUrl(m_lookupURL)))
        return false;
    // A source without a language gives an empty string here, which then matches only entries that
    // have no language either.
    const QString language = languageUUIDFromCurrentLookupContext();
    const QVariantList shown = m_filterBar->identifiers();
    for (const DocsEntry& entry : docs()) {
        const QString uuid = entry.value(EntryKey::Uuid).toString();
        // The replacement must be a documentation source with the same language and a local
        // address, and the filter bar must list it. The first entry that fits is taken.
        if (entry.value(EntryKey::Type).toInt() != DocsTypeDocumentation || entry.value(DocsKey::Language).toString() != language
            || !isLocalDocsURL(QUrl(entry.value(EntryKey::URL).toString())) || !shown.contains(uuid))
            continue;
        // These values are copied out now because the context may have changed by the time the
        // timer fires.
        const QVariantMap completion = m_lookupContext.value(QStringLiteral("codeCompletionObject")).toMap();
        const QVariantMap editor = m_lookupContext.value(QStringLiteral("editorObject")).toMap();
        const bool isAutolookup = m_lookupContext.value(QStringLiteral("isAutolookup")).toBool();
        // Not inside the engine's report of the failure.
        QTimer::singleShot(0, this, [this, uuid, query, completion, editor, isAutolookup] {
            selectSourceQuietly(uuid);
            lookup(query, completion, editor, false, isAutolookup);
        });
        // True means that a lookup has been scheduled, not that it has found something. The caller
        // then shows no error.
        return true;
    }
    return false;
}

void DocumentationController::finishLoadingWithNavigation(quint64 navigation)
{
    // Zero stands for a load already finished or dropped, and another number for a newer load.
    // Both end here, so the steps below run at most once per load.
    if (navigation == 0 || navigation != m_loadingNavigation || !m_webView)
        return;
    m_loadingNavigation = 0;
    // A source known to redirect from its results keeps the page hidden for up to five seconds, so
    // that the results don't show before the page they lead to.
    if (autolookupAwaitingRedirectFromSearchResults()) {
        const QUrl shown = m_webView->URL();
        const QString uuid = m_lookupUUID;
        QTimer::singleShot(5000, this, [this, shown, uuid] {
            // Another address means that the redirect or some other navigation has happened, and
            // the handling of that page decides when to show it.
            if (!m_webView || m_webView->URL() != shown)
                return;
            // The expected redirect didn't come, so the source loses its mark and the next
            // automatic lookup with it won't wait.
            if (autolookupAwaitingRedirectFromSearchResults())
                setDocsState(false, DocsState::ExpectsRedirectFromSearchResults, uuid);
            cacheDisplay(false);
        });
    } else {
        QTimer::singleShot(100, this, [this] { cacheDisplay(false); });
    }
    // Going back to the empty page at the start of the history brings the links strip back in
    // place of the page.
    if (isBlankPage()) {
        if (m_navigatingUsingBackForward)
            setLinksViewVisible(true);
        setFindFilterBarButtonVisible(false);
    } else {
        // The flag is raised just around the call that shows the button, so that it covers this
        // one change of the filter bar and no later one.
        m_preventFilterBarHeightChangeWebViewScroll = true;
        setFindFilterBarButtonVisible(true);
        m_preventFilterBarHeightChangeWebViewScroll = false;
        if (m_lookupType == DocsTypeSearch && isOnFirstPageOfLookup()) {
            // Raised while the text finder runs and lowered right after, so that this automatic
            // search is told apart from one the user starts.
            m_preventSearchFieldFirstResponder = true;
            performTextFinderAction(2);
            m_preventSearchFieldFirstResponder = false;
        }
    }
    m_filterBar->stopLoading();
    buildTableOfContents();
    updateBackForwardButtons();
    // Both flags describe the load that ends here. Left set, the first would make
    // decidePolicyForNavigationAction treat the page's own later navigations as the controller's.
    m_codeInitiatedWebViewLoad = false;
    m_navigatingUsingBackForward = false;
    m_navigatingToBackForwardIndex = -1;
    // updateBackForwardButtons has just dropped an index that no longer fits, so what remains is a
    // real step from the results page to this one.
    if (m_redirectFromSearchResultsIndex >= 0
        && m_redirectFromSearchResultsIndex == m_webView->backForwardList()->currentItemIndex() - 1) {
        QTimer::singleShot(200, this, [this] {
            m_backButton->setToolTip(QStringLiteral("Go Back to Search Results"));
            m_backButton->setProperty("searchResults", true);
        });
    }
}

// ---- Navigation decisions

bool DocumentationController::decidePolicyForNavigationAction(
    KQWebView& view, const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    // Navigations in subframes pass without touching any state. The method returns true on each
    // path: it refuses nothing and uses the decision point to record where the page is going and
    // to keep the lookup context in step.
    if (!isMainFrame)
        return true;
    m_provisionalURL = url;
    QWebEngineHistory* history = view.backForwardList();
    if (type == QWebEnginePage::NavigationTypeBackForward) {
        m_navigatingUsingBackForward = true;
        // goToHistoryIndex stores its target before it starts the step. If the address differs,
        // another step is under way and the stored index must not be used.
        if (m_navigatingToBackForwardIndex >= 0 && m_navigatingToBackForwardURL != url)
            m_navigatingToBackForwardIndex = -1;
        // Without a stored target only the two neighbours can be recognised, by address. From
        // index 4 a match with the back item gives 3. If both neighbours have the same address,
        // back wins; if neither fits, the index stays -1.
        if (m_navigatingToBackForwardIndex < 0) {
            const int current = history->currentItemIndex();
            if (history->canGoBack() && history->backItem().url() == url)
                m_navigatingToBackForwardIndex = current - 1;
            else if (history->canGoForward() && history->forwardItem().url() == url)
                m_navigatingToBackForwardIndex = current + 1;
            m_navigatingToBackForwardURL = url;
        }
        // The page being left keeps its lookup even if it is left before its load finished.
        if (!m_historyContexts.contains(historyKey(history->currentItemIndex())))
            saveLookupContextForCurrentHistoryItem();
        // A page from the history may come back without loading: its lookup comes back now.
        getLookupContextFromCurrentHistoryItem();
        // The scripts carry the lookup context, so they must be rebuilt after it has been
        // restored, not before.
        installSetupScripts();
        return true;
    }
    // What the user follows or sends is the user's, whoever started the page before.
    if (type == QWebEnginePage::NavigationTypeLinkClicked || type == QWebEnginePage::NavigationTypeFormSubmitted)
        m_codeInitiatedWebViewLoad = false;
    // A new navigation ends any history step still marked as running, so its target can't be
    // mistaken for this page's place.
    m_navigatingUsingBackForward = false;
    m_navigatingToBackForwardIndex = -1;
    const QUrl current = view.URL();
    const QString currentText = current.toString(QUrl::FullyEncoded);
    const QString newText = url.toString(QUrl::FullyEncoded);
    // The context and the source are adjusted only when the user or the page itself leaves a real
    // page. Loads started by the controller, and those from an empty page, are left out.
    if (!m_codeInitiatedWebViewLoad && !currentText.isEmpty() && !currentText.startsWith(QLatin1String("about:"))
        && current.isValid() && currentText != newText) {
        // Neither a click nor a form, so the page or the server moved on without the user, as a
        // results page does when it forwards to its single hit.
        const bool byItself = type == QWebEnginePage::NavigationTypeOther || type == QWebEnginePage::NavigationTypeRedirect;
        // A change of the fragment alone, such as from "#a" to "#b", loads no new document. The
        // context is therefore saved here, and the buttons follow after a short delay, once the
        // history has the new item.
        if (beforeFragment(currentText) == beforeFragment(newText)) {
            if (!byItself) {
                saveLookupContextForCurrentHistoryItem();
                QTimer::singleShot(200, this, [this] { updateBackForwardButtons(); });
            }
        } else {
            if (byItself) {
                // A first page that moves on by itself is taken for search results that redirect.
                // Its index and address let the back button offer a return to them, and the source
                // is marked so that later automatic lookups wait for the redirect.
                if (isOnFirstPageOfLookup()) {
                    m_redirectFromSearchResultsIndex = history->currentItemIndex();
                    m_redirectFromSearchResultsURL = current;
                    if (!m_lookupUUID.isEmpty())
                        setDocsState(true, DocsState::ExpectsRedirectFromSearchResults, m_lookupUUID);
                }
            } else if (current.host().compare(url.host(), Qt::CaseInsensitive) == 0) {
                // On the same host the lookup goes on but is no longer on its first page. A click
                // or form that leads to another host ends it, and the context is cleared.
                if (!m_lookupContext.isEmpty())
                    m_lookupContext.insert(QStringLiteral("hasNavigated"), true);
            } else {
                m_lookupContext.clear();
            }
            // Comes after the changes to the context, because it may write the newly chosen source
            // into it, even into one just cleared.
            switchSourceForURL(url);
        }
    }
    // Find mode survives a jump within the document and ends when another document replaces the
    // text being searched.
    if (!m_codeInitiatedWebViewLoad && m_searchField->isTextFindModeEnabled() && beforeFragment(currentText) != beforeFragment(newText))
        leaveFindMode();
    return true;
}

// Selects the source that fits the address best when a link leads into another source's pages. The
// selection stays as it is if no source has that host.
void DocumentationController::switchSourceForURL(const QUrl& url)
{
    // Addresses without a host can't be matched to a source, and a captcha page is just a stop on
    // the way, so neither changes the selection.
    if (url.host().isEmpty() || url.toString().contains(QLatin1String("captcha"), Qt::CaseInsensitive))
        return;
    const QString current = m_lookupUUID.isEmpty() ? m_filterBar->selectedItemIdentifier().toString() : m_lookupUUID;
    QList<std::pair<QString, QString>> candidates;
    for (const DocsEntry& entry : docs()) {
        const int type = entry.value(EntryKey::Type).toInt();
        if (type != DocsTypeDocumentation && type != DocsTypeSearch)
            continue;
        const QString urlTemplate = entry.value(EntryKey::URL).toString().remove(u'{').remove(u'}');
        // The whole host must match, apart from case. A subdomain counts as a different host.
        if (QUrl(urlTemplate).host().compare(url.host(), Qt::CaseInsensitive) != 0)
            continue;
        const std::pair candidate(entry.value(EntryKey::Uuid).toString(), urlTemplate);
        // The current source goes to the front of the list handed to sourcesByCloseness; the
        // others keep the order of docs().
        if (candidate.first == current)
            candidates.prepend(candidate);
        else
            candidates.append(candidate);
    }
    const QStringList order = sourcesByCloseness(candidates, url.toString(QUrl::FullyEncoded));
    // Nothing changes if the current source is already the best match, or while the filter bar is
    // set to finding text in the page.
    if (order.isEmpty() || order.first() == current || m_filterBar->selectedItemIdentifier().toString() == FindInWebViewIdentifier)
        return;
    selectSourceQuietly(order.first());
    // isOnFirstPageOfLookup compares this value with m_lookupUUID, so a context that names another
    // source no longer counts as the lookup's first page.
    m_lookupContext.insert(QStringLiteral("lookupUUID"), order.first());
}

// ---- Showing the page, the strip or an error

void DocumentationController::displayError(const QString& message)
{
    // The error view takes the place of both the links strip and the page. setLinksViewVisible and
    // pageLoadStarted hide it again.
    m_linksScrollView->hide();
    m_webViewContainer->hide();
    m_errorLabel->setText(message);
    m_errorView->show();
    m_filterBar->stopLoading();
    // The container is hidden by now, but its opacity must be reset too, or it would still be
    // transparent when it is next shown.
    cacheDisplay(false);
}

// The strip and the page exclude each other, and the expand button goes with the page. The error
// view is hidden in both cases.
void DocumentationController::setLinksViewVisible(bool visible)
{
    m_webViewContainer->setVisible(!visible);
    m_expandButton->setVisible(!visible);
    m_linksScrollView->setVisible(visible);
    m_errorView->hide();
    if (visible)
        adjustLinksView();
}

bool DocumentationController::isLinksViewVisible() const
{
    // Asks whether the strip would show if m_view were visible, so the answer also holds while the
    // whole panel is hidden.
    return m_linksScrollView->isVisibleTo(m_view);
}

// Hides the page through its opacity rather than with hide(), so the container keeps its place and
// size while the page loads. The effect is made on first use and then belongs to the container.
void DocumentationController::cacheDisplay(bool hidden)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_webViewContainer->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_webViewContainer);
        m_webViewContainer->setGraphicsEffect(effect);
    }
    effect->setOpacity(hidden ? 0.0 : 1.0);
    // Fully shown, the page draws without the effect.
    effect->setEnabled(hidden);
}

// Reports just the hiding done by cacheDisplay. A container hidden with setVisible(false) doesn't
// count.
bool DocumentationController::isPageAreaHidden() const
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_webViewContainer->graphicsEffect());
    return effect && effect->isEnabled() && effect->opacity() == 0.0;
}

// True from the start of a lookup until hasNavigated is set or the context is cleared or names
// another source. Redirect detection, the 404 prompt and the local replacement all depend on it.
bool DocumentationController::isOnFirstPageOfLookup() const
{
    return !m_lookupUUID.isEmpty() && !m_lookupContext.isEmpty()
        && m_lookupContext.value(QStringLiteral("lookupUUID")).toString() == m_lookupUUID
        && !m_lookupContext.value(QStringLiteral("hasNavigated")).toBool();
}

// Holds only for automatic lookups with a source marked as redirecting. As soon as
// decidePolicyForNavigationAction records a redirect, the index is no longer negative and the
// waiting is over.
bool DocumentationController::autolookupAwaitingRedirectFromSearchResults() const
{
    return !m_lookupUUID.isEmpty() && m_lookupContext.value(QStringLiteral("isAutolookup")).toBool()
        && docsState(DocsState::ExpectsRedirectFromSearchResults, m_lookupUUID).toBool() && m_redirectFromSearchResultsIndex < 0;
}

void DocumentationController::leaveFindMode()
{
    if (m_searchField->isTextFindModeEnabled())
        performTextFinderAction(11);
}

// ---- History

QString DocumentationController::historyKey(int index) const
{
    // The key joins position and address, so the same page at indexes 1 and 3 has two keys and two
    // contexts. An index outside the history gives an empty key. The web view must exist, which
    // callers check first.
    QWebEngineHistory* history = m_webView->backForwardList();
    if (index < 0 || index >= history->count())
        return {};
    return QString::number(index) + QLatin1Char(' ') + history->itemAt(index).url().toString(QUrl::FullyEncoded);
}

// A context stays only while its history item does: an item that went (or was replaced by another
// page at its place) takes its context along.
void DocumentationController::pruneHistoryContexts()
{
    QWebEngineHistory* history = m_webView->backForwardList();
    for (auto it = m_historyContexts.begin(); it != m_historyContexts.end();) {
        // The encoded address holds no spaces, so the first space is the one that historyKey put
        // after the index.
        const qsizetype space = it.key().indexOf(u' ');
        const int index = it.key().left(space).toInt();
        // The key is built again from the history as it is now. An index past the end gives an
        // empty key, which never equals a stored one, so that context goes too.
        if (historyKey(index) != it.key())
            it = m_historyContexts.erase(it);
        else
            ++it;
    }
    Q_UNUSED(history);
}

void DocumentationController::saveLookupContextForCurrentHistoryItem()
{
    if (!m_webView)
        return;
    QWebEngineHistory* history = m_webView->backForwardList();
    const QWebEngineHistoryItem item = history->currentItem();
    if (!item.isValid() || item.url().toString().startsWith(QLatin1String("about:")))
        return;
    // A load the view started shows its address before the history has its item: the context waits
    // for the load to finish rather than land on the page before.
    if (item.url().adjusted(QUrl::RemoveFragment) != m_webView->URL().adjusted(QUrl::RemoveFragment))
        return;
    pruneHistoryContexts();
    // The marks are set on a copy, so the running lookup keeps its own isAutolookup value while
    // the saved one won't act as an automatic lookup when it comes back.
    QVariantMap saved = m_lookupContext;
    // An empty context is stored as well. Coming back to that page then clears the lookup instead
    // of leaving the one of the page before.
    if (!saved.isEmpty()) {
        saved.insert(QStringLiteral("isHistoryItem"), true);
        saved.insert(QStringLiteral("isAutolookup"), false);
    }
    m_historyContexts.insert(historyKey(history->currentItemIndex()), saved);
}

void DocumentationController::getLookupContextFromCurrentHistoryItem()
{
    if (!m_webView)
        return;
    QWebEngineHistory* history = m_webView->backForwardList();
    // During a step the history may still point at the page being left, so a known target index
    // goes first.
    const int index = m_navigatingToBackForwardIndex >= 0 ? m_navigatingToBackForwardIndex : history->currentItemIndex();
    const QString key = historyKey(index);
    // With nothing saved for the item, the present context stays as it is.
    if (key.isEmpty() || !m_historyContexts.contains(key))
        return;
    m_lookupContext = m_historyContexts.value(key).toMap();
    if (m_lookupContext.isEmpty())
        return;
    m_searchField->setText(m_lookupContext.value(QStringLiteral("query")).toString());
    // Such a context still puts its query back into the search field but leaves the selected
    // source alone.
    if (!m_lookupContext.contains(QStringLiteral("lookupUUID")))
        return;
    const QString uuid = m_lookupContext.value(QStringLiteral("lookupUUID")).toString();
    for (const DocsEntry& entry : docs()) {
        if (entry.value(EntryKey::Uuid).toString() != uuid)
            continue;
        // The members that describe a lookup's source are filled from its entry, so the scripts
        // and style sheet installed next belong to the restored page and not to the last lookup.
        m_lookupURL = entry.value(EntryKey::URL).toString();
        m_lookupUUID = uuid;
        m_lookupType = entry.value(EntryKey::Type).toInt();
        m_styleSheetPath = entry.value(DocsKey::StyleSheetPath).toString();
        m_scriptPath = entry.value(DocsKey::ScriptPath).toString();
        m_preventFindBeep = true;
        selectSourceQuietly(uuid);
        m_preventFindBeep = false;
        return;
    }
    // The source is no longer among the entries, so its context can't be used. The search field
    // keeps the restored query.
    m_lookupContext.clear();
}

void DocumentationController::updateBackForwardButtons()
{
    const bool back = m_webView && m_webView->canGoBack();
    const bool forward = m_webView && m_webView->canGoForward();
    m_backButton->setEnabled(back);
    m_forwardButton->setEnabled(forward);
    if (m_redirectFromSearchResultsIndex >= 0 && m_webView) {
        QWebEngineHistory* history = m_webView->backForwardList();
        const int backIndex = history->currentItemIndex() - 1;
        // Resets the button once the item before the current one isn't the results page. At the
        // first item backIndex is -1, which differs from the stored index, so itemAt isn't called
        // with it.
        if (backIndex != m_redirectFromSearchResultsIndex || history->itemAt(backIndex).url() != m_redirectFromSearchResultsURL) {
            m_backButton->setToolTip(QStringLiteral("Go Back"));
            m_backButton->setProperty("searchResults", false);
            m_redirectFromSearchResultsIndex = -1;
        }
    }
}

// Looks up the saved context and the source's name for the item. Without a context the name stays
// empty and the title has to come from the item's address and page title.
QString DocumentationController::historyTitle(int index)
{
    QWebEngineHistory* history = m_webView->backForwardList();
    const QWebEngineHistoryItem item = history->itemAt(index);
    const QVariantMap context = m_historyContexts.value(historyKey(index)).toMap();
    QString sourceName;
    const QString uuid = context.value(QStringLiteral("lookupUUID")).toString();
    for (const DocsEntry& entry : docs()) {
        if (!uuid.isEmpty() && entry.value(EntryKey::Uuid).toString() == uuid)
            sourceName = entry.value(EntryKey::Name).toString();
    }
    return historyItemTitle(context, sourceName, item.url().toString(), item.title(), !m_bookmarks.isEmpty());
}

void DocumentationController::fillHistoryMenu(QMenu& menu, bool back)
{
    menu.clear();
    if (!m_webView)
        return;
    QWebEngineHistory* history = m_webView->backForwardList();
    const int current = history->currentItemIndex();
    // The nearest page first.
    if (back) {
        // With the current item at 3 this lists 2, 1, 0; forward in a history of 6 lists 4, 5.
        // Each action captures its index by value, and goToHistoryIndex checks it again in case
        // the history has changed since.
        for (int index = current - 1; index >= 0; --index)
            menu.addAction(historyTitle(index), this, [this, index] { goToHistoryIndex(index); });
    } else {
        for (int index = current + 1; index < history->count(); ++index)
            menu.addAction(historyTitle(index), this, [this, index] { goToHistoryIndex(index); });
    }
}

void DocumentationController::goToHistoryIndex(int index)
{
    if (!m_webView)
        return;
    QWebEngineHistory* history = m_webView->backForwardList();
    if (index < 0 || index >= history->count() || index == history->currentItemIndex())
        return;
    // The page being left keeps its lookup even when its load has not finished: once the history step
    // has begun, the view's address is the step's target and the page's own item can no longer be told.
    if (!m_navigatingUsingBackForward && !m_historyContexts.contains(historyKey(history->currentItemIndex())))
        saveLookupContextForCurrentHistoryItem();
    // The target must be stored before goToItem, because decidePolicyForNavigationAction reads it
    // to learn which item the step leads to, even one several places away.
    m_navigatingToBackForwardIndex = index;
    m_navigatingToBackForwardURL = history->itemAt(index).url();
    history->goToItem(history->itemAt(index));
}

// Empty if the context names no source, if the source is gone, or if it has no language; callers
// can't tell these apart.
QString DocumentationController::languageUUIDFromCurrentLookupContext()
{
    const QString uuid = m_lookupContext.value(QStringLiteral("lookupUUID")).toString();
    if (uuid.isEmpty())
        return {};
    for (const DocsEntry& entry : docs()) {
        if (entry.value(EntryKey::Uuid).toString() == uuid)
            return entry.value(DocsKey::Language).toString();
    }
    return {};
}

void DocumentationController::openInBrowser()
{
    const QUrl url(withoutPanelMarker(pageAddress()));
    const QString scheme = url.scheme().toLower();
    // Only web pages go to the browser.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        QApplication::beep();
        return;
    }
    QDesktopServices::openUrl(url);
}

// Unlike openInBrowser this accepts an address of any scheme, and beeps only if there is none.
void DocumentationController::copyCurrentURL()
{
    const QString address = withoutPanelMarker(pageAddress());
    if (address.isEmpty()) {
        QApplication::beep();
        return;
    }
    QApplication::clipboard()->setText(address);
}

// ---- The page's context menu

void DocumentationController::willOpenMenu(KQWebView& page, QMenu& menu, QContextMenuEvent*)
{
    QList<QAction*> kept;
    // actions() returns a list of its own, so actions can be taken out of the menu during the
    // loop.
    for (QAction* action : menu.actions()) {
        // The ampersand marks a keyboard shortcut and would break the prefix tests: "&Save" has to
        // match "Save". The text is a copy, so the action keeps its own.
        const QString title = action->text().remove(u'&');
        if (title.contains(QLatin1String("new window"), Qt::CaseInsensitive)
            || title.startsWith(QLatin1String("Download"), Qt::CaseInsensitive)
            || title.startsWith(QLatin1String("Save"), Qt::CaseInsensitive)) {
            menu.removeAction(action);
            continue;
        }
        kept << action;
    }
    QList<QAction*> top;
    for (QAction* action : m_actionMenu->actions()) {
        const QString role = action->property("pageCommand").toString();
        if (role != QLatin1String("openInBrowser") && role != QLatin1String("copyCurrentURL"))
            continue;
        // The menu owns the copy, which goes away with it. Choosing it triggers the original
        // action, so the command itself stays in one place.
        auto* copy = new QAction(action->text(), &menu);
        copy->setProperty("pageCommand", role);
        connect(copy, &QAction::triggered, action, &QAction::trigger);
        top << copy;
    }
    // Each command is inserted before the same action, so the commands keep their order at the
    // top. With no action left, the null pointer makes insertAction append.
    QAction* first = kept.isEmpty() ? nullptr : kept.first();
    for (QAction* action : top)
        menu.insertAction(first, action);
    if (!top.isEmpty() && first)
        menu.insertSeparator(first);
    // Text selected in the page: looked up with a global source or searched for on the web.
    // The selection as the menu was asked for, else the view's latest one.
    QWebEngineView* engine = page.webView();
    const QWebEngineContextMenuRequest* request = engine ? engine->lastContextMenuRequest() : nullptr;
    // Line breaks and runs of spaces in the selection become single spaces, and a selection of
    // blanks alone ends up empty and adds no search items.
    const QString selected = (request ? request->selectedText() : engine ? engine->selectedText() : QString()).simplified();
    if (!selected.isEmpty()) {
        QList<QAction*> searches = globalDocsContexMenuItems(&menu);
        for (QAction* item : searches)
            item->setData(selected);
        // The web search may already be among the global sources; it is added below only if it
        // isn't, so it doesn't appear twice.
        const bool webSearchListed = std::any_of(searches.cbegin(), searches.cend(),
            [](QAction* item) { return item->property("docsUUID").toString() == WebSearchSourceUUID; });
        if (!webSearchListed && canSearchWithGoogle()) {
            QString name;
            for (const DocsEntry& entry : docs()) {
                if (entry.value(EntryKey::Uuid).toString() == WebSearchSourceUUID)
                    name = entry.value(EntryKey::Name).toString();
            }
            auto* item = new QAction(tr("Search With %1").arg(name), &menu);
            // The item belongs to the menu and not to the controller, so the guarded pointer
            // covers a controller that is gone when the item is chosen.
            const QPointer<DocumentationController> self(this);
            connect(item, &QAction::triggered, item, [self, selected] {
                if (self)
                    self->searchWithGoogle(selected);
            });
            searches.append(item);
        }
        if (!searches.isEmpty()) {
            menu.addSeparator();
            menu.addActions(searches);
        }
    }
    // Runs of separators become one.
    bool previousWasSeparator = true;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() && previousWasSeparator)
            menu.removeAction(action);
        else
            previousWasSeparator = action->isSeparator();
    }
    // Called last, so that it sees the menu in its final form, with the added commands and
    // searches in place.
    updateMenu(menu);
}

} // namespace qv
