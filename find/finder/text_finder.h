#pragma once

#include "find/finder/text_finder_search.h"
#include "foundation/onig_result.h"
#include "foundation/range_array.h"
#include "platform/range.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace qv {

class TextFinderClient;
class TextFinderMatchingJob;

// The find engine of one client (an editor, the project search pane). It does all matching itself, with
// six matching types, and reads and changes the client's text only through TextFinderClient.
//
// The finder caches the client's text until the client calls noteClientStringWillChange(), so a client
// must call it before every change of its text.
class TextFinder : public QObject {
    Q_OBJECT

public:
    explicit TextFinder(QObject* parent = nullptr);
    ~TextFinder() override;

    // ---- The matching engine (no finder needed; safe on any thread)

    // The matches of one search in `string`, ascending also when searching backwards.
    // - `ranges`: where a match may lie. `stringRanges`: the pieces of the text searched as units; no
    //   match crosses their borders, and a pattern sees the whole piece (or line) around a search range.
    // - `limitNumberOfMatches`: 0 for no limit. Backwards, the matches nearest the end are the ones found;
    //   for a pattern the last line with matches is gathered whole, so there may be more than the limit.
    // - `canAndDidProduceCompleteResults` (may be null): true on entry asks for every match of the string
    //   ranges (the search ranges then cover the whole text); false on return says the result was cut short
    //   (a limit, the client, a pattern that Oniguruma gave up on).
    // - `regexResults` (may be null): receives the OnigResult of each match, parallel to the result (for the
    //   pattern types; Contains adds none).
    // - `client` (may be null): offered every match first (validateTextFinderMatch).
    // - `stopToken`: a requested stop ends the search at its next check; the result is then incomplete.
    // A pattern that does not compile finds nothing (regexError() says why); so does an empty search text.
    static RangeArray matchesInRanges(const RangeArray& ranges, const QString& string, const RangeArray& stringRanges,
        const QString& searchString, TextFinderMatchingType matchingType, bool ignoreCase,
        qsizetype limitNumberOfMatches, bool backwards, bool* canAndDidProduceCompleteResults,
        QList<OnigResult>* regexResults, const TextFinderClient* client, std::stop_token stopToken = {});

    // For a regular-expression search whose pattern does not compile, Oniguruma's message ("Invalid" when
    // there is none); a null string otherwise.
    QString regexError() const;
    static QString regexError(const QString& searchString, TextFinderMatchingType matchingType, bool ignoreCase);

    // ---- The client

    TextFinderClient* client() const { return m_client; }
    // Not owned. Builds the matching types offered for the client.
    void setClient(TextFinderClient* client);
    // The types offered, in menu order, and their titles (a null title: take it from the Find menu).
    const QList<TextFinderMatchingType>& matchingTypes() const { return m_matchingTypes; }
    const QList<QString>& matchingTypeTitles() const { return m_matchingTypeTitles; }
    static const QList<TextFinderMatchingType>& proposedMatchingTypes();

    // The client's text, read when first needed and cached.
    const QString& string();
    // The cached text without reading it; nullopt when not read yet.
    std::optional<QString> clientString() const { return m_string; }
    // The string ranges of the cached text for the current matching type (reading the text if needed).
    const RangeArray& stringRanges();
    void updateStringRanges();

    // The client's notes: before its text changes, and after its selection changed.
    void noteClientStringWillChange();
    void noteClientSelectionDidChange();

    // Selects ranges in the client as the finder's own change (not the user's).
    void setClientSelectedRanges(const QList<Range>& ranges);
    // The selection that find starts from.
    Range selectedRange() const;
    bool isUpdatingClientSelection() const { return m_updatingClientSelection; }

    // ---- The search

    const QString& searchString() const { return m_searchString; }
    void setSearchString(const QString& searchString);
    TextFinderMatchingType matchingType() const { return m_matchingType; }
    void setMatchingType(TextFinderMatchingType type);
    bool ignoreCase() const { return m_ignoreCase; }
    void setIgnoreCase(bool ignoreCase);

    // ---- Find and select: each step adds the next match to the selections

    // The selection most recently added by find and select; Range::invalid() while not active.
    Range findAndSelectLatestSelection() const { return m_findAndSelectLatestSelection; }
    void setFindAndSelectLatestSelection(Range range) { m_findAndSelectLatestSelection = range; }
    const std::optional<RangeArray>& findAndSelectSkippedRanges() const { return m_findAndSelectSkippedRanges; }
    bool isFindAndSelectActive() const { return m_findAndSelectLatestSelection.isValid(); }
    void resetFindAndSelect();

    // ---- The matches of the search in the text

    const RangeArray& matches() const { return m_matches; }
    const QList<OnigResult>& regexResults() const { return m_regexResults; }
    bool hasCompleteMatches() const { return m_hasCompleteMatches; }
    void setMatches(const RangeArray& matches, const QList<OnigResult>& regexResults, bool complete);
    void clearMatches();
    const RangeArray& incrementalMatchRanges() const { return m_incrementalMatchRanges; }
    void setIncrementalMatchRanges(const RangeArray& ranges);
    // Drops the matches and the find-and-select state: the search or the text it ran on changed.
    void invalidateSearch();

