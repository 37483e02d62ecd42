// The ranking pass of CompletionController: filters every candidate of the generation against the typed
// word, ranks it, sorts the best ones and decides whether the list may be shown.
#include "completion/controller/completion_controller.h"

#include "completion/controller/completion_lookup.h"
#include "completion/controller/completion_ranking.h"
#include "completion/hits/completion_hits.h"
#include "completion/support/for_each_concurrently.h"
#include "foundation/crash_report.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <memory>

namespace qv {

namespace {

// The pass asks for a sort up to index 8 only; 120 is the increment that the displayed list's
// sorter is given for the rest.
constexpr Index SortedFirst = 8;
constexpr Index SortIncrement = 120;
constexpr qsizetype ParallelChunk = 1024;

} // namespace

FuzzySearchOptions CompletionController::fuzzySearchOptions()
{
    // Read from the defaults on each call, so a changed setting applies from the next pass. The
    // same options also choose the shared thresholds the pass compares ranks with.
    return UserDefaults::standard().boolForKey(QStringLiteral("CodeCompletionFuzzyEnforceCharacterOrder"))
        ? FuzzySearchOptions(FuzzySearchOption::EnforceCharacterOrder)
        : FuzzySearchOptions();
}

void CompletionController::completeWithCurrentCompletions()
{
    // An exception in the pass must not leave a half-updated list behind: it is logged, a report
    // is saved and the completions are cleared. The beep is kept for a request, where the user is
    // waiting for an answer.
    try {
        rankAndShowCurrentCompletions();
    } catch (const std::exception& e) {
        const QString name = QStringLiteral("CompletionController::completeWithCurrentCompletions");
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Caught exception in %1: %2").arg(name, QString::fromUtf8(e.what()));
        CrashReport::saveCrashReportWithException(e, QStringLiteral("-[CompletionController completeWithCurrentCompletions]"));
        if (m_mode == CompletionModeRequested && m_delegate)
            m_delegate->beep();
        clearCompletions();
    }
}

void CompletionController::rankAndShowCurrentCompletions()
{
    if (!m_delegate)
        return;
    // However the pass ends, a list of kept candidates is no longer shown once the generation has ended.
    const std::unique_ptr<void, std::function<void(void*)>> atEnd(this, [this](void*) {
        // The deleter serves as a scope guard. It runs on each return below and also when an
        // exception leaves the method, because the guarded pointer, this, is not null; nothing is
        // freed.
        if (!isGeneratingCompletions())
            m_hidePanelIfNeededAfterUsingIntermediateCompletions = false;
    });
    // A panel already on screen counts as explicit too, so digits typed while it is open go on
    // filtering it.
    const bool explicitRequest = m_mode == CompletionModePanelShown || m_mode == CompletionModeRequested
        || m_mode == CompletionModeDocsLookup;
    const ScopesProtocol* scopes = m_delegate->liveScopesForCompletion();
    if (!scopes || m_completionRange.location == NotFound) {
        clearCompletions();
        return;
    }
    const Index offset = 0;
    const Index location = offset + m_completionRange.location;
    const Index typedLength = m_completionRange.length;
    const TextString& string = scopes->string();
    // The text may have become shorter than the range expects, so this test has to come before the
    // substring is taken.
    if (string.length() < location + typedLength) {
        clearCompletions();
        return;
    }
    m_completionRangeOffsetForScopes = offset;
    const Range range(location, typedLength);
    const QString word = string.substringWithRange(range);

    // Numbers typed in code complete only on request.
    if (!explicitRequest && !word.isEmpty() && word.front() >= u'0' && word.front() <= u'9') {
        // A word such as 1e ends the pass without a scope test, and the displayed list stays as it
        // was.
        if (word.back() == u'e' || word.back() == u'E')
            return;
        // Other words that start with a digit stop here only when the syntax scopes call them
        // numeric; 3d in plain text goes on to ranking.
        if (scopes->matchesScopeSelector(*ScopeSelector::compile(QStringLiteral("constant.numeric"), QStringLiteral("syntax")), range))
            return;
    }

    // The context of the pass.
    const QString scopeName = hitScope(*scopes, range);
    const bool fuzzy = UserDefaults::standard().boolForKey(QStringLiteral("CodeCompletionFuzzy"));
    const FuzzySearchOptions options = fuzzySearchOptions();
    const CompletionRankThresholds& thresholds = CompletionRankThresholds::shared(options);
    Index lineStart = 0;
    string.getLineStart(&lineStart, nullptr, nullptr, Range(location, 0));
    // The line up to the end of the range, read once; positions below are relative to its start.
    const QString line = string.substringWithRange(Range(lineStart, location + typedLength - lineStart));
    const Index lineLocation = location - lineStart;
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addSecs(-86400);
    const QHash<QString, QDateTime> globalHits = CompletionHits::shared().hitsInScope(scopeName);
    const QHash<QString, QDateTime> localHits
        = CompletionHits::shared().isEnabled() ? m_localDocumentHits.value(scopeName) : QHash<QString, QDateTime>();
    // Without hits in the scope the workers skip building a key for each candidate.
    const bool anyHitsInScope = !globalHits.isEmpty() || !localHits.isEmpty();
    const CharacterSet charset = m_charset;

    // Match every candidate.
    const CompletionList candidates = m_completions;
    // One char per candidate, not std::vector<bool>: that type packs its elements into shared
    // bits, and workers setting neighbouring flags would race.
    std::vector<char> kept(size_t(candidates.size()), 0);
    // Each call writes only to its own candidate and its own slot in kept. Returning early drops
    // just that candidate, because its slot stays 0.
    forEachConcurrently(candidates.size(), ParallelChunk, [&](qsizetype index) {
        Completion& candidate = *candidates.at(index);
        // With a limit of 0 a candidate needs a rank of at least 1. The intermediate copies made
        // by the completion job carry a limit of 1 and so need 2.
        const FuzzyRank minimum = FuzzyRank(candidate.extraMatchLimit + 1);
        bool perfect = false;
        FuzzyRank rank = 0;
        QString candidateWord;
        Index extra = 0;
        if (candidate.needsExtraCompletionRangeCalculation) {
            // Some candidates also cover characters in front of the typed word; the length found
            // here widens the word they are matched with.
            extra = extraCompletionLength(candidate, line, 0, Range(lineLocation, typedLength), charset);
            candidate.extraCompletionRangeLength = uint(extra);
        }
        if (extra > 0 && extra <= location) {
            // With lineLocation 5, 2 extra characters and 3 typed ones, line.mid(3) gives the 5
            // characters wanted. If the extra part reaches past the line start, the whole text has
            // to be read instead.
            const QString extended = extra <= lineLocation
                ? line.mid(lineLocation - extra)
                : string.substringWithRange(Range(location - extra, extra + typedLength));
            QList<Range> found;
            rank = fuzzySearchCharacters(candidate.string, extended, &found, options, &perfect);
            // The widened word counts only if its first found range starts at 0. Otherwise the
            // typed word alone is ranked, with perfect reset first so that the failed attempt
            // leaves no trace in it.
            if (found.isEmpty() || found.first().location != 0) {
                perfect = false;
                rank = fuzzySearchCharacters(candidate.string, word, nullptr, options, &perfect);
            }
            if (rank < minimum)
                return;
            candidateWord = extended;
        } else {
            if (extra == 0) {
                candidate.extraCompletionRangeLength = 0;
                if (candidate.missingDependency)
                    return;
            }
            rank = fuzzySearchCharacters(candidate.string, word, nullptr, options, &perfect);
            if (rank < minimum)
                return;
            candidateWord = word;
        }
        // With fuzzy completion off the rank still orders the list, but a candidate must begin
        // with the word, ignoring case.
        if (!fuzzy && !candidate.string.startsWith(candidateWord, Qt::CaseInsensitive))
            return;
        // Such a candidate stays in the list but has no say in whether the list opens. With a
        // required length of 3, typing two characters leaves it ignored.
        candidate.ignoredConsideringPopUp = candidate.requiredPopUpPrefixLength > 0
            && (candidateWord.size() < qsizetype(candidate.requiredPopUpPrefixLength)
                || !candidate.string.startsWith(candidateWord, Qt::CaseInsensitive));
        // The bonus for words near the cursor grows with what is typed: 3 characters add 14.0 * 3
        // = 42.
        if (candidate.closeBy)
            rank = addToRank(rank, 14.0 * double(candidateWord.size()));
        candidate.perfectMatch = perfect;
        candidate.rank = rank;
        candidate.word = candidateWord;
        QDateTime hit;
        if (anyHitsInScope) {
            const QString key = hitKey(candidate);
            // An invalid date compares less than a valid one, so a hit known to just one of the
            // two tables wins.
            hit = std::max(globalHits.value(key), localHits.value(key));
            // Hits older than a day are raised to the same moment, so one from three days ago and
            // one from last week tie.
            if (hit.isValid() && hit < dayAgo)
                hit = dayAgo;
        }
        candidate.hit = hit;
        kept[size_t(index)] = 1;
    });
    CompletionList list;
    bool anyHit = false;
    // Collecting on one thread, in index order, keeps the candidates' order independent of how the
    // workers were scheduled.
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (kept[size_t(i)]) {
            list.append(candidates.at(i));
            anyHit = anyHit || candidates.at(i)->hit.isValid();
        }
    }
    if (anyHit)
        addRecentHitBonus(list, typedLength);

