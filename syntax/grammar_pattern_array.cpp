/*
 * Keeps a list of grammar rules in a fixed priority order and in a search order that shifts with
 * scores, and derives other lists from it. Priorities tie the tables together: scores and
 * back-reference positions are stored by priority, and each search position holds the priority of
 * its rule. A list starts as plain rules and gets its tables in makeReadyForUse; from then on
 * scoring reorders the search side, while range replacement renumbers both. Include resolution and
 * injections work on a copy and build on that replacement, so the source list keeps its own rules.
 */
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_pattern.h"

#include <algorithm>
#include <set>
#include <utility>

namespace qv {

namespace {

using Visited = std::set<std::pair<const void*, const void*>>;

bool equalArrays(const GrammarPatternArray& a, const GrammarPatternArray& b, Visited& visited);

// Compares only identifier, match text and nested lists, cheapest first. Rules that differ only in
// name, captures or end rule count as equal.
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
    // The size check also protects the loop below, which indexes both lists by the first one's
    // size.
    if (a.isReady() != b.isReady() || a.hasPlaceholderPatterns() != b.hasPlaceholderPatterns() || a.size() != b.size())
        return false;
    const auto& x = a.patternsByPriority();
    const auto& y = b.patternsByPriority();
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] == y[i])
            continue;
        if (!x[i] || !y[i] || !equalPatterns(*x[i], *y[i], visited))
            return false;
    }
    return true;
}

// The lists being resolved on this thread, so that a placeholder leading back to one of them resolves to
// nothing instead of recursing without end.
thread_local std::vector<const GrammarPatternArray*> resolvingLists;

// The prefix keeps the two kinds of value apart in a cache key. A list is identified by its
// address, so two lists with equal content get different keys.
QString includeVariableKey(const IncludeVariable& value)
{
    if (const auto* list = std::get_if<std::shared_ptr<GrammarPatternArray>>(&value))
        return QStringLiteral("@%1").arg(quintptr(list->get()), 0, 16);
    return QStringLiteral("=") + std::get<QString>(value);
}

} // namespace

// Scores and priorities describe the old rules, so they go with them; the list takes no hits until
// makeReadyForUse has numbered the new ones.
void GrammarPatternArray::setPatterns(Patterns patterns)
{
    m_patterns = std::move(patterns);
    m_ready = false;
    ++m_revision;
    m_patternsByPriority.clear();
    m_priorities.clear();
    m_hits.clear();
    m_patternsWithBackreferences.clear();
}

void GrammarPatternArray::removeAllRules()
{
    // Moved out first: the rules they free may free other lists, and this one is left consistent.
    Patterns patterns = std::exchange(m_patterns, {});
    Patterns byPriority = std::exchange(m_patternsByPriority, {});
    ++m_revision;
    m_priorities.clear();
    m_hits.clear();
    m_patternsWithBackreferences.clear();
    // Declared outside the locked block so that the cached lists are freed at the end of the
    // function, when m_cacheLock is no longer held.
    QHash<QString, std::shared_ptr<GrammarPatternArray>> resolved;
    {
        std::lock_guard guard(m_cacheLock);
        resolved.swap(m_resolvedCache);
    }
}

// Takes the lock directly, even when hits are disabled. The mutex is not recursive, so the caller
// must not hold this list's lock. The copy's revision starts again at 0.
std::shared_ptr<GrammarPatternArray> GrammarPatternArray::copy() const
{
    auto copy = std::make_shared<GrammarPatternArray>();
    std::lock_guard guard(m_lock);
    copy->m_patterns = m_patterns;
    copy->m_patternsByPriority = m_patternsByPriority;
    copy->m_priorities = m_priorities;
    copy->m_hits = m_hits;
    copy->m_patternsWithBackreferences = m_patternsWithBackreferences;
    copy->m_ready = m_ready;
    copy->m_placeholder = m_placeholder;
    copy->m_hitsEnabled = m_hitsEnabled;
    return copy;
}

std::size_t GrammarPatternArray::priorityOfPatternAtIndex(std::size_t searchIndex) const
{
    // Without a priority table the search order still is the priority order, so the index is the
    // answer. With priorities {2, 0, 1}, index 0 gives 2.
    return m_priorities.empty() ? searchIndex : m_priorities[searchIndex];
}

int GrammarPatternArray::comparePrioritiesOfPatternAtIndex(std::size_t a, std::size_t b) const
{
    return priorityOfPatternAtIndex(a) < priorityOfPatternAtIndex(b) ? -1 : 1;
}

