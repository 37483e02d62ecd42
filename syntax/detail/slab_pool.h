#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qv::detail {

// Equal-sized blocks carved from 64 KiB slabs, for objects made by the million: a heap block carries a
// header of its own and is rounded up to 16 bytes, a pool block is rounded only to its alignment. Any thread may allocate or free, whichever thread made the
// block; one lock guards the pool (an uncontended lock costs a few nanoseconds, little next to building
// the object). Slabs are mapped from the system one by one, aligned to their size so that a block's
// slab is found from its address; a slab whose blocks are all free is unmapped, except one kept for
// the next allocation. The heap's figures (mallinfo) do not see slabs: mappedBytes() counts them.
//
// Under the address sanitizer every block is a heap block of its own, so that the sanitizer still sees
// each object's bounds and lifetime.
class SlabPool {
public:
    static constexpr std::size_t SlabSize = 64 * 1024;

    // Blocks of at least 8 bytes (a free block holds a link), rounded up to a multiple of the alignment
    // (a power of two, at most 64).
    SlabPool(std::size_t blockSize, std::size_t alignment);
    SlabPool(const SlabPool&) = delete;
    SlabPool& operator=(const SlabPool&) = delete;
    // Never destroyed while blocks live: pools for objects that may outlive static destruction are made
    // once and leaked.
    ~SlabPool();

    void* allocate();
    void deallocate(void* block) noexcept;

    struct Statistics {
        std::size_t slabs = 0; // holding blocks in use
        std::size_t blocks = 0; // in use
    };
    Statistics statistics() const;
    // Bytes of slabs mapped by all pools, the kept ones included.
    static std::size_t mappedBytes();

private:
    struct Slab;
    Slab* slabOf(void* block) const;
    void link(Slab* slab);
    void unlink(Slab* slab);

    const std::size_t m_blockSize;
    const std::size_t m_blocksPerSlab;
    mutable std::mutex m_lock;
    Slab* m_available = nullptr; // slabs with a free block, most recently freed into first
    Slab* m_spare = nullptr; // an empty slab kept back
    std::size_t m_slabs = 0;
    std::size_t m_blocks = 0;
};

} // namespace qv::detail
