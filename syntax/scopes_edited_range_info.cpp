/*
 * Stores the edits in fixed blocks reached through a directory of block pointers. appendEdit()
 * works under the mutex and publishes in a set order: block pointer, entry, then count. entry()
 * takes no lock and relies on that order, and on an index below a count the caller has read.
 */
#include "syntax/scopes_edited_range_info.h"

#include "syntax/detail/handle_table.h"

#include <algorithm>

namespace qv {

detail::HandleTable<ScopesEditedRangeInfo>& ScopesEditedRangeInfo::handles()
{
    // fromHandle() reads s_handles without calling this function, so the pointer is set here, in
    // the once-run initialisation that the first log's constructor triggers.
    static auto* table = s_handles = new detail::HandleTable<ScopesEditedRangeInfo>;
    return *table;
}

ScopesEditedRangeInfo::ScopesEditedRangeInfo()
    : m_handle(handles().insert(this))
{
    auto directory = std::make_unique<Directory>();
    directory->size = 4;
    directory->blocks = std::make_unique<Block*[]>(directory->size);
    m_blocks.push_back(std::make_unique<Block>());
    directory->blocks[0] = m_blocks.back().get();
    m_directory.store(directory.get(), std::memory_order_release);
    m_directories.push_back(std::move(directory));
}

ScopesEditedRangeInfo::~ScopesEditedRangeInfo()
{
    handles().remove(m_handle);
}

void ScopesEditedRangeInfo::appendEdit(Index offset, Index delta)
{
    std::lock_guard guard(m_mutex);
    const std::uint64_t count = m_count.load(std::memory_order_relaxed);
    const std::uint64_t blockIndex = count / BlockSize;
    if (blockIndex == m_blocks.size()) {
        const Directory* current = m_directory.load(std::memory_order_relaxed);
        m_blocks.push_back(std::make_unique<Block>());
        if (blockIndex < current->size) {
            // Readers only look at blocks below the published count, so filling a slot in place is safe.
            current->blocks[blockIndex] = m_blocks.back().get();
        } else {
            // Filled completely before it is published, while readers may still use the old one.
            // With four slots and blocks of 32, entry 128 (block 4) is the first to need this, and
            // the directory grows to 8.
            auto grown = std::make_unique<Directory>();
            grown->size = current->size * 2;
            grown->blocks = std::make_unique<Block*[]>(grown->size);
            std::copy(current->blocks.get(), current->blocks.get() + current->size, grown->blocks.get());
            grown->blocks[blockIndex] = m_blocks.back().get();
            m_directory.store(grown.get(), std::memory_order_release);
            m_directories.push_back(std::move(grown));
        }
    }
    m_blocks[blockIndex]->entries[count % BlockSize] = Entry{offset, delta};
    m_count.store(count + 1, std::memory_order_release);
}

ScopesEditedRangeInfo::Entry ScopesEditedRangeInfo::entry(std::uint64_t index) const
{
    const Directory* directory = m_directory.load(std::memory_order_acquire);
    return directory->blocks[index / BlockSize]->entries[index % BlockSize];
}

std::uint64_t ScopesEditedRangeInfo::capacity() const
{
    // Rounds up to whole blocks: 33 entries give 2 blocks and 64, while an empty log reports 32
    // for the block the constructor made.
    const std::uint64_t blocks = (editedRangeCount() + BlockSize - 1) / BlockSize;
    return std::max<std::uint64_t>(blocks, 1) * BlockSize;
}

} // namespace qv
