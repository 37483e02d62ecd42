#pragma once

#include "browser/quicknav/quick_nav_engine.h"
#include "platform/range.h"

#include <QDateTime>
#include <QHash>

#include <optional>

class QThreadPool;

namespace qv {

// The results the user chose, by selection key, with the time of the latest choice. Lives as long as the
// process; stored nowhere. Main thread.
class QuickNavSelectionHistory {
public:
    void record(const QString& key, const QDateTime& when);
    std::optional<QDateTime> dateOf(const QString& key) const;
    // A chosen result's share of the bonus: 1 for the latest choice down to just over 0.5 for the oldest.
    QHash<QString, double> weights() const;

private:
    QHash<QString, QDateTime> m_dates;
};

// What makes results the same choice: the identifier, or the title when there is none.
QString quickNavSelectionKey(const QuickNavSearchResult& result);

// The title's fuzzy rank for the query within its search ranges; when these cover less than the whole
// title, the whole title is matched too and the higher rank wins. `found` gets the matched parts. 0
// when it does not match.
std::uint16_t quickNavTitleRank(const QuickNavSearchResult& result, const QString& query, QList<Range>* found = nullptr);

// Ranks results for the query as the panel lists them: score = priority + the provider's rank, or + the
// title's fuzzy rank, plus a bonus of up to 7 per query character for results chosen before (which lists
// them even when the title does not match). Results whose score is not above 0 are left out. Higher
// scores first, then the more recent choice, then title and subtitle (ignoring case, numbers by value);
// of several results with one identifier only the first stays. Scoring uses the pool's threads.
QList<QuickNavResultPtr> rankQuickNavResults(const QList<QuickNavResultPtr>& results, const QString& query,
    const QuickNavSelectionHistory& history, QThreadPool* pool = nullptr);

} // namespace qv
