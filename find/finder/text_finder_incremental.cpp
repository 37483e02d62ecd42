// The complete match list: gathered on a thread of its own while the search is in use, highlighted by the
// client, counted in the info label, and reused by the look-ups.
#include "find/finder/text_finder.h"

#include "find/find_engine_services.h"
#include "find/finder/text_finder_client.h"
#include "find/finder/text_finder_matching_job.h"

#include <QLocale>
#include <QMetaObject>

namespace qv {

namespace {

// The thread is named after the finder's class, without its namespace.
QString matchingThreadName(const QObject& finder)
{
    const QString name = QString::fromLatin1(finder.metaObject()->className());
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

} // namespace

void TextFinder::updateMatchesInBackground()
{
    if (m_hasCompleteMatches) {
        if (m_incrementalMatchRanges != m_matches)
            setIncrementalMatchRanges(m_matches);
        return;
    }
    if (m_matchingJob)
        return;
    clearMatches();
    if (!m_incrementalSearchingEnabled || m_searchString.isEmpty())
        return;

    // Everything the thread reads is taken here; the text is shared, never changed in place.
    const QString text = string();
    const RangeArray ranges = stringRanges();
    const QString searchString = m_searchString;
    const TextFinderMatchingType type = m_matchingType;
    const bool ignoreCase = m_ignoreCase;
    const TextFinderClient* client = m_client;
    const quint64 id = ++m_matchingJobCounter;
    std::erase_if(m_retiredMatchingJobs, [](const auto& job) { return job->isFinished(); });
    m_matchingJob = std::make_unique<TextFinderMatchingJob>(id, matchingThreadName(*this),
        [this, id, text, ranges, searchString, type, ignoreCase, client](std::stop_token stop) {
            bool complete = true;
            QList<OnigResult> results;
            RangeArray matches = matchesInRanges(RangeArray { Range(0, text.size()) }, text, ranges, searchString,
                type, ignoreCase, 0, false, &complete, &results, client, stop);
            if (stop.stop_requested())
                return;
            // The finder outlives its jobs (its destructor waits for them), so posting to it is safe.
            QMetaObject::invokeMethod(
                this,
                [this, id, matches = std::move(matches), results = std::move(results), complete] {
                    applyMatchingResult(id, matches, results, complete);
                },
                Qt::QueuedConnection);
        });
}

void TextFinder::applyMatchingResult(
    quint64 job, const RangeArray& matches, const QList<OnigResult>& results, bool complete)
{
    if (!m_matchingJob || m_matchingJob->id() != job)
        return;
    retireMatchingJob();
    if (!complete)
        return;
    setMatches(matches, results, true);
    setIncrementalMatchRanges(matches);
    updateLabel();
}

void TextFinder::retireMatchingJob()
{
    if (!m_matchingJob)
        return;
    m_matchingJob->cancel();
    m_retiredMatchingJobs.push_back(std::move(m_matchingJob));
}

void TextFinder::stopMatchingJobs()
{
    retireMatchingJob();
    for (const auto& job : m_retiredMatchingJobs)
        job->cancel();
    m_retiredMatchingJobs.clear();
}

void TextFinder::clearMatches()
{
    retireMatchingJob();
    if (m_matches.isEmpty() && !m_hasCompleteMatches) {
        updateLabel();
        return;
    }
    setIncrementalMatchRanges({});
    m_matches = {};
    m_regexResults.clear();
    m_hasCompleteMatches = false;
    updateLabel();
    Q_EMIT replaceButtonEnabledChanged(false);
}

void TextFinder::updateLabel()
{
    QString label;
    if (m_replacedCount) {
        label = QStringLiteral("%1 replaced").arg(QLocale().toString(*m_replacedCount));
    } else if (m_hasCompleteMatches) {
        const qsizetype count = m_matches.count();
        if (count > 0) {
            m_previousRegexErrorSearchString.clear();
            label = QStringLiteral("%1 match%2")
                        .arg(QLocale().toString(qlonglong(count)), count == 1 ? QString() : QStringLiteral("es"));
        } else if (const QString error = regexError(); error.isNull()) {
            m_previousRegexErrorSearchString.clear();
            label = QStringLiteral("No matches");
        } else if (m_searchesAutomatically) {
            label = QStringLiteral("Regex Invalid\u2026\nError: %1").arg(error);
        } else {
            if (m_searchString != m_previousRegexErrorSearchString) {
                m_previousRegexErrorSearchString = m_searchString;
                const auto& alert = FindEngineServices::shared().alertInvalidPattern;
                if (QObject* view = contentView(); view && alert)
                    alert(view, error);
            }
            label = QStringLiteral("! \nError: %1").arg(error);
        }
    }
    if (m_client) {
        if (std::optional<QString> answer = m_client->infoLabelToDisplay(*this, label))
            label = *answer;
    }
    if (label == m_label && label.isNull() == m_label.isNull())
        return;
    m_label = label;
    Q_EMIT labelChanged(m_label);
}

QObject* TextFinder::contentView() const
{
    if (!m_client)
        return nullptr;
    Range ignored;
    const std::optional<QObject*> view = m_client->contentViewAtIndex(0, &ignored);
    return view ? *view : nullptr;
}

void TextFinder::search(const QString& text, bool fromSearchField)
{
    // A finder that searches only when asked still forgets its search when the field is emptied, so that
    // its label goes with the text.
    if (!m_searchesAutomatically && fromSearchField && !text.isEmpty())
        return;
    if (fromSearchField) {
        // Typing on after a text without matches does not beep again and again.
        m_ignoreBeepOnMismatch = m_matches.isEmpty();
        invalidateSearch();
    } else {
        m_ignoreBeepOnMismatch = false;
    }
    setSearchString(text);
    if (text.isEmpty()) {
        clearMatches();
        return;
    }
    setSearchStringToPasteboard(text);
    currentMatch();
}

} // namespace qv