    // Scope and preceding-text tests of candidates that were left to ranking.
    QHash<QString, bool> tested;
    // The answer depends only on the pattern or selector and on the extra length, so it is
    // remembered under both. The prefixes r and s keep a regex and a scope with the same text
    // apart.
    const auto passes = [&](const Completion& candidate) {
        if (!candidate.needsExtraCompletionRangeCalculation || (candidate.scope.isEmpty() && candidate.precedingRegex.isEmpty()))
            return true;
        const Index extra = candidate.extraCompletionRangeLength;
        const Index start = location - std::min<Index>(extra, location);
        if (!candidate.precedingRegex.isEmpty()) {
            const QString key = QStringLiteral("r,%1,%2").arg(candidate.precedingRegex).arg(extra);
            auto it = tested.constFind(key);
            if (it == tested.constEnd())
                it = tested.insert(key, precedingTextMatches(candidate.precedingRegex, *scopes, lineStart, start));
            if (!it.value())
                return false;
        }
        if (!candidate.scope.isEmpty()) {
            const QString key = QStringLiteral("s,%1,%2").arg(candidate.scope).arg(extra);
            auto it = tested.constFind(key);
            if (it == tested.constEnd()) {
                const bool matches = scopes->matchesScopeSelector(
                    *ScopeSelector::compile(candidate.scope, QStringLiteral("syntax")), Range(start, location + typedLength - start));
                it = tested.insert(key, matches);
            }
            if (!it.value())
                return false;
        }
        return true;
    };
    list.removeIf([&](const CompletionPtr& candidate) { return !passes(*candidate); });

