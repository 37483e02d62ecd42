#include "syntax/scope_selector_set.h"

#include "platform/background_thread.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scopes.h"

#include <algorithm>
#include <shared_mutex>
#include <unordered_map>

namespace qv {

// Answers by scope path. Entries are never removed or changed once made, so a pointer to one stays
// valid for the life of the set.
struct ScopeSelectorSet::Answers {
    std::shared_mutex mutex;
    std::unordered_map<const void*, Answer> byPath;
};

namespace {

// Simple selectors joined by unions only: "#", "##|", "###||" ...
bool isUnionOfSimpleSelectors(const ScopeSelector& selector)
{
    const QString& program = selector.expression();
    const qsizetype simple = program.count(u'#');
    if (simple == 0 || simple != selector.simpleSelectors().size() || program.count(u'|') != simple - 1
        || program.size() != 2 * simple - 1)
        return false;
    for (const SimpleSelector& s : selector.simpleSelectors()) {
        // Root-only elements depend on the scope, not only on its path; patterns pick scopes by rules of
        // their own; elements that look at every scope are asked alone (a walk of all scopes costs more
        // than the few selectors that need one).
        if (s.utf8().starts_with("s:") || !s.lookupName().name)
            return false;
    }
    return true;
}

} // namespace

ScopeSelectorSet::ScopeSelectorSet(std::vector<ScopeSelector::Ptr> selectors)
    : m_selectors(std::move(selectors))
    , m_answers(std::make_unique<Answers>())
{
    for (std::size_t i = 0; i < m_selectors.size(); ++i) {
        const ScopeSelector& selector = *m_selectors[i];
        if (!isUnionOfSimpleSelectors(selector)) {
            m_oneByOne.push_back(std::uint32_t(i));
            continue;
        }
        for (const SimpleSelector& s : selector.simpleSelectors())
            m_elements.push_back({ &s, std::uint32_t(i) });
    }
    // The names to walk: every element's name that extends no other element's name. Scopes of one name
    // are offered once, and only the scopes some element can ask about are read.
    for (const Element& element : m_elements) {
        const ScopeName* name = element.selector->lookupName().name;
        if (std::any_of(m_elements.begin(), m_elements.end(), [&](const Element& other) {
                const ScopeName* wider = other.selector->lookupName().name;
                return wider != name && name->isKindOfScopeName(wider);
            }))
            continue;
        if (std::find(m_walkedNames.begin(), m_walkedNames.end(), name) == m_walkedNames.end())
            m_walkedNames.push_back(name);
    }
}

ScopeSelectorSet::~ScopeSelectorSet() = default;

ScopeSelectorSet::Answer ScopeSelectorSet::answerFor(const Scope& scope, bool filtered) const
{
    Answer answer;
    const ScopeName* name = scope.name();
    for (const Element& element : m_elements) {
        const SimpleSelector::LookupName& lookup = element.selector->lookupName();
        if (filtered && !name->isKindOfScopeName(lookup.name))
            continue;
        std::uint16_t rank = 0;
        if (!element.selector->matchesScope(scope, &rank))
            continue;
        // A scope two elements of one union match counts once, with the better rank.
        if (!answer.empty() && answer.back().first == element.owner)
            answer.back().second = std::max(answer.back().second, rank);
        else
            answer.emplace_back(element.owner, rank);
    }
    return answer;
}

std::vector<ScopeSelectorSet::Match> ScopeSelectorSet::matches(const Scopes& scopes, Range range) const
{
    std::vector<Match> out;
    if (range.length <= 0 || scopes.isEmpty())
        return out;

    if (!m_elements.empty()) {
        const bool single = scopes.count() == 1;
        // This call's own look-ups, so that the shared table is asked once per path.
        std::unordered_map<const void*, const Answer*> seen;
        Answer singleAnswer;
        const Scopes::ScopeBlock offer = [&](const ScopePtr& scope, Index, bool&) {
            const Range piece = intersectionRange(range, scope->range());
            if (piece.length <= 0)
                return;
            const Answer* answer = nullptr;
            if (single) {
                singleAnswer = answerFor(*scope, false);
                answer = &singleAnswer;
            } else {
                const void* key = scope->pathKey();
                auto [it, added] = seen.try_emplace(key, nullptr);
                if (added) {
                    {
                        std::shared_lock lock(m_answers->mutex);
                        if (const auto known = m_answers->byPath.find(key); known != m_answers->byPath.end())
                            it->second = &known->second;
                    }
                    if (!it->second) {
                        Answer made = answerFor(*scope, true);
                        std::unique_lock lock(m_answers->mutex);
                        it->second = &m_answers->byPath.try_emplace(key, std::move(made)).first->second;
                    }
                }
                answer = it->second;
            }
            for (const auto& [selector, rank] : *answer)
                out.push_back({ piece, rank, selector });
        };
        if (single)
            scopes.enumerateScopes(static_cast<const ScopeName*>(nullptr), range, offer);
        else
            for (const ScopeName* name : m_walkedNames)
                scopes.enumerateScopes(name, range, offer);
        if (isCurrentThreadCancelled())
            return {};
    }

    for (const std::uint32_t index : m_oneByOne) {
        const std::optional<ScopeSelectorResult> result = scopes.applyScopeSelector(*m_selectors[index], range);
        if (isCurrentThreadCancelled())
            return {};
        if (!result)
            continue;
        result->enumerateMatches(range, [&](Range run, const ScopeSelectorResult::Entries& entries) {
            if (run.length > 0 && !entries.empty())
                out.push_back({ run, entries.front().rank, index });
        });
    }
    return out;
}

} // namespace qv