void GrammarPatternArray::makeReadyForUse()
{
    if (m_ready)
        return;
    // Must come before the numbering, or the dropped entries would leave gaps in the priorities.
    // Placeholders stay, since they are resolved later for each set of variables.
    std::erase_if(m_patterns, [](const auto& rule) { return !rule || rule->isInclude(); });
    m_ready = true;
    ++m_revision;
    const std::size_t n = m_patterns.size();
    m_priorities.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        m_priorities[i] = i;
    m_hits.assign(n, 0);
    m_patternsByPriority = m_patterns;
    m_patternsWithBackreferences.clear();
    for (std::size_t i = 0; i < n; ++i)
        if (!m_patterns[i]->backreferences().empty())
            m_patternsWithBackreferences.push_back(i);
}

void GrammarPatternArray::registerHitForPatternAtIndex(std::size_t searchIndex, std::uint64_t score)
{
    if (!m_hitsEnabled || score == 0 || !m_ready)
        return;
    // Scores are stored by priority, so they stay put when the rule moves; only the rule and its
    // priority change position.
    const std::size_t priority = m_priorities[searchIndex];
    const std::uint64_t total = m_hits[priority] += score;
    std::size_t target = searchIndex;
    // The strict comparison lets the earlier rule win a tie. With scores 5, 3, 3 in search order,
    // adding 1 to the last gives 4, which passes the other 3, stops at 5 and lands at index 1.
    while (target > 0 && m_hits[m_priorities[target - 1]] < total)
        --target;
    if (target == searchIndex)
        return;
    auto rule = std::move(m_patterns[searchIndex]);
    // The rules between target and searchIndex shift one place down. Source and destination
    // overlap, so the copy has to run from the back.
    std::move_backward(
        m_patterns.begin() + target, m_patterns.begin() + searchIndex, m_patterns.begin() + searchIndex + 1);
    m_patterns[target] = std::move(rule);
    std::move_backward(
        m_priorities.begin() + target, m_priorities.begin() + searchIndex, m_priorities.begin() + searchIndex + 1);
    m_priorities[target] = priority;
}

const GrammarPatternArray::Patterns& GrammarPatternArray::patternsWithPriorityBelowPatternAtIndex(
    std::size_t searchIndex, std::size_t* limit, std::vector<bool>* excluded) const
{
    const std::size_t priority = priorityOfPatternAtIndex(searchIndex);
    if (limit)
        *limit = priority;
    // With search priorities {2, 0, 1}, index 2 has priority 1: the limit is 1 and priorities 2
    // and 0 are marked, so no candidate remains. When the condition fails, the vector keeps its
    // earlier content, and the caller must not read it as filled.
    if (excluded && priority != 0 && searchIndex != 0) {
        excluded->assign(m_patterns.size(), false);
        for (std::size_t i = 0; i < searchIndex; ++i)
            (*excluded)[priorityOfPatternAtIndex(i)] = true;
    }
    return patternsByPriority();
}

// ---- Replacement ----

void GrammarPatternArray::removePriorityRange(std::size_t location, std::size_t length)
{
    replacePatternsInPatternsByPriorityRange(Range(Index(location), Index(length)), Patterns());
}

