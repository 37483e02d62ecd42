#pragma once

#include "syntax/scope.h"

#include <QByteArray>
#include <QHash>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qv::detail {

// The append-only table of scope paths behind packed scope descriptors: a packed descriptor holds an
// index into it instead of its name and ancestors. Paths are registered under the table's lock; an entry
// is written before its index is handed out and never changes, so entries are read without the lock.
// Indexes above MaxPackedIndex are still assigned (descriptor hashes use them) but their entries are not
// stored: only packed descriptors read entries.
class DescriptorPathTable {
public:
    static constexpr std::uint32_t MaxPackedIndex = 131070;

    struct Entry {
        QByteArray path;
        const ScopeName* name = nullptr;
        ScopeNameList ancestors; // the ancestors that appear in the path
    };

    DescriptorPathTable();
    ~DescriptorPathTable();
    DescriptorPathTable(const DescriptorPathTable&) = delete;
    DescriptorPathTable& operator=(const DescriptorPathTable&) = delete;

    static DescriptorPathTable& shared();

    // The index of the path, registering it when new. Indexes start at 1.
    std::uint32_t indexForPath(const QByteArray& path, const ScopeName* name, const ScopeNameList& namedAncestors);
    // An entry whose index came from indexForPath and is at most MaxPackedIndex.
    const Entry& entry(std::uint32_t index) const;

private:
    static constexpr std::uint32_t BlockSize = 1024;
    static constexpr std::uint32_t BlockCount = (MaxPackedIndex + BlockSize) / BlockSize;
    struct Block {
        Entry entries[BlockSize];
    };

    std::mutex m_mutex; // guards m_indexes, m_next and the writing of blocks
    QHash<QByteArray, std::uint32_t> m_indexes;
    std::uint32_t m_next = 1;
    std::array<std::atomic<Block*>, BlockCount> m_blocks{};
};

} // namespace qv::detail