    // Deferring at this point leaves the previously displayed list untouched.
    if (m_delegate->shouldCancelAndDeferCurrentCompletions())
        return;
    m_displayedCompletions.setElements(list);
    m_displayedCompletions.setIncrementalSortComparator(compareRankedCompletions, SortIncrement);
    m_displayedCompletions.incrementalSortToIndex(SortedFirst);
    // Taken back in sorted order, because the loop below lets the first perfect match in the list
    // win.
    list = m_displayedCompletions.elements();
    if (m_delegate->shouldCancelAndDeferCurrentCompletions())
        return;

    // Summaries over what may pop up.
    FuzzyRank bestRank = 0;
    Index largestExtra = 0;
    FuzzyRank bestRankWithExtra = 0;
    bool showImmediately = false;
    // Stays true for an empty list; one ignored candidate or one without a target makes it false.
    bool allTargeted = true;
    m_currentPerfectCompletion.reset();
    for (const CompletionPtr& candidate : std::as_const(list)) {
        if (candidate->ignoredConsideringPopUp || candidate->target.isEmpty())
            allTargeted = false;
        if (candidate->ignoredConsideringPopUp)
            continue;
        bestRank = std::max<FuzzyRank>(bestRank, candidate->rank);
        if (candidate->perfectMatch && !m_currentPerfectCompletion)
            m_currentPerfectCompletion = candidate;
        if (candidate->extraCompletionRangeLength > 0) {
            largestExtra = std::max<Index>(largestExtra, candidate->extraCompletionRangeLength);
            bestRankWithExtra = std::max<FuzzyRank>(bestRankWithExtra, candidate->rank);
        }
        showImmediately = showImmediately || candidate->showImmediately;
    }

