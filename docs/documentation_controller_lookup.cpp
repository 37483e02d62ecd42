// The look-up: the current source's address filled from the look-up's context and shown in the panel,
// and the search field's look-ups as the user types or presses Return.
#include "controls/search_field.h"
#include "docs/documentation_controller.h"
#include "docs/kq_web_view.h"
#include "docs/lookup_template.h"
#include "documents/document.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "platform/log.h"
#include "syntax/scoped_text_storage.h"

#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>

namespace qv {

void DocumentationController::lookup(
    const QString& term, const QVariantMap& completion, const QVariantMap& context, bool autoSelectSource, bool isAutolookup)
{
    if (isAutolookup && (!m_autolookupEnabled || !m_document || !m_document->isRightViewVisible()))
        return;
    QString query = term;
    if (autoSelectSource) {
        if (!m_preferredLookupUUID.isEmpty() && (!isAutolookup || !m_preferredLookupUsesForeignScheme)) {
            selectSourceQuietly(m_preferredLookupUUID);
        } else if (!completion.isEmpty() || !context.isEmpty()) {
            // The sources are ranked for the code the look-up comes from.
            updateDocs();
            docs();
            // A completion's own page is taken from the web only.
            const QUrl page(completion.value(QStringLiteral("docsURL")).toString());
            if (isWebURL(page)) {
                m_lookupURL = m_explicitLookupURL = page.toString();
                query.clear();
            }
            if (const QVariant uuid = completion.value(QStringLiteral("docsUUID")); uuid.typeId() == QMetaType::QString)
                selectSourceQuietly(uuid.toString());
            else
                highestRankedFilterBarIdentifier(m_filterBar->identifiers(), true);
        }
    }
    const QList<DocsEntry>& list = docs();
    const auto found = std::find_if(list.begin(), list.end(),
        [&](const DocsEntry& entry) { return entry.value(EntryKey::Uuid).toString() == m_lookupUUID; });
    const std::optional<DocsEntry> entry = found == list.end() ? std::nullopt : std::optional<DocsEntry>(*found);

    // Search sources answer Return only, not the pause in typing.
    if (m_timeredLookup && m_lookupType == DocsTypeSearch)
        return;
    if (m_timeredLookup) {
        m_timeredLookupDate = QDateTime::currentDateTime();
        m_timeredLookupQuery = m_searchField->text();
    }
    m_searchField->setTextFindModeEnabled(false);
    if (m_searchField->text() != query)
        m_searchField->setText(query);

    if (query.isEmpty() && m_explicitLookupURL.isEmpty() && (m_lookupURL.isEmpty() || m_lookupType != DocsTypeBookmark)) {
        if (m_webView)
            m_webView->loadRequest(QUrl(QStringLiteral("about:blank")));
        m_searchField->clear();
        stopFakeLoading();
        return;
    }
    if (!query.isEmpty() && m_explicitLookupURL.isEmpty() && (m_lookupURL.isEmpty() || m_lookupType == DocsTypeBookmark)) {
        // The selected source is made current again, which looks the text up in it.
        const QVariant selected = m_filterBar->selectedItemIdentifier();
        if (selected.isValid() && !m_reselecting && selected.toString() != m_lookupUUID) {
            m_reselecting = true;
            m_filterBar->selectItemWithIdentifier(selected);
            m_reselecting = false;
        }
        stopFakeLoading();
        return;
    }

    makeLookupContext(query, completion, context, entry, isAutolookup);
    const QString urlTemplate = m_explicitLookupURL.isEmpty() ? m_lookupURL : m_explicitLookupURL;
    m_explicitLookupURL.clear();
    const QString filled = fillLookupTemplate(urlTemplate, m_lookupContext);
    if (!m_lookupContext.isEmpty())
        m_lookupContext.insert(QStringLiteral("lookupURL"), filled);
    QUrl url(filled, QUrl::StrictMode);
    if (!url.isValid())
        url = QUrl(QString::fromLatin1(QUrl::toPercentEncoding(filled, QByteArrayLiteral(":/?#[]@!$&'()*+,;=%"))), QUrl::StrictMode);
    if (!url.isValid() || !isLoadableURL(url)) {
        // Only web pages and the documentation folders' own files are shown; nothing is handed on.
        qCWarning(QuorvelLog).noquote() << "A documentation source's address was not loaded:" << filled;
        stopFakeLoading();
        return;
    }

    if (m_document && !m_document->isRightViewVisible()) {
        m_preventSearchFieldFirstResponder = true;
        m_document->setRightViewVisible(true);
        m_preventSearchFieldFirstResponder = false;
    }
    if (!m_webView)
        initWebView();
    QWebEngineHttpRequest request(url);
    if (entry && !entry->value(EntryKey::POST).toString().isEmpty()) {
        request.setMethod(QWebEngineHttpRequest::Post);
        request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setPostData(fillLookupTemplate(entry->value(EntryKey::POST).toString(), m_lookupContext).toUtf8());
    }
    m_filterBar->startLoading();
    m_webView->page()->load(request);
}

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
    if (isWebURL(url))
        return true;
    if (url.scheme().toLower() != QLatin1String("file"))
        return false;
    LanguageController& store = m_languages ? *m_languages : LanguageController::shared();
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    for (const QString& folder : { store.folders().languageDirectory(), store.folders().globalDocsDirectory() }) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (!root.isEmpty() && path.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

void DocumentationController::makeLookupContext(const QString& query, const QVariantMap& completion,
    const QVariantMap& context, const std::optional<DocsEntry>& entry, bool isAutolookup)
{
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
        if (const QString own = entry->value(DocsKey::Language).toString(); !own.isEmpty())
            languageUUID = own;
    }
    const LanguageRef language = languageUUID.isEmpty() ? nullptr : store.languageWithUUID(languageUUID);
    if (language) {
        made.insert(QStringLiteral("languageName"), language->name());
        made.insert(QStringLiteral("languageUUID"), language->uuid());
    }
    QString scope = context.value(QStringLiteral("scope")).toString();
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
    m_timeredLookupTimer->stop();
    const QString text = m_searchField->text();
    if (!text.isEmpty()) {
        m_timeredLookupTimer->start(text.size() < 3 ? 500 : 400);
        return;
    }
    if (m_webView)
        m_webView->stopLoading();
    m_filterBar->stopLoading();
}

void DocumentationController::timeredLookup()
{
    m_timeredLookup = true;
    lookup(m_searchField->text(), {}, {}, false, false);
    m_timeredLookup = false;
}

// Return looks the text up at once, unless the pause in typing just did.
void DocumentationController::searchFieldReturnPressed()
{
    const QString text = m_searchField->text();
    if (text.isEmpty())
        return;
    const bool justLookedUp = m_timeredLookupDate.isValid()
        && m_timeredLookupDate.msecsTo(QDateTime::currentDateTime()) <= 1000 && m_timeredLookupQuery == text;
    if (justLookedUp)
        return;
    m_timeredLookupTimer->stop();
    lookup(text, {}, {}, false, false);
}

} // namespace qv
