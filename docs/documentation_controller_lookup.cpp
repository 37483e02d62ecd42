// The look-up: the current source's address filled from the look-up's context and shown in the panel,
// and the search field's look-ups as the user types or presses Return.
#include "controls/search_field.h"
#include "docs/docs_page_scripts.h"
#include "docs/documentation_controller.h"
#include "docs/find_in_page_script.h"
#include "docs/kq_web_view.h"
#include "docs/local_docs.h"
#include "docs/lookup_template.h"
#include "documents/document.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "syntax/scoped_text_storage.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>

#include <algorithm>

namespace qv {

namespace {

// The web search engine the web-search source has to point at for the web search to be offered.
const QString WebSearchHost = QStringLiteral("duckduckgo.com");

bool isLoopbackHost(const QString& host)
{
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace

// Runs in stages: pick the source, perhaps hand over to the web-search probe, deal with queries
// the source cannot take, fill the template, check the address, then show it. Each stage may end
// the look-up with a return, so the page area is restored by a guard instead of at each exit.
void DocumentationController::lookup(
    const QString& term, const QVariantMap& completion, const QVariantMap& context, bool autoSelectSource, bool isAutolookup)
{
    // An autolookup never opens the panel: with the panel hidden it ends here, so the code below
    // that shows the panel serves explicit look-ups only.
    if (isAutolookup && (!m_autolookupEnabled || !m_document || !m_document->isRightViewVisible()))
        return;
    if (!isAutolookup)
        ++m_lookupCount;
    // Whatever path an autolookup takes below, the page area comes back: either a load shows it or the
    // early return does.
    struct PageAreaGuard {
        DocumentationController* self;
        bool active;
        bool loading = false;
        ~PageAreaGuard()
        {
            // Runs at every return of an autolookup. The area stays hidden in two cases: a load
            // has begun (loading is set just before it), or a probe is in flight, whose finished
            // handler then decides.
            if (active && !loading && !self->m_alternativeAutolookupReply)
                self->cacheDisplay(false);
        }
    } guard { this, isAutolookup };
    if (isAutolookup)
        cacheDisplay(true);
    QString query = term;
    if (autoSelectSource) {
        // The preferred source beats the ranking, except for an autolookup when that source uses a
        // foreign scheme. The ranking below then chooses instead.
        if (!m_preferredLookupUUID.isEmpty() && (!isAutolookup || !m_preferredLookupUsesForeignScheme)) {
            selectSourceQuietly(m_preferredLookupUUID);
        } else if (!completion.isEmpty() || !context.isEmpty()) {
            // The sources are ranked for the code the look-up comes from.
            updateDocs();
            // Called for its effect: updateDocs only marks the list stale while the panel is
            // hidden, and the filter bar's identifiers read below must belong to the rebuilt list.
            docs();
            // A completion's own page is taken from the web only.
            const QUrl page(completion.value(QStringLiteral("docsURL")).toString());
            if (isWebURL(page)) {
                // The explicit address wins over the source's template further down. It also keeps
                // the query, emptied on the next line, from being taken as a request for the
                // bookmarks strip.
                m_lookupURL = m_explicitLookupURL = page.toString();
                query.clear();
            }
            if (const QVariant uuid = completion.value(QStringLiteral("docsUUID")); uuid.typeId() == QMetaType::QString)
                selectSourceQuietly(uuid.toString());
            else
                highestRankedFilterBarIdentifier(m_filterBar->identifiers(), true);
        }
    }
    // A newer look-up replaces a probe still under way. On the probe's own second pass the reply
    // is already null, so this does nothing.
    cancelAlternativeAutolookup();
    const QList<DocsEntry>& list = docs();
    const auto found = std::find_if(list.begin(), list.end(),
        [&](const DocsEntry& entry) { return entry.value(EntryKey::Uuid).toString() == m_lookupUUID; });
    // A copy, because showing the panel further down can make the source list stale and the
    // entry's POST template is read after that.
    const std::optional<DocsEntry> entry = found == list.end() ? std::nullopt : std::optional<DocsEntry>(*found);

    // The prevent flag is set during the second pass from runSavedAlternativeAutolookup. Without
    // it that pass would start another probe, and so on without end.
    if (isAutolookup && entry && entry->value(DocsKey::AlternativeAutolookup).toBool() && !m_preventAlternativeAutolookup) {
        performAlternativeAutolookup(query, completion, context);
        return;
    }
    // Search sources answer Return only, not the pause in typing.
    if (m_timeredLookup && m_lookupType == DocsTypeSearch)
        return;
    // Return right after a delayed lookup that showed something does not show it again.
    const auto noteLookupMade = [this] {
        if (!m_timeredLookup)
            return;
        m_timeredLookupDate = QDateTime::currentDateTime();
        m_timeredLookupQuery = m_searchField->text();
    };
    leaveFindMode();
    // In a look-up made while typing the query is the field's own text, so the field is not
    // rewritten under the user's caret.
    if (m_searchField->text() != query)
        m_searchField->setText(query);

    // Nothing to look up: the bookmarks strip takes the page's place. A bookmark source with an
    // address is let through, since its page needs no query, and so is an explicit address.
    if (query.isEmpty() && m_explicitLookupURL.isEmpty() && (m_lookupURL.isEmpty() || m_lookupType != DocsTypeBookmark)) {
        m_codeInitiatedWebViewLoad = true;
        // Otherwise a page still waiting for the first empty page would follow the blank one
        // loaded here.
        m_pendingLoad.reset();
        if (m_webView) {
            guard.loading = true;
            m_provisionalURL = QUrl(QStringLiteral("about:blank"));
            m_webView->loadRequest(m_provisionalURL);
        }
        setLinksViewVisible(true);
        m_searchField->clear();
        stopFakeLoading();
        return;
    }
    if (!query.isEmpty() && m_explicitLookupURL.isEmpty() && (m_lookupURL.isEmpty() || m_lookupType == DocsTypeBookmark)) {
        // The selected source is made current again, which looks the text up in it.
        const QVariant selected = m_filterBar->selectedItemIdentifier();
        // Selecting can lead back into this method. The flag limits that to one round should the
        // source still have no address to search, and a source that is already current is not
        // selected again.
        if (selected.isValid() && !m_reselecting && selected.toString() != m_lookupUUID) {
            m_reselecting = true;
            m_filterBar->selectItemWithIdentifier(selected);
            m_reselecting = false;
        }
        stopFakeLoading();
        return;
    }

    // Kept before makeLookupContext replaces it; the refinement test below compares the two.
    const QVariantMap oldContext = m_lookupContext;
    makeLookupContext(query, completion, context, entry, isAutolookup);
    const QString urlTemplate = m_explicitLookupURL.isEmpty() ? m_lookupURL : m_explicitLookupURL;
    // An explicit address serves one look-up. Left set, it would override the template of every
    // later one.
    m_explicitLookupURL.clear();
    const QString filled = fillLookupTemplate(urlTemplate, m_lookupContext);
    // The filled address is kept for the next look-up's refinement test. The context is empty when
    // no source is current, and it stays empty.
    if (!m_lookupContext.isEmpty())
        m_lookupContext.insert(QStringLiteral("lookupURL"), filled);
    QUrl url(filled, QUrl::StrictMode);
    // Second try with the offending characters escaped. Reserved characters and "%" are left alone
    // so that existing escapes are not doubled: "a b%41" becomes "a%20b%41". A lone "%", as in
    // "100%", stays invalid and ends in the error message.
    if (!url.isValid())
        url = QUrl(QString::fromLatin1(QUrl::toPercentEncoding(filled, QByteArrayLiteral(":/?#[]@!$&'()*+,;=%"))), QUrl::StrictMode);
    if (!url.isValid()) {
        displayError(QStringLiteral("The address of the documentation source is not a valid URL."));
        stopFakeLoading();
        return;
    }

    // A refinement of the previous query with the same source and context.
    bool refinement = false;
    if (!m_lookupUUID.isEmpty() && url.scheme().toLower() != QLatin1String("file") && oldContext.contains(QStringLiteral("query"))) {
        const QString oldQuery = oldContext.value(QStringLiteral("query")).toString();
        // Either query may be the longer one, so typing on from "str" to "string" and deleting
        // back to "str" both count.
        refinement = query.startsWith(oldQuery) || oldQuery.startsWith(query);
        for (auto it = oldContext.begin(); refinement && it != oldContext.end(); ++it) {
            // These three keys are left out because the query is expected to differ, hasNavigated
            // starts again as false in each new context, and lookupURL has its own comparison
            // below.
            if (it.key() != QLatin1String("query") && it.key() != QLatin1String("hasNavigated") && it.key() != QLatin1String("lookupURL"))
                refinement = m_lookupContext.value(it.key()) == it.value();
        }
        // With "{query}" in the template the filled addresses differ: a new page.
        refinement = refinement && oldContext.value(QStringLiteral("lookupURL")) == m_lookupContext.value(QStringLiteral("lookupURL"));
    }

    const QString scheme = url.scheme().toLower();
    if (!scheme.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file")
        && !isLocalDocsURL(url)) {
        // Another application's address: never while typing or for an autolookup, else once the user agrees.
        if (!m_timeredLookup && !isAutolookup && confirmOpeningElsewhere(url))
            QDesktopServices::openUrl(url);
        stopFakeLoading();
        return;
    }
    // Catches what the scheme test lets through, such as a file outside the documentation folders
    // or a web address without a host.
    if (!isLoadableURL(url)) {
        qCWarning(QuorvelLog).noquote() << "A documentation address outside the documentation folders was not loaded:" << filled;
        stopFakeLoading();
        return;
    }

    if (m_document && !m_document->isRightViewVisible()) {
        m_preventSearchFieldFirstResponder = true;
        m_document->setRightViewVisible(true);
        m_preventSearchFieldFirstResponder = false;
    }
    // Noted only once the address has passed the checks. After a look-up that was turned away, for
    // instance for another application's address, Return still goes through and can ask the user.
    noteLookupMade();
    QByteArray postBody;
    // The body is filled from the same context as the address; an empty one means a plain GET in
    // loadInWebView.
    if (entry && !entry->value(EntryKey::POST).toString().isEmpty())
        postBody = fillLookupTemplate(entry->value(EntryKey::POST).toString(), m_lookupContext).toUtf8();

    if (!m_webView) {
        initWebView();
        // The history starts with the empty page; the lookup's page follows once it is there.
        m_codeInitiatedWebViewLoad = true;
        // A look-up that arrives before the empty page is there finds the web view made and takes
        // a path below, where this pending page is dropped in favour of the newer one.
        m_pendingLoad = std::pair(url, postBody);
        guard.loading = true;
        m_filterBar->startLoading();
        m_provisionalURL = QUrl(QStringLiteral("about:blank"));
        m_webView->loadRequest(m_provisionalURL);
        return;
    }
    m_codeInitiatedWebViewLoad = true;
    // A refinement replaces the page from within it, which a web page may do and the program's own pages may
    // not be asked to: the engine refuses a page's move to them, and the page met may still be the empty one.
    if (refinement && postBody.isEmpty() && !isLocalDocsURL(url)) {
        const QString address = pageAddress();
        if (!address.isEmpty() && !address.startsWith(QLatin1String("about:"))) {
            // Asked through typeof because calling a function the page does not define would
            // throw. Pages without it are replaced by the script further down.
            const QVariant type = m_webView->evaluateJavaScriptSynchronously(QStringLiteral("typeof QuorvelDocsContextUpdate"));
            if (type.isValid() && type.toString() != QLatin1String("undefined")) {
                // The new context goes in first, since the call on the next line is what makes the
                // page act on it. Any answer but true falls through to replacing the page.
                m_webView->evaluateJavaScript(lookupContextScript(m_lookupContext, contextHost()));
                if (m_webView->evaluateJavaScriptSynchronously(QStringLiteral("QuorvelDocsContextUpdate()")).toBool()) {
                    // The page showed the new query itself.
                    m_codeInitiatedWebViewLoad = false;
                    setLinksViewVisible(false);
                    stopFakeLoading();
                    return;
                }
            }
        }
        installSetupScripts();
        m_pendingLoad.reset();
        guard.loading = true;
        m_filterBar->startLoading();
        // location.replace swaps the current history entry, so typing "s", "st", "str" leaves one
        // step to go back over, not three. The address must be filled in by a single arg call: a
        // second one would take an escape such as "%20" for a place marker.
        m_webView->evaluateJavaScript(
            QStringLiteral("window.location.replace(%1)").arg(javaScriptStringLiteral(url.toString(QUrl::FullyEncoded))));
        return;
    }
    guard.loading = true;
    loadInWebView(url, postBody);
}

// Needs an existing web view, which lookup makes sure of. The scripts are installed and the state
// set before the load starts, so that they are in place when the page begins to arrive.
void DocumentationController::loadInWebView(const QUrl& url, const QByteArray& postBody)
{
    // A newer lookup replaces one still waiting for the first empty page.
    m_pendingLoad.reset();
    installSetupScripts();
    QWebEngineHttpRequest request(url);
    if (!postBody.isEmpty()) {
        request.setMethod(QWebEngineHttpRequest::Post);
        request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setPostData(postBody);
    }
    m_codeInitiatedWebViewLoad = true;
    m_provisionalURL = url;
    m_filterBar->startLoading();
    m_webView->page()->load(request);
}

// The message box runs its own event loop, so other slots may run before it returns; the caller
// uses only its local address afterwards. Cancel is the default button, so Return declines, as
// does closing the box.
bool DocumentationController::confirmOpeningElsewhere(const QUrl& url)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Open in Another Application?"),
        QStringLiteral("The documentation source asks another application to open \u201c%1\u201d.").arg(url.toDisplayString()),
        QMessageBox::NoButton, m_view->window());
    box.setInformativeText(QStringLiteral("Open it only when you trust the source."));
    QPushButton* open = box.addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == open;
}

// ---- The web-search probe

void DocumentationController::performAlternativeAutolookup(
    const QString& query, const QVariantMap& completion, const QVariantMap& context)
{
    const qsizetype schemeEnd = m_lookupURL.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return;
    const qsizetype siteStart = schemeEnd + 3;
    const qsizetype slash = m_lookupURL.indexOf(u'/', siteStart);
    const QString site = m_lookupURL.mid(siteStart, slash < 0 ? -1 : slash - siteStart);
    if (site.isEmpty())
        return;
    // The search engine is the configured web-search source, and only while the user has it on: the
    // looked-up word goes to no host the user switched off. There is no built-in one.
    QUrl engine;
    for (const QVariant& value : m_defaults.arrayForKey(QStringLiteral("GlobalDocs"))) {
        const QVariantMap source = value.toMap();
        // The braces of placeholders are dropped so that the template parses as a URL; just its
        // scheme, host and port are used below.
        if (source.value(EntryKey::Uuid).toString() == WebSearchSourceUUID && source.value(EntryKey::Enabled).toBool())
            engine = QUrl(urlWithScheme(source.value(EntryKey::URL).toString().remove(u'{').remove(u'}')));
    }
    // Stored before the branch below, as runSavedAlternativeAutolookup reads them both at once,
    // when there is no engine, and later, when the reply has come.
    m_alternativeAutolookupQuery = query;
    m_alternativeAutolookupCompletion = completion;
    m_alternativeAutolookupContext = context;
    if (!engine.isValid() || engine.host().isEmpty()) {
        runSavedAlternativeAutolookup();
        return;
    }
    QUrl probe;
    // Over https; plain http only to this machine.
    probe.setScheme(isLoopbackHost(engine.host()) ? engine.scheme().toLower() : QStringLiteral("https"));
    probe.setHost(engine.host());
    probe.setPort(engine.port());
    probe.setPath(QStringLiteral("/search"));
    const QVariantMap values { { QStringLiteral("q"), query }, { QStringLiteral("site"), site } };
    probe.setQuery(fillLookupTemplate(QStringLiteral("btnI=I&q={q}+site:{site}"), values), QUrl::TolerantMode);

    QNetworkRequest request(probe);
    // The redirect itself is the answer: were it followed, the finished handler would see the
    // target page's status instead of the 302 and its Location.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A timeout also ends in finished, without a status, and so takes the handler's "nothing to
    // show" path.
    request.setTransferTimeout(15000);
    if (const QString agent = m_defaults.stringForKey(QStringLiteral("DocsUserAgent")); !agent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, agent);
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    // HEAD is enough, since the handler reads only the status and the Location header.
    QNetworkReply* reply = m_network->head(request);
    // Must be set before returning: lookup's guard tests it to keep the page area hidden while the
    // probe runs.
    m_alternativeAutolookupReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { alternativeAutolookupFinished(reply); });
}

