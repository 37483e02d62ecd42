#pragma once

#include "platform/range.h"
#include "syntax/detail/block_hint.h"
#include "syntax/detail/packed_scopes.h"
#include "syntax/scope.h"

#include <QList>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace qv::detail {

// The elements of a scopes collection, by index, in chunks of at most MaxChunk: inserting or removing a
// few elements moves the elements of their chunks and the chunk starts, never the whole sequence, which
// for a large file holds millions. Chunks are shared by copies and copied on their first change while
// shared, so a copy for another thread costs the chunk list, and a later change of the source copies
// only the chunks it touches.
//
// Chunks no reader has reached for a while can be packed (see PackedScopes) when nothing else holds them or
// their scopes, and are unpacked by the first read or change that reaches them. Which scope objects a
// packed chunk's elements are is then new, but as nothing held the old ones, nothing can tell.
//
// Const members may be called from several threads at once; changes need the owner alone.
class ScopeSequence {
public:
    static constexpr Index MaxChunk = 1024;

    ScopeSequence() = default;
    explicit ScopeSequence(const QList<ScopePtr>& scopes);
    explicit ScopeSequence(std::vector<ScopePtr>&& scopes);
    ScopeSequence(const ScopeSequence& other);
    ScopeSequence& operator=(const ScopeSequence& other);
    ScopeSequence(ScopeSequence&& other) noexcept;
    ScopeSequence& operator=(ScopeSequence&& other) noexcept;
    ~ScopeSequence();

    Index size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const ScopePtr& at(Index index) const
    {
        const std::size_t c = chunkOf(index);
        return itemsOf(*m_chunks[c])[std::size_t(index - m_starts[c])];
    }
    const ScopePtr& operator[](Index index) const { return at(index); }
    // The element at the index when its chunk is not packed (nullptr otherwise), without noting a read: for
    // prefetching.
    const Scope* unpackedAt(Index index) const
    {
        const std::size_t c = chunkOf(index);
        const Chunk& chunk = *m_chunks[c];
        return chunk.packed.load(std::memory_order_acquire) ? nullptr : chunk.items[std::size_t(index - m_starts[c])].get();
    }
    // read(const Scope&) on the element at the index, or on a stand-in for it in a packed chunk, which
    // stays packed: for reads of values (name, range, depth, flags), never of identity.
    template <typename Read> auto peek(Index index, Read&& read) const
    {
        const std::size_t c = chunkOf(index);
        const Chunk& chunk = *m_chunks[c];
        const std::size_t k = std::size_t(index - m_starts[c]);
        if (chunk.packed.load(std::memory_order_acquire)) [[unlikely]] {
            std::shared_lock lock(chunk.unpacking);
            if (const PackedScopes* packed = chunk.packed.load(std::memory_order_acquire))
                return packed->readAt(k, read);
        }
        return read(std::as_const(*chunk.items[k]));
    }
    // A new scope equal to the element at the index when its chunk is packed, which stays packed; null
    // otherwise. For a copy of the element: what it reads is the element's, but it is not the element.
    ScopePtr packedCopyAt(Index index) const
    {
        const std::size_t c = chunkOf(index);
        const Chunk& chunk = *m_chunks[c];
        if (!chunk.packed.load(std::memory_order_acquire))
            return nullptr;
        std::shared_lock lock(chunk.unpacking);
        const PackedScopes* packed = chunk.packed.load(std::memory_order_acquire);
        return packed ? packed->scopeAt(std::size_t(index - m_starts[c])) : nullptr;
    }
    const ScopePtr& back() const { return itemsOf(*m_chunks.back()).back(); }
    // Replaces the element at the index.
    void set(Index index, ScopePtr scope);
    void append(ScopePtr scope);
    // Moves the elements from the index to the end out, in order.
    std::vector<ScopePtr> takeFrom(Index index);
    // Moves the elements of the index range out (in order) and closes the gap.
    std::vector<ScopePtr> takeRange(Range indexes);
    // Moves the elements at the indexes (ascending, each once) out, in order, and closes the gaps.
    std::vector<ScopePtr> takeAtIndexes(const std::vector<Index>& indexes);
    // Inserts element j before the element that stood at places[j] (ascending; the size for the end).
    void insertAtPlaces(const std::vector<Index>& places, std::vector<ScopePtr>&& scopes);
    QList<ScopePtr> toList() const;
    void clear();