// Works in three steps: sort out which new rules already stand in the list, remove their old
// places beyond the range, then rebuild each table around the range. Rules are matched by pointer.
// In a ready list the new rules must not be null, because their back-references are read.
void GrammarPatternArray::replacePatternsInPatternsByPriorityRange(Range range, const Patterns& newPatterns)
{
    ++m_revision;
    std::size_t location = std::size_t(range.location);
    std::size_t length = std::size_t(range.length);
    const auto priorityOf = [&](const std::shared_ptr<GrammarPattern>& rule) -> std::optional<std::size_t> {
        const auto& byPriority = patternsByPriority();
        const auto it = std::find(byPriority.begin(), byPriority.end(), rule);
        if (it == byPriority.end())
            return std::nullopt;
        return std::size_t(it - byPriority.begin());
    };

    Patterns rules;
    std::vector<std::size_t> oldPlacesToRemove;
    for (const auto& rule : newPatterns) {
        const auto priority = priorityOf(rule);
        if (!priority) {
            rules.push_back(rule);
        } else if (*priority < location) {
            continue; // keeps its higher-priority place
        } else if (*priority == location + length) {
            // The old place borders the range, so the range grows to swallow it. With location 2
            // and length 1, new rules now at priorities 3 and 4 stretch the length to 2 and then
            // to 3.
            ++length;
            rules.push_back(rule);
        } else if (*priority > location + length) {
            oldPlacesToRemove.push_back(*priority);
            rules.push_back(rule);
        } else {
            rules.push_back(rule);
        }
    }
    std::sort(oldPlacesToRemove.begin(), oldPlacesToRemove.end());
    oldPlacesToRemove.erase(std::unique(oldPlacesToRemove.begin(), oldPlacesToRemove.end()), oldPlacesToRemove.end());
    // Going from the highest place down keeps the remaining numbers valid, since a removal shifts
    // only what follows it.
    for (auto it = oldPlacesToRemove.rbegin(); it != oldPlacesToRemove.rend(); ++it)
        removePriorityRange(*it, 1);

    const std::size_t count = rules.size();
    if (count == 0 && length == 0)
        return;
    // An unready list has no tables to maintain, and its index is its priority.
    if (!m_ready) {
        m_patterns.erase(m_patterns.begin() + location, m_patterns.begin() + location + length);
        m_patterns.insert(m_patterns.begin() + location, rules.begin(), rules.end());
        return;
    }

    // Signed because the list may shrink. Replacing one rule at priority 1 by three gives 2, so
    // the rule at priority 2 moves to 4.
    const std::ptrdiff_t delta = std::ptrdiff_t(count) - std::ptrdiff_t(length);
    // Scores: those after the range move, the new priorities start at 0.
    std::vector<std::uint64_t> hits(m_hits.begin(), m_hits.begin() + location);
    hits.insert(hits.end(), count, 0);
    hits.insert(hits.end(), m_hits.begin() + location + length, m_hits.end());
    m_hits = std::move(hits);
    // The replaced rules leave the search order.
    Patterns searchOrder;
    // Survivors keep their relative search order, and the new rules join at the end with score 0.
    // That keeps scores falling along the search order, which registerHitForPatternAtIndex relies
    // on when it stops at the first rule it cannot pass.
    std::vector<std::size_t> priorities;
    for (std::size_t i = 0; i < m_patterns.size(); ++i) {
        const std::size_t p = m_priorities[i];
        if (p >= location && p < location + length)
            continue;
        searchOrder.push_back(m_patterns[i]);
        priorities.push_back(p >= location + length ? std::size_t(std::ptrdiff_t(p) + delta) : p);
    }
    for (std::size_t k = 0; k < count; ++k) {
        searchOrder.push_back(rules[k]);
        priorities.push_back(location + k);
    }
    m_patterns = std::move(searchOrder);
    m_priorities = std::move(priorities);
    m_patternsByPriority.erase(
        m_patternsByPriority.begin() + location, m_patternsByPriority.begin() + location + length);
    m_patternsByPriority.insert(m_patternsByPriority.begin() + location, rules.begin(), rules.end());

    std::vector<std::size_t> withBackreferences;
    for (std::size_t p : m_patternsWithBackreferences) {
        if (p < location)
            withBackreferences.push_back(p);
        else if (p >= location + length)
            withBackreferences.push_back(std::size_t(std::ptrdiff_t(p) + delta));
    }
    for (std::size_t k = 0; k < count; ++k)
        if (!rules[k]->backreferences().empty())
            withBackreferences.push_back(location + k);
    // New positions were appended last but may lie between the shifted ones, and the list has to
    // stay ascending.
    std::sort(withBackreferences.begin(), withBackreferences.end());
    m_patternsWithBackreferences = std::move(withBackreferences);
}

void GrammarPatternArray::replacePatternsInPatternsByPriorityRangeWithPatternArray(Range range, const GrammarPatternArray& list)
{
    const bool hadPlaceholders = m_placeholder || list.m_placeholder;
    replacePatternsInPatternsByPriorityRange(range, Patterns(list.patternsByPriority()));
    if (!hadPlaceholders)
        return;
    // An empty range removes no placeholder, so one that either list had is still there. Otherwise
    // the replaced range may have held the last one, and the rules are searched again.
    if (range.length == 0)
        m_placeholder = true;
    else
        m_placeholder = std::any_of(
            m_patterns.begin(), m_patterns.end(), [](const auto& rule) { return rule && rule->isPlaceholder(); });
}

// ---- Include variables and injections ----

