#pragma once

#include "platform/range.h"
#include "platform/text/text_string.h"
#include "syntax/scope_descriptor.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scopes.h"
#include "syntax/valued_range_list.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace qv {

class ScopeSelector;

// How everything outside the scope model asks a scoped text about its scopes: the live text storage and
// its read-only snapshot for background work implement the four required operations; the convenience
// queries are written once here on top of them, and an implementation may replace any of them.
// The default queries keep no state and take no locks.
class ScopesProtocol {
public:
    using ScopeStopBlock = std::function<void(const ScopePtr& scope, bool& stop)>;
    using DescriptorTest = std::function<bool(const ScopeDescriptor&)>;

    virtual ~ScopesProtocol() = default;

    // -- Required --

    // The text (UTF-16 positions), read in place.
    virtual const TextString& string() const = 0;
    virtual QStringList scopesKeys() const = 0;
    // The selector over the range on the scopes of its key, brought up to date up to `location` first;
    // nullopt for no match.
    virtual std::optional<ScopeSelectorResult> applyScopeSelector(
        const ScopeSelector& selector, Range range, Index ensureFullScopeRangesToLocation) const = 0;
    // The key's scopes with the name (all for an empty name) in the range, brought up to date first.
    virtual void enumerateScopesForKey(const QString& key, QStringView name, Range range,
        Index ensureFullScopeRangesToLocation, const Scopes::ScopeBlock& block) const = 0;

    // -- Defaults --

    // With the scopes brought up to date to the range's end.
    virtual std::optional<ScopeSelectorResult> applyScopeSelector(const ScopeSelector& selector, Range range) const;
    // Whether the selector covers the range (with an insertion text: the text's extent at the range).
    virtual bool matchesScopeSelector(const ScopeSelector& selector, Range range) const;
    // The scope path at a position; empty where there are no scopes.
    virtual QByteArray scopeStringForKey(const QString& key, Index index) const;
    virtual void enumerateScopesForKey(
        const QString& key, QStringView name, Range range, const Scopes::ScopeBlock& block) const;
    // The whole text, fully brought up to date.
    virtual void enumerateScopesForKey(const QString& key, QStringView name, const Scopes::ScopeBlock& block) const;
    virtual void enumerateScopesForKey(const QString& key, Range range, const Scopes::ScopeBlock& block) const;
    // The scopes of the name lying wholly inside the range.
    virtual void enumerateScopesEntirelyWithinRange(
        const QString& key, QStringView name, Range range, const ScopeStopBlock& block) const;
    // The scopes of the name nested in the parent: direct children, and deeper ones not separated from
    // the parent by a scope whose name begins with one of blockScopes.
    virtual void enumerateChildScopesForKey(const QString& key, const Scope& parent, QStringView name,
        const QStringList& blockScopes, const ScopeStopBlock& block) const;
    // The grammars of the root scopes in the range, outermost first.
    virtual QList<const ScopeName*> rootScopeGrammarNamesForKey(const QString& key, Range range) const;
    // The stretch around the range that the selector covers without a gap, within the text.
    virtual Range expandRange(Range range, const ScopeSelector& selector) const;
    // The same within bounds; Range::invalid() when checkRangeItself is set and the range itself does not
    // match.
    virtual Range expandRange(Range range, const ScopeSelector& selector, Range bounds, bool checkRangeItself) const;
    // The first (last) matching scope in the range that passes the test (any, without one); null when
    // none. Searched in windows growing from the near end.
    virtual ScopeDescriptor firstScopeInRange(
        Range range, const ScopeSelector& selector, const DescriptorTest& test = {}) const;
    virtual ScopeDescriptor lastScopeInRange(
        Range range, const ScopeSelector& selector, const DescriptorTest& test = {}) const;
    // One rank per position of the range (0 where nothing matched); `matched` receives each matched run's
    // descriptors.
    virtual ValuedRangeList legacyApplyScopeSelector(const ScopeSelector& selector, Range range,
        std::vector<ScopeDescriptor>* matched, Index ensureFullScopeRangesToLocation) const;

private:
    ScopeDescriptor searchInWindows(
        Range range, const ScopeSelector& selector, const DescriptorTest& test, bool fromEnd) const;
};

} // namespace qv