    // Calls f(const ScopePtr&) for each element of [from, to) in order.
    template <typename F> void forEach(Index from, Index to, F&& f) const
    {
        if (from >= to)
            return;
        std::size_t c = chunkOf(from);
        std::size_t k = std::size_t(from - m_starts[c]);
        for (Index i = from; i < to; ++c, k = 0) {
            const std::vector<ScopePtr>& items = itemsOf(*m_chunks[c]);
            for (; k < items.size() && i < to; ++k, ++i)
                f(items[k]);
        }
    }

    // -- Packing --

    // What looks of packing did: the chunks they packed, those whose unread looks they counted, and those
    // they left because a copy shares them.
    struct PackingTally {
        std::size_t packed = 0;
        std::size_t counted = 0;
        std::size_t shared = 0;
    };
    std::size_t chunkCount() const { return m_chunks.size(); }
    // Looks at up to `limit` chunks from the chunk `from` on, when no copy shares them: packs those that
    // nothing read or changed since `unreadLooks` earlier looks, when only they hold their scopes, which
    // follow `log`, and counts this look for the others. Returns where to go on (chunkCount() at the end)
    // and adds what it did to `tally`. Owner only.
    std::size_t packUnreadChunks(std::size_t from, std::size_t limit, int unreadLooks,
                                 const ScopesEditedRangeInfoPtr& log, PackingTally& tally);
    std::size_t packedChunkCount() const;

private:
    struct Chunk {
        Chunk() = default;
        Chunk(const Chunk&) = delete;
        Chunk& operator=(const Chunk&) = delete;
        ~Chunk();

        // Empty while the chunk is packed.
        std::vector<ScopePtr> items;
        // The packed elements, while packed: set by the owner on a chunk no copy shares, taken back by the
        // first thread that reads the chunk.
        mutable std::atomic<PackedScopes*> packed{nullptr};
        // The looks of packing since a read or a change last reached the chunk.
        mutable std::atomic<std::uint8_t> unreadLooks{0};
        // Held shared while the packed elements are read, alone while they are unpacked: readers of a
        // shared chunk may come from several threads. One a chunk: a count of a document's words reads
        // every chunk on every core at once.
        mutable std::shared_mutex unpacking;
    };

    // The chunk's elements, unpacked first when packed; notes the read.
    static const std::vector<ScopePtr>& itemsOf(const Chunk& chunk)
    {
        if (chunk.unreadLooks.load(std::memory_order_relaxed))
            chunk.unreadLooks.store(0, std::memory_order_relaxed);
        if (chunk.packed.load(std::memory_order_acquire)) [[unlikely]]
            unpack(chunk);
        return chunk.items;
    }
    static void unpack(const Chunk& chunk);
    // The chunk's element count, packed or not.
    static std::size_t sizeOf(const Chunk& chunk);

    // Most reads walk the elements in order or probe near the last one read.
    std::size_t chunkOf(Index index) const { return m_hint.blockOf(m_starts, index); }
    std::size_t findChunk(Index index) const;
    // The chunk's elements for a change: copied first when a copy shares them.
    std::vector<ScopePtr>& mutableItems(std::size_t chunk);
    // Splits oversized chunks, joins small ones and drops empty ones around the changed chunks (ascending,
    // each once), and moves the starts of all chunks behind them.
    void settle(const std::vector<std::size_t>& touched);
    // The chunks [first, last] split, joined and without the empty ones; moves them out of the list.
    std::vector<std::shared_ptr<Chunk>> settledChunks(std::size_t first, std::size_t last);
    void buildFrom(std::vector<ScopePtr>&& scopes);

    std::vector<std::shared_ptr<Chunk>> m_chunks;
    // The index of each chunk's first element.
    std::vector<Index> m_starts;
    Index m_size = 0;
    BlockHint m_hint;
};

} // namespace qv::detail
