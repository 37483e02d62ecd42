#include "syntax/detail/interned_scope_path.h"

#include "syntax/scope.h"
#include "syntax/scope_name.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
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

using ChildKey = std::pair<const InternedScopePath*, const ScopeName*>;

} // namespace

class InternedScopePathTable {
public:
    static InternedScopePathTable& shared()
    {
        // Never destroyed: scopes may be read by threads that outlive static destruction.
        static auto* table = new InternedScopePathTable;
        return *table;
    }

    InternedScopePathTable() { InternedScopePath::s_handles = &m_handles; }

    const InternedScopePath* find(const ScopeName* name, const ScopeNameList& ancestors)
    {
        std::lock_guard lock(m_mutex);
        return findLocked(name, ancestors);
    }

    const InternedScopePath* child(const InternedScopePath* parent, const ScopeName* name)
    {
        std::lock_guard lock(m_mutex);
        const ChildKey key{parent, name};
        if (const auto it = m_children.constFind(key); it != m_children.constEnd())
            return *it;
        ScopeNameList ancestors;
        if (parent) {
            ancestors.reserve(parent->ancestors().size() + 1);
            ancestors.append(parent->ancestors());
            ancestors.append(parent->name());
        }
        const InternedScopePath* path = findLocked(name, ancestors);
        m_children.insert(key, path);
        m_bytes += sizeof(ChildKey) + sizeof(path) + 16; // the entry and its share of the table
        return path;
    }

    InternedScopePath::Statistics statistics()
    {
        std::lock_guard lock(m_mutex);
        return {std::size_t(m_paths.size()), m_bytes};
    }

private:
    const InternedScopePath* findLocked(const ScopeName* name, const ScopeNameList& ancestors)
    {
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

    std::mutex m_mutex;
    HandleTable<const InternedScopePath> m_handles;
    QHash<Key, const InternedScopePath*> m_paths;
    QSet<ListKey> m_lists;
    QHash<ChildKey, const InternedScopePath*> m_children;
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

const InternedScopePath* InternedScopePath::childWithName(const InternedScopePath* parent, const ScopeName* name)
{
    // A parse asks for the same few hundred pairs over and over: a small cache per thread answers them
    // without the table's lock. Records are never freed, so an entry never goes stale.
    struct Entry {
        const InternedScopePath* parent = nullptr;
        const ScopeName* name = nullptr;
        const InternedScopePath* path = nullptr;
    };
    constexpr std::size_t CacheSize = 1 << 10;
    thread_local std::array<Entry, CacheSize> cache;
    const std::uint64_t mixed = (std::uint64_t(quintptr(parent)) ^ (std::uint64_t(quintptr(name)) << 1)) * 0x9E3779B97F4A7C15ull;
    const std::size_t slot = std::size_t(mixed >> 54); // the top 10 bits: CacheSize slots
    Entry& entry = cache[slot];
    if (entry.path && entry.parent == parent && entry.name == name)
        return entry.path;
    entry = {parent, name, InternedScopePathTable::shared().child(parent, name)};
    return entry.path;
}

InternedScopePath::Statistics InternedScopePath::statistics()
{
    return InternedScopePathTable::shared().statistics();
}

} // namespace qv::detail
