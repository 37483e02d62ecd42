#include "syntax/detail/interned_scope_path.h"

#include "syntax/detail/handle_table.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace qv::detail {

namespace {

// QList's own == hands the data pointers of two empty lists to memcmp, and one of them is null when only
// the other was ever allocated.
bool sameNames(const ScopeNameList& a, const ScopeNameList& b)
{
    return std::ranges::equal(a, b);
}

struct Key {
    const ScopeName* name;
    ScopeNameList ancestors;
    bool operator==(const Key& other) const { return name == other.name && sameNames(ancestors, other.ancestors); }
};

size_t qHash(const Key& key, size_t seed = 0)
{
    return qHashMulti(seed, key.name, key.ancestors);
}

struct ListKey {
    ScopeNameList names;
    bool operator==(const ListKey& other) const { return sameNames(names, other.names); }
};

size_t qHash(const ListKey& key, size_t seed = 0)
{
    return qHash(key.names, seed);
}

} // namespace

class InternedScopePathTable {
public:
    static InternedScopePathTable& shared()
    {
        // Never destroyed: scopes may be read by threads that outlive static destruction.
        static auto* table = new InternedScopePathTable;
        return *table;
    }

    const InternedScopePath* find(const ScopeName* name, const ScopeNameList& ancestors)
    {
        std::lock_guard lock(m_mutex);
        Key key{name, ancestors};
        if (const auto it = m_paths.constFind(key); it != m_paths.constEnd())
            return *it;
        // Ancestor lists are interned too, so records with equal ancestry share one list.
        const auto list = m_lists.constFind(ListKey{ancestors});
        if (list != m_lists.constEnd())
            key.ancestors = list->names;
        else
            m_lists.insert(ListKey{ancestors});
        auto* path = new InternedScopePath(name, key.ancestors);
        path->m_handle = m_handles.insert(path);
        m_bytes += sizeof(InternedScopePath) + std::size_t(path->selectorString().capacity()) + 48;
        if (list == m_lists.constEnd())
            m_bytes += std::size_t(ancestors.capacity()) * sizeof(void*) + 32;
        m_paths.insert(std::move(key), path);
        return path;
    }

    InternedScopePath::Statistics statistics()
    {
        std::lock_guard lock(m_mutex);
        return {std::size_t(m_paths.size()), m_bytes};
    }

    const InternedScopePath* fromHandle(std::uint32_t handle) const { return m_handles.at(handle); }

private:
    std::mutex m_mutex;
    HandleTable<const InternedScopePath> m_handles;
    QHash<Key, const InternedScopePath*> m_paths;
    QSet<ListKey> m_lists;
    std::size_t m_bytes = 0;
};

InternedScopePath::InternedScopePath(const ScopeName* name, ScopeNameList ancestors)
    : m_name(name)
    , m_ancestors(std::move(ancestors))
    , m_selectorString(Scope::scopePath(name, m_ancestors))
{
    const ScopeName* unnamed = ScopeName::unnamedMatchName();
    m_depthExcludingUnnamed = m_ancestors.size() - std::count(m_ancestors.begin(), m_ancestors.end(), unnamed);
    m_selectorString.squeeze();
}

const InternedScopePath* InternedScopePath::pathWithName(const ScopeName* name, const ScopeNameList& ancestors)
{
    // Scopes are made in runs with the same ancestry: the last answer on this thread is tried first.
    thread_local const InternedScopePath* last = nullptr;
    if (last && last->m_name == name && sameNames(last->m_ancestors, ancestors))
        return last;
    last = InternedScopePathTable::shared().find(name, ancestors);
    return last;
}

const InternedScopePath* InternedScopePath::fromHandle(std::uint32_t handle)
{
    return InternedScopePathTable::shared().fromHandle(handle);
}

InternedScopePath::Statistics InternedScopePath::statistics()
{
    return InternedScopePathTable::shared().statistics();
}

} // namespace qv::detail
