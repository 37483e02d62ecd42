// Manual scopes: scopes that clients add to a key (tokens, console output, lint marks), beside the
// grammar's scopes.

#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scoped_text_storage_delegate.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace qv {

namespace {

// Replacement equality: range, mutation policy, word flag and name.
struct ManualScopeIdentity {
    Range range;
    std::uint16_t policy = 0;
    bool word = false;
    // The defaulted comparison looks at this pointer and not at the text behind it, so two names
    // are equal only when they are the same ScopeName object.
    const ScopeName* name = nullptr;

    explicit ManualScopeIdentity(const Scope& scope)
        : range(scope.range())
        , policy(scope.mutationPolicy())
        , word(scope.isWord())
        , name(scope.name())
    {
    }
    friend bool operator==(const ManualScopeIdentity&, const ManualScopeIdentity&) = default;
};

// Policy and word flag are left out of the hash. Equal identities still hash alike, and two that
// differ only in those fields share a bucket until operator== tells them apart.
size_t qHash(const ManualScopeIdentity& identity, size_t seed = 0)
{
    return seed ^ size_t(identity.range.location) ^ size_t(identity.range.length)
        ^ std::hash<const void*>()(identity.name);
}

// Removes the scopes at the indexes.
void removeIndexes(Scopes& scopes, std::vector<Index> indexes)
{
    // Callers may pass the indexes in any order: those from replaceManualScopesForKey come out of
    // a QHash, whose iteration order is unspecified.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    scopes.removeScopesAtIndexes(indexes);
}

void extend(Range& united, Range range)
{
    // A range without a location must not take part in the union, so it leaves united as it was.
    if (range.location == NotFound)
        return;
    united = united.isValid() ? unionRange(united, range) : range;
}

Range clipToText(Range range, Index length)
{
    // Both ends are clamped separately, so the length can't become negative. In a text of 10, {8,
    // 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
    const Index start = std::min(range.location, length);
    const Index end = std::min(range.end(), length);
    return { start, end - start };
}

} // namespace

void ScopedTextStorage::addManualScope(const ScopePtr& scope, const QString& key)
{
    addManualScopes({ scope }, key);
}

// All scopes are added as one edit over a single span, so the delegate and edited() are told once
// however many scopes come in. An unknown key or an empty list returns before beginEditing, which
// keeps the editing calls paired.
void ScopedTextStorage::addManualScopes(const QList<ScopePtr>& added, const QString& key)
{
    const ScopesInfoPtr info = m_scopesInfoForKey.value(key);
    if (!info || added.isEmpty())
        return;
    // NotFound is the seed for std::min, so real locations have to compare below it.
    Index start = NotFound;
    Index end = 0;
    for (const ScopePtr& scope : added) {
        // The span also covers the gaps between scopes: {4, 3} and {10, 2} give start 4 and end
        // 12, hence {4, 8}.
        start = std::min(start, scope->range().location);
        end = std::max(end, scope->range().end());
    }
    beginEditing();
    // From here on the work uses the hole and not the bare span, so that attributes, caches,
    // ancestors and notifications all cover the same stretch.
    const Range hole = holeRangeForRange({ start, end - start }, info.get(), m_string, length());
    willEditAttributesInRange(hole);
    invalidateCachedAttributesInRange(hole, info.get());
    resolveHolesInRange(hole, info.get());
    invalidateDependentScopesForScopesInfo(*info, hole);
    info->scopesAttributes().removeRange(hole);
    Scopes& scopes = info->scopes();
    scopes.beginEditing();
    for (const ScopePtr& scope : added)
        scopes.addScope(scope);
    scopes.endEditing();
    scopes.coalesceScopesInRange(hole);
    scopes.fixAncestorsForScopesInRange(hole);
    clearSelectorCaches();
    lowerChangeMarks(hole.location);
    if (m_delegate)
        m_delegate->scopedTextStorageDidInvalidateScopesForKeys(*this, { key }, hole, 0);
    // The delta is 0 because the characters stay as they are and only attributes change.
    edited(EditedAttributes, hole, 0);
    endEditing();
}

