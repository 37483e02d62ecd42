#include "syntax/detail/scope_sequence.h"

#include "syntax/detail/packed_scopes.h"

#include <algorithm>
#include <mutex>

namespace qv::detail {

namespace {

// Chunks are filled this far when built whole, so that the insertions of later parses seldom split one.
// A chunk holds only as much room as it uses: a large file has thousands of chunks, most of which no edit
// ever reaches, and an insertion builds its chunk anew anyway.
constexpr std::size_t FillChunk = std::size_t(ScopeSequence::MaxChunk) * 3 / 4;
// A chunk this small is joined with its neighbour when both fit in one.
constexpr std::size_t SmallChunk = std::size_t(ScopeSequence::MaxChunk) / 4;

} // namespace

ScopeSequence::ScopeSequence(const QList<ScopePtr>& scopes)
{
    buildFrom(std::vector<ScopePtr>(scopes.begin(), scopes.end()));
}

ScopeSequence::ScopeSequence(std::vector<ScopePtr>&& scopes) { buildFrom(std::move(scopes)); }

ScopeSequence::ScopeSequence(const ScopeSequence& other)
    : m_chunks(other.m_chunks), m_starts(other.m_starts), m_size(other.m_size)
{
}

ScopeSequence& ScopeSequence::operator=(const ScopeSequence& other)
{
    if (this != &other) {
        m_chunks = other.m_chunks;
        m_starts = other.m_starts;
        m_size = other.m_size;
        m_hint.reset();
    }
    return *this;
}

ScopeSequence::ScopeSequence(ScopeSequence&& other) noexcept
    : m_chunks(std::move(other.m_chunks)), m_starts(std::move(other.m_starts)), m_size(std::exchange(other.m_size, 0))
{
    other.m_chunks.clear();
    other.m_starts.clear();
}

ScopeSequence& ScopeSequence::operator=(ScopeSequence&& other) noexcept
{
    if (this != &other) {
        m_chunks = std::move(other.m_chunks);
        m_starts = std::move(other.m_starts);
        m_size = std::exchange(other.m_size, 0);
        other.m_chunks.clear();
        other.m_starts.clear();
        m_hint.reset();
        other.m_hint.reset();
    }
    return *this;
}

ScopeSequence::~ScopeSequence() = default;

ScopeSequence::Chunk::~Chunk() { delete packed.load(std::memory_order_acquire); }

std::size_t ScopeSequence::sizeOf(const Chunk& chunk)
{
    std::shared_lock lock(chunk.unpacking);
    const PackedScopes* packed = chunk.packed.load(std::memory_order_acquire);
    return packed ? packed->count() : chunk.items.size();
}

void ScopeSequence::unpack(const Chunk& chunk)
{
    std::lock_guard lock(chunk.unpacking);
    PackedScopes* packed = chunk.packed.load(std::memory_order_acquire);
    if (!packed)
        return;
    const_cast<Chunk&>(chunk).items = packed->unpack();
    chunk.packed.store(nullptr, std::memory_order_release);
    delete packed;
}

std::size_t ScopeSequence::packUnreadChunks(std::size_t from, std::size_t limit, int unreadLooks,
                                            const ScopesEditedRangeInfoPtr& log, PackingTally& tally)
{
    const std::size_t to = std::min(m_chunks.size(), from + limit);
    for (std::size_t c = from; c < to; ++c) {
        const std::shared_ptr<Chunk>& chunk = m_chunks[c];
        if (chunk->packed.load(std::memory_order_relaxed))
            continue;
        if (chunk.use_count() > 1) {
            ++tally.shared;
            continue;
        }
        if (const int looks = chunk->unreadLooks.load(std::memory_order_relaxed); looks < unreadLooks) {
            chunk->unreadLooks.store(std::uint8_t(looks + 1), std::memory_order_relaxed);
            ++tally.counted;
            continue;
        }
        if (std::unique_ptr<PackedScopes> made = PackedScopes::pack(chunk->items, log)) {
            chunk->packed.store(made.release(), std::memory_order_release);
            ++tally.packed;
        }
    }
    return to;
}

std::size_t ScopeSequence::packedChunkCount() const
{
    return std::size_t(std::count_if(m_chunks.begin(), m_chunks.end(), [](const std::shared_ptr<Chunk>& chunk) {
        return chunk->packed.load(std::memory_order_acquire) != nullptr;
    }));
}

void ScopeSequence::buildFrom(std::vector<ScopePtr>&& scopes)
{
    m_chunks.clear();
    m_starts.clear();
    m_size = Index(scopes.size());
    m_hint.reset();
    for (std::size_t from = 0; from < scopes.size(); from += FillChunk) {
        const std::size_t to = std::min(scopes.size(), from + FillChunk);
        auto chunk = std::make_shared<Chunk>();
        chunk->items.reserve(to - from);
        std::move(scopes.begin() + std::ptrdiff_t(from), scopes.begin() + std::ptrdiff_t(to),
                  std::back_inserter(chunk->items));
        m_starts.push_back(Index(from));
        m_chunks.push_back(std::move(chunk));
    }
}

std::size_t ScopeSequence::findChunk(Index index) const
{
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), index);
    return std::size_t(it - m_starts.begin()) - 1;
}

