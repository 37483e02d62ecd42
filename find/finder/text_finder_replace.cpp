// Changing the client's text or selections in bulk: replace the selected match (and find on), replace all
// matches of the text or of the selection, select all of them.
#include "find/finder/text_finder.h"

#include "find/finder/text_finder_client.h"
#include "foundation/regex_template.h"

namespace qv {

namespace {

// An empty replace all leaves a caret at each removed match, unless there were this many or more.
constexpr qsizetype MaxCaretsForRemovedMatches = 100;
// Select all over more than this share of the text gathers the complete list first.
constexpr double CompleteListShare = 0.2;

} // namespace

void TextFinder::setOperation(TextFinderOperation operation)
{
    m_operation = operation;
}

// True when every selected range is exactly a match. A caret or an empty list gives false, and a
// client that reports no list is judged by selectedRange().
bool TextFinder::allSelectedRangesAreMatches()
{
    if (!m_client)
        return false;
    const std::optional<QList<Range>> selected = m_client->selectedRanges();
    const QList<Range> ranges = selected ? *selected : QList<Range> { selectedRange() };
    if (ranges.isEmpty())
        return false;
    for (const Range range : ranges) {
        if (range.length == 0)
            return false;
        std::optional<OnigResult> ignored;
        // The match at or after the selection's start must be the selection itself.
        if (matchRelativeToIndex(range.location, false, false, false, false, &ignored) != range)
            return false;
    }
    return true;
}

// Works in stages: if the replace interface is not showing, the call just asks for it and changes
// no text. Otherwise it replaces the selected matches and, for a direction other than 0, finds the
// next one.
void TextFinder::replaceWithDirection(int direction)
{
    if (!m_client)
        return;
    if (!m_findBarVisible || m_operation != TextFinderOperation::Replace) {
        m_operation = TextFinderOperation::Replace;
        Q_EMIT replaceInterfaceRequested();
        return;
    }
    if (!allSelectedRangesAreMatches()) {
        // Not a mismatch: replacing something that is not a match always beeps.
        Q_EMIT beep();
        return;
    }
    const QList<Range> selected = m_client->selectedRanges().value_or(QList<Range> { selectedRange() });
    // The selected ranges are known to be matches, so their number serves as the limit.
    const int replaced = replaceInRanges(selected, selected.size());
    if (replaced == 0) {
        mismatch();
        return;
    }
    if (direction != 0) {
        // The flag is on just for this follow-up find and then gets back whatever value it had
        // before.
        const bool ignored = m_ignoreBeepOnMismatch;
        m_ignoreBeepOnMismatch = true;
        findWithDirection(direction, false);
        m_ignoreBeepOnMismatch = ignored;
    }
}

// The limit of 0 means no limit, and also lets replaceInRanges gather the complete list first.
int TextFinder::replaceAll()
{
    if (!m_client)
        return 0;
    const int replaced = replaceInRanges({ Range(0, string().size()) }, 0);
    if (replaced == 0)
        mismatch();
    return replaced;
}

int TextFinder::replaceAllInSelection()
{
    // Having no client and having one that reports no ranges are treated alike: a beep and 0,
    // without mismatch().
    const std::optional<QList<Range>> selected = m_client ? m_client->selectedRanges() : std::nullopt;
    if (!selected) {
        Q_EMIT beep();
        return 0;
    }
    const int replaced = replaceInRanges(*selected, 0);
    if (replaced == 0)
        mismatch();
    return replaced;
}

int TextFinder::selectAll()
{
    if (!m_client)
        return 0;
    const int selected = selectAllInRanges({ Range(0, string().size()) });
    if (selected == 0)
        mismatch();
    return selected;
}

int TextFinder::selectAllInSelection()
{
    const std::optional<QList<Range>> selected = m_client ? m_client->selectedRanges() : std::nullopt;
    if (!selected) {
        Q_EMIT beep();
        return 0;
    }
    const int count = selectAllInRanges(*selected);
    if (count == 0)
        mismatch();
    return count;
}

// Appends to two parallel lists: results.at(i) belongs to matches.at(i). A limit above 0 counts
// the matches of all ranges together, not per range.
void TextFinder::gatherMatchesInRanges(
    const QList<Range>& ranges, qsizetype limit, QList<Range>& matches, QList<std::optional<OnigResult>>& results)
{
    const Index length = string().size();
    for (const Range given : ranges) {
        if (given.length == 0)
            continue;
        // Clamps to the text. With length 10, a range from 8 to 15 becomes 8 to 10, and one
        // starting at 12 becomes empty at 10, so the loop below skips it.
        const Index start = std::min(given.location, length);
        const Range range(start, std::min(given.end(), length) - start);
        Index nextIndex = NotFound;
        Index restStart = range.location;
        while (restStart < range.end()) {
            std::optional<OnigResult> result;
            const Range match = matchRelativeToIndex(restStart, false, false, false, false, &result, &nextIndex);
            // An empty match exactly at the range's end still counts.
            if (!match.isValid() || match.location < range.location || match.end() > range.end()
                || match.location < restStart)
                break;
            matches.append(match);
            results.append(result);
            if (limit > 0 && matches.size() >= limit)
                return;
            // Going on from an empty match's own end would find it again forever. A match at 4 of
            // length 3 continues at 7, an empty one at 4 continues at 5.
            restStart = match.length > 0 ? match.end() : match.end() + 1;
            // Without the complete list a missing next index proves nothing, so the search goes on
            // from restStart.
            if (nextIndex == NotFound && m_hasCompleteMatches)
                break;
        }
    }
}

// Stores the list, and marks it complete, only if the search ran to its end; a partial result
// leaves the finder's matches as they were.
bool TextFinder::gatherCompleteMatches()
{
    const QString& text = string();
    bool complete = true;
    QList<OnigResult> results;
    const RangeArray matches = matchesInRanges(RangeArray { Range(0, text.size()) }, text, stringRanges(),
        m_searchString, m_matchingType, m_ignoreCase, 0, false, &complete, &results, m_client);
    if (!complete)
        return false;
    setMatches(matches, results, true);
    setIncrementalMatchRanges(matches);
    updateLabel();
    return true;
}

// The span runs from the start of the first range to the end of the last, gaps included, so the
// ranges must be in ascending order. In a text of 1000, ranges 0 to 10 and 300 to 310 span 310,
// which is over the 200 threshold. If gathering fails, the callers still look matches up one by
// one.
void TextFinder::gatherCompleteMatchesForRanges(const QList<Range>& ranges)
{
    if (m_hasCompleteMatches || ranges.isEmpty())
        return;
    const Index length = string().size();
    const Index span = ranges.last().end() - ranges.first().location;
    if (length > 0 && double(span) > CompleteListShare * double(length))
        gatherCompleteMatches();
}

// Collects all matches and their replacements before touching the text, asks the client once for
// the whole set, then edits. Returns the number of replacements made.
int TextFinder::replaceInRanges(const QList<Range>& ranges, qsizetype limit)
{
    if (!m_client)
        return 0;
    m_findAndSelectSkippedRanges.reset();
    // Over a large part of the text each look-up is a step in the complete list rather than a new search.
    if (limit == 0)
        gatherCompleteMatchesForRanges(ranges);
    QList<Range> matches;
    QList<std::optional<OnigResult>> results;
    gatherMatchesInRanges(ranges, limit, matches, results);
    if (matches.isEmpty())
        return 0;

    // A copy, so the caret test at the end sees the same text even if a client call changes
    // m_replacement.
    const QString replacement = m_replacement;
    QStringList replacements;
    replacements.reserve(matches.size());
    // One match without a regex result makes the replacement literal for all of them.
    const bool isTemplate
        = std::all_of(results.begin(), results.end(), [](const std::optional<OnigResult>& r) { return r.has_value(); });
    if (isTemplate) {
        QList<OnigResult> onigResults;
        onigResults.reserve(results.size());
        for (const std::optional<OnigResult>& result : std::as_const(results))
            onigResults.append(*result);
        // The template is expanded on a copy of the whole text and each piece is cut out of it.
        // The ranges therefore refer to the rewritten text: if matches at 0 and 3 of length 2 each
        // become 3 characters, the pieces lie at 0 and 4.
        QString rewritten = string();
        QList<Range> replacedRanges;
        if (!replaceRegexMatches(rewritten, onigResults, replacement, &replacedRanges))
            return 0;
        for (const Range range : std::as_const(replacedRanges))
            replacements.append(rewritten.mid(range.location, range.length));
    } else {
        for (qsizetype i = 0; i < matches.size(); ++i)
            replacements.append(replacement);
    }

    // Only an explicit false is a veto; a client that gives no answer lets the replacement go
    // ahead.
    if (const std::optional<bool> allowed = m_client->shouldReplaceCharactersInRanges(matches, replacements);
        allowed && !*allowed)
        return 0;
    // Last first: the ranges before each replacement stay where they are.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        // A refused edit ends the loop, but the later matches are already changed, so the client
        // is still told. With 5 matches and a refusal at index 2, the result is 2.
        if (!m_client->replaceCharactersInRange(matches.at(i), replacements.at(i))) {
            m_client->didReplaceCharacters();
            return int(matches.size() - 1 - i);
        }
    }
    m_client->didReplaceCharacters();

