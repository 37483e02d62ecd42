#pragma once

#include "platform/range.h"
#include "syntax/detail/handle_table.h"

#include <QExplicitlySharedDataPointer>
#include <QSharedData>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

// The append-only edit log that a scopes collection shares with all of its scopes. Entry i says: every
// position >= offset i (in the coordinates before entry i) moves by delta i. Scopes catch up with the log
// lazily, when their range is next read.
//
// Threads: only the owner of the collection appends; any thread may read entries below a count it loaded
// with editedRangeCount(). Entries live in blocks of BlockSize that never move once written, and the count
// is published with release ordering after the entry, so a reader never sees a half-written or freed entry.
// lock()/unlock() guard appending; a collection copy holds the lock while it reads a scope's range so that
// the count does not change under it. Lock order: a scope's range lock before this lock.
// The log counts its holders itself (QSharedData) and has a 32-bit handle: every scope of a collection
// holds it, so the width of the field that names it matters.
class ScopesEditedRangeInfo : public QSharedData {
public:
    static constexpr std::uint64_t BlockSize = 32;

    static QExplicitlySharedDataPointer<ScopesEditedRangeInfo> create()
    {
        return QExplicitlySharedDataPointer<ScopesEditedRangeInfo>(new ScopesEditedRangeInfo);
    }

    struct Entry {
        Index offset = 0;
        Index delta = 0;
    };

    ScopesEditedRangeInfo();
    ~ScopesEditedRangeInfo();
    ScopesEditedRangeInfo(const ScopesEditedRangeInfo&) = delete;
    ScopesEditedRangeInfo& operator=(const ScopesEditedRangeInfo&) = delete;

    // Names the log while it lives; 0 is never a log's handle.
    std::uint32_t handle() const { return m_handle; }
    // The log of a handle that something holding a reference to the log gave. Any thread.
    static ScopesEditedRangeInfo* fromHandle(std::uint32_t handle)
    {
        return handle ? s_handles->at(handle) : nullptr;
    }

    // Appends one entry. Owner thread only.
    void appendEdit(Index offset, Index delta);

    std::uint64_t editedRangeCount() const { return m_count.load(std::memory_order_acquire); }
    // Entry `index`, which must lie below a count this thread read from editedRangeCount().
    Entry entry(std::uint64_t index) const;
    // Room for entries without growing: grows by BlockSize at a time.
    std::uint64_t capacity() const;

    // Moves `location` through entries [from, to): each entry whose offset is <= the location shifts it.
    // Inline: a scope read after a key press mostly has one entry to apply.
    Index applyEntries(Index location, std::uint64_t from, std::uint64_t to) const
    {
        if (from >= to)
            return location;
        const Directory* directory = m_directory.load(std::memory_order_acquire);
        for (std::uint64_t i = from; i < to; ++i) {
            const Entry& e = directory->blocks[i / BlockSize]->entries[i % BlockSize];
            if (location >= e.offset)
                location += e.delta;
        }
        return location;
    }

    // In-place changes of the depth of a scope holding the log: collections keep tables built from
    // their scopes' depths.
    void noteDepthChange() { m_depthChanges.fetch_add(1, std::memory_order_release); }
    std::uint64_t depthChanges() const { return m_depthChanges.load(std::memory_order_acquire); }

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    // Every log's handle; made with the first log, never destroyed (scopes outlive static destruction).
    static detail::HandleTable<ScopesEditedRangeInfo>& handles();
    static inline detail::HandleTable<ScopesEditedRangeInfo>* s_handles = nullptr;

    struct Block {
        Entry entries[BlockSize];
    };
    // A directory of block pointers. It is replaced by a larger copy when full; replaced directories are
    // kept until the log dies, so a reader may still walk the one it loaded.
    struct Directory {
        std::uint64_t size = 0;
        std::unique_ptr<Block*[]> blocks;
    };

    std::mutex m_mutex;
    std::atomic<std::uint64_t> m_count{0};
    std::atomic<std::uint64_t> m_depthChanges{0};
    std::atomic<const Directory*> m_directory{nullptr};
    // Owner-side bookkeeping, changed only under m_mutex.
    std::vector<std::unique_ptr<Block>> m_blocks;
    std::vector<std::unique_ptr<Directory>> m_directories;
    const std::uint32_t m_handle;
};

} // namespace qv
