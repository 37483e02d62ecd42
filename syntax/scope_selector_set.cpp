#include "syntax/scope_selector_set.h"

#include "platform/background_thread.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scopes.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace qv {

namespace {

// Answers by scope path, read by any thread without a lock: an open-addressing table that is only ever
// added to, under the writers' lock. A slot's answer is stored before its path is published, and a
// grown table is published whole; the tables it replaced stay alive for readers still probing them.
class PathTable {
public:
    using Answer = ScopeSelectorSet::Answer;

    PathTable() { m_current = m_tables.emplace_back(std::make_unique<Table>(64)).get(); }

    // The answer of the path (null: nothing matches it), or false when the path is not known yet.
    bool find(const void* path, const Answer*& answer) const
    {
        const Table& table = *m_current.load(std::memory_order_acquire);
        for (std::size_t i = table.slotOf(path);; i = (i + 1) & table.mask) {
            const void* key = table.slots[i].path.load(std::memory_order_acquire);
            if (key == path) {
                answer = table.slots[i].answer.load(std::memory_order_relaxed);
                return true;
            }
            if (!key)
                return false;
        }
    }

    // Adds the path unless it is known; the answer it holds either way. Under the writers' lock.
    const Answer* add(const void* path, const Answer* answer)
    {
        if (const Answer* known; find(path, known))
            return known;
        Table* table = m_current.load(std::memory_order_relaxed);
        if ((m_used + 1) * 4 > (table->mask + 1) * 3) {
            auto grown = std::make_unique<Table>((table->mask + 1) * 2);
            for (std::size_t i = 0; i <= table->mask; ++i) {
                if (const void* key = table->slots[i].path.load(std::memory_order_relaxed))
                    grown->place(key, table->slots[i].answer.load(std::memory_order_relaxed));
            }
            table = m_tables.emplace_back(std::move(grown)).get();
            m_current.store(table, std::memory_order_release);
        }
        table->place(path, answer);
        ++m_used;
        return answer;
    }

private:
    struct Slot {
        std::atomic<const void*> path { nullptr };
        std::atomic<const Answer*> answer { nullptr };
    };
    struct Table {
        explicit Table(std::size_t size)
            : mask(size - 1)
            , slots(new Slot[size])
        {
        }
        std::size_t slotOf(const void* path) const
        {
            return std::size_t((quintptr(path) >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;
        }
        void place(const void* path, const Answer* answer)
        {
            std::size_t i = slotOf(path);
            while (slots[i].path.load(std::memory_order_relaxed))
                i = (i + 1) & mask;
            slots[i].answer.store(answer, std::memory_order_relaxed);
            slots[i].path.store(path, std::memory_order_release);
        }
        const std::size_t mask;
        const std::unique_ptr<Slot[]> slots;
    };

    std::atomic<Table*> m_current;
    std::vector<std::unique_ptr<Table>> m_tables;
    std::size_t m_used = 0;
};

} // namespace

// Answers by scope path (with and without the lookup names) and by content. Entries are never removed or
// changed once made, so a pointer to one stays valid for the life of the set.
struct ScopeSelectorSet::Answers {
    std::mutex mutex; // for adding
    PathTable byPath, byPathUnfiltered;
    std::set<Answer> interned;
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
        if (filtered && !name->hasPartOfKind(lookup.name))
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

const ScopeSelectorSet::Answer* ScopeSelectorSet::intern(Answer answer) const
{
    if (answer.empty())
        return nullptr;
    std::lock_guard lock(m_answers->mutex);
    return &*m_answers->interned.insert(std::move(answer)).first;
}

const ScopeSelectorSet::Answer* ScopeSelectorSet::answerOf(std::uint32_t selector, std::uint16_t rank) const
{
    return intern(Answer { { selector, rank } });
}

const ScopeSelectorSet::Answer* ScopeSelectorSet::answerOfPath(const Scope& scope, bool filtered) const
{
    const void* key = scope.pathKey();
    PathTable& table = filtered ? m_answers->byPath : m_answers->byPathUnfiltered;
    if (const Answer* known; table.find(key, known))
        return known;
    const Answer* answer = intern(answerFor(scope, filtered));
    std::lock_guard lock(m_answers->mutex);
    return table.add(key, answer);
}

void ScopeSelectorSet::covers(const Scopes& scopes, Range range, std::vector<Cover>& out) const
{
    if (range.length <= 0 || scopes.isEmpty())
        return;
    const std::size_t before = out.size();

    if (!m_elements.empty()) {
        if (scopes.count() == 1) {
            scopes.enumerateScopes(static_cast<const ScopeName*>(nullptr), range, [&](const ScopePtr& scope, Index, bool&) {
                const Range piece = intersectionRange(range, scope->range());
                if (const Answer* answer = piece.length > 0 ? answerOfPath(*scope, false) : nullptr)
                    out.push_back({ piece, answer });
            });
        } else {
            scopes.enumerateScopesWithNames(m_walkedNames, range, [&](const Scope& scope, Range scopeRange) {
                const Range piece = intersectionRange(range, scopeRange);
                if (const Answer* answer = piece.length > 0 ? answerOfPath(scope, true) : nullptr)
                    out.push_back({ piece, answer });
            });
        }
        if (isCurrentThreadCancelled()) {
            out.resize(before);
            return;
        }
    }

    for (const std::uint32_t index : m_oneByOne) {
        const std::optional<ScopeSelectorResult> result = scopes.applyScopeSelector(*m_selectors[index], range);
        if (isCurrentThreadCancelled()) {
            out.resize(before);
            return;
        }
        if (!result)
            continue;
        result->enumerateMatches(range, [&](Range run, const ScopeSelectorResult::Entries& entries) {
            if (run.length > 0 && !entries.empty())
                out.push_back({ run, answerOf(index, entries.front().rank) });
        });
    }
}

std::vector<ScopeSelectorSet::Match> ScopeSelectorSet::matches(const Scopes& scopes, Range range) const
{
    std::vector<Cover> stretches;
    covers(scopes, range, stretches);
    std::vector<Match> out;
    for (const Cover& cover : stretches) {
        for (const auto& [selector, rank] : *cover.answer)
            out.push_back({ cover.range, rank, selector });
    }
    return out;
}

} // namespace qv
