#pragma once

#include "platform/range.h"
#include "syntax/scope_selector.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class Scopes;

// Many compiled selectors asked about one range together, as a colour theme's items are for each stretch
// of text it colours. Each scope of the range is read once, and each selector is asked only about the
// distinct scope paths there; a path's answers (which selectors match it, with which rank) are remembered
// for the life of the set, since they depend on the path alone.
//
// Selectors made of simple selectors joined by "," or "|" take that walk: the scopes of the names their
// elements look up, each scope once. The others (differences, intersections, nesting, "$", root-only
// "s:" elements, name patterns and elements that look at every scope) are evaluated one by one with
// Scopes::applyScopeSelector; the answers are the same either way.
class ScopeSelectorSet {
public:
    explicit ScopeSelectorSet(std::vector<ScopeSelector::Ptr> selectors);
    ~ScopeSelectorSet();
    ScopeSelectorSet(const ScopeSelectorSet&) = delete;
    ScopeSelectorSet& operator=(const ScopeSelectorSet&) = delete;

    std::size_t count() const { return m_selectors.size(); }
    const ScopeSelector& selectorAt(std::size_t index) const { return *m_selectors[index]; }

    struct Match {
        Range range;
        std::uint16_t rank = 0;
        std::uint32_t selector = 0; // its index in the set
    };
    // Where the selectors match within the range, as stretches of positive length with a rank. A
    // selector matches a position when some stretch of it covers the position, and its rank there is the
    // highest among those stretches: the top rank of Scopes::applyScopeSelector's result at the position.
    // Stretches of one selector may overlap; zero-length matches are left out. Nothing on a cancelled
    // thread. Any thread.
    std::vector<Match> matches(const Scopes& scopes, Range range) const;

    // Selectors with their best ranks, by selector index, ascending. Answers are made once per content
    // for the life of the set: equal answers have one address.
    using Answer = std::vector<std::pair<std::uint32_t, std::uint16_t>>;
    struct Cover {
        Range range;
        const Answer* answer;
    };
    // matches() by stretch rather than by selector: each walked scope that some selector matches gives
    // its piece of the range with the answer of its path, and each stretch of a selector evaluated alone
    // its answerOf(). The matches are the covers' answers laid over their ranges. Appended to `out`;
    // nothing on a cancelled thread.
    void covers(const Scopes& scopes, Range range, std::vector<Cover>& out) const;
    // The answer of one selector with one rank.
    const Answer* answerOf(std::uint32_t selector, std::uint16_t rank) const;

private:
    struct Element {
        const SimpleSelector* selector;
        std::uint32_t owner;
    };
    struct Answers;

    // Which walked selectors match the scope, each with its best rank; `filtered` applies the elements'
    // lookup names (a collection of one scope is asked without them).
    Answer answerFor(const Scope& scope, bool filtered) const;
    // The answer of the scope's path, made on first need; null when no walked selector matches it.
    const Answer* answerOfPath(const Scope& scope, bool filtered) const;
    const Answer* intern(Answer answer) const;

    std::vector<ScopeSelector::Ptr> m_selectors;
    std::vector<Element> m_elements; // the walked selectors' simple selectors, by owner
    std::vector<const ScopeName*> m_walkedNames; // the elements' names that extend no other's
    std::vector<std::uint32_t> m_oneByOne; // selectors evaluated alone
    std::unique_ptr<Answers> m_answers;
};

} // namespace qv
