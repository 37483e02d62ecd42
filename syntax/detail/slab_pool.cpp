#include "syntax/detail/slab_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace qv::detail {

namespace {

std::atomic<std::size_t> mappedSlabBytes{0};

// Slabs are mapped this many at a time, aligned to their size, and each is unmapped on its own: three
// system calls for every slab would hold the process's map lock once per 64 KiB, which a thread freeing
// a large text's scopes or a parse making them does hundreds of times in a row.
constexpr std::size_t SlabsPerMapping = 16;

// Maps SlabsPerMapping slabs in one go and appends them to `slabs`.
[[maybe_unused]] void mapSlabs(std::vector<void*>& slabs)
{
    constexpr std::size_t Size = SlabsPerMapping * SlabPool::SlabSize;
    // A slab's worth more than needed, so that an aligned run fits; the rest goes back at once.
    constexpr std::size_t Span = Size + SlabPool::SlabSize;
    void* raw = mmap(nullptr, Span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t start
        = (reinterpret_cast<std::uintptr_t>(raw) + SlabPool::SlabSize - 1) & ~std::uintptr_t(SlabPool::SlabSize - 1);
    const std::size_t head = start - reinterpret_cast<std::uintptr_t>(raw);
    if (head)
        munmap(raw, head);
    if (const std::size_t tail = Span - head - Size)
        munmap(reinterpret_cast<void*>(start + Size), tail);
    mappedSlabBytes.fetch_add(Size, std::memory_order_relaxed);
    for (std::size_t i = 0; i < SlabsPerMapping; ++i)
        slabs.push_back(reinterpret_cast<void*>(start + i * SlabPool::SlabSize));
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

// The stretch of address space that arena pools carve their slabs from: reserved without access at
// first use, a slab's place made usable when the slab is mapped, and its pages given back to the system
// (the place inaccessible again, and free for a later slab) when it is unmapped.
class Arena {
public:
    // Reserves the largest stretch the process may have, from the most handles can name down.
    static Arena& shared()
    {
        static Arena* arena = new Arena; // never destroyed: blocks may outlive statics
        return *arena;
    }

    unsigned char* start() const { return m_start; }

    // Maps SlabsPerMapping slabs (fewer when only freed places are left) and appends them to `slabs`.
    void mapSlabs(std::vector<void*>& slabs)
    {
        std::vector<std::size_t> places;
        {
            std::lock_guard guard(m_lock);
            while (places.size() < SlabsPerMapping && !m_freed.empty()) {
                places.push_back(m_freed.back());
                m_freed.pop_back();
            }
            if (places.empty()) {
                if (m_next + SlabsPerMapping > m_slabCount)
                    throw std::bad_alloc();
                for (std::size_t i = 0; i < SlabsPerMapping; ++i)
                    places.push_back(m_next++);
            }
        }
        // Fresh places follow each other: one call makes them all usable. Freed ones are made usable one
        // by one, as they were given back.
        bool run = true;
        for (std::size_t k = 1; k < places.size(); ++k)
            run = run && places[k] == places[0] + k;
        const std::size_t callSpan = run ? places.size() : 1;
        for (std::size_t i = 0; i < places.size(); i += callSpan) {
            if (mprotect(m_start + places[i] * SlabPool::SlabSize, callSpan * SlabPool::SlabSize,
                         PROT_READ | PROT_WRITE)
                != 0) {
                std::lock_guard guard(m_lock);
                m_freed.insert(m_freed.end(), places.begin() + std::ptrdiff_t(i), places.end());
                throw std::bad_alloc();
            }
            for (std::size_t k = i; k < i + callSpan; ++k)
                slabs.push_back(m_start + places[k] * SlabPool::SlabSize);
            mappedSlabBytes.fetch_add(callSpan * SlabPool::SlabSize, std::memory_order_relaxed);
        }
    }

    void unmapSlab(void* slab)
    {
        // Fresh inaccessible pages in the place of the slab's: its memory goes back, the place stays ours.
        mmap(slab, SlabPool::SlabSize, PROT_NONE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        mappedSlabBytes.fetch_sub(SlabPool::SlabSize, std::memory_order_relaxed);
        std::lock_guard guard(m_lock);
        m_freed.push_back(std::size_t(static_cast<unsigned char*>(slab) - m_start) / SlabPool::SlabSize);
    }

private:
    Arena()
    {
        // Handles name 2^32 units; a process held to less address space gets a smaller arena.
        for (std::size_t size = (std::size_t(1) << 32) * SlabPool::ArenaUnit; size >= 64 * SlabPool::SlabSize;
             size /= 4) {
            void* raw = mmap(nullptr, size + SlabPool::SlabSize, PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (raw == MAP_FAILED)
                continue;
            m_start = reinterpret_cast<unsigned char*>(
                (reinterpret_cast<std::uintptr_t>(raw) + SlabPool::SlabSize - 1) & ~std::uintptr_t(SlabPool::SlabSize - 1));
            m_slabCount = size / SlabPool::SlabSize;
            return;
        }
        throw std::bad_alloc();
    }

    unsigned char* m_start = nullptr;
    std::size_t m_slabCount = 0;
    std::mutex m_lock;
    std::size_t m_next = 0; // the first place never used
    std::vector<std::size_t> m_freed; // places of unmapped slabs
};

// Empty slabs a pool keeps mapped for its next blocks, at most: 1 MiB, about the scopes of a few
// thousand lines.
constexpr std::size_t SpareLimit = 16;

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
    Core(std::size_t blockSize, std::size_t alignment, Arena* arena)
        : blockSize((std::max(blockSize, sizeof(void*)) + alignment - 1) & ~(alignment - 1))
        , blocksPerSlab((SlabSize - Slab::HeaderSize) / this->blockSize)
        , arena(arena)
    {
    }
    ~Core()
    {
        for (void* slab : spares)
            unmap(slab);
    }

    void map(std::vector<void*>& slabs) const
    {
        if (arena)
            arena->mapSlabs(slabs);
        else
            mapSlabs(slabs);
    }
    void unmap(void* slab) const
    {
        if (arena)
            arena->unmapSlab(slab);
        else
            unmapSlab(slab);
    }

    const std::size_t blockSize;
    const std::size_t blocksPerSlab;
    Arena* const arena; // null: slabs mapped anywhere
    mutable std::mutex lock;
    Slab* available = nullptr; // slabs with a free block, most recently freed into first
    // Empty slabs kept mapped (at most SpareLimit, beyond those of a mapping being handed out). Slabs
    // are mapped and unmapped only with the lock let go, so that a thread waiting for a block never
    // waits for the system.
    std::vector<void*> spares;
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

    // With the lock held. Null when there is no free block and no spare slab: slabs must be mapped.
    void* take()
    {
        Slab* slab = available;
        if (!slab) {
            if (spares.empty())
                return nullptr;
            slab = new (spares.back()) Slab;
            spares.pop_back();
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

    // With the lock held. A slab left empty is kept as a spare, or put in `released` for the caller to
    // unmap once it has let the lock go.
    void give(void* block, std::vector<void*>& released)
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
            if (spares.size() < SpareLimit)
                spares.push_back(slab);
            else
                released.push_back(slab);
            return;
        }
        if (!slab->linked)
            link(slab);
    }

    void giveBack(std::span<void* const> blocks)
    {
        std::vector<void*> released;
        {
            std::lock_guard guard(lock);
            for (void* block : blocks)
                give(block, released);
        }
        for (void* slab : released)
            unmap(slab);
    }

    void giveAll(std::vector<void*>& kept, std::size_t from)
    {
        giveBack(std::span(kept).subspan(from));
        kept.resize(from);
    }

    // Takes up to `count` blocks into `into`, at least one: slabs are mapped first when none is left.
    void takeInto(std::vector<void*>& into, std::size_t count)
    {
        std::vector<void*> mapped;
        std::size_t taken = 0;
        while (true) {
            {
                std::lock_guard guard(lock);
                spares.insert(spares.end(), mapped.begin(), mapped.end());
                mapped.clear();
                while (taken < count) {
                    void* block = take();
                    if (!block)
                        break;
                    into.push_back(block);
                    ++taken;
                }
            }
            if (taken > 0)
                return;
            map(mapped);
        }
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

namespace {

[[maybe_unused]] Arena* arenaFor(SlabPool::Placement placement)
{
#ifdef QV_SLAB_POOL_USES_HEAP
    (void)placement;
    return nullptr;
#else
    return placement == SlabPool::Placement::Arena ? &Arena::shared() : nullptr;
#endif
}

} // namespace

SlabPool::SlabPool(std::size_t blockSize, std::size_t alignment, Placement placement)
    : m_core(std::make_shared<Core>(
          blockSize, placement == Placement::Arena ? std::max(alignment, ArenaUnit) : alignment, arenaFor(placement)))
{
    static_assert(sizeof(Slab) <= Slab::HeaderSize && Slab::HeaderSize % ArenaUnit == 0);
#ifndef QV_SLAB_POOL_USES_HEAP
    if (m_core->arena)
        s_arenaStart = m_core->arena->start();
#endif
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
        std::vector<void*> one;
        m_core->takeInto(one, 1);
        return one.front();
    }
    std::vector<void*>& kept = threadBlocks().blocksOf(m_core);
    if (kept.empty())
        m_core->takeInto(kept, Batch);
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
        m_core->giveBack(std::span(&block, 1));
        return;
    }
    std::vector<void*>& kept = threadBlocks().blocksOf(m_core);
    kept.push_back(block);
    // The ones kept longest go back, so that the thread goes on with blocks it touched last.
    if (kept.size() > 2 * Batch) {
        m_core->giveBack(std::span(kept).first(Batch));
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
