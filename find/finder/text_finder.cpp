/*
 * Keeps the state a finder searches with: the client's text with its string ranges, the search
 * settings, the matches found and the find-and-select progress. The text is read from the client
 * on first use and cached; the proposed string ranges are then passed through the client once more
 * for the current matching type. Setters that change the search drop the matches found for the old
 * one, and a note of a coming text change drops the cached text too. The client must send that
 * note before it edits, or later look-ups work on stale text. Sharing a search goes through the
 * pasteboard functions at the end.
 */
#include "find/finder/text_finder.h"

#include "find/finder/text_finder_client.h"
#include "find/finder/text_finder_matching_job.h"
#include "find/finder/text_finder_patterns.h"
#include "find/finder/text_finder_shared_search.h"
#include "find/find_engine_services.h"
#include "foundation/onig_regexp.h"

namespace qv {

TextFinder::TextFinder(QObject* parent)
    : QObject(parent)
{
    // Even without a client this fills the list of matching types, with a null title for each.
    setClient(nullptr);
}

TextFinder::~TextFinder()
{
    // No thread may post to the finder or ask its client once it is gone.
    stopMatchingJobs();
}

QString TextFinder::regexError() const
{
    return regexError(m_searchString, m_matchingType, m_ignoreCase);
}

QString TextFinder::regexError(const QString& searchString, TextFinderMatchingType matchingType, bool ignoreCase)
{
    if (matchingType != TextFinderMatchingType::RegularExpression)
        return {};
    // The pattern is compiled only to learn its error.
    const auto compiled
        = OnigRegexp::compileWithError(searchString, ignoreCase ? OnigOption::IgnoreCase : OnigOption::None);
    if (compiled)
        return {};
    const QString message = compiled.error().message;
    if (message.isEmpty())
        return QStringLiteral("Invalid");
    // The hook may be unset; the message is then shown as Oniguruma words it.
    const auto& capitalize = FindEngineServices::shared().capitalizeMessage;
    return capitalize ? capitalize(message) : message;
}

const QList<TextFinderMatchingType>& TextFinder::proposedMatchingTypes()
{
    using T = TextFinderMatchingType;
    static const QList<T> proposed { T::Contains, T::RegularExpression, T::FullWord, T::StartsWith, T::EndsWith,
        T::FlexibleWhitespace };
    return proposed;
}

void TextFinder::setClient(TextFinderClient* client)
{
    // A job may ask the old client to validate its matches.
    stopMatchingJobs();
    m_client = client;
    m_matchingTypes = proposedMatchingTypes();
    if (m_client) {
        // No answer keeps the full proposal, while an answered empty list leaves no type to offer.
        if (auto allowed = m_client->allowedMatchingTypes(*this, proposedMatchingTypes()))
            m_matchingTypes = *allowed;
    }
    m_matchingTypeTitles.clear();
    for (TextFinderMatchingType type : std::as_const(m_matchingTypes)) {
        // One entry is appended per type, null when there is no title, so both lists share their
        // indexes.
        std::optional<QString> title = m_client ? m_client->titleForMatchingType(*this, type) : std::nullopt;
        m_matchingTypeTitles.append(title.value_or(QString()));
    }
}

// The reference points into the cache, so do not hold it across noteClientStringWillChange(),
// which empties that cache.
const QString& TextFinder::string()
{
    if (!m_string)
        readClientString();
    return *m_string;
}

const RangeArray& TextFinder::stringRanges()
{
    if (!m_string)
        readClientString();
    return m_stringRanges;
}

void TextFinder::readClientString()
{
    QString text;
    RangeArray ranges;
    if (m_client) {
        if (std::optional<QString> whole = m_client->string()) {
            text = *whole;
            ranges = { Range(0, text.size()) };
        } else if (std::optional<Index> length = m_client->stringLength()) {
            text.reserve(qMax<Index>(*length, 0));
            bool previousEndedAtBoundary = true;
            for (Index index = 0; index < *length;) {
                const std::optional<TextFinderStringPiece> piece = m_client->stringAtIndex(index);
                // A piece must end after the index asked for; anything else would never end.
                if (!piece || piece->range.end() <= index)
                    break;
                text += piece->string;
                // A piece that ends without a boundary is joined with the next. Pieces 0 to 5
                // (boundary), 5 to 9 (none) and 9 to 12 give the ranges 0 to 5 and 5 to 12.
                if (ranges.isEmpty() || previousEndedAtBoundary)
                    ranges.append(piece->range);
                else
                    ranges.replace(ranges.count() - 1, unionRange(ranges.at(ranges.count() - 1), piece->range));
                previousEndedAtBoundary = piece->endsWithSearchBoundary;
                index = piece->range.end();
            }
            // The loop does not run for an empty text, which still gets one empty range, just as
            // string() returning an empty text does.
            if (*length == 0)
                ranges = { Range(0, 0) };
        }
    }
    // Must be set before updateStringRanges(), which calls back here while there is no cached text
    // and would recurse without end.
    m_string = text;
    m_proposedStringRanges = ranges;
    updateStringRanges();
}

void TextFinder::updateStringRanges()
{
    if (!m_string) {
        readClientString();
        return;
    }
    // Starts again from the proposed ranges, so what the client made of them for an earlier
    // matching type does not carry over.
    m_stringRanges = m_proposedStringRanges;
    if (!m_client)
        return;
    if (std::optional<RangeArray> answer
        = m_client->searchRangesForMatchingType(*this, m_matchingType, *m_string, m_proposedStringRanges))
        m_stringRanges = *answer;
}

void TextFinder::noteClientStringWillChange()
{
    // What a replace changed is no longer what the text shows once it changes again (an undo of it,
    // say): the label goes with the matches.
    m_replacedCount.reset();
    m_string.reset();
    m_proposedStringRanges = {};
    m_stringRanges = {};
    resetFindAndSelect();
    clearMatches();
}

void TextFinder::noteClientSelectionDidChange()
{
    // Selecting a found match must not end the find and select that is making the selection.
    if (m_updatingClientSelection)
        return;
    resetFindAndSelect();
    setIncrementalMatchRanges({});
}

void TextFinder::setClientSelectedRanges(const QList<Range>& ranges)
{
    if (!m_client || !m_client->canSetSelectedRanges())
        return;
    // The flag covers only notes sent from within setSelectedRanges(); one that arrives after the
    // call returns counts as the user's change.
    m_updatingClientSelection = true;
    m_client->setSelectedRanges(ranges);
    m_updatingClientSelection = false;
}

Range TextFinder::selectedRange() const
{
    if (!m_client)
        return Range(0, 0);
    if (std::optional<Range> first = m_client->firstSelectedRange())
        return *first;
    // An empty list is passed over like a missing answer, since first() needs an element.
    if (std::optional<QList<Range>> selected = m_client->selectedRanges(); selected && !selected->isEmpty())
        return selected->first();
    return Range(0, 0);
}

void TextFinder::setSearchString(const QString& searchString)
{
    // Setting the same text again keeps the matches and the replaced count.
    if (searchString == m_searchString)
        return;
    m_searchString = searchString;
    m_replacedCount.reset();
    clearMatches();
}

void TextFinder::setMatchingType(TextFinderMatchingType type)
{
    if (m_matchingType == type)
        return;
    // Stored first, because updateStringRanges() hands the new type to the client. If no text is
    // cached, the later read uses it anyway.
    m_matchingType = type;
    m_replacedCount.reset();
    // The client answers string ranges per matching type.
    if (m_string)
        updateStringRanges();
    clearMatches();
}

void TextFinder::setIgnoreCase(bool ignoreCase)
{
    if (m_ignoreCase == ignoreCase)
        return;
    m_ignoreCase = ignoreCase;
    m_replacedCount.reset();
    invalidateSearch();
}

void TextFinder::resetFindAndSelect()
{
    // The invalid range is what makes isFindAndSelectActive() answer false.
    m_findAndSelectLatestSelection = Range::invalid();
    m_findAndSelectSkippedRanges.reset();
    m_findAndSelectMovingBackwards = false;
    m_findAndSelectLastOperationWasSkip = false;
}

void TextFinder::setMatches(const RangeArray& matches, const QList<OnigResult>& regexResults, bool complete)
{
    m_matches = matches;
    m_regexResults = regexResults;
    m_hasCompleteMatches = complete;
}

TextFinderSearch TextFinder::currentSearch() const
{
    TextFinderSearch search;
    search.searchString = m_searchString;
    search.operation = m_operation;
    search.matchingType = m_matchingType;
    if (m_operation == TextFinderOperation::Replace)
        search.replacement = m_replacement;
    search.ignoreCase = m_ignoreCase;
    search.wrapAround = m_wrapAround;
    return search;
}

void TextFinder::setSearchStringToPasteboard(const QString& text)
{
    if (m_client) {
        // Only an explicit false refuses; no answer lets the write go ahead.
        if (const std::optional<bool> write = m_client->shouldWriteSearchStringToPasteboard(*this, text);
            write && !*write)
            return;
    }
    TextFinderSearch search = currentSearch();
    // The text may differ from the finder's own search string, which stays as it is.
    search.searchString = text;
    TextFinderSharedSearch& shared = TextFinderSharedSearch::shared();
    shared.writeSearch(this, search);
    // Taken after the write, so the finder counts its own write as already seen.
    m_seenPasteboardChangeCount = shared.pasteboardChangeCount();
    m_ignoredPasteboardString.reset();
}

QString TextFinder::searchStringFromPasteboard()
{
    return TextFinderSharedSearch::shared().pasteboardString();
}

bool TextFinder::shouldReadSearchStringFromPasteboard() const
{
    if (m_searchesAutomatically)
        return true;
    return m_matches.isEmpty() && !isMatchingInBackground();
}

} // namespace qv
