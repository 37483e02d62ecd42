/*
 * Turns ignore lists into compiled patterns and tests message texts against them. A single pattern
 * is searched on the calling thread; several go to the background pool while the caller blocks
 * until all tasks have reported.
 */
#include "diagnostics/ignore_patterns.h"

#include "platform/main_thread.h"

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

namespace qv {

IgnorePatterns::IgnorePatterns(const QStringList& texts)
{
    for (const QString& line : linesOf(texts)) {
        if (OnigRegexpPtr regexp = OnigRegexp::compile(line))
            m_patterns.push_back(Pattern { std::move(regexp) });
    }
}

QStringList IgnorePatterns::linesOf(const QStringList& texts)
{
    QStringList lines;
    for (const QString& text : texts) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            // Trimming also removes the carriage return of Windows line ends: "a\r\n\n b" gives
            // "a" and "b".
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                lines.append(trimmed);
        }
    }
    return lines;
}

bool IgnorePatterns::matches(Pattern& pattern, const QStringList& texts) const
{
    if (pattern.dropped)
        return false;
    const quint64 givenUpBefore = OnigRegexp::givenUpSearchCount();
    // A match in a later text still counts after a search gave up on an earlier one; the pattern
    // is dropped only when no text matched.
    for (const QString& text : texts) {
        if (!text.isEmpty() && pattern.regexp->search(QStringView(text)))
            return true;
    }
    if (OnigRegexp::givenUpSearchCount() != givenUpBefore)
        pattern.dropped = true;
    return false;
}

bool IgnorePatterns::matchesAny(const QStringList& texts)
{
    if (m_patterns.empty())
        return false;
    if (m_patterns.size() == 1)
        return matches(m_patterns.front(), texts);
    // Each pattern is its own task; the first match makes the others skip their search.
    std::atomic<bool> found { false };
    QSemaphore done;
    QThreadPool& pool = *backgroundPool();
    for (Pattern& pattern : m_patterns) {
        pool.start([this, &pattern, &texts, &found, &done] {
            if (!found.load(std::memory_order_relaxed) && matches(pattern, texts))
                found = true;
            done.release();
        });
    }
    // The tasks hold references to locals of this call, so it must not return before each has
    // released once, including those that skipped their search.
    done.acquire(int(m_patterns.size()));
    return found;
}

} // namespace qv