std::vector<ScopePtr>& ScopeSequence::mutableItems(std::size_t chunk)
{
    std::shared_ptr<Chunk>& shared = m_chunks[chunk];
    itemsOf(*shared);
    // A copy for another thread holds the chunk as well: it keeps the elements it was made with.
    if (shared.use_count() > 1) {
        auto own = std::make_shared<Chunk>();
        own->items = shared->items;
        shared = std::move(own);
    }
    return shared->items;
}

std::vector<std::shared_ptr<ScopeSequence::Chunk>> ScopeSequence::settledChunks(std::size_t first, std::size_t last)
{
    std::vector<std::shared_ptr<Chunk>> settled;
    for (std::size_t c = first; c <= last; ++c) {
        std::shared_ptr<Chunk>& chunk = m_chunks[c];
        // A packed neighbour that neither splits nor joins stays packed.
        const std::size_t size = sizeOf(*chunk);
        if (size == 0)
            continue;
        if (size > std::size_t(MaxChunk)) {
            itemsOf(*chunk);
            // Halves (or smaller parts) of a chunk that grew, each with room to grow again.
            const std::size_t parts = (size + FillChunk - 1) / FillChunk;
            const std::size_t each = (size + parts - 1) / parts;
            for (std::size_t from = 0; from < size; from += each) {
                auto part = std::make_shared<Chunk>();
                const auto begin = chunk->items.begin() + std::ptrdiff_t(from);
                const auto end = chunk->items.begin() + std::ptrdiff_t(std::min(size, from + each));
                if (chunk.use_count() > 1)
                    part->items.assign(begin, end);
                else
                    part->items.assign(std::make_move_iterator(begin), std::make_move_iterator(end));
                settled.push_back(std::move(part));
            }
            continue;
        }
        if (!settled.empty()) {
            std::shared_ptr<Chunk>& previous = settled.back();
            const std::size_t previousSize = sizeOf(*previous);
            if ((previousSize < SmallChunk || size < SmallChunk) && previousSize + size <= FillChunk) {
                itemsOf(*previous);
                itemsOf(*chunk);
                if (previous.use_count() > 1) {
                    auto own = std::make_shared<Chunk>();
                    own->items.reserve(previousSize + size);
                    own->items = previous->items;
                    previous = std::move(own);
                } else {
                    previous->items.reserve(previousSize + size);
                }
                if (chunk.use_count() > 1)
                    previous->items.insert(previous->items.end(), chunk->items.begin(), chunk->items.end());
                else
                    std::move(chunk->items.begin(), chunk->items.end(), std::back_inserter(previous->items));
                continue;
            }
        }
        settled.push_back(std::move(chunk));
    }
    return settled;
}