// Each filter that is given must pass, and one left out lets everything through; with none given,
// all manual scopes of the key go. Scopes of the grammar stay in any case.
void ScopedTextStorage::removeManualScopesForKey(const QString& key, const std::optional<QString>& simpleSelector,
    const std::optional<QVariant>& userInfo, const std::optional<RangeArray>& ranges)
{
    const ScopesInfoPtr info = m_scopesInfoForKey.value(key);
    if (!info)
        return;
    Scopes& scopes = info->scopes();
    const std::string selector = simpleSelector ? simpleSelector->toStdString() : std::string();
    scopes.beginEditing();
    std::vector<Index> removed;
    Range united = Range::invalid();
    for (Index i = 0; i < scopes.count(); ++i) {
        const ScopePtr scope = scopes.scopeAt(i);
        if (!scope->isManualScope())
            continue;
        if (userInfo && scope->userInfo() != *userInfo)
            continue;
        if (simpleSelector) {
            const QByteArray path = scope->selectorString();
            if (!Scope::scopeStringMatchesSelector({ path.constData(), std::size_t(path.size()) }, selector))
                continue;
        }
        const Range range = scope->range();
        // A scope that merely intersects the ranges is removed whole, not cut at their borders.
        if (ranges && !ranges->intersectsRange(range))
            continue;
        // Only the index is noted here, since removing inside the loop would shift the scopes
        // still to be visited.
        removed.push_back(i);
        extend(united, range);
    }
    removeIndexes(scopes, std::move(removed));
    scopes.endEditing();
    // If nothing matched, united is still invalid and the call returns at once.
    invalidateRemovedManualScopes(*info, united);
}

void ScopedTextStorage::removeManualScope(const QString& key, const ScopePtr& scope)
{
    const ScopesInfoPtr info = m_scopesInfoForKey.value(key);
    if (!info || !scope || !scope->isManualScope())
        return;
    Scopes& scopes = info->scopes();
    const Index index = scopes.indexOfScope(scope.get());
    // A negative index means that the key does not hold this scope, so nothing is touched.
    if (index < 0)
        return;
    const Range range = scope->range();
    scopes.beginEditing();
    removeIndexes(scopes, { index });
    scopes.endEditing();
    invalidateRemovedManualScopes(*info, range);
}

void ScopedTextStorage::invalidateRemovedManualScopes(ScopesInfo& info, Range united)
{
    // Removing only empty scopes covers no text, so there is nothing to invalidate.
    if (!united.isValid() || united.length == 0)
        return;
    const Range clipped = clipToText(united, length());
    invalidateScopesInRange(clipped, 0, &info);
    if (info.hasOption(ScopesOption::ScopeWordHoles))
        info.scopes().fixAncestorsForScopesInRange(clipped);
}

// Works as a difference between old and new, so that unchanged scopes cause no invalidation. With
// A and B present and B and C passed in, B stays as the old object, C is added, A is removed, and
// united spans only A and C.
void ScopedTextStorage::replaceManualScopesForKey(
    const QString& key, const QList<ScopePtr>& newScopes, const std::optional<QVariant>& userInfo)
{
    const ScopesInfoPtr info = m_scopesInfoForKey.value(key);
    if (!info)
        return;
    Scopes& scopes = info->scopes();
    beginEditing();
    scopes.beginEditing();

    QHash<ManualScopeIdentity, Index> old;
    for (Index i = 0; i < scopes.count(); ++i) {
        const ScopePtr scope = scopes.scopeAt(i);
        // With userInfo given, manual scopes that carry other user info never enter the table and
        // so survive the replacement.
        if (scope->isManualScope() && (!userInfo || scope->userInfo() == *userInfo))
            old.insert(ManualScopeIdentity(*scope), i);
    }
    Range united = Range::invalid();
    for (const ScopePtr& scope : newScopes) {
        // A match takes the entry out of the table, so one old scope answers for one new scope,
        // and a second identical new scope is added.
        if (old.remove(ManualScopeIdentity(*scope)))
            continue;
        extend(united, scope->range());
        if (userInfo)
            scope->setUserInfo(*userInfo);
        scopes.addScope(scope);
    }
    std::vector<Index> removed;
    // What is left in the table has no counterpart among the new scopes.
    for (auto it = old.begin(); it != old.end(); ++it) {
        extend(united, it.key().range);
        removed.push_back(it.value());
    }
    removeIndexes(scopes, std::move(removed));
    scopes.endEditing();

    // An unchanged set leaves united invalid: no attributes are dropped and no one is notified,
    // but endEditing below still has to run.
    if (united.isValid()) {
        const Range clipped = clipToText(united, length());
        if (clipped.length > 0) {
            scopes.coalesceScopesInRange(clipped);
            scopes.fixAncestorsForScopesInRange(clipped);
            const Range hole = holeRangeForRange(clipped, info.get(), m_string, length());
            willEditAttributesInRange(hole);
            info->scopesAttributes().removeRange(hole);
            invalidateCachedAttributesInRange(hole, info.get());
            resolveHolesInRange(hole, info.get());
            invalidateDependentScopesForScopesInfo(*info, hole);
            clearSelectorCaches();
            // The marks go down to whichever starts first, as the scopes changed in the clipped
            // range and the attributes in the hole.
            lowerChangeMarks(std::min(hole.location, clipped.location));
            if (m_delegate)
                m_delegate->scopedTextStorageDidInvalidateScopesForKeys(*this, { key }, hole, 0);
            edited(EditedAttributes, hole, 0);
        }
    }
    endEditing();
}

} // namespace qv