    // ---- Moving through the matches

    bool wrapAround() const { return m_wrapAround; }
    void setWrapAround(bool wrapAround) { m_wrapAround = wrapAround; }
    // While true, a look-up finds nothing (and does not beep): only the incremental matches are shown.
    bool searchesOnlyIncrementally() const { return m_searchesOnlyIncrementally; }
    void setSearchesOnlyIncrementally(bool only) { m_searchesOnlyIncrementally = only; }
    bool ignoreBeepOnMismatch() const { return m_ignoreBeepOnMismatch; }
    void setIgnoreBeepOnMismatch(bool ignore) { m_ignoreBeepOnMismatch = ignore; }

    // The match after `index` (or before it, backwards), passing over the find-and-select skipped ranges;
    // Range::invalid() when there is none. `wrapAround` tries again from the other end of the text, and
    // `displayWrapIndicator` then announces wrappedAround(). `mismatch` beeps when nothing is found.
    // `nextMatchIndexInCompleteMatches` (may be null) carries a position in the complete match list from
    // one look-up to the next.
    Range matchRelativeToIndex(Index index, bool backwards, bool wrapAround, bool displayWrapIndicator,
        bool mismatch, std::optional<OnigResult>* regexResult = nullptr, Index* nextMatchIndexInCompleteMatches = nullptr);

    void nextMatch() { findWithDirection(1, false); }
    void previousMatch() { findWithDirection(-1, false); }
    // The match at or after the start of the selection.
    void currentMatch() { findWithDirection(0, false); }
    void findAndSelectNext() { findWithDirection(1, true); }
    void findAndSelectPrevious() { findWithDirection(-1, true); }
    // The selection (or the word at the caret) becomes the search text; `word` asks for full-word matching.
    void setSearchStringFromSelection(bool backwards, bool word);
    // Selects the range (added to the selections when extending) and reveals it.
    void highlightFoundRange(Range range, bool extendSelection);
    // Whether the client has a selection and every selected range is exactly a match.
    bool allSelectedRangesAreMatches();

    // ---- Replace, replace all and select all

    // The find bar shows itself, its replace row and its replacement through these; without a find bar the
    // replacement is the one last set.
    bool isFindBarVisible() const { return m_findBarVisible; }
    void setFindBarVisible(bool visible) { m_findBarVisible = visible; }
    TextFinderOperation operation() const { return m_operation; }
    void setOperation(TextFinderOperation operation);
    const QString& replacement() const { return m_replacement; }
    void setReplacement(const QString& replacement) { m_replacement = replacement; }

    // Replaces the selected match; the variants then find the next or the previous one.
    void replace() { replaceWithDirection(0); }
    void replaceAndFind() { replaceWithDirection(1); }
    void replaceAndFindPrevious() { replaceWithDirection(-1); }
    // The matches of the whole text, or of the selected ranges; each answers the number replaced and beeps
    // (unless suppressed) when it is none.
    int replaceAll();
    int replaceAllInSelection();
    int selectAll();
    int selectAllInSelection();
    // Replaces the matches inside `ranges` (at most `limit`, 0 for all) in one batch, last first; answers
    // their number. A pattern search takes the replacement as a template ($1, ${name}, \U ... \E).
    int replaceInRanges(const QList<Range>& ranges, qsizetype limit);
    int selectAllInRanges(const QList<Range>& ranges);

    // ---- Incremental matching: every match of the search, gathered on a thread of its own

    // Starts gathering the complete match list when none is at hand and none is being gathered; the result
    // is applied on this thread only while its job is still the current one.
    void updateMatchesInBackground();
    bool isMatchingInBackground() const { return m_matchingJob != nullptr; }
    // Off until the owner turns it on: without it no list is gathered in the background.
    bool isIncrementalSearchingEnabled() const { return m_incrementalSearchingEnabled; }
    void setIncrementalSearchingEnabled(bool enabled) { m_incrementalSearchingEnabled = enabled; }
    // Whether a search follows each change of the search field; when not, an invalid pattern is reported
    // by an alert.
    bool searchesAutomatically() const { return m_searchesAutomatically; }
    void setSearchesAutomatically(bool automatically) { m_searchesAutomatically = automatically; }
    // The search field's action: `text` is the field's text; `fromSearchField` says that typing sent it.
    void search(const QString& text, bool fromSearchField);

    // The info label: the match count, "No matches", an invalid pattern's error; null for none.
    const QString& label() const { return m_label; }
    void updateLabel();

    // ---- The shared search (TextFinderSharedSearch)

