#include "syntax/grammar_pattern.h"

#include <set>
#include <utility>

namespace qv {

namespace {

using Visited = std::set<std::pair<const void*, const void*>>;

bool equalArrays(const GrammarPatternArray& a, const GrammarPatternArray& b, Visited& visited);

bool equalPatterns(const GrammarPattern& a, const GrammarPattern& b, Visited& visited)
{
    if (&a == &b)
        return true;
    if (a.identifier() != b.identifier() || a.match() != b.match())
        return false;
    const auto& pa = a.patterns();
    const auto& pb = b.patterns();
    if (pa == pb)
        return true;
    if (!pa || !pb)
        return false;
    return equalArrays(*pa, *pb, visited);
}

bool equalArrays(const GrammarPatternArray& a, const GrammarPatternArray& b, Visited& visited)
{
    if (&a == &b)
        return true;
    // A pair already under comparison is assumed equal; any difference shows up elsewhere in the walk.
    if (!visited.emplace(&a, &b).second)
        return true;
    if (a.isReady() != b.isReady() || a.isPlaceholder() != b.isPlaceholder() || a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& x = a.patterns()[i];
        const auto& y = b.patterns()[i];
        if (x == y)
            continue;
        if (!x || !y || !equalPatterns(*x, *y, visited))
            return false;
    }
    return true;
}

} // namespace

bool GrammarPatternArray::isEqualToGrammarPatternArray(const GrammarPatternArray& other) const
{
    Visited visited;
    return equalArrays(*this, other, visited);
}

} // namespace qv