    // A template can expand to nothing for some matches and not for others, so the expanded texts
    // are checked as well as the replacement itself.
    const bool allEmpty = std::all_of(replacements.begin(), replacements.end(), [](const QString& r) { return r.isEmpty(); });
    if (!m_findBarVisible && replacement.isEmpty() && matches.size() < MaxCaretsForRemovedMatches
        && m_client->canSetSelectedRanges() && allEmpty) {
        QList<Range> carets;
        Index removed = 0;
        for (const Range match : std::as_const(matches)) {
            // Each caret moves back by the text removed before it: matches of length 3 at 2 and 10
            // leave carets at 2 and 7.
            carets.append(Range(match.location - removed, 0));
            removed += match.length;
        }
        setClientSelectedRanges(RangeArray(carets).validRangeArrayForSelection(string().size()).ranges());
    }
    return int(matches.size());
}

// Leaves the selection untouched when nothing matches.
int TextFinder::selectAllInRanges(const QList<Range>& ranges)
{
    if (!m_client || !m_client->canSetSelectedRanges()) {
        Q_EMIT beep();
        return 0;
    }
    m_findAndSelectSkippedRanges.reset();
    gatherCompleteMatchesForRanges(ranges);
    QList<Range> matches;
    QList<std::optional<OnigResult>> results;
    gatherMatchesInRanges(ranges, 0, matches, results);
    if (!matches.isEmpty())
        setClientSelectedRanges(matches);
    return int(matches.size());
}

} // namespace qv
