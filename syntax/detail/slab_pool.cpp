#include "syntax/detail/slab_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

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

// At the start of each slab, which is aligned to its size: a block's slab is its address rounded down.
struct Slab {
    Slab* previous = nullptr;
    Slab* next = nullptr;
    void* freeBlocks = nullptr; // a list threaded through the free blocks' first bytes
    std::uint32_t used = 0; // blocks handed out and not yet returned
    std::uint32_t carved = 0; // blocks ever handed out; the ones beyond were never touched
    bool linked = false;

    unsigned char* firstBlock() { return reinterpret_cast<unsigned char*>(this) + HeaderSize; }
    static constexpr std::size_t HeaderSize = 64;
};

// A thread takes this many blocks from the slabs when it has none, and gives this many back when it keeps
// twice as many.
constexpr std::size_t Batch = 64;

// The thread's kept blocks have gone back: it is ending, and objects of its own that go after them free
// their blocks straight into the slabs. (Plain, so that it can still be read then.)
[[maybe_unused]] thread_local bool t_keptBlocksGone = false;

} // namespace

struct SlabPool::Core {
    Core(std::size_t blockSize, std::size_t alignment)
        : blockSize((std::max(blockSize, sizeof(void*)) + alignment - 1) & ~(alignment - 1))
        , blocksPerSlab((SlabSize - Slab::HeaderSize) / this->blockSize)
    {
    }
    ~Core()
    {
        if (spare)
            unmapSlab(spare);
    }

    const std::size_t blockSize;
    const std::size_t blocksPerSlab;
    mutable std::mutex lock;
    Slab* available = nullptr; // slabs with a free block, most recently freed into first
    Slab* spare = nullptr; // an empty slab kept back
    std::size_t slabs = 0;
    std::size_t blocks = 0;

    static Slab* slabOf(void* block)
    {
        return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t(SlabSize - 1));
    }

    void link(Slab* slab)
    {
        slab->previous = nullptr;
        slab->next = available;
        if (available)
            available->previous = slab;
        available = slab;
        slab->linked = true;
    }

    void unlink(Slab* slab)
    {
        if (slab->previous)
            slab->previous->next = slab->next;
        else
            available = slab->next;
        if (slab->next)
            slab->next->previous = slab->previous;
        slab->previous = slab->next = nullptr;
        slab->linked = false;
    }

    // With the lock held.
    void* take()
    {
        Slab* slab = available;
        if (!slab) {
            void* memory = std::exchange(spare, nullptr);
            if (!memory)
                memory = mapSlab();
            slab = new (memory) Slab;
            ++slabs;
            link(slab);
        }
        void* block;
        if (slab->freeBlocks) {
            block = slab->freeBlocks;
            slab->freeBlocks = nextFree(block);
        } else {
            block = slab->firstBlock() + slab->carved * blockSize;
            ++slab->carved;
        }
        ++slab->used;
        ++blocks;
        if (!slab->freeBlocks && slab->carved == blocksPerSlab)
            unlink(slab);
        return block;
    }

    // With the lock held.
    void give(void* block)
    {
        Slab* slab = slabOf(block);
        std::memcpy(block, &slab->freeBlocks, sizeof(void*));
        slab->freeBlocks = block;
        --slab->used;
        --blocks;
        if (slab->used == 0) {
            // Empty: back to the system, or kept as the spare when there is none.
            if (slab->linked)
                unlink(slab);
            --slabs;
            slab->~Slab();
            if (spare)
                unmapSlab(slab);
            else
                spare = slab;
            return;
        }
        if (!slab->linked)
            link(slab);
    }

    void giveAll(std::vector<void*>& kept, std::size_t from)
    {
        std::lock_guard guard(lock);
        for (std::size_t i = from; i < kept.size(); ++i)
            give(kept[i]);
        kept.resize(from);
    }
};

struct SlabPool::ThreadBlocks {
    struct Kept {
        std::shared_ptr<Core> core;
        std::vector<void*> blocks;
    };
    // Usually one pool; the one used last comes first.
    std::vector<Kept> pools;

    ~ThreadBlocks()
    {
        for (Kept& kept : pools)
            kept.core->giveAll(kept.blocks, 0);
        t_keptBlocksGone = true;
    }

    std::vector<void*>& blocksOf(const std::shared_ptr<Core>& core)
    {
        for (std::size_t i = 0; i < pools.size(); ++i) {
            if (pools[i].core == core) {
                if (i != 0)
                    std::swap(pools[i], pools[0]);
                return pools[0].blocks;
            }
        }
        pools.insert(pools.begin(), Kept { core, {} });
        pools[0].blocks.reserve(2 * Batch + 1);
        return pools[0].blocks;
    }
};

SlabPool::ThreadBlocks& SlabPool::threadBlocks()
{
    thread_local ThreadBlocks blocks;
    return blocks;
}

SlabPool::SlabPool(std::size_t blockSize, std::size_t alignment)
    : m_core(std::make_shared<Core>(blockSize, alignment))
{
    static_assert(sizeof(Slab) <= Slab::HeaderSize);
}

SlabPool::~SlabPool() = default;

void* SlabPool::allocate()
{
#ifdef QV_SLAB_POOL_USES_HEAP
    void* block = ::operator new(m_core->blockSize);
    std::lock_guard guard(m_core->lock);
    ++m_core->blocks;
    return block;
#else
    if (t_keptBlocksGone) {
        std::lock_guard guard(m_core->lock);
        return m_core->take();
    }
    std::vector<void*>& kept = threadBlocks().blocksOf(m_core);
    if (kept.empty()) {
        std::lock_guard guard(m_core->lock);
        for (std::size_t i = 0; i < Batch; ++i)
            kept.push_back(m_core->take());
    }
    void* block = kept.back();
    kept.pop_back();
    return block;
#endif
}

void SlabPool::deallocate(void* block) noexcept
{
    if (!block)
        return;
#ifdef QV_SLAB_POOL_USES_HEAP
    ::operator delete(block);
    std::lock_guard guard(m_core->lock);
    --m_core->blocks;
#else
    if (t_keptBlocksGone) {
        std::lock_guard guard(m_core->lock);
        m_core->give(block);
        return;
    }
    std::vector<void*>& kept = threadBlocks().blocksOf(m_core);
    kept.push_back(block);
    // The ones kept longest go back, so that the thread goes on with blocks it touched last.
    if (kept.size() > 2 * Batch) {
        std::lock_guard guard(m_core->lock);
        for (std::size_t i = 0; i < Batch; ++i)
            m_core->give(kept[i]);
        kept.erase(kept.begin(), kept.begin() + Batch);
    }
#endif
}

std::size_t SlabPool::mappedBytes()
{
    return mappedSlabBytes.load(std::memory_order_relaxed);
}

SlabPool::Statistics SlabPool::statistics() const
{
#ifndef QV_SLAB_POOL_USES_HEAP
    if (!t_keptBlocksGone)
        m_core->giveAll(threadBlocks().blocksOf(m_core), 0);
#endif
    std::lock_guard guard(m_core->lock);
    return { m_core->slabs, m_core->blocks };
}

} // namespace qv::detail
