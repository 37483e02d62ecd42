// The parse job: one parse of a key's range through the shared ScopesParser, and the test whether its
// result reconnects with the old scopes behind the parsed range.

#include "platform/background_thread.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scoped_text_storage_delegate.h"
#include "syntax/scopes_parser.h"

#include <algorithm>

namespace qv {

namespace {

bool sameCaptures(const Scope& a, const Scope& b)
{
    const auto ca = a.captures();
    const auto cb = b.captures();
    return ca == cb || (ca && cb && *ca == *cb);
}

bool samePatternIdentifier(const Scope& a, const Scope& b)
{
    const auto pa = a.pattern();
    const auto pb = b.pattern();
    if (pa == pb)
        return true;
    const std::optional<QString> ia = pa ? pa->identifier() : std::nullopt;
    const std::optional<QString> ib = pb ? pb->identifier() : std::nullopt;
    return ia == ib;
}

// Whether the new scope n, open at the end of a parse, stands for the old scope o open there before.
bool isEquivalent(const Scope& o, const Scope& n, const ScopesParser& parser)
{
    return o.rootScopeRank() == n.rootScopeRank() && o.name() == n.name() && sameCaptures(o, n)
        && samePatternIdentifier(o, n) && o.ancestors() == n.ancestors()
        && (o.rootScopeRank() != 0 || parser.endPatternsMatch(o, n));
}

// The grammar state at the end of the new parse equals the old one when every scope the parse leaves
// open matches an old scope open at the same place.
bool reconnects(QList<ScopePtr> endStack, const QList<ScopePtr>& succeeding, const QList<ScopePtr>& preceding,
    Scopes& newScopes, Scopes::ScopeToPatchMap& patchMap, const ScopesParser& parser)
{
    if (succeeding.size() > endStack.size())
        return false;
    endStack.removeIf([&succeeding](const ScopePtr& s) { return succeeding.contains(s); });
    for (const ScopePtr& n : std::as_const(endStack)) {
        bool matched = false;
        for (const ScopePtr& o : succeeding) {
            if (!isEquivalent(*o, *n, parser))
                continue;
            if (preceding.contains(n)) {
                patchMap.addObject(n, o);
            } else {
                const std::optional<ScopePtr> continued = newScopes.scopesWithScopeToPatch().anyKeyForObject(n);
                if (continued && *continued != o)
                    continue;
                newScopes.setScopeHasScopeToPatch(n, o);
            }
            matched = true;
            break;
        }
        if (!matched)
            return false;
    }
    return true;
}

} // namespace

ScopesParseResult ScopedTextStorage::parseScopesWithScopesInfo(
    ScopesInfo& info, Range range, Index delta, const UTF8String& text, bool patchable)
{
    const Index textLength = text.length();
    checkRange(range, textLength);
    const std::shared_ptr<ScopesParser> parser = ScopesParser::shared();
    const Index end = holeEndForRange(range, info, text, textLength);
    const Range parseRange { range.location, std::max<Index>(0, end - range.location) };

    QList<ScopePtr> preceding = info.scopes().scopesForGrammarParsingAtIndex(range.location, true, false, true);
    const QList<ScopePtr> succeeding
        = info.scopes().scopesForGrammarParsingAtIndex(std::max<Index>(0, end - delta), false, false, true);
    std::optional<QVariantMap> includeVariables;
    if (m_delegate)
        includeVariables = m_delegate->scopedTextStorageIncludeVariablesForKey(*this, info.key());
    if (!includeVariables)
        includeVariables = info.includeVariables();

    ScopesParseResult result;
    result.parsedRange = parseRange;
    result.delta = delta;
    if (isCurrentThreadCancelled())
        return result;

    std::stable_sort(preceding.begin(), preceding.end(),
        [](const ScopePtr& a, const ScopePtr& b) { return Scope::depthOrder(*a, *b) < 0; });
    const QString key = info.key();
    const ScopesParser::AssertionHandler assertionHandler
        = [](const ScopeSelector&, Range, Range*) { return std::optional<ScopeSelectorResult>(); };
    QList<ScopePtr> endStack;
    result.scopes = parser->parseString(
        text, info.grammarName(), parseRange, preceding, &endStack, includeVariables, assertionHandler);
    if (!result.scopes)
        result.scopes = std::make_unique<Scopes>();
    if (patchable)
        result.reconnected = reconnects(endStack, succeeding, preceding, *result.scopes, result.patchMap, *parser);
    return result;
}

} // namespace qv