void ScopeSequence::settle(const std::vector<std::size_t>& touched)
{
    // Only the changed chunks and their neighbours are read: the starts of the others move by what the
    // changed ones before them gained or lost, so that a change near the front of a large file never
    // reaches the elements of the thousands of chunks behind it. (The changes of a patch touch every name
    // group, which are spread over the whole sequence.)
    const std::size_t n = m_chunks.size();
    if (touched.empty() || n == 0)
        return;
    std::vector<std::shared_ptr<Chunk>> chunks;
    std::vector<Index> starts;
    chunks.reserve(n + 2 * touched.size());
    starts.reserve(n + 2 * touched.size());
    Index delta = 0; // the settled windows' elements, less the ones they had
    std::size_t next = 0; // the first chunk not yet taken over
    const auto oldStart = [&](std::size_t c) { return c < n ? m_starts[c] : m_size; };
    for (std::size_t t = 0; t < touched.size();) {
        // Small chunks join their following neighbour, so that removals leave no trail of near-empty chunks.
        const std::size_t first = std::max(next, touched[t] > 0 ? touched[t] - 1 : 0);
        std::size_t last = std::min(touched[t] + 1, n - 1);
        for (++t; t < touched.size() && touched[t] <= last + 1; ++t)
            last = std::min(touched[t] + 1, n - 1);
        for (; next < first; ++next) {
            starts.push_back(m_starts[next] + delta);
            chunks.push_back(std::move(m_chunks[next]));
        }
        const Index oldLength = oldStart(last + 1) - oldStart(first);
        const Index windowStart = m_starts[first] + delta;
        Index start = windowStart;
        for (std::shared_ptr<Chunk>& chunk : settledChunks(first, last)) {
            starts.push_back(start);
            start += Index(sizeOf(*chunk));
            chunks.push_back(std::move(chunk));
        }
        delta += (start - windowStart) - oldLength;
        next = last + 1;
    }
    for (; next < n; ++next) {
        starts.push_back(m_starts[next] + delta);
        chunks.push_back(std::move(m_chunks[next]));
    }
    m_chunks = std::move(chunks);
    m_starts = std::move(starts);
    m_size += delta;
    m_hint.reset();
}

void ScopeSequence::set(Index index, ScopePtr scope)
{
    const std::size_t c = chunkOf(index);
    mutableItems(c)[std::size_t(index - m_starts[c])] = std::move(scope);
}

void ScopeSequence::append(ScopePtr scope)
{
    if (m_chunks.empty() || itemsOf(*m_chunks.back()).size() >= std::size_t(MaxChunk)) {
        // Appending fills chunks to the full size: only the last one keeps room.
        auto chunk = std::make_shared<Chunk>();
        chunk->items.reserve(std::size_t(MaxChunk));
        m_starts.push_back(m_size);
        m_chunks.push_back(std::move(chunk));
    }
    mutableItems(m_chunks.size() - 1).push_back(std::move(scope));
    ++m_size;
}

std::vector<ScopePtr> ScopeSequence::takeFrom(Index index)
{
    std::vector<ScopePtr> taken;
    if (index >= m_size)
        return taken;
    taken.reserve(std::size_t(m_size - index));
    const std::size_t first = chunkOf(index);
    for (std::size_t c = first; c < m_chunks.size(); ++c) {
        const std::size_t from = c == first ? std::size_t(index - m_starts[c]) : 0;
        const bool shared = m_chunks[c].use_count() > 1;
        auto& items = const_cast<std::vector<ScopePtr>&>(itemsOf(*m_chunks[c]));
        for (std::size_t k = from; k < items.size(); ++k)
            taken.push_back(shared ? items[k] : std::move(items[k]));
    }
    if (const std::size_t from = std::size_t(index - m_starts[first]); from > 0) {
        mutableItems(first).resize(from);
        m_chunks.resize(first + 1);
    } else {
        m_chunks.resize(first);
    }
    m_starts.resize(m_chunks.size());
    m_size = index;
    m_hint.reset();
    return taken;
}

