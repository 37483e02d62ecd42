// The parse of a key that depends on other keys: each region is parsed with its own grammar instance,
// the scope stack pruned to the instances that continue, and the results joined into one.

#include "syntax/grammar_pattern.h"
#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage.h"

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

} // namespace

std::unique_ptr<Scopes> ScopedTextStorage::parseRegions(
    const PreparedParse& job, const UTF8String& text, QList<ScopePtr>& endStack)
{
    const ScopesParser& parser = *job.parser;
    const ScopesParser::AssertionHandler assertionHandler
        = [](const ScopeSelector&, Range, Range*) { return std::optional<ScopeSelectorResult>(); };
    const Range parseRange = job.parseRange;
    const Index parseEnd = parseRange.length > 0 ? parseRange.end() : parseRange.location + 1;
    const QStringView patchText; // the word rule of manual scopes does not apply to parsed scopes

    QList<ScopePtr> stack = job.preceding;
    QList<ScopePtr> relevant;
    std::unique_ptr<Scopes> combined;
    for (qsizetype k = 0; k < job.regions.size(); ++k) {
        const ScopesDependencyRegions::Region& region = job.regions[k];
        if (region.range.end() <= parseRange.location || region.range.location >= parseEnd)
            continue;
        const Index s = std::max(region.range.location, parseRange.location);
        const Index n = parseRange.length > 0 ? std::min(region.range.end(), parseRange.end()) - s : 0;
        const quint16 r = region.rank;
        const QString grammarName = region.grammarName();
        const std::shared_ptr<GrammarPattern> root = parser.rootPatternForGrammar(grammarName);

        // Scopes of deeper or other instances of this rank do not continue into the region.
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
        std::unique_ptr<Scopes> scopes = job.parser->parseString(
            text, grammarName, { s, n }, stack, &regionEndStack, job.includeVariables, assertionHandler);
        if (!scopes)
            scopes = std::make_unique<Scopes>();
        scopes->beginEditing();
        if (createdRoot) {
            const std::optional<ScopePtr> continuation = scopes->scopesWithScopeToPatch().anyKeyForObject(createdRoot);
            for (ScopePtr& entry : regionEndStack) {
                if (entry == createdRoot && continuation) {
                    entry = *continuation;
                    entry->setRootScopeRank(r);
                    scopes->scopesWithScopeToPatch().removeKey(*continuation);
                }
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
        const Index regionEnd = s + n;
        if (regionEnd < parseEnd && k + 1 < job.regions.size()) {
            const ScopesDependencyRegions::Region& next = job.regions[k + 1];
            const bool restart = job.restartPoints.contains(regionEnd);
            if (restart || next.rank <= r) {
                const QString nextGrammar = next.grammarName();
                bool closing = false;
                QList<ScopePtr> open;
                for (const ScopePtr& scope : std::as_const(regionEndStack)) {
                    const bool candidate = scope->isUnclosed() && !startStack.contains(scope);
                    const bool ends = candidate
                        && (closing || (restart && scope->range().location >= job.restartPoints.value(regionEnd))
                            || ((!restart || nextGrammar != grammarName)
                                && (scope->rootScopeRank() > r
                                    || (scope->rootScopeRank() == r && scope->name()->text() != nextGrammar))));
                    if (ends) {
                        closing = true;
                        scope->setUnclosed(false);
                        scope->setEndMatchIsStartOfLine(isLineStart(text, regionEnd));
                        continue;
                    }
                    open.append(scope);
                }
                regionEndStack = open;
            }
        }
        scopes->endEditing();

        if (!combined) {
            combined = std::move(scopes);
        } else {
            // Continuations of the key's old scopes stay recorded for the patch into the key.
            Scopes::ScopeToPatchMap saved = combined->scopesWithScopeToPatch();
            QList<std::pair<ScopePtr, ScopePtr>> continuingOld;
            for (const ScopePtr& old : job.preceding)
                if (const std::optional<ScopePtr> continuation = scopes->scopesWithScopeToPatch().anyKeyForObject(old))
                    continuingOld.append({ *continuation, old });
            combined->scopesWithScopeToPatch().removeAllObjects();
            combined->applyPatch(*scopes, { s, n }, n, &relevant, patchText);
            combined->scopesWithScopeToPatch() = saved;
            for (const auto& [continuation, old] : continuingOld)
                combined->setScopeHasScopeToPatch(continuation, old);
            for (const ScopePtr& scope : combined->scopes())
                scope->setEditedRangeInfo(nullptr);
        }
        endStack = regionEndStack;
        stack = regionEndStack;
        relevant = stack;
        if (isCurrentThreadCancelled())
            break;
    }
    if (!combined)
        combined = std::make_unique<Scopes>();
    return combined;
}

} // namespace qv