void DocumentationController::alternativeAutolookupFinished(QNetworkReply* reply)
{
    // Comes before the test for a superseded reply, so that cancelled replies are freed too.
    reply->deleteLater();
    if (reply != m_alternativeAutolookupReply)
        return;
    m_alternativeAutolookupReply = nullptr;
    // Zero when no HTTP answer came, as after a network error.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Resolving allows for a relative Location. With no such header the result is the reply's own
    // address, hence the separate header test below.
    const QUrl location = reply->url().resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
    if (status == 302 && reply->hasRawHeader(QByteArrayLiteral("Location"))) {
        // The engine's first hit: taken from the web only.
        if (isWebURL(location)) {
            m_lookupURL = m_explicitLookupURL = location.toString(QUrl::FullyEncoded);
            runSavedAlternativeAutolookup();
            return;
        }
        qCWarning(QuorvelLog).noquote() << "A web search's answer was not followed:" << location.toString();
    } else if (status == 200) {
        // The engine answered with a page of its own instead of a hit, so the query goes to the
        // source's own address.
        runSavedAlternativeAutolookup();
        return;
    }
    // Nothing to show: the page that was there comes back.
    cacheDisplay(false);
    stopFakeLoading();
}

void DocumentationController::runSavedAlternativeAutolookup()
{
    m_preventAlternativeAutolookup = true;
    // The source is already chosen, so it is not selected again. Still passed as an autolookup, so
    // the hiding and restoring of the page area work as on the first pass.
    lookup(m_alternativeAutolookupQuery, m_alternativeAutolookupCompletion, m_alternativeAutolookupContext, false, true);
    m_preventAlternativeAutolookup = false;
}