std::shared_ptr<GrammarPatternArray> GrammarPatternArray::resolvingIncludeVariables(const IncludeVariables& variables)
{
    if (!m_placeholder)
        return shared_from_this();
    QString key;
    if (variables.size() == 1) {
        key = includeVariableKey(variables.first());
    } else {
        // QMap iterates in key order, so equal sets of variables give the same text.
        for (auto it = variables.begin(); it != variables.end(); ++it)
            key += it.key() + includeVariableKey(it.value()) + u'\n';
    }
    {
        // Held only for the lookup: the resolution below can come back to this list, and locking
        // the mutex again on the same thread would deadlock.
        std::lock_guard guard(m_cacheLock);
        if (const auto it = m_resolvedCache.constFind(key); it != m_resolvedCache.constEnd())
            return *it;
    }
    // The null result makes the outer call drop its placeholder.
    if (std::find(resolvingLists.begin(), resolvingLists.end(), this) != resolvingLists.end())
        return nullptr;
    resolvingLists.push_back(this);

    auto resolved = copy();
    resolved->m_placeholder = false;
    const Patterns byPriority = patternsByPriority();
    if (m_ready) {
        // Runs from the lowest priority up, because replacing an entry changes only places from b
        // on and leaves the indexes still to visit valid.
        for (std::size_t b = byPriority.size(); b-- > 0;) {
            const auto* placeholder = dynamic_cast<const PlaceholderGrammarPattern*>(byPriority[b].get());
            if (!placeholder)
                continue;
            std::shared_ptr<GrammarPatternArray> list;
            if (const auto it = variables.constFind(placeholder->placeholderName()); it != variables.constEnd()) {
                if (const auto* value = std::get_if<std::shared_ptr<GrammarPatternArray>>(&*it)) {
                    if (*value)
                        list = (*value)->resolvingIncludeVariables(variables);
                } else if (const auto grammar
                           = GrammarController::sharedInstance().grammarWithName(std::get<QString>(*it), true);
                           grammar && grammar->patterns) {
                    list = grammar->patterns->resolvingIncludeVariables(variables);
                }
            }
            // A rule already listed above the placeholder is not repeated: {R, placeholder} with
            // the included rules {R, S} becomes {R, S}. An unknown variable, a null list or a
            // grammar without rules leaves nothing to insert, so the entry is removed.
            if (list)
                resolved->replacePatternsInPatternsByPriorityRange(
                    Range(Index(b), 1), Patterns(list->patternsByPriority()));
            else
                resolved->removePriorityRange(b, 1);
        }
    }
    resolvingLists.pop_back();
    std::lock_guard guard(m_cacheLock);
    m_resolvedCache.insert(key, resolved);
    return resolved;
}

std::shared_ptr<GrammarPatternArray> GrammarPatternArray::withInjections(
    const std::vector<std::shared_ptr<GrammarPatternArray>>& left,
    const std::vector<std::shared_ptr<GrammarPatternArray>>& right) const
{
    auto result = copy();
    // Inserting at 0 each time puts later lists above earlier ones: A then B gives B, A, own
    // rules. A rule the list already holds moves up to the injected place.
    for (const auto& list : left)
        if (list)
            result->replacePatternsInPatternsByPriorityRangeWithPatternArray(Range(0, 0), *list);
    // The size is read anew for each list, so they follow one another. A rule already present
    // stands above the insertion point and stays where it is.
    for (const auto& list : right)
        if (list)
            result->replacePatternsInPatternsByPriorityRangeWithPatternArray(Range(Index(result->size()), 0), *list);
    return result;
}

bool GrammarPatternArray::isEqualToGrammarPatternArray(const GrammarPatternArray& other) const
{
    Visited visited;
    return equalArrays(*this, other, visited);
}

QString GrammarPatternArray::description() const
{
    QStringList lines;
    for (std::size_t i = 0; i < m_patterns.size(); ++i) {
        const auto& rule = m_patterns[i];
        QString match = rule && rule->match() ? *rule->match() : QString();
        match.replace(u'\n', QStringLiteral("\\n"));
        if (match.size() > 45)
            match = match.left(45) + QStringLiteral("..");
        // Shows -1 while the list has no priority table; the score is looked up by priority, so it
        // needs the same check.
        const long long priority = m_priorities.empty() ? -1 : (long long)m_priorities[i];
        const long long hits = m_hits.empty() || priority < 0 ? -1 : (long long)m_hits[std::size_t(priority)];
        lines << QStringLiteral("[%1] h: %2, p: %3 -> %4 <%5> %6")
                     .arg(i)
                     .arg(hits)
                     .arg(priority)
                     .arg(match)
                     .arg(quintptr(rule.get()), 0, 16)
                     .arg(rule && rule->identifier() ? *rule->identifier() : QString());
    }
    return QStringLiteral("<GrammarPatternArray %1> (%2 pattern%3):%4 (%5)")
        .arg(quintptr(this), 0, 16)
        .arg(m_patterns.size())
        .arg(m_patterns.size() == 1 ? QString() : QStringLiteral("s"))
        .arg(m_ready ? QString() : QStringLiteral(" readyForUse = NO"))
        .arg(lines.join(u", "));
}

} // namespace qv
