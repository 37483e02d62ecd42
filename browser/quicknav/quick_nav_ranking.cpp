/*
 * Ranks quick-navigation results for a query. Each result is scored from its match rank, its
 * priority and a bonus for having been chosen before; large lists are scored in slices on several
 * threads. The calling thread then drops results without a positive score, sorts the rest and
 * keeps one per identifier. The history finds earlier choices by the key from
 * quickNavSelectionKey(), so choices have to be recorded under that same key.
 */
#include "browser/quicknav/quick_nav_ranking.h"

#include "foundation/fuzzy_matcher.h"
#include "foundation/string_numeric_order.h"
#include "platform/main_thread.h"

#include <QSemaphore>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <numeric>
#include <vector>

namespace qv {

// Replaces the date stored before, so a key counts once, however often it was chosen.
void QuickNavSelectionHistory::record(const QString& key, const QDateTime& when)
{
    m_dates.insert(key, when);
}

std::optional<QDateTime> QuickNavSelectionHistory::dateOf(const QString& key) const
{
    const auto it = m_dates.constFind(key);
    if (it == m_dates.constEnd())
        return std::nullopt;
    return *it;
}

// Weights depend on the order of the dates, not on the time between them. They rise in equal steps
// to 1.0 for the latest: four keys get 0.625, 0.75, 0.875 and 1.0. Equal dates are ordered by key.
QHash<QString, double> QuickNavSelectionHistory::weights() const
{
    QList<std::pair<QDateTime, QString>> byDate;
    byDate.reserve(m_dates.size());
    for (auto it = m_dates.constBegin(); it != m_dates.constEnd(); ++it)
        byDate.append({ it.value(), it.key() });
    std::sort(byDate.begin(), byDate.end());
    QHash<QString, double> weights;
    const double n = double(byDate.size());
    for (qsizetype i = 0; i < byDate.size(); ++i)
        weights.insert(byDate.at(i).second, (double(i) + 1.0) / n * 0.5 + 0.5);
    return weights;
}

// Results without an identifier share their history with others of the same title.
QString quickNavSelectionKey(const QuickNavSearchResult& result)
{
    return result.identifier.isEmpty() ? result.title : result.identifier;
}

// Where search ranges are given, the better of two matches counts: the one within the ranges and
// the one over the whole title. In that case `found` is written only when the rank is not 0.
std::uint16_t quickNavTitleRank(const QuickNavSearchResult& result, const QString& query, QList<Range>* found)
{
    if (result.titleSearchRanges.isEmpty())
        return fuzzySearch(result.title, query, nullptr, found);
    QList<Range> ranges;
    qsizetype covered = 0;
    for (const QuickNavSearchResult::Span& span : result.titleSearchRanges) {
        ranges.append(Range(span.location, span.length));
        covered += span.length;
    }
    QList<Range> partFound;
    FuzzyRank rank = fuzzySearch(result.title, query, &ranges, found ? &partFound : nullptr);
    // Ranges whose lengths add up to the whole title make the second search unnecessary. On equal
    // ranks the match within the ranges is kept.
    if (covered < result.title.size()) {
        QList<Range> wholeFound;
        const FuzzyRank whole = fuzzySearch(result.title, query, nullptr, found ? &wholeFound : nullptr);
        if (whole > rank) {
            rank = whole;
            partFound = std::move(wholeFound);
        }
    }
    if (found && rank)
        *found = std::move(partFound);
    return rank;
}

namespace {

struct Scored {
    qint64 score = 0;
    std::optional<QDateTime> chosen;
};

Scored scoreResult(const QuickNavSearchResult& result, const QString& query, const QuickNavSelectionHistory& history,
    const QHash<QString, double>& weights)
{
    Scored scored;
    // A rank supplied by the provider saves the title search.
    const std::uint16_t rank = result.fuzzySearchRank ? result.fuzzySearchRank : quickNavTitleRank(result, query);
    // Signed: a negative priority lowers a result and can drop it, it never wraps into a huge score.
    if (rank)
        scored.score = result.priority + qint64(rank);
    if (!weights.isEmpty()) {
        const QString key = quickNavSelectionKey(result);
        const auto weight = weights.constFind(key);
        if (weight != weights.constEnd()) {
            // The bonus grows with the length of the query, and an empty query counts as one
            // character so that earlier choices still matter. With a score of 300, a three-letter
            // query and a weight of 0.75 it is 15.75, and the sum is cut to 315.
            const double bonus = double(std::max<qsizetype>(query.size(), 1)) * 7.0 * *weight;
            scored.score = qint64(double(scored.score) + bonus);
            scored.chosen = history.dateOf(key);
        }
    }
    return scored;
}

// Runs body(begin, end) over [0, count) in slices on the pool's threads and the caller's.
void forSlices(qsizetype count, QThreadPool* pool, const std::function<void(qsizetype, qsizetype)>& body)
{
    constexpr qsizetype SmallCount = 2000;
    const int threads = pool ? std::max(1, pool->maxThreadCount()) : 1;
    if (count < SmallCount || threads == 1) {
        body(0, count);
        return;
    }
    // Rounded up, to share the work among the pool's threads and the caller. 10,000 results on
    // four threads make slices of 2,000: four go to the pool and the caller takes the first.
    const qsizetype slice = (count + threads) / (threads + 1);
    QSemaphore done;
    int started = 0;
    qsizetype begin = slice;
    for (; begin < count; begin += slice, ++started) {
        const qsizetype end = std::min(count, begin + slice);
        startOnThreadPool(*pool, [&body, &done, begin, end] {
            body(begin, end);
            done.release();
        });
    }
    body(0, std::min(count, slice));
    // Waits for every started slice. The tasks hold references to `body` and `done`, which must
    // not go away before the last task has released the semaphore.
    done.acquire(started);
}

} // namespace

QList<QuickNavResultPtr> rankQuickNavResults(const QList<QuickNavResultPtr>& results, const QString& query,
    const QuickNavSelectionHistory& history, QThreadPool* pool)
{
    const QHash<QString, double> weights = history.weights();
    // Sized in advance so that each slice writes only its own elements; no lock is needed.
    std::vector<Scored> scores(std::size_t(results.size()));
    forSlices(results.size(), pool, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            scores[std::size_t(i)] = scoreResult(*results.at(i), query, history, weights);
    });

