#include "syntax/detail/slab_pool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define QV_SLAB_POOL_USES_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_SLAB_POOL_USES_HEAP 1
#endif
#endif

namespace qv::detail {

namespace {

std::atomic<std::size_t> mappedSlabBytes{0};

// A slab aligned to its size, mapped on its own: taken from the heap, the alignment would leave a hole
// of up to a slab's size beside each one.
[[maybe_unused]] void* mapSlab()
{
    constexpr std::size_t Span = 2 * SlabPool::SlabSize;
    void* raw = mmap(nullptr, Span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t start
        = (reinterpret_cast<std::uintptr_t>(raw) + SlabPool::SlabSize - 1) & ~std::uintptr_t(SlabPool::SlabSize - 1);
    const std::size_t head = start - reinterpret_cast<std::uintptr_t>(raw);
    if (head)
        munmap(raw, head);
    if (const std::size_t tail = Span - head - SlabPool::SlabSize)
        munmap(reinterpret_cast<void*>(start + SlabPool::SlabSize), tail);
    mappedSlabBytes.fetch_add(SlabPool::SlabSize, std::memory_order_relaxed);
    return reinterpret_cast<void*>(start);
}

// The link a free block holds, which may sit at less than a pointer's alignment.
[[maybe_unused]] void* nextFree(void* block)
{
    void* next;
    std::memcpy(&next, block, sizeof(void*));
    return next;
}

[[maybe_unused]] void unmapSlab(void* slab)
{
    munmap(slab, SlabPool::SlabSize);
    mappedSlabBytes.fetch_sub(SlabPool::SlabSize, std::memory_order_relaxed);
}

} // namespace

// At the start of each slab, which is aligned to its size: a block's slab is its address rounded down.
struct SlabPool::Slab {
    Slab* previous = nullptr;
    Slab* next = nullptr;
    void* freeBlocks = nullptr; // a list threaded through the free blocks' first bytes
    std::uint32_t used = 0; // blocks handed out and not yet returned
    std::uint32_t carved = 0; // blocks ever handed out; the ones beyond were never touched
    bool linked = false;

    unsigned char* firstBlock() { return reinterpret_cast<unsigned char*>(this) + HeaderSize; }
    static constexpr std::size_t HeaderSize = 64;
};

SlabPool::SlabPool(std::size_t blockSize, std::size_t alignment)
    : m_blockSize((std::max(blockSize, sizeof(void*)) + alignment - 1) & ~(alignment - 1))
    , m_blocksPerSlab((SlabSize - Slab::HeaderSize) / m_blockSize)
{
    static_assert(sizeof(Slab) <= Slab::HeaderSize);
}

SlabPool::~SlabPool()
{
    if (m_spare)
        unmapSlab(m_spare);
}

SlabPool::Slab* SlabPool::slabOf(void* block) const
{
    return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t(SlabSize - 1));
}

void SlabPool::link(Slab* slab)
{
    slab->previous = nullptr;
    slab->next = m_available;
    if (m_available)
        m_available->previous = slab;
    m_available = slab;
    slab->linked = true;
}

void SlabPool::unlink(Slab* slab)
{
    if (slab->previous)
        slab->previous->next = slab->next;
    else
        m_available = slab->next;
    if (slab->next)
        slab->next->previous = slab->previous;
    slab->previous = slab->next = nullptr;
    slab->linked = false;
}

void* SlabPool::allocate()
{
#ifdef QV_SLAB_POOL_USES_HEAP
    void* block = ::operator new(m_blockSize);
    std::lock_guard guard(m_lock);
    ++m_blocks;
    return block;
#else
    std::lock_guard guard(m_lock);
    Slab* slab = m_available;
    if (!slab) {
        void* memory = m_spare;
        m_spare = nullptr;
        if (!memory)
            memory = mapSlab();
        slab = new (memory) Slab;
        ++m_slabs;
        link(slab);
    }
    void* block;
    if (slab->freeBlocks) {
        block = slab->freeBlocks;
        slab->freeBlocks = nextFree(block);
    } else {
        block = slab->firstBlock() + slab->carved * m_blockSize;
        ++slab->carved;
    }
    ++slab->used;
    ++m_blocks;
    if (!slab->freeBlocks && slab->carved == m_blocksPerSlab)
        unlink(slab);
    return block;
#endif
}

void SlabPool::deallocate(void* block) noexcept
{
    if (!block)
        return;
#ifdef QV_SLAB_POOL_USES_HEAP
    ::operator delete(block);
    std::lock_guard guard(m_lock);
    --m_blocks;
#else
    std::lock_guard guard(m_lock);
    Slab* slab = slabOf(block);
    std::memcpy(block, &slab->freeBlocks, sizeof(void*));
    slab->freeBlocks = block;
    --slab->used;
    --m_blocks;
    if (slab->used == 0) {
        // Empty: back to the heap, or kept as the spare when there is none.
        if (slab->linked)
            unlink(slab);
        --m_slabs;
        slab->~Slab();
        if (m_spare)
            unmapSlab(slab);
        else
            m_spare = slab;
        return;
    }
    if (!slab->linked)
        link(slab);
#endif
}

std::size_t SlabPool::mappedBytes()
{
    return mappedSlabBytes.load(std::memory_order_relaxed);
}

SlabPool::Statistics SlabPool::statistics() const
{
    std::lock_guard guard(m_lock);
    return { m_slabs, m_blocks };
}

} // namespace qv::detail
