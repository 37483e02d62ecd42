/*
 * Gives each distinct path a lasting number under the lock and files its entry in a block
 * allocated on first use, so entry() can find it by plain arithmetic without the lock.
 */
#include "syntax/detail/descriptor_path_table.h"

namespace qv::detail {

DescriptorPathTable::DescriptorPathTable() = default;

DescriptorPathTable::~DescriptorPathTable()
{
    for (auto& block : m_blocks)
        delete block.load(std::memory_order_relaxed);
}

DescriptorPathTable& DescriptorPathTable::shared()
{
    // Never destroyed: packed descriptors may be read by threads that outlive static destruction.
    static auto* table = new DescriptorPathTable;
    return *table;
}

std::uint32_t DescriptorPathTable::indexForPath(const QByteArray& path, const ScopeName* name,
                                                const ScopeNameList& namedAncestors)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_indexes.constFind(path); it != m_indexes.constEnd())
        return *it;
    const std::uint32_t index = m_next++;
    // A later index still goes into m_indexes, so its path keeps one number, but it has no place
    // in the array: the last one stored, 131070, is entry 1022 of block 127, the final block.
    if (index <= MaxPackedIndex) {
        auto& slot = m_blocks[index / BlockSize];
        Block* block = slot.load(std::memory_order_relaxed);
        if (!block) {
            block = new Block;
            slot.store(block, std::memory_order_release);
        }
        block->entries[index % BlockSize] = Entry{path, name, namedAncestors};
    }
    m_indexes.insert(path, index);
    return index;
}

const DescriptorPathTable::Entry& DescriptorPathTable::entry(std::uint32_t index) const
{
    return m_blocks[index / BlockSize].load(std::memory_order_acquire)->entries[index % BlockSize];
}

} // namespace qv::detail