    bool errorsPending = false;
    bool presentingErrors = false;
    if (list.isEmpty()) {
        errorsPending = hasPersistentCompletionErrorsToPresent();
        // With nothing to list, pending errors open the panel by themselves, and the limits on
        // automatic opening below are skipped.
        if (errorsPending && !explicitRequest) {
            setMode(CompletionModePanelShown);
            didPresentPersistentCompletionErrors();
            presentingErrors = true;
        }
    }

    // Describes a list whose single candidate is a perfect match with a blank insertion, so that
    // accepting it would add nothing.
    const auto isSoleEmptyPerfectMatch = [&](int displayedLimit) {
        return list.size() == 1 && m_lastDisplayedCompletionsCount <= displayedLimit && list.first()->perfectMatch
            && list.first()->insertion.trimmed().isEmpty();
    };
    // A panel kept open with intermediate candidates is judged by the rules for automatic opening,
    // not as one the user already has.
    const bool showingIntermediate = m_mode == CompletionModePanelShown && m_hidePanelIfNeededAfterUsingIntermediateCompletions;
    if (!presentingErrors && m_mode == CompletionModePanelShown && !showingIntermediate) {
        if (m_lastDisplayedCompletionsCount == 1 && isSoleEmptyPerfectMatch(1))
            list.clear();
    } else if (!presentingErrors && m_mode != CompletionModeRequested && m_mode != CompletionModeDocsLookup) {
        const Index minimum = (showImmediately || allTargeted)
            ? 0
            : Index(UserDefaults::standard().integerForKey(QStringLiteral("CodeCompletionWordLength")));
        Index extra = largestExtra;
        // With a minimum of 3, 2 typed characters and 2 extra ones, the extra part would lift the
        // length to 4. If the best rank among such candidates is below the threshold it counts for
        // nothing, and 2 < 3 clears the list.
        if (typedLength < minimum && minimum <= typedLength + largestExtra && bestRankWithExtra < thresholds.b)
            extra = 0;
        if (typedLength + extra < minimum) {
            list.clear();
        } else if (isSoleEmptyPerfectMatch(1)) {
            list.clear();
        } else if (UserDefaults::standard().boolForKey(QStringLiteral("CodeCompletionFuzzyLimit")) && !showingIntermediate
            && !shouldAutoPopUpPanelWithHighFuzzyRank(bestRank, range, *scopes, minimum, thresholds)) {
            list.clear();
        }
    }
    // The list can only have been cleared since it was read back, so comparing sizes is enough to
    // keep both in step.
    if (list.size() != m_displayedCompletions.count())
        m_displayedCompletions.setElements(list);

    // Hand the list on.
    if (m_mode == CompletionModeDocsLookup) {
        // A documentation lookup gets its answer even when the list is empty, and the panel is not
        // used for it.
        m_delegate->didGenerateRequestedResults(list);
        m_mode = CompletionModeIdle;
        CompletionPanel::shared().hideCompletionPanel(*this);
    } else if (list.isEmpty() && m_mode != CompletionModeRequested
        && !(m_mode == CompletionModePanelShown && m_generationAnswersRequest) && !errorsPending) {
        if (m_mode == CompletionModePanelShown)
            setMode(CompletionModeIdle);
    } else {
        // An absent answer counts as consent; only an explicit false stops the list.
        const std::optional<bool> allowed = m_delegate->shouldCompleteWithCompletionRange(m_completionRange);
        if (allowed && !*allowed) {
            setMode(CompletionModeIdle);
        } else {
            // The next pass reads this count when it decides whether a sole perfect match should
            // close the panel.
            m_lastDisplayedCompletionsCount = int(list.size());
            CompletionPanel& panel = CompletionPanel::shared();
            const QRectF glyph
                = m_delegate->completionGlyphRect(list.isEmpty() ? Range::invalid() : m_completionRange);
            panel.completeWithArray(list, glyph, m_delegate->completionFont(m_completionRange), range, *this,
                m_delegate->parentWindowForCompletion(), false, isGeneratingCompletions());
            // The remembered selection is restored once and then forgotten, so it cannot override
            // a later choice.
            if (m_selectedCompletionBeforeUpdate) {
                panel.selectVisibleCompletion(*m_selectedCompletionBeforeUpdate);
                m_selectedCompletionBeforeUpdate.reset();
            }
        }
    }
}

} // namespace qv