std::vector<ScopePtr> ScopeSequence::takeRange(Range indexes)
{
    if (indexes.length <= 0)
        return {};
    if (indexes.end() >= m_size)
        return takeFrom(indexes.location);
    std::vector<Index> all(std::size_t(indexes.length));
    for (Index i = 0; i < indexes.length; ++i)
        all[std::size_t(i)] = indexes.location + i;
    return takeAtIndexes(all);
}

std::vector<ScopePtr> ScopeSequence::takeAtIndexes(const std::vector<Index>& indexes)
{
    std::vector<ScopePtr> taken;
    if (indexes.empty())
        return taken;
    taken.reserve(indexes.size());
    std::vector<std::size_t> touched;
    for (std::size_t k = 0; k < indexes.size();) {
        const std::size_t c = chunkOf(indexes[k]);
        touched.push_back(c);
        const Index start = m_starts[c];
        std::vector<ScopePtr>& items = mutableItems(c);
        const Index end = start + Index(items.size());
        // One pass over the chunk: the elements that stay move down over the removed ones.
        std::size_t write = std::size_t(indexes[k] - start);
        std::size_t read = write;
        while (read < items.size()) {
            if (k < indexes.size() && indexes[k] < end && std::size_t(indexes[k] - start) == read) {
                taken.push_back(std::move(items[read]));
                ++k;
            } else {
                if (write != read)
                    items[write] = std::move(items[read]);
                ++write;
            }
            ++read;
        }
        items.resize(write);
    }
    settle(touched);
    return taken;
}

void ScopeSequence::insertAtPlaces(const std::vector<Index>& places, std::vector<ScopePtr>&& scopes)
{
    if (scopes.empty())
        return;
    if (m_chunks.empty()) {
        buildFrom(std::move(scopes));
        return;
    }
    std::vector<std::size_t> touched;
    for (std::size_t j = 0; j < places.size();) {
        // The places ascend: the ones of one chunk are merged into it in one pass. A place at a chunk's
        // start goes into that chunk, and one at the end into the last.
        const Index place = places[j];
        const std::size_t c = place >= m_size ? m_chunks.size() - 1 : findChunk(place);
        const Index start = m_starts[c];
        const Index end = c + 1 < m_chunks.size() ? m_starts[c + 1] : m_size;
        std::size_t last = j;
        while (last < places.size() && (places[last] < end || c + 1 == m_chunks.size()))
            ++last;
        std::vector<ScopePtr>& items = mutableItems(c);
        std::vector<ScopePtr> merged;
        merged.reserve(items.size() + (last - j));
        std::size_t k = 0;
        for (; j < last; ++j) {
            const std::size_t at = std::size_t(places[j] - start);
            while (k < at && k < items.size())
                merged.push_back(std::move(items[k++]));
            merged.push_back(std::move(scopes[j]));
        }
        while (k < items.size())
            merged.push_back(std::move(items[k++]));
        items = std::move(merged);
        touched.push_back(c);
    }
    settle(touched);
}

QList<ScopePtr> ScopeSequence::toList() const
{
    QList<ScopePtr> list;
    list.reserve(m_size);
    for (const std::shared_ptr<Chunk>& chunk : m_chunks) {
        const std::vector<ScopePtr>& items = itemsOf(*chunk);
        list.append(QList<ScopePtr>(items.begin(), items.end()));
    }
    return list;
}

void ScopeSequence::clear()
{
    m_chunks.clear();
    m_starts.clear();
    m_size = 0;
    m_hint.reset();
}

} // namespace qv::detail