    // Sorting indexes instead of results keeps each result matched with its score.
    std::vector<qsizetype> kept;
    kept.reserve(scores.size());
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (scores[std::size_t(i)].score > 0)
            kept.push_back(i);
    }
    std::sort(kept.begin(), kept.end(), [&](qsizetype a, qsizetype b) {
        const Scored& sa = scores[std::size_t(a)];
        const Scored& sb = scores[std::size_t(b)];
        if (sa.score != sb.score)
            return sa.score > sb.score;
        if (sa.chosen && sb.chosen && *sa.chosen != *sb.chosen)
            return *sa.chosen > *sb.chosen;
        const QuickNavSearchResult& ra = *results.at(a);
        const QuickNavSearchResult& rb = *results.at(b);
        if (const int c = compareIgnoringCaseNumerically(ra.title, rb.title))
            return c < 0;
        if (const int c = compareIgnoringCaseNumerically(ra.subtitle, rb.subtitle))
            return c < 0;
        // The address separates distinct results that are alike in everything else; the order it
        // gives has no meaning.
        return std::less<const void*>()(&ra, &rb);
    });

    QList<QuickNavResultPtr> ranked;
    ranked.reserve(qsizetype(kept.size()));
    // Has to come after the sort: the first result met with an identifier is then the best placed
    // one, and later ones are dropped.
    QSet<QString> identifiers;
    for (const qsizetype i : kept) {
        const QuickNavResultPtr& result = results.at(i);
        // Results without identifier are distinct objects, so only identifiers can repeat.
        if (!result->identifier.isEmpty()) {
            if (identifiers.contains(result->identifier))
                continue;
            identifiers.insert(result->identifier);
        }
        ranked.append(result);
    }
    return ranked;
}

} // namespace qv
