/*
 * Turns the scopes picked by the dependencies' selectors into an ordered list of grammar regions,
 * all inside the constructor. Runs picked by mode-0 dependencies are labelled first, then their
 * ranks are matched to the root scopes already open, and only then are stretches still at
 * UnpickedRank handed to the region before them. Splitting at restart points follows, because it
 * adds suffixes to labels that rank matching compares as plain names. After construction the
 * members are only read; a cancelled thread leaves them empty.
 */
#include "syntax/scopes_dependency_regions.h"

#include "foundation/ranked_run_array.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <algorithm>

namespace qv {

namespace {

struct Label {
    QString name;
    quint16 rank;
};

// Other Unicode line separators do not count here, so maskGaps() masks them like ordinary text.
bool isLineTerminator(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// What the selector picks over the range; one without a key asks every key but ownKey, whose holes
// would otherwise be resolved by the very parse that asks.
std::optional<ScopeSelectorResult> pick(
    const ScopesProtocol& source, const ScopeSelector& selector, const QString& ownKey, Range range)
{
    if (!selector.key().isEmpty())
        return source.applyScopeSelector(selector, range);
    std::optional<ScopeSelectorResult> answer;
    for (const QString& key : source.scopesKeys()) {
        if (key == ownKey)
            continue;
        const std::optional<ScopeSelectorResult> keyed
            = source.applyScopeSelector(*selector.scopeSelectorWithKey(key), range);
        // Keys without a match leave the answer unset, so the first key that has one starts it and
        // later keys are merged in.
        if (!answer)
            answer = keyed;
        else
            answer->unionResult(keyed ? &*keyed : nullptr);
    }
    return answer;
}

} // namespace

ScopesDependencyRegions::ScopesDependencyRegions(const ScopesProtocol& source,
    const QList<ScopesDependencyPtr>& dependencies, const QString& ownGrammarName, Range regionRange, Range parseRange,
    const QList<ScopePtr>& preceding, const QString& ownKey)
{
    // Picking: which dependency picks each stretch, and with which rank; restart ranks per mode-1 dependency.
    RankedRunArray<qsizetype> picked;
    picked.setAllowsZeroLengthRanges(false);
    QList<std::optional<QString>> providerAnswers(dependencies.size());
    QList<QList<std::pair<Range, quint64>>> restartRanks(dependencies.size());
    for (qsizetype i = 0; i < dependencies.size(); ++i) {
        // Leaving here keeps m_regions empty, so regionAt() gives nullptr; a construction that
        // runs through has at least one region.
        if (isCurrentThreadCancelled())
            return;
        const ScopesDependency& dependency = *dependencies[i];
        const std::optional<ScopeSelectorResult> result = pick(source, *dependency.selector, ownKey, regionRange);
        if (!result)
            continue;
        // The provider is asked once per dependency, with the first scope of the whole result, so
        // all runs of that dependency share one grammar.
        if (dependency.mode == 0 && dependency.grammarNameProvider && !result->isEmpty()) {
            if (const ScopeDescriptor first = result->firstScope(); !first.isNull())
                providerAnswers[i]
                    = dependency.grammarNameProvider(dependency.grammarName.value_or(QString()), first.name()->text());
        }
        result->enumerateObjectsInRange(
            regionRange, [&](const auto& objects, const auto& ranks, Range run, Range, bool&) {
                if (run.length == 0)
                    return;
                // Rank 0 stands for a run nothing was picked in. Mode 0 skips it, but mode 1
                // records it, since the drop to 0 is what shows where a picked stretch ends.
                const quint64 rank = objects.isEmpty() ? 0 : ranks.first();
                if (dependency.mode == 0) {
                    if (rank != 0)
                        picked.addObject(i, run, rank);
                } else {
                    restartRanks[i].append({ run, rank });
                }
            });
    }

    // Labelling: the first dependency of each run names its grammar.
    picked.enumerateObjectsInRange(regionRange, [&](const auto& objects, const auto& ranks, Range run, Range, bool&) {
        if (run.length == 0)
            return;
        std::optional<QString> name;
        if (!objects.isEmpty()) {
            const qsizetype i = objects.first();
            name = providerAnswers[i] ? providerAnswers[i] : dependencies[i]->grammarName;
        }
        // Clamping before the cast keeps a large rank from wrapping: 70000 becomes 65535, not
        // 4464. A picked run without a grammar name falls through to the key's own grammar.
        if (name)
            m_regions.append({ run, *name, quint16(std::min<quint64>(ranks.first(), UnpickedRank)) });
        else
            m_regions.append({ run, ownGrammarName, UnpickedRank });
    });
    if (m_regions.isEmpty())
        m_regions.append({ regionRange, ownGrammarName, UnpickedRank });

    // This has to run before the gaps are given away: an unpicked region whose grammar is already
    // on the stack takes that entry's rank, and with a rank below UnpickedRank it is no longer
    // treated as a gap.
    normaliseRanks(preceding);
    giveGapsToThePickedRegionBefore(parseRange);

    // Ranks are compared only within one dependency. Runs at 0, 4, 9 and 12 with ranks 1, 2, 0 and
    // 1 give a single restart point, at 9, where the rank falls.
    for (const auto& ranks : std::as_const(restartRanks)) {
        quint64 previous = 0;
        for (const auto& [run, rank] : ranks) {
            if (rank < previous)
                m_restartPoints.insert(run.location, 0);
            previous = rank;
        }
    }
    splitAtRestartPoints();
    joinEqualNeighbours();
}

void ScopesDependencyRegions::normaliseRanks(const QList<ScopePtr>& preceding)
{
    QList<ScopePtr> roots;
    for (const ScopePtr& scope : preceding)
        if (scope->rootScopeRank() != 0)
            roots.append(scope);
    // Outermost roots come first (earlier start, then longer, then lower rank), so the innermost
    // open grammar ends up on top of the stack.
    std::stable_sort(roots.begin(), roots.end(), [](const ScopePtr& a, const ScopePtr& b) {
        if (a->range().location != b->range().location)
            return a->range().location < b->range().location;
        if (a->range().length != b->range().length)
            return a->range().length > b->range().length;
        return a->rootScopeRank() < b->rootScopeRank();
    });
    QList<Label> stack;
    for (const ScopePtr& root : std::as_const(roots))
        stack.append({ root->name()->text(), root->rootScopeRank() });

    for (Region& region : m_regions) {
        for (;;) {
            if (stack.isEmpty()) {
                stack.append({ region.label, region.rank });
                break;
            }
            if (stack.last().name == region.label) {
                // The same grammar continues the open state, so the region takes the stack's rank
                // even when its own is higher. A lower rank means returning to an outer level:
                // with html 1, php 2, html 3 on the stack, an html region of rank 1 cuts the stack
                // back to the first entry.
                quint16 g = stack.last().rank;
                if (region.rank < g) {
                    for (qsizetype k = stack.size() - 2; k >= 0; --k) {
                        if (stack[k].name == region.label && stack[k].rank <= g) {
                            g = stack[k].rank;
                            stack.resize(k + 1);
                        }
                    }
                }
                region.rank = g;
                break;
            }
            // A different grammar nests only in a lower rank. With html 1, css 2 open, a js region
            // of rank 2 pops css and is pushed above html. Each further pass pops one entry, so
            // the loop ends.
            if (stack.last().rank < region.rank) {
                stack.append({ region.label, region.rank });
                break;
            }
            stack.removeLast();
        }
    }
}

void ScopesDependencyRegions::giveGapsToThePickedRegionBefore(Range parseRange)
{
    std::optional<Label> lastPicked;
    QList<Region> regions;
    for (const Region& region : std::as_const(m_regions)) {
        if (region.rank != UnpickedRank) {
            lastPicked = Label { region.label, region.rank };
            regions.append(region);
            continue;
        }
        // Nothing precedes a gap at the start, so it keeps the key's own grammar and is not
        // masked.
        if (!lastPicked) {
            regions.append(region);
            continue;
        }
        const Index location = parseRange.location;
        if (parseRange.length == 0 && location >= region.range.location && location < region.range.end()) {
            // Only the character before the parse location belongs to the region before.
            if (region.range.length > 1)
                regions.append({ { region.range.location, region.range.length - 1 }, region.label, region.rank });
            regions.append({ { region.range.end() - 1, 1 }, lastPicked->name, lastPicked->rank });
            continue;
        }
        // This also applies to a gap behind the last picked region. The range is recorded as well
        // as relabelled, because the new grammar must not read the gap's text as its own.
        regions.append({ region.range, lastPicked->name, lastPicked->rank });
        m_maskedGaps.append(region.range);
    }
    m_regions = regions;
}

std::optional<MutableUTF8String> ScopesDependencyRegions::maskGaps(const UTF8String& text, const QList<Range>& gaps)
{
    std::optional<MutableUTF8String> masked;
    for (const Range gap : gaps) {
        // The lines keep their terminators; their content becomes neutral characters.
        const Index end = std::min(gap.end(), text.length());
        Index start = gap.location;
        while (start < end) {
            Index stop = start;
            while (stop < end && !isLineTerminator(text.characterAt(stop)))
                ++stop;
            if (stop > start) {
                // The copy is made at the first character to mask, so gaps holding only line
                // terminators give nullopt. Positions are measured in the original text, so each
                // replacement has to keep the length.
                if (!masked)
                    masked = text.mutableUTF8StringCopy();
                masked->replaceCharactersInRange({ start, stop - start }, char(GapMask));
            }
            start = stop;
            while (start < end && isLineTerminator(text.characterAt(start)))
                ++start;
        }
    }
    return masked;
}

void ScopesDependencyRegions::splitAtRestartPoints()
{
    for (auto it = m_restartPoints.constBegin(); it != m_restartPoints.constEnd(); ++it) {
        const Index q = it.key();
        for (qsizetype k = 0; k < m_regions.size(); ++k) {
            const Region region = m_regions[k];
            // A point on a region's boundary needs no split; joinEqualNeighbours() keeps the two
            // sides apart by looking it up in m_restartPoints.
            if (q <= region.range.location || q >= region.range.end())
                continue;
            m_regions[k].range.length = q - region.range.location;
            // Building on grammarName() drops an earlier suffix. An html region {0, 20} with
            // restarts at 5 and 12 becomes html {0, 5}, html//5 {5, 7} and html//12 {12, 8}.
            m_regions.insert(k + 1,
                { { q, region.range.end() - q }, region.grammarName() + QStringLiteral("//") + QString::number(q),
                    region.rank });
            break;
        }
    }
}

void ScopesDependencyRegions::joinEqualNeighbours()
{
    QList<Region> joined;
    for (const Region& region : std::as_const(m_regions)) {
        // Gaps given to the region before them share its label and rank, so they merge with it
        // here, and with a following region that continues the same state.
        if (!joined.isEmpty() && joined.last().label == region.label && joined.last().rank == region.rank
            && joined.last().range.end() == region.range.location && !m_restartPoints.contains(region.range.location))
            joined.last().range.length += region.range.length;
        else
            joined.append(region);
    }
    m_regions = joined;
}

// Any position outside all regions gives the last one, not just the end. The pointer refers into
// m_regions and must not outlive this object.
const ScopesDependencyRegions::Region* ScopesDependencyRegions::regionAt(Index position) const
{
    for (const Region& region : m_regions)
        if (position >= region.range.location && position < region.range.end())
            return &region;
    return m_regions.isEmpty() ? nullptr : &m_regions.last();
}

} // namespace qv