    // The finder's configuration as a record; the replacement only in the replace operation.
    TextFinderSearch currentSearch() const;
    // Writes the text to the application's pasteboard and makes this configuration with it the shared
    // search, unless the client refuses.
    void setSearchStringToPasteboard(const QString& text);
    static QString searchStringFromPasteboard();
    // Whether a re-read of the pasteboard may change this finder now: always when it searches
    // automatically, else only while it holds no matches and gathers none.
    bool shouldReadSearchStringFromPasteboard() const;
    // A pasteboard text that must not come back into the search field (the user emptied the field).
    const std::optional<QString>& ignoredPasteboardString() const { return m_ignoredPasteboardString; }
    void setIgnoredPasteboardString(const std::optional<QString>& text) { m_ignoredPasteboardString = text; }
    // The pasteboard's change count when this finder last read or wrote it; nullopt before the first read.
    std::optional<quint64> seenPasteboardChangeCount() const { return m_seenPasteboardChangeCount; }
    void setSeenPasteboardChangeCount(quint64 count) { m_seenPasteboardChangeCount = count; }
    // The generation of the shared search this finder loaded last (0: none).
    quint64 loadedSharedSearchGeneration() const { return m_loadedSharedSearchGeneration; }
    void setLoadedSharedSearchGeneration(quint64 generation) { m_loadedSharedSearchGeneration = generation; }

    // ---- Numbered actions (TextFinderAction)

    void performAction(int action);
    bool validateAction(int action) const;

Q_SIGNALS:
    // Nothing was found, or an action could not run: the client's owner beeps.
    void beep();
    // A find passed the end of the text (or its start, backwards) and went on from the other end.
    void wrappedAround(bool backwards);
    void incrementalMatchRangesChanged();
    void searchStringChanged();
    // The info label changed (a null label hides it).
    void labelChanged(const QString& label);
    // A replace ran while the find bar or its replace row was hidden: the find bar shows both.
    void replaceInterfaceRequested();
    // Whether the find bar's replace button can replace (every selection is a match).
    void replaceButtonEnabledChanged(bool enabled);

private:
    void readClientString();
    void findWithDirection(int direction, bool extendSelection);
    void mismatch();
    Range lookUpInCompleteMatches(Index index, bool backwards, std::optional<OnigResult>* regexResult, Index* nextIndex) const;
    Range wordAroundCaret(Index caret, bool backwards);
    void replaceWithDirection(int direction);
    // The matches inside the ranges, each with its OnigResult (none for Contains), at most `limit`.
    void gatherMatchesInRanges(const QList<Range>& ranges, qsizetype limit, QList<Range>& matches,
        QList<std::optional<OnigResult>>& results);
    // Every match of the whole text as the complete match list, shown and counted; false when cut short.
    bool gatherCompleteMatches();
    // The complete list, when none is at hand and the ranges span more than a fifth of the text.
    void gatherCompleteMatchesForRanges(const QList<Range>& ranges);
    void applyMatchingResult(quint64 job, const RangeArray& matches, const QList<OnigResult>& results, bool complete);
    void retireMatchingJob();
    // Cancels every job and waits for their threads.
    void stopMatchingJobs();
    QObject* contentView() const;

    TextFinderClient* m_client = nullptr;
    QList<TextFinderMatchingType> m_matchingTypes;
    QList<QString> m_matchingTypeTitles;
    std::optional<QString> m_string;
    // The ranges read with the text, and those the client made of them for the matching type.
    RangeArray m_proposedStringRanges;
    RangeArray m_stringRanges;
    bool m_updatingClientSelection = false;

    QString m_searchString;
    TextFinderMatchingType m_matchingType = TextFinderMatchingType::Contains;
    bool m_ignoreCase = true;

    Range m_findAndSelectLatestSelection = Range::invalid();
    std::optional<RangeArray> m_findAndSelectSkippedRanges;
    bool m_findAndSelectMovingBackwards = false;
    bool m_findAndSelectLastOperationWasSkip = false;

    RangeArray m_matches;
    QList<OnigResult> m_regexResults;
    bool m_hasCompleteMatches = false;
    RangeArray m_incrementalMatchRanges;

    bool m_wrapAround = true;
    bool m_searchesOnlyIncrementally = false;
    bool m_ignoreBeepOnMismatch = false;

    bool m_findBarVisible = false;
    TextFinderOperation m_operation = TextFinderOperation::Find;
    QString m_replacement;

    bool m_incrementalSearchingEnabled = false;
    bool m_searchesAutomatically = true;
    // The job whose result is applied; cancelled jobs wait in the retired list until their thread ended.
    std::unique_ptr<TextFinderMatchingJob> m_matchingJob;
    std::vector<std::unique_ptr<TextFinderMatchingJob>> m_retiredMatchingJobs;
    quint64 m_matchingJobCounter = 0;
    QString m_label;
    // The count of the last Replace All, shown as the label ("3 replaced") until the next action or search.
    std::optional<int> m_replacedCount;
    QString m_previousRegexErrorSearchString;

    std::optional<QString> m_ignoredPasteboardString;
    quint64 m_loadedSharedSearchGeneration = 0;
    std::optional<quint64> m_seenPasteboardChangeCount;
};

} // namespace qv
