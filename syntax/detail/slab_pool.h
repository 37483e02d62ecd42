#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Under the address sanitizer every block is a heap block of its own (see SlabPool).
#if defined(__SANITIZE_ADDRESS__)
#define QV_SLAB_POOL_USES_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_SLAB_POOL_USES_HEAP 1
#endif
#endif

namespace qv::detail {

// Equal-sized blocks carved from 64 KiB slabs, for objects made by the million: a heap block carries a
// header of its own and is rounded up to 16 bytes, a pool block is rounded only to its alignment. Any
// thread may allocate or free, whichever thread made the block. Slabs are mapped from the system a few
// at a time, aligned to their size so that a block's slab is found from its address; a slab whose blocks
// are all free is unmapped, except a few kept for the next allocations. Mapping and unmapping happen
// outside the pool's lock. The heap's figures (mallinfo) do not see slabs: mappedBytes() counts them.
//
// Each thread keeps a few free blocks of each pool it uses and takes or gives back a batch of them at a
// time under the pool's lock: parse threads, linters reading copies of the scopes and the threads that
// free the scopes of a large text all make and free scopes by the million, and one lock taken for each
// held up the main thread, which waited for it tens of times in one event. A thread's blocks go back when
// it ends.
//
// A pool made for the arena carves its slabs from one reserved stretch of address space, so that a block
// is also named by a 32-bit handle, its distance from the arena's start in units of ArenaUnit: the
// collections of a large file hold millions of references to scopes, and a handle is half a pointer.
//
// Under the address sanitizer every block is a heap block of its own, so that the sanitizer still sees
// each object's bounds and lifetime; there are no handles then.
class SlabPool {
public:
    static constexpr std::size_t SlabSize = 64 * 1024;
    // Arena blocks are aligned to this, at least; handles count in it, so the arena spans 16 GiB at most.
    static constexpr std::size_t ArenaUnit = 4;

    enum class Placement { Anywhere, Arena };

    // Blocks of at least 8 bytes (a free block holds a link), rounded up to a multiple of the alignment
    // (a power of two, at most 64; at least ArenaUnit in the arena).
    SlabPool(std::size_t blockSize, std::size_t alignment, Placement placement = Placement::Anywhere);
    SlabPool(const SlabPool&) = delete;
    SlabPool& operator=(const SlabPool&) = delete;
    // Never destroyed while blocks live: pools for objects that may outlive static destruction are made
    // once and leaked. Blocks that threads keep for reuse go back to the slabs when those threads end.
    ~SlabPool();

    void* allocate();
    void deallocate(void* block) noexcept;

    struct Statistics {
        std::size_t slabs = 0; // holding blocks in use
        std::size_t blocks = 0; // in use, counting those other threads keep for reuse
    };
    // Gives back the blocks the calling thread keeps first.
    Statistics statistics() const;
    // Bytes of slabs mapped by all pools, the kept ones included.
    static std::size_t mappedBytes();

#ifndef QV_SLAB_POOL_USES_HEAP
    // The handle of an arena block (0 for null), and the block of a handle.
    static std::uint32_t arenaHandle(const void* block) noexcept
    {
        return block ? std::uint32_t((static_cast<const unsigned char*>(block) - s_arenaStart) / ArenaUnit) : 0;
    }
    static void* arenaBlock(std::uint32_t handle) noexcept
    {
        return handle ? s_arenaStart + std::size_t(handle) * ArenaUnit : nullptr;
    }
#endif

private:
    // The slabs, under a lock; shared with the threads that keep blocks of them.
    struct Core;
    // The blocks a thread keeps, by pool.
    struct ThreadBlocks;
    static ThreadBlocks& threadBlocks();

    std::shared_ptr<Core> m_core;
    // Set once, when the first arena pool is made, before any arena block exists. Handle 0 is never a
    // block: the arena starts with a slab's header.
    static inline unsigned char* s_arenaStart = nullptr;
};

} // namespace qv::detail
