// Moving through the matches: the look-up before or after a position, find next, previous and current,
// find and select (each step adds the next match to the selections; reversing the direction takes the
// last step back), and taking the selection as the search text.
#include "find/finder/text_finder.h"

#include "find/finder/text_finder_action.h"
#include "find/finder/text_finder_client.h"
#include "foundation/character_set.h"
#include "foundation/string_words.h"

#include <algorithm>

namespace qv {

// Moves the selection from match to match, takes the selection as the search text, and decides
// which finder actions may run. performAction passes an action on, and a step in a direction comes
// down to findWithDirection, which picks a start position, asks matchRelativeToIndex for a match
// and shows it through the client. The look-up reads the complete match list once there is one and
// until then searches the text for a single match. The m_findAndSelect fields carry the latest
// selection, the direction and the passed-over ranges from one step to the next. A changed search
// text has to go through invalidateSearch, or look-ups would answer from the old list.
void TextFinder::setIncrementalMatchRanges(const RangeArray& ranges)
{
    // The look-up and the background job both publish the list, so the same one can arrive twice;
    // listeners hear only of a real change.
    if (ranges == m_incrementalMatchRanges)
        return;
    m_incrementalMatchRanges = ranges;
    Q_EMIT incrementalMatchRangesChanged();
}

// Clearing the matches also cancels a running background job, so its late result for the old
// search is dropped.
void TextFinder::invalidateSearch()
{
    clearMatches();
    resetFindAndSelect();
}

// search() sets the flag while the user types on without matches; performAction clears it, so an
// action that was asked for beeps again.
void TextFinder::mismatch()
{
    if (!m_ignoreBeepOnMismatch)
        Q_EMIT beep();
}

// Finds the nearest match by binary search, which needs the list in ascending order. A valid
// nextIndex from an earlier call replaces that search. Returns an invalid range when nothing is
// left on the wanted side; wrapping is up to matchRelativeToIndex.
Range TextFinder::lookUpInCompleteMatches(Index index, bool backwards, std::optional<OnigResult>* regexResult, Index* nextIndex) const
{
    const QList<Range>& list = m_matches.ranges();
    const qsizetype count = list.size();
    // The position is a gap between matches: forwards the match after it is taken, backwards the
    // one before. With matches at 0-3, 5-8 and 10-13, going forwards from 5 gives position 1 and
    // match 5-8; going backwards from 8 gives position 2, hence candidate 1, again 5-8.
    qsizetype position;
    if (nextIndex && *nextIndex != NotFound && *nextIndex <= count)
        position = qsizetype(*nextIndex);
    else if (backwards)
        position = std::partition_point(list.begin(), list.end(), [index](Range r) { return r.end() <= index; })
            - list.begin();
    else
        position = std::partition_point(list.begin(), list.end(), [index](Range r) { return r.location < index; })
            - list.begin();
    qsizetype candidate = backwards ? position - 1 : position;
    // Any overlap with a skipped range rules a match out, but ranges that merely touch do not
    // overlap: 0-3 and 3-5 fail the test 3 < 3.
    const auto skipped = [this](Range r) {
        if (!m_findAndSelectSkippedRanges)
            return false;
        return std::any_of(m_findAndSelectSkippedRanges->begin(), m_findAndSelectSkippedRanges->end(),
            [r](Range s) { return r.location < s.end() && s.location < r.end(); });
    };
    while (candidate >= 0 && candidate < count && skipped(list.at(candidate)))
        candidate += backwards ? -1 : 1;
    if (candidate < 0 || candidate >= count)
        return Range::invalid();
    // The results can be shorter than the matches, as a Contains search yields none, so the index
    // is checked first.
    if (regexResult)
        *regexResult = candidate < m_regexResults.size() ? m_regexResults.at(candidate) : std::optional<OnigResult>();
    // NotFound after the last match makes the next call fall back to the binary search.
    if (nextIndex)
        *nextIndex = candidate + 1 < count ? Index(candidate + 1) : NotFound;
    return list.at(candidate);
}

// Looks from the index to the end of the text (backwards, to its start), then, if allowed, over
// the whole text. Without a complete list it stops at the first match it can use. If nothing turns
// up while ranges are being skipped, they are forgotten and the look-up is repeated.
Range TextFinder::matchRelativeToIndex(Index index, bool backwards, bool wrapAround, bool displayWrapIndicator,
    bool mismatchBeeps, std::optional<OnigResult>* regexResult, Index* nextMatchIndexInCompleteMatches)
{
    if (m_searchesOnlyIncrementally)
        return Range::invalid();
    const QString& text = string();
    const Index length = text.size();
    // A position past the end of the text would otherwise give the span a length below zero.
    index = std::min(index, length);
    const Range span = backwards ? Range(0, index) : Range(index, length - index);

    Range found = Range::invalid();
    if (m_hasCompleteMatches) {
        found = lookUpInCompleteMatches(index, backwards, regexResult, nextMatchIndexInCompleteMatches);
    } else {
        RangeArray searchRanges { span };
        if (m_findAndSelectSkippedRanges)
            searchRanges = searchRanges.minusRanges(*m_findAndSelectSkippedRanges);
        // Only a search over the whole text, with nothing cut out, can stand for the complete
        // list. As the limit is 1, reaching it clears the flag, so it stays set when no match was
        // found, or when the pattern could not be compiled.
        bool complete = span.location == 0 && span.length == length && !m_findAndSelectSkippedRanges;
        QList<OnigResult> results;
        const RangeArray matches = matchesInRanges(searchRanges, text, stringRanges(), m_searchString, m_matchingType,
            m_ignoreCase, 1, backwards, &complete, &results, m_client);
        // An empty list is complete knowledge too: it lets the label say that there are no
        // matches, or show the pattern's error, without waiting for the background job.
        if (complete) {
            setMatches(matches, results, true);
            setIncrementalMatchRanges(matches);
            updateLabel();
        }
        if (!matches.isEmpty()) {
            // Matches come in ascending order, and a backwards search may gather a whole line of
            // them, so the one nearest the index is the last.
            const qsizetype at = backwards ? matches.count() - 1 : 0;
            found = matches.at(at);
            if (regexResult)
                *regexResult = at < results.size() ? results.at(at) : std::optional<OnigResult>();
        }
    }
    if (found.isValid())
        return found;

    // From the very start forwards, or the very end backwards, the whole text has just been
    // searched and a second pass would find nothing new.
    const bool wrappingHelps = backwards ? index < length : index > 0;
    if (!wrapAround || !wrappingHelps) {
        if (m_findAndSelectSkippedRanges) {
            // Resetting before the call ends the recursion, since the repeated look-up no longer
            // comes through here.
            m_findAndSelectSkippedRanges.reset();
            return matchRelativeToIndex(
                index, backwards, wrapAround, displayWrapIndicator, mismatchBeeps, regexResult, nullptr);
        }
        if (regexResult)
            regexResult->reset();
        if (mismatchBeeps)
            mismatch();
        return Range::invalid();
    }
    // The second pass covers the whole text, not just the other side, so a match that straddles
    // the index is found as well. It runs without beep or wrap signal, which leaves a single one
    // of either to this call.
    found = matchRelativeToIndex(backwards ? length : 0, backwards, false, false, false, regexResult, nullptr);
    if (found.isValid()) {
        if (displayWrapIndicator)
            Q_EMIT wrappedAround(backwards);
        return found;
    }
    if (mismatchBeeps)
        mismatch();
    return Range::invalid();
}

// Direction 1 searches on from the end of the start range and -1 back from its beginning.
// Direction 0 searches forwards from the beginning, so it can find the selected text itself. When
// extending, the start is the latest find-and-select match rather than the client's selection.
void TextFinder::findWithDirection(int direction, bool extendSelection)
{
    if (!m_client)
        return;
    const bool backwards = direction < 0;
    std::optional<Range> start;
    if (extendSelection && isFindAndSelectActive()) {
        QList<Range> selected = m_client->selectedRanges().value_or(QList<Range> {});
        // With fewer than two selections there is no step to take back, so the walk simply turns
        // round. Ranges skipped on the way are released, as they may now be wanted.
        if (selected.size() < 2) {
            if (m_findAndSelectLastOperationWasSkip && m_findAndSelectMovingBackwards != backwards)
                m_findAndSelectSkippedRanges.reset();
            start = m_findAndSelectLatestSelection;
        } else if (m_findAndSelectMovingBackwards == backwards) {
            start = m_findAndSelectLatestSelection;
        } else {
            // The opposite direction takes the last step back: its selection goes, and is passed over
            // until the walk comes back the other way.
            const qsizetype at = selected.indexOf(m_findAndSelectLatestSelection);
            // The latest selection is no longer among the client's ranges, so there is nothing to
            // remove and the search goes on from it.
            if (at < 0) {
                start = m_findAndSelectLatestSelection;
            } else {
                // Say A, B and C were selected forwards. One step back drops C and skips it, so
                // the next forward step goes from B to D. A second step back in a row drops B and
                // empties the skipped ranges, so going forwards from A finds B again.
                if (!m_findAndSelectLastOperationWasSkip) {
                    if (!m_findAndSelectSkippedRanges)
                        m_findAndSelectSkippedRanges = RangeArray();
                    m_findAndSelectSkippedRanges = m_findAndSelectSkippedRanges->unionRange(m_findAndSelectLatestSelection);
                } else {
                    m_findAndSelectSkippedRanges.reset();
                }
                m_findAndSelectLastOperationWasSkip = true;
                const qsizetype count = selected.size();
                // The neighbour in the walk's earlier direction becomes the latest; the index goes
                // round at both ends because the walk itself may have wrapped.
                const qsizetype next = backwards ? (at == 0 ? count - 1 : at - 1) : (at == count - 1 ? 0 : at + 1);
                const Range newLatest = selected.at(next);
                selected.removeAt(at);
                setClientSelectedRanges(selected);
                m_client->scrollRangeToVisible(newLatest);
                m_findAndSelectLatestSelection = newLatest;
                // Returning here leaves m_findAndSelectMovingBackwards as it was, so another step
                // the same way still counts as a reversal and takes back one more.
                return;
            }
        }
    }
    const Range from = start.value_or(selectedRange());
    const Index position = direction == 1 ? from.end() : from.location;
    const Range found = matchRelativeToIndex(position, backwards, m_wrapAround, true, true);
    if (found.isValid()) {
        highlightFoundRange(found, extendSelection);
        m_findAndSelectLatestSelection = found;
    }
    m_findAndSelectMovingBackwards = backwards;
    m_findAndSelectLastOperationWasSkip = false;
    // This step may have searched for one match only; the full list gathered now serves the
    // following look-ups and the label.
    updateMatchesInBackground();
}

// A client that cannot set its selection still scrolls to the match and shows the indicator.
void TextFinder::highlightFoundRange(Range range, bool extendSelection)
{
    if (!m_client)
        return;
    if (m_client->canSetSelectedRanges()) {
        if (extendSelection) {
            RangeArray ranges(m_client->selectedRanges().value_or(QList<Range> {}));
            ranges.append(range);
            setClientSelectedRanges(ranges.validRangeArrayForSelection(string().size()).ranges());
        } else {
            setClientSelectedRanges({ range });
        }
    }
    m_client->scrollRangeToVisible(range);
    m_client->showFindIndicatorForRange(*this, range);
}

// Prefers the word that touches the caret, and otherwise searches from the caret in the given
// direction. The result may be invalid, which the caller has to check.
Range TextFinder::wordAroundCaret(Index caret, bool backwards)
{
    const QString& text = string();
    const CharacterSet& word = CharacterSet::wordCharacterSet();
    const Range whole(0, text.size());
    const Range around = expandRange(text, Range(caret, 0), word, whole);
    if (around.length > 0)
        return around;
    const Range searched = backwards ? Range(0, caret) : Range(caret, text.size() - caret);
    return rangeOfCharactersFromSet(
        text, word, backwards ? StringSearchOption::Backwards : StringSearchOptions(), searched);
}

void TextFinder::setSearchStringFromSelection(bool backwards, bool word)
{
    const std::optional<Range> first = m_client ? m_client->firstSelectedRange() : std::nullopt;
    if (!first) {
        Q_EMIT beep();
        return;
    }
    const QString& text = string();
    const Range selected = *first;
    // The client's selection may reach past the current text, and nothing could then be read from
    // it reliably.
    if (selected.end() > Index(text.size())) {
        Q_EMIT beep();
        return;
    }
    Range candidate = selected;
    if (word) {
        const CharacterSet& wordCharacters = CharacterSet::wordCharacterSet();
        const QStringView piece = QStringView(text).mid(selected.location, selected.length);
        // Whole code points are tested, so a surrogate pair counts as one character. An empty
        // selection passes, and the word around the caret is looked for below.
        for (const char32_t c : piece.toUcs4()) {
            if (!wordCharacters.contains(c)) {
                Q_EMIT beep();
                clearMatches();
                return;
            }
        }
        candidate = expandRange(text, selected, wordCharacters, Range(0, text.size()));
    }
    if (selected.length == 0) {
        // The word found for a caret becomes the selection, so the client must be able both to
        // report and to set its selected ranges.
        if (!m_client->canSetSelectedRanges() || !m_client->selectedRanges()) {
            Q_EMIT beep();
            return;
        }
        if (candidate.length == 0)
            candidate = wordAroundCaret(selected.location, backwards);
        if (!candidate.isValid() || candidate.length == 0) {
            Q_EMIT beep();
            return;
        }
    }
    bool selectionChanged = false;
    if (candidate != selected || selected.length == 0) {
        // Only the first range is exchanged for the word; the client's other selections stay.
        QList<Range> ranges = m_client->selectedRanges().value_or(QList<Range> { selected });
        const qsizetype at = ranges.indexOf(selected);
        if (at >= 0)
            ranges.replace(at, candidate);
        else
            ranges.append(candidate);
        setClientSelectedRanges(RangeArray(ranges).validRangeArrayForSelection(text.size()).ranges());
        selectionChanged = true;
    }
    if (!selectionChanged && m_client->selectedRanges() && isFindAndSelectActive()) {
        // Asked again with the selection as it was: the next step of find and select.
        backwards ? findAndSelectPrevious() : findAndSelectNext();
        if (m_matches.isEmpty())
            updateMatchesInBackground();
        return;
    }
    m_searchString = text.mid(candidate.location, candidate.length);
    // This has to come before updateMatchesInBackground, which starts nothing while a complete
    // list or a running job is held.
    invalidateSearch();
    if (word)
        setMatchingType(TextFinderMatchingType::FullWord);
    else if (m_matchingType != TextFinderMatchingType::FlexibleWhitespace)
        setMatchingType(TextFinderMatchingType::Contains);
    // Written once the type is set, so that the other finders take over the type that goes with the text.
    setSearchStringToPasteboard(m_searchString);
    updateMatchesInBackground();
    // Records the selection as the first step, so that asking again in the same direction goes on
    // from here.
    m_findAndSelectLatestSelection = candidate;
    m_findAndSelectMovingBackwards = backwards;
    Q_EMIT searchStringChanged();
}

void TextFinder::performAction(int action)
{
    if (m_client) {
        // Only an explicit false stops the action; a client without an opinion returns no value
        // and the action goes on.
        if (const std::optional<bool> allowed = m_client->shouldPerformTextFinderAction(*this, action);
            allowed && !*allowed)
            return;
    }
    m_ignoreBeepOnMismatch = false;
    // While it is set, the replaced count takes the place of the match count in the label.
    m_replacedCount.reset();
    using A = TextFinderAction;
    switch (A(action)) {
    case A::NextMatch:
        nextMatch();
        break;
    case A::PreviousMatch:
        previousMatch();
        break;
    case A::FindAndSelectNext:
        findAndSelectNext();
        break;
    case A::FindAndSelectPrevious:
        findAndSelectPrevious();
        break;
    case A::SetSearchString:
        setSearchStringFromSelection(false, false);
        break;
    case A::SetSearchStringBackwards:
        setSearchStringFromSelection(true, false);
        break;
    case A::SetSearchStringFullWord:
        setMatchingType(TextFinderMatchingType::FullWord);
        setSearchStringFromSelection(false, true);
        break;
    case A::SelectAll:
        selectAll();
        break;
    case A::SelectAllInSelection:
        selectAllInSelection();
        break;
    case A::SelectAllOccurrences:
        m_findAndSelectSkippedRanges.reset();
        setSearchStringFromSelection(false, false);
        selectAll();
        break;
    case A::Replace:
        replace();
        break;
    case A::ReplaceAndFind:
        replaceAndFind();
        break;
    case A::ReplaceAndFindPrevious:
        replaceAndFindPrevious();
        break;
    case A::ReplaceAll:
    case A::ReplaceAllInSelection:
        // A count of zero is not stored, so the label keeps showing the matches.
        if (const int replaced = A(action) == A::ReplaceAll ? replaceAll() : replaceAllInSelection(); replaced > 0) {
            m_replacedCount = replaced;
            updateLabel();
        }
        break;
    default:
        break;
    }
    // Actions that change the search or the text may have dropped the list; with the bar in view
    // it is gathered again for its label.
    if (!m_hasCompleteMatches && m_findBarVisible && m_searchesAutomatically)
        updateMatchesInBackground();
}

namespace {

// What each action needs of the finder and its client. An action that is not listed is never valid.
struct ActionRequirements {
    TextFinderAction action;
    bool searchText; // a search text that is not empty
    bool selectedText; // a selected range that is not empty, to search in
    bool settableSelection; // a client that can set its selection
    bool editable; // a client whose text may change
};

// The values are matched to the fields by position, so two swapped columns would still compile.
constexpr ActionRequirements actionRequirements[] = {
    // action                                  text   selected settable editable
    { TextFinderAction::ShowFindInterface, false, false, false, false },
    { TextFinderAction::NextMatch, true, false, false, false },
    { TextFinderAction::PreviousMatch, true, false, false, false },
    { TextFinderAction::ReplaceAll, true, false, false, true },
    { TextFinderAction::Replace, true, false, false, true },
    { TextFinderAction::ReplaceAndFind, false, false, false, true },
    { TextFinderAction::SetSearchString, false, false, false, false },
    { TextFinderAction::ReplaceAllInSelection, true, true, false, true },
    { TextFinderAction::SelectAll, true, false, true, false },
    { TextFinderAction::SelectAllInSelection, true, true, true, false },
    { TextFinderAction::HideFindInterface, false, false, false, false },
    { TextFinderAction::ShowReplaceInterface, false, false, false, true },
    { TextFinderAction::HideReplaceInterface, false, false, false, false },
    { TextFinderAction::FindAndSelectNext, true, false, true, false },
    { TextFinderAction::FindAndSelectPrevious, true, false, true, false },
    { TextFinderAction::SetSearchStringBackwards, false, false, false, false },
    { TextFinderAction::SelectAllOccurrences, false, false, false, false },
    { TextFinderAction::ReplaceAndFindPrevious, false, false, false, true },
    // Takes the search text from the selection, so it needs none.
    { TextFinderAction::SetSearchStringFullWord, false, false, true, false },
    { TextFinderAction::InsertPattern, false, false, false, false },
};

} // namespace

// Tells whether an action can run now, from its row in the table and the state of the client;
// without a client none can.
bool TextFinder::validateAction(int action) const
{
    if (!m_client)
        return false;
    const auto* rule = std::find_if(std::begin(actionRequirements), std::end(actionRequirements),
        [action](const ActionRequirements& r) { return int(r.action) == action; });
    if (rule == std::end(actionRequirements))
        return false;
    if (rule->searchText && m_searchString.isEmpty())
        return false;
    if (rule->settableSelection && !m_client->canSetSelectedRanges())
        return false;
    if (rule->editable && !m_client->isEditable())
        return false;
    if (rule->selectedText) {
        const std::optional<QList<Range>> selected = m_client->selectedRanges();
        // One range that is not empty is enough; carets alone give nothing to search in.
        if (!selected || std::none_of(selected->begin(), selected->end(), [](Range r) { return r.length > 0; }))
            return false;
    }
    // A caret will do here, because setSearchStringFromSelection looks for the word around it, but
    // there must be a first range.
    if (rule->action == TextFinderAction::SetSearchStringFullWord)
        return m_client->firstSelectedRange().has_value();
    return true;
}

} // namespace qv
