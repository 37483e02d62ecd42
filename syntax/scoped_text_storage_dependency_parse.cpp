// The parse of a key that depends on other keys: each region is parsed with its own grammar instance,
// the scope stack pruned to the instances that continue, and the results joined into one.

#include "syntax/detail/region_anchor.h"
#include "syntax/grammar_pattern.h"
#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_edited_range_info.h"

#include <algorithm>

namespace qv {

namespace {

bool hasRootPattern(const Scope& scope, const std::shared_ptr<GrammarPattern>& root)
{
    const std::shared_ptr<GrammarPattern> pattern = scope.pattern();
    if (pattern == root)
        return true;
    return pattern && root && pattern->identifier() == root->identifier();
}

// Whether `inner` is nested in `outer` by position and name path.
bool liesInside(const Scope& inner, const Scope& outer)
{
    return outer.ancestors().size() < inner.ancestors().size() && outer.range().location <= inner.range().location
        && inner.ancestors().contains(outer.name());
}

bool isLineStart(const UTF8String& text, Index position)
{
    return position == 0 || text.characterAt(position - 1) == u'\n';
}

void sortOutermostFirst(QList<ScopePtr>& scopes)
{
    std::stable_sort(scopes.begin(), scopes.end(),
        [](const ScopePtr& a, const ScopePtr& b) { return Scope::depthOrder(*a, *b) < 0; });
}

} // namespace

std::unique_ptr<Scopes> ScopedTextStorage::parseRegions(const PreparedParse& job, const UTF8String& text,
    const ScopesParser::AssertionHandler& assertionHandler, QList<ScopePtr>& endStack)
{
    ScopesParser& parser = *job.parser;
    const Range parseRange = job.parseRange;
    const bool emptyParse = parseRange.length == 0;
    const Index parseEnd = emptyParse ? parseRange.location + 1 : parseRange.end();
    const WordRuleText patchText; // the word rule of manual scopes does not apply to parsed scopes

    // The region to parse for each label: those that meet the parse range; for an empty parse at the end of
    // the text, the last one.
    QList<qsizetype> walked;
    for (qsizetype k = 0; k < job.regions.size(); ++k) {
        const Range r = job.regions[k].range;
        if (r.end() > parseRange.location && r.location < parseEnd)
            walked.append(k);
    }
    if (walked.isEmpty() && emptyParse && !job.regions.isEmpty()
        && job.regions.last().range.end() == parseRange.location)
        walked.append(job.regions.size() - 1);

    QList<ScopePtr> stack = job.preceding;
    QList<ScopePtr> relevant;
    std::unique_ptr<Scopes> combined;
    for (qsizetype w = 0; w < walked.size(); ++w) {
        const ScopesDependencyRegions::Region& region = job.regions[walked[w]];
        const Index s = std::clamp(region.range.location, parseRange.location, parseRange.end());
        const Index n = emptyParse ? 0 : std::min(region.range.end(), parseRange.end()) - s;
        const Index regionEnd = s + n;
        const quint16 r = region.rank;
        const QString grammarName = region.grammarName();
        const std::shared_ptr<GrammarPattern> root = parser.rootPatternForGrammar(grammarName);

        // Scopes of deeper instances, or of another grammar at this rank, do not continue into the region.
        QList<bool> marked(stack.size(), false);
        for (qsizetype i = 0; i < stack.size(); ++i) {
            const Scope& scope = *stack[i];
            marked[i]
                = scope.rootScopeRank() > r || (scope.rootScopeRank() == r && root && !hasRootPattern(scope, root));
        }
        if (marked.contains(true) && marked.contains(false)) {
            const QList<bool> direct = marked;
            for (qsizetype i = 0; i < stack.size(); ++i) {
                if (direct[i] || stack[i]->rootScopeRank() != 0)
                    continue;
                for (qsizetype j = 0; j < stack.size(); ++j)
                    if (direct[j] && liesInside(*stack[i], *stack[j]))
                        marked[i] = true;
            }
        }
        if (s == parseRange.location) {
            if (const auto restart = job.restartPoints.constFind(s); restart != job.restartPoints.constEnd())
                for (qsizetype i = 0; i < stack.size(); ++i)
                    if (stack[i]->range().location >= *restart)
                        marked[i] = true;
        }
        QList<ScopePtr> pruned;
        QList<ScopePtr> kept;
        for (qsizetype i = 0; i < stack.size(); ++i)
            (marked[i] ? pruned : kept).append(stack[i]);
        stack = kept;
        const QList<ScopePtr> startStack = stack;

        // The instance's root scope, made when no scope of the stack is one.
        ScopePtr createdRoot;
        if (root && root->name()) {
            const bool found = std::any_of(stack.begin(), stack.end(),
                [&](const ScopePtr& scope) { return scope->rootScopeRank() >= r && hasRootPattern(*scope, root); });
            if (!found) {
                const ScopeName* name = ScopeName::scopeNameWithString(*root->name());
                ScopeNameList ancestors;
                if (!stack.isEmpty()) {
                    ancestors = stack.last()->ancestors();
                    ancestors.append(stack.last()->name());
                }
                createdRoot = Scope::scopeWithName(name, { s, 0 }, ancestors);
                createdRoot->setPattern(root);
                createdRoot->setSubpatterns(
                    parser.patternsWithInjections(root->patterns(), { name }, job.includeVariables));
                createdRoot->setGAnchorLocation(0);
                createdRoot->setRootScopeRank(r);
                stack.append(createdRoot);
            }
        }

        QList<ScopePtr> regionEndStack;
        std::unique_ptr<Scopes> scopes = parser.parseString(
            text, grammarName, { s, n }, stack, &regionEndStack, job.includeVariables, assertionHandler);
        if (!scopes)
            scopes = std::make_unique<Scopes>();
        // A zero-length parse only carries the state across the place: what it opened there is dropped.
        if (emptyParse && parseRange.location > 0) {
            auto continuing = std::make_unique<Scopes>();
            continuing->beginEditing();
            for (const ScopePtr& scope : scopes->scopes())
                if (scopes->scopesWithScopeToPatch().anyKeyForObject(scope))
                    continuing->addScope(scope);
            continuing->setScopesWithScopeToPatch(scopes->scopesWithScopeToPatch());
            continuing->endEditing();
            scopes = std::move(continuing);
        }
        scopes->beginEditing();
        Scopes::ScopeToPatchMap& map = scopes->scopesWithScopeToPatch();
        // The root made for the region is new: the scope that continues it takes its place.
        if (createdRoot) {
            if (const std::optional<ScopePtr> continuation = map.anyObjectForKey(createdRoot)) {
                for (ScopePtr& entry : regionEndStack)
                    if (entry == createdRoot)
                        entry = *continuation;
                (*continuation)->setRootScopeRank(r);
                map.removeKey(createdRoot);
            }
        }
        // Scopes that do not continue end where the region begins.
        for (const ScopePtr& scope : std::as_const(pruned)) {
            ScopePtr closed = scope->copy();
            closed->setUnclosed(false);
            closed->setRange({ s, 0 });
            closed->setEndMatchIsStartOfLine(isLineStart(text, s));
            scopes->addScope(closed);
            scopes->setScopeHasScopeToPatch(closed, scope);
        }
        // Scopes of this instance do not run into a following region that restarts or belongs to another.
        if (regionEnd < parseRange.end() && w + 1 < walked.size()) {
            const ScopesDependencyRegions::Region& next = job.regions[walked[w + 1]];
            const bool restart = job.restartPoints.contains(regionEnd);
            if (restart || next.rank <= r) {
                const QString nextGrammar = next.grammarName();
                const Index dropFrom = job.restartPoints.value(regionEnd);
                QList<ScopePtr> candidates;
                const auto addCandidate = [&](const ScopePtr& scope) {
                    if (scope->isUnclosed() && !startStack.contains(scope) && !candidates.contains(scope))
                        candidates.append(scope);
                };
                for (const ScopePtr& scope : std::as_const(regionEndStack))
                    addCandidate(scope);
                for (const ScopePtr& scope : map.allObjects())
                    addCandidate(scope);
                const auto close = [&](const ScopePtr& scope) {
                    scope->setUnclosed(false);
                    scope->setEndMatchIsStartOfLine(isLineStart(text, regionEnd));
                    regionEndStack.removeOne(scope);
                    if (const std::optional<ScopePtr> continued = map.anyKeyForObject(scope))
                        regionEndStack.removeOne(*continued);
                };
                for (const ScopePtr& scope : std::as_const(candidates)) {
                    if (!scope->isUnclosed())
                        continue;
                    const bool ends = (restart && scope->range().location >= dropFrom)
                        || ((!restart || nextGrammar != grammarName)
                            && (scope->rootScopeRank() > r
                                || (scope->rootScopeRank() == r && scope->name()->text() != nextGrammar)));
                    if (!ends)
                        continue;
                    close(scope);
                    for (const ScopePtr& inner : std::as_const(candidates))
                        if (inner->isUnclosed() && inner->rootScopeRank() == 0 && liesInside(*inner, *scope))
                            close(inner);
                }
            }
        }
        scopes->endEditing();

        if (!combined) {
            combined = std::move(scopes);
        } else {
            // The combined map records what continues the key's old scopes; the patch's own map joins the
            // region's scopes with the combined ones it continues.
            Scopes::ScopeToPatchMap saved = combined->scopesWithScopeToPatch();
            combined->scopesWithScopeToPatch().removeAllObjects();
            combined->applyPatch(*scopes, { s, n }, n, &relevant, patchText);
            combined->scopesWithScopeToPatch() = std::move(saved);
            for (const ScopePtr& scope : combined->scopes())
                scope->setEditedRangeInfo({});
        }
        endStack = regionEndStack;
        if (isCurrentThreadCancelled())
            break;
        if (regionEnd >= parseRange.end())
            continue;

        // The next region starts with the combined scopes open here: after the first region those are the
        // continuations of the old scopes, not the old scopes the parser hands back.
        if (w == 0) {
            stack = combined->scopesForGrammarParsingAtIndex(regionEnd, true, true, false);
            sortOutermostFirst(stack);
        } else {
            stack = regionEndStack;
        }
        relevant = stack;
        // A \G anchor stays where the old scope had it.
        const Scopes::ScopeToPatchMap& continued = combined->scopesWithScopeToPatch();
        for (const ScopePtr& scope : std::as_const(stack)) {
            const std::optional<ScopePtr> old = continued.anyKeyForObject(scope);
            const std::optional<Index> offset = old ? detail::anchorOffset(**old) : std::nullopt;
            if (!offset)
                continue;
            const Index anchor = (*old)->range().location + *offset;
            const Index start = scope->range().location;
            if (start == anchor && (*old)->gAnchorLocation() == detail::AnchorAtStartOpenedAtLineEnd)
                scope->setGAnchorLocation(detail::AnchorAtStartOpenedAtLineEnd);
            else
                scope->setGAnchorLocation(start > anchor
                        ? Scope::NoAnchor
                        : std::uint16_t(std::min<Index>(anchor - start, detail::MaxAnchorOffset)));
        }
    }
    if (!combined)
        combined = std::make_unique<Scopes>();
    return combined;
}

} // namespace qv
