#pragma once

#include "platform/range.h"
#include "syntax/detail/handle_table.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace qv {

class ScopeName;
using ScopeNameList = QList<const ScopeName*>;

namespace detail {

// A scope's name together with the names of its enclosing scopes, interned: each distinct pair exists once
// for the life of the process, like scope names themselves, so the hundreds of thousands of scopes of a
// parse that sit at the same place in the same grammar share one record (and one scope path) through a
// pointer. Records never change after they are made and are never freed, so any thread reads them
// without locks.
class InternedScopePath {
public:
    InternedScopePath(const InternedScopePath&) = delete;
    InternedScopePath& operator=(const InternedScopePath&) = delete;

    // The record of the pair, made when new. Thread-safe.
    static const InternedScopePath* pathWithName(const ScopeName* name, const ScopeNameList& ancestors);
    // The record of the name under the ancestry `parent` stands for (its ancestors, then its own name;
    // nullptr for none): what a parser needs for every scope it makes, without hashing the ancestor list.
    // Thread-safe.
    static const InternedScopePath* childWithName(const InternedScopePath* parent, const ScopeName* name);
    // Every record also has a handle of HandleBits bits, never 0, for fields narrower than a pointer.
    static constexpr int HandleBits = 24;
    std::uint32_t handle() const { return m_handle; }
    // Inline: every read of a scope's name or ancestors goes through it.
    static const InternedScopePath* fromHandle(std::uint32_t handle)
    {
        return handle ? s_handles->at(handle) : nullptr;
    }

    const ScopeName* name() const { return m_name; }
    const ScopeNameList& ancestors() const { return m_ancestors; }
    // The ancestors' names that do not begin with "!", then the name, joined by single spaces (UTF-8).
    const QByteArray& selectorString() const { return m_selectorString; }
    // The number of ancestors less those that are the unnamed-match name "!u".
    Index depthExcludingUnnamedMatchName() const { return m_depthExcludingUnnamed; }

    // How many records exist, and roughly the heap bytes they hold (for measurements).
    struct Statistics {
        std::size_t count = 0;
        std::size_t bytes = 0;
    };
    static Statistics statistics();

private:
    friend class InternedScopePathTable;
    InternedScopePath(const ScopeName* name, ScopeNameList ancestors);

    const ScopeName* m_name;
    ScopeNameList m_ancestors;
    QByteArray m_selectorString;
    Index m_depthExcludingUnnamed = 0;
    std::uint32_t m_handle = 0;

    // The table's handles, set when the table is made, before any record has a handle; never destroyed.
    static inline HandleTable<const InternedScopePath>* s_handles = nullptr;
};

} // namespace detail
} // namespace qv
