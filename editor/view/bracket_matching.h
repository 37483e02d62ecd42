#pragma once

#include "platform/range.h"

#include <QVariantMap>

#include <functional>
#include <limits>

namespace qv {

class ScopedTextStorage;
class ScopeSelector;

// Finds the partner of a bracket by counting nesting through the text, skipping brackets in strings,
// comments and shell case patterns. A bracket inside a string or comment is matched only within it.
// Besides ( ) [ ] { }, the grammar's "characterPairs" (open, close, optional scope) name further pairs.
// The search reads at most `limit` characters away from the bracket: a partner further away counts as
// none. The highlight that follows every click, key and caret move keeps to SearchLimit, so that it costs
// the same beside an unmatched bracket in any file; a command the user asks for reads the whole text.
// The highlight also parses no text outside the view: where the search reaches text whose scopes are not
// parsed yet, it stops and says so, and the highlight asks again once the background parse has come by.
class BracketMatcher {
public:
    static constexpr Index SearchLimit = 20'000;
    static constexpr Index WholeText = std::numeric_limits<Index>::max();

    using GrammarSupportAt = std::function<QVariantMap(Index)>;

    BracketMatcher(const ScopedTextStorage& storage, GrammarSupportAt grammarSupport);

    struct Match {
        Index partner = NotFound;
        bool isValidSourceBracket = false; // a known bracket outside strings and comments
        // The search stopped at text not parsed yet outside `parsable`: the partner may lie there.
        bool undecided = false;
    };
    // Text not parsed yet is parsed as the search reaches it only within `parsable` (all of the text by
    // default).
    Match partnerOfBracketAtIndex(Index index, Index limit = SearchLimit, Range parsable = { 0, WholeText }) const;

    // The compiled selectors of the "syntax" key, made once.
    static const ScopeSelector& selector(const QString& source);
    // The ranges of the "syntax" scopes named (by prefix) in `names` that meet `range`, sorted and joined
    // where they overlap; `keep` may refuse a scope by its full name. Walking scopes is much cheaper over
    // long ranges than a selector's result. Text not parsed yet is parsed up to `ensureParsedTo` first
    // (0: read only what is parsed).
    static QList<Range> scopeRanges(const ScopedTextStorage& storage, const QStringList& names, Range range,
        const std::function<bool(const QString&)>& keep = {}, Index ensureParsedTo = 0);

private:
    const ScopedTextStorage& m_storage;
    GrammarSupportAt m_grammarSupport;
};

} // namespace qv