void DocumentationController::cancelAlternativeAutolookup()
{
    if (QNetworkReply* reply = m_alternativeAutolookupReply) {
        // Cleared before abort, which emits finished at once: the handler then finds a reply that
        // is no longer current and leaves without touching the page.
        m_alternativeAutolookupReply = nullptr;
        reply->abort();
    }
}

QList<QAction*> DocumentationController::globalDocsContexMenuItems(QObject* parent)
{
    QList<QAction*> items;
    for (const DocsEntry& entry : docs()) {
        // An entry with a language key belongs to that language and is not global.
        if (entry.contains(DocsKey::Language) || entry.value(EntryKey::Type).toInt() != DocsTypeDocumentation)
            continue;
        auto* item = new QAction(tr("Search With %1").arg(entry.value(EntryKey::Name).toString()), parent);
        const QString uuid = entry.value(EntryKey::Uuid).toString();
        item->setProperty("docsUUID", uuid);
        // The actions belong to the given parent and may outlive the controller, so the handler
        // checks before using it.
        const QPointer<DocumentationController> self(this);
        connect(item, &QAction::triggered, item, [self, item, uuid] {
            if (!self)
                return;
            self->selectSourceQuietly(uuid);
            // The text is read from the action's data when it is triggered, so whoever shows the
            // menu has to put it there first.
            self->lookup(item->data().toString(), {}, {}, false, false);
        });
        items.append(item);
    }
    return items;
}

