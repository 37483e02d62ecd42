/*
 * Keeps what a project search knows about one match and carries its range through later edits. The
 * regex match, the replaced string and the error share one lock and one block made on first use.
 * The range of a match with an editor goes another way: it is worked out on the main thread, while
 * the calling thread waits, from the editor's history index.
 */
#include "find/project/search_result_items.h"

#include "find/find_engine_services.h"
#include "find/project/main_thread.h"

namespace qv {

// The caller must hold m_lock: it is not taken here, and a QMutex cannot be locked twice by one
// thread.
DocumentListSearchResultItem::Extra& DocumentListSearchResultItem::extra()
{
    if (!m_extra)
        m_extra = std::make_unique<Extra>();
    return *m_extra;
}

std::optional<OnigResult> DocumentListSearchResultItem::regexMatch() const
{
    QMutexLocker locker(&m_lock);
    return m_extra ? m_extra->regexMatch : std::nullopt;
}

void DocumentListSearchResultItem::setRegexMatch(std::optional<OnigResult> match)
{
    QMutexLocker locker(&m_lock);
    // Clearing a value when there is no block makes none.
    if (match || m_extra)
        extra().regexMatch = std::move(match);
}

QString DocumentListSearchResultItem::replacedString() const
{
    QMutexLocker locker(&m_lock);
    return m_extra ? m_extra->replacedString : QString();
}

void DocumentListSearchResultItem::setReplacedString(const QString& string)
{
    QMutexLocker locker(&m_lock);
    if (!string.isNull() || m_extra)
        extra().replacedString = string;
}

std::optional<Error> DocumentListSearchResultItem::replaceError() const
{
    QMutexLocker locker(&m_lock);
    return m_extra ? m_extra->replaceError : std::nullopt;
}

void DocumentListSearchResultItem::setReplaceError(std::optional<Error> error)
{
    QMutexLocker locker(&m_lock);
    if (error || m_extra)
        extra().replaceError = std::move(error);
}

Range DocumentListSearchResultItem::matchRange()
{
    // A file that was not open keeps its range for ever: no trip to the main thread.
    if (editor.isNull())
        return m_matchRange;
    runOnMainThreadAndWait([this] { followEdits(); });
    return m_matchRange;
}

void DocumentListSearchResultItem::followEdits()
{
    const FindEngineServices& services = FindEngineServices::shared();
    // The editor may have closed since matchRange() looked, so it is checked again.
    if (editor.isNull() || !services.historyIndex || !services.mapRange)
        return;
    const qsizetype now = services.historyIndex(editor);
    if (now == matchRangeEditorHistoryIndex)
        return;
    const std::optional<Range> mapped = services.mapRange(editor, m_matchRange, matchRangeEditorHistoryIndex, now);
    // Range and index change together or not at all: after a failed mapping the next read starts
    // from the same index.
    if (!mapped)
        return;
    m_matchRange = *mapped;
    matchRangeEditorHistoryIndex = now;
}

void DocumentListSearchResultItem::setMatchRange(Range range)
{
    runOnMainThreadAndWait([this, range] {
        m_matchRange = range;
        const FindEngineServices& services = FindEngineServices::shared();
        if (!editor.isNull() && services.historyIndex)
            matchRangeEditorHistoryIndex = services.historyIndex(editor);
    });
}

} // namespace qv
