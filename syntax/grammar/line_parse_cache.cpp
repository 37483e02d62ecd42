/*
 * Remembers what parsing a line did, keyed by the line's text and the grammar state it began in.
 * The map relies on the equality operators and the hash agreeing: states that compare equal must
 * hash alike. An insert may empty the map, so use a pointer from find only until the next insert
 * or clear.
 */
#include "syntax/grammar/line_parse_cache.h"

#include <QHash>

namespace qv {

namespace {

// A region without captured texts reads an empty set of them.
bool sameTexts(const std::shared_ptr<const StringCaptures>& a, const std::shared_ptr<const StringCaptures>& b)
{
    if (a == b)
        return true;
    const bool aEmpty = !a || a->isEmpty();
    const bool bEmpty = !b || b->isEmpty();
    if (aEmpty || bEmpty)
        return aEmpty && bEmpty;
    return *a == *b;
}

} // namespace

bool LineParseLevel::operator==(const LineParseLevel& other) const
{
    return path == other.path && pattern == other.pattern && subpatterns == other.subpatterns && anchor == other.anchor
        && sameTexts(matchCaptures, other.matchCaptures);
}

bool LineParseState::operator==(const LineParseState& other) const
{
    return rootList == other.rootList && current == other.current && anchor == other.anchor
        && testsWhile == other.testsWhile && endsRange == other.endsRange && levels == other.levels
        && text == other.text && includeVariables == other.includeVariables;
}

std::size_t LineParseStateHash::operator()(const LineParseState& state) const
{
    std::size_t seed = qHash(state.text);
    seed = qHashMulti(seed, state.rootList.get(), state.current.get(), state.anchor, state.testsWhile, state.endsRange);
    // Captured texts and include variables are left to operator==. Texts compare by content, with
    // null equal to empty, so hashing their pointers would make equal states miss each other.
    for (const LineParseLevel& level : state.levels)
        seed = qHashMulti(seed, level.path, level.pattern.get(), level.subpatterns.get(), level.anchor);
    return seed;
}

const LineParseEffect* LineParseCache::find(const LineParseState& state)
{
    const auto it = m_lines.find(state);
    if (it == m_lines.end())
        return nullptr;
    ++m_hits;
    return &it->second;
}

void LineParseCache::insert(LineParseState state, LineParseEffect effect)
{
    if (m_lines.size() >= Capacity)
        m_lines.clear();
    // A state already present keeps its old effect and is not counted.
    if (m_lines.try_emplace(std::move(state), std::move(effect)).second)
        ++m_insertions;
}

void LineParseCache::clear()
{
    m_lines.clear();
}

} // namespace qv
