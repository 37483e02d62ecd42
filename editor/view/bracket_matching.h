#pragma once

#include "platform/range.h"

#include <QVariantMap>

#include <functional>

namespace qv {

class ScopedTextStorage;
class ScopeSelector;

// Finds the partner of a bracket by counting nesting through the text, skipping brackets in strings,
// comments and shell case patterns. A bracket inside a string or comment is matched only within it.
// Besides ( ) [ ] { }, the grammar's "characterPairs" (open, close, optional scope) name further pairs.
// The search reads at most SearchLimit characters away from the bracket: a partner further away counts
// as none, so that a click or a caret move beside an unmatched bracket costs the same in any file.
class BracketMatcher {
public:
    static constexpr Index SearchLimit = 20'000;

    using GrammarSupportAt = std::function<QVariantMap(Index)>;

    BracketMatcher(const ScopedTextStorage& storage, GrammarSupportAt grammarSupport);

    struct Match {
        Index partner = NotFound;
        bool isValidSourceBracket = false; // a known bracket outside strings and comments
    };
    Match partnerOfBracketAtIndex(Index index) const;

    // The compiled selectors of the "syntax" key, made once.
    static const ScopeSelector& selector(const QString& source);
    // The ranges of the "syntax" scopes named (by prefix) in `names` that meet `range`, sorted and joined
    // where they overlap; `keep` may refuse a scope by its full name. Walking scopes is much cheaper over
    // long ranges than a selector's result.
    static QList<Range> scopeRanges(const ScopedTextStorage& storage, const QStringList& names, Range range,
        const std::function<bool(const QString&)>& keep = {});

private:
    const ScopedTextStorage& m_storage;
    GrammarSupportAt m_grammarSupport;
};

} // namespace qv