bool DocumentationController::canSearchWithGoogle()
{
    if (!canLookUp())
        return false;
    const QList<DocsEntry>& entries = docs();
    // Both the identifier and the host must match: a web-search source the user has pointed at
    // another engine no longer counts.
    return std::any_of(entries.cbegin(), entries.cend(), [](const DocsEntry& entry) {
        return entry.value(EntryKey::Uuid).toString() == WebSearchSourceUUID
            && entry.value(EntryKey::URL).toString().contains(WebSearchHost, Qt::CaseInsensitive);
    });
}

void DocumentationController::searchWithGoogle(const QString& query)
{
    if (!canSearchWithGoogle())
        return;
    selectSourceQuietly(WebSearchSourceUUID);
    lookup(query, {}, {}, false, false);
}

// Makes the source current while the flag holds back the look-up that a selection otherwise
// starts; callers follow with their own.
void DocumentationController::selectSourceQuietly(const QString& uuid)
{
    m_suppressLookupOnFilterBarSelectionChange = true;
    m_filterBar->selectItemWithIdentifier(uuid);
    m_suppressLookupOnFilterBarSelectionChange = false;
}

bool DocumentationController::isWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool DocumentationController::isLoadableURL(const QUrl& url) const
{
    if (isWebURL(url) || isLocalDocsURL(url))
        return true;
    if (url.scheme().toLower() != QLatin1String("file"))
        return false;
    LanguageController& store = m_languages ? *m_languages : LanguageController::shared();
    // The canonical path has links and ".." resolved, so a path cannot lead out of a folder by
    // them. It is empty for a file that does not exist, which is then refused.
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    for (const QString& folder : { store.folders().languageDirectory(), store.folders().globalDocsDirectory() }) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The empty test matters when a folder is missing: "" plus "/" would match every absolute
        // path. The added slash keeps "/docs-old/a" from passing as part of "/docs".
        if (!root.isEmpty() && path.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

void DocumentationController::makeLookupContext(const QString& query, const QVariantMap& completion,
    const QVariantMap& context, const std::optional<DocsEntry>& entry, bool isAutolookup)
{
    // Without a current source the context is emptied, and lookup then stores no address in it, so
    // the next look-up cannot count as a refinement.
    if (m_lookupUUID.isEmpty()) {
        m_lookupContext.clear();
        return;
    }
    QVariantMap made { { QStringLiteral("query"), query }, { QStringLiteral("lookupUUID"), m_lookupUUID } };
    if (!completion.isEmpty())
        made.insert(QStringLiteral("codeCompletionObject"), cleanedCompletionObject(completion));
    if (!context.isEmpty())
        made.insert(QStringLiteral("editorObject"), context);
    LanguageController& store = m_languages ? *m_languages : LanguageController::shared();
    QString languageUUID = m_document ? m_document->currentLanguageUUID() : QString();
    if (entry) {
        made.insert(QStringLiteral("lookupName"), entry->value(EntryKey::Name));
        // A source that belongs to a language goes by that language, even where the document's is
        // a different one.
        if (const QString own = entry->value(DocsKey::Language).toString(); !own.isEmpty())
            languageUUID = own;
    }
    const LanguageRef language = languageUUID.isEmpty() ? nullptr : store.languageWithUUID(languageUUID);
    if (language) {
        made.insert(QStringLiteral("languageName"), language->name());
        made.insert(QStringLiteral("languageUUID"), language->uuid());
    }
    QString scope = context.value(QStringLiteral("scope")).toString();
    // The caller's scope comes first; failing that, the one at the editor's latest selection, and
    // with no editor it stays empty.
    if (scope.isEmpty()) {
        if (Editor* editor = this->editor(); editor && editor->scopedTextStorage())
            scope = QString::fromUtf8(
                editor->scopedTextStorage()->scopeStringForKey(QStringLiteral("syntax"), editor->latestSelectedRange().location));
    }
    made.insert(QStringLiteral("scope"), scope);
    made.insert(QStringLiteral("lang"),
        scopeBasedLanguageName(entry ? entry->value(DocsKey::EffectiveScope).toString() : QString(), scope));
    made.insert(QStringLiteral("docsDirectory"), store.docsDirectoryForLanguage(language));
    made.insert(QStringLiteral("isAutolookup"), isAutolookup);
    made.insert(QStringLiteral("hasNavigated"), false);
    made.insert(QStringLiteral("isHistoryItem"), false);
    m_lookupContext = made;
}

// ---- The search field

void DocumentationController::searchFieldTextDidChange()
{
    // Each change restarts the wait, so the look-up comes only after a pause in typing.
    m_timeredLookupTimer->stop();
    const QString text = m_searchField->text();
    if (m_searchField->isTextFindModeEnabled()) {
        m_timeredLookupTimer->start(text.isEmpty() ? 0 : text.size() < 3 ? 500 : 200);
        return;
    }
    if (!text.isEmpty()) {
        // One or two characters wait longer, as more typing is likely: "ab" waits 500 ms, "abc"
        // 400 ms.
        m_timeredLookupTimer->start(text.size() < 3 ? 500 : 400);
        return;
    }
    if (!m_bookmarks.isEmpty()) {
        // The empty query leads lookup to the bookmarks strip, or to the page of a current
        // bookmark source.
        lookup(QString(), {}, {}, false, false);
        return;
    }
    if (m_webView)
        m_webView->stopLoading();
    m_filterBar->stopLoading();
}

void DocumentationController::timeredLookup()
{
    if (m_searchField->isTextFindModeEnabled()) {
        // Read before the search and put back after it, along with the focus, so that the user can
        // go on typing where they were.
        const int start = m_searchField->selectionStart();
        const int length = m_searchField->selectionLength();
        const int cursor = m_searchField->cursorPosition();
        if (m_webView)
            m_webView->searchFor(m_searchField->text(), true, false, true);
        m_searchField->setFocus(Qt::OtherFocusReason);
        if (length > 0)
            m_searchField->setSelection(start, length);
        else
            m_searchField->setCursorPosition(cursor);
        return;
    }
    // While set, lookup leaves search sources alone, does not ask about other applications, and
    // notes the time and text for searchFieldReturnPressed.
    m_timeredLookup = true;
    lookup(m_searchField->text(), {}, {}, false, false);
    m_timeredLookup = false;
}

// Return looks the text up at once, unless the pause in typing just did.
void DocumentationController::searchFieldReturnPressed()
{
    if (m_searchField->isTextFindModeEnabled()) {
        performTextFinderAction(2);
        return;
    }
    const QString text = m_searchField->text();
    if (text.isEmpty())
        return;
    // If the pause looked up "abc" and Return comes 600 ms later, nothing happens; after 1500 ms,
    // or with "abcd", the text is looked up. Search sources are never noted by the pause, so
    // Return reaches them.
    const bool justLookedUp = m_timeredLookupDate.isValid()
        && m_timeredLookupDate.msecsTo(QDateTime::currentDateTime()) <= 1000 && m_timeredLookupQuery == text;
    if (justLookedUp)
        return;
    // Otherwise a wait still running would look the same text up a second time.
    m_timeredLookupTimer->stop();
    lookup(text, {}, {}, false, false);
}

} // namespace qv
