/*
 * Holds ascending element indexes in blocks, a mark's true value being its stored number plus its
 * block's offset. Searches by index look at the blocks' last marks first and then inside one
 * block. Stored marks are rewritten through ownMarks(), while later blocks move by their offsets
 * or start positions alone. A change that empties a block or leaves start positions out of date
 * ends in settle(), since lookups rely on both.
 */
#include "syntax/detail/mark_list.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <utility>

namespace qv::detail {

namespace {

// Blocks are filled this far when built in order; a block that grows past twice as much is split.
constexpr std::size_t FillBlock = 2048;

} // namespace

// Reads the last mark of the blocks it probes, so it can't run while a block emptied by a change
// still waits for settle().
std::size_t MarkList::firstBlockReaching(Index index) const
{
    std::size_t lo = 0;
    std::size_t hi = m_blocks.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (lastOf(mid) < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

Index MarkList::lowerBound(Index index) const
{
    const std::size_t b = firstBlockReaching(index);
    if (b == m_blocks.size())
        return size();
    const std::vector<std::uint32_t>& marks = m_blocks[b]->marks;
    // The block may begin past the index, and a negative difference cast to unsigned would become
    // huge and skip every mark. With offset 10 and index 7 the difference is -3, and the block's
    // first mark is the answer.
    const Index stored = index - m_offsets[b];
    const auto at = stored <= 0 ? marks.begin() : std::lower_bound(marks.begin(), marks.end(), std::uint32_t(stored));
    return m_starts[b] + Index(at - marks.begin());
}

bool MarkList::contains(Index index) const
{
    const Index position = lowerBound(index);
    return position < size() && at(position) == index;
}

std::vector<std::uint32_t>& MarkList::ownMarks(std::size_t block)
{
    std::shared_ptr<Block>& shared = m_blocks[block];
    // Cleared for both branches below: a block storing 5 with offset 3 comes out storing 8 with
    // offset 0, so callers can write true indexes into the result.
    const Index offset = std::exchange(m_offsets[block], 0);
    if (shared.use_count() > 1) {
        // A copy for another thread holds the block as well: it keeps the marks it was made with.
        auto own = std::make_shared<Block>();
        own->marks.reserve(shared->marks.size());
        for (const std::uint32_t mark : shared->marks)
            own->marks.push_back(std::uint32_t(Index(mark) + offset));
        shared = std::move(own);
    } else if (offset != 0) {
        for (std::uint32_t& mark : shared->marks)
            mark = std::uint32_t(Index(mark) + offset);
    }
    return shared->marks;
}

void MarkList::settle()
{
    std::vector<std::shared_ptr<Block>> blocks;
    std::vector<Index> offsets;
    blocks.reserve(m_blocks.size());
    offsets.reserve(m_blocks.size());
    for (std::size_t b = 0; b < m_blocks.size(); ++b) {
        const std::vector<std::uint32_t>& marks = m_blocks[b]->marks;
        if (marks.empty())
            continue;
        if (marks.size() <= 2 * FillBlock) {
            blocks.push_back(std::move(m_blocks[b]));
            offsets.push_back(m_offsets[b]);
            continue;
        }
        // 5000 marks become parts of 2048, 2048 and 904. The numbers are copied as stored, so each
        // part takes over the block's offset.
        for (std::size_t from = 0; from < marks.size(); from += FillBlock) {
            auto part = std::make_shared<Block>();
            part->marks.assign(marks.begin() + std::ptrdiff_t(from),
                marks.begin() + std::ptrdiff_t(std::min(marks.size(), from + FillBlock)));
            blocks.push_back(std::move(part));
            offsets.push_back(m_offsets[b]);
        }
    }
    m_blocks = std::move(blocks);
    m_offsets = std::move(offsets);
    m_starts.resize(m_blocks.size());
    Index position = 0;
    for (std::size_t b = 0; b < m_blocks.size(); ++b) {
        m_starts[b] = position;
        position += Index(m_blocks[b]->marks.size());
    }
    m_hint.reset();
}

void MarkList::append(Index index)
{
    assert(isEmpty() || index > back());
    // A shared last block is left alone and a new one begun, which spares copying it; blocks can
    // therefore be far from full.
    if (m_blocks.empty() || m_blocks.back()->marks.size() >= FillBlock || m_blocks.back().use_count() > 1) {
        const Index position = size();
        m_blocks.push_back(std::make_shared<Block>());
        m_offsets.push_back(0);
        m_starts.push_back(position);
    }
    m_blocks.back()->marks.push_back(std::uint32_t(index - m_offsets.back()));
}

Index MarkList::insert(Index index)
{
    const Index position = lowerBound(index);
    if (position == size()) {
        append(index);
        return position;
    }
    // The block is that of the mark now at this position, so an index falling between two blocks
    // goes to the front of the later one.
    const std::size_t b = m_hint.blockOf(m_starts, position);
    std::vector<std::uint32_t>& marks = ownMarks(b);
    marks.insert(marks.begin() + std::ptrdiff_t(position - m_starts[b]), std::uint32_t(index));
    if (marks.size() > 2 * FillBlock) {
        settle();
    } else {
        for (std::size_t later = b + 1; later < m_starts.size(); ++later)
            ++m_starts[later];
    }
    return position;
}

void MarkList::remove(Index position, Index count)
{
    if (count <= 0)
        return;
    assert(position >= 0 && position + count <= size());
    Index left = count;
    // The starts keep their old values until settle(), so position holds for each block in turn.
    // Removing 10 marks from position 5 with blocks of 8 takes 3 from the first and 7 from the
    // front of the second.
    for (std::size_t b = m_hint.blockOf(m_starts, position); left > 0; ++b) {
        const Index from = std::max<Index>(position - m_starts[b], 0);
        const Index inBlock = Index(m_blocks[b]->marks.size());
        const Index taken = std::min(left, inBlock - from);
        if (from == 0 && taken == inBlock) {
            // Replaced instead of cleared, so a copy that shares the block keeps its marks. The
            // stale offset goes with the empty block in settle().
            m_blocks[b] = std::make_shared<Block>();
        } else {
            std::vector<std::uint32_t>& marks = ownMarks(b);
            marks.erase(marks.begin() + std::ptrdiff_t(from), marks.begin() + std::ptrdiff_t(from + taken));
        }
        left -= taken;
    }
    settle();
}

void MarkList::shiftFrom(Index position, Index delta)
{
    if (delta == 0 || position >= size())
        return;
    std::size_t b = m_hint.blockOf(m_starts, std::max<Index>(position, 0));
    // Only a block cut by the position has marks rewritten; when the position is a block's first
    // mark, the offset moves it whole. The order isn't checked, so a negative delta must leave the
    // marks ascending.
    if (position > m_starts[b]) {
        std::vector<std::uint32_t>& marks = ownMarks(b);
        for (auto mark = marks.begin() + std::ptrdiff_t(position - m_starts[b]); mark != marks.end(); ++mark)
            *mark = std::uint32_t(Index(*mark) + delta);
        ++b;
    }
    for (; b < m_offsets.size(); ++b)
        m_offsets[b] += delta;
}

std::optional<Index> MarkList::removeElements(
    const std::vector<Index>& indexes, const std::function<bool(Index mark, Index next)>& keep)
{
    if (indexes.empty() || isEmpty())
        return std::nullopt;
    std::optional<Index> firstDropped;
    bool emptied = false;
    // Blocks wholly before the first mark a removal can reach stay; a block between two removals (with
    // no removal at its marks or just behind its last) moves down as a whole.
    for (std::size_t b = firstBlockReaching(indexes.front() - 1); b < m_blocks.size(); ++b) {
        const Index low = Index(m_blocks[b]->marks.front()) + m_offsets[b];
        const auto reached = std::lower_bound(indexes.begin(), indexes.end(), low);
        if (reached == indexes.end() || *reached > lastOf(b) + 1) {
            // Counts the removals below the block's first mark: with 3 and 7 removed, a block that
            // starts at 10 drops by 2.
            m_offsets[b] -= Index(reached - indexes.begin());
            continue;
        }
        const Index start = m_starts[b];
        std::vector<std::uint32_t>& marks = ownMarks(b);
        std::size_t write = 0;
        auto k = reached;
        for (std::size_t read = 0; read < marks.size(); ++read) {
            const Index mark = marks[read];
            while (k != indexes.end() && *k < mark)
                ++k;
            bool goes = k != indexes.end() && *k == mark;
            // The mark's next element goes, so the run of removals is followed to its end: with 6,
            // 7 and 8 removed, mark 5 asks keep(5, 9), in indexes from before the removal.
            if (!goes && k != indexes.end() && *k == mark + 1) {
                Index next = mark + 1;
                for (auto j = k; j != indexes.end() && *j == next; ++j)
                    ++next;
                goes = !keep(mark, next);
            }
            if (goes) {
                if (!firstDropped)
                    firstDropped = start + Index(read);
                continue;
            }
            marks[write++] = std::uint32_t(mark - Index(k - indexes.begin()));
        }
        marks.resize(write);
        emptied |= write == 0;
    }
    // Positions change only where marks went.
    if (firstDropped || emptied)
        settle();
    return firstDropped;
}

void MarkList::insertElements(const std::vector<Index>& places)
{
    if (places.empty() || isEmpty())
        return;
    for (std::size_t b = firstBlockReaching(places.front()); b < m_blocks.size(); ++b) {
        const Index low = Index(m_blocks[b]->marks.front()) + m_offsets[b];
        // A place equal to the first mark counts too, since an element coming in there pushes the
        // mark up. No mark is added or lost, so the starts stay right without settle().
        const auto before = std::upper_bound(places.begin(), places.end(), low);
        if (before == places.end() || *before > lastOf(b)) {
            m_offsets[b] += Index(before - places.begin());
            continue;
        }
        std::vector<std::uint32_t>& marks = ownMarks(b);
        auto placed = before;
        for (std::uint32_t& mark : marks) {
            while (placed != places.end() && *placed <= Index(mark))
                ++placed;
            // Places 2, 5 and 5 take mark 5 to 8.
            mark = std::uint32_t(Index(mark) + Index(placed - places.begin()));
        }
    }
}

Index MarkList::insertMarks(const std::vector<std::uint32_t>& marks)
{
    if (marks.empty())
        return size();
    // Stays right after the merge, as no new mark lands before this one.
    const Index first = lowerBound(marks.front());
    // Merged block by block: each new mark goes into the block holding the marks around it, and only the
    // blocks that take new marks are rewritten.
    std::size_t k = 0;
    bool grew = false;
    for (std::size_t b = firstBlockReaching(marks.front()); b < m_blocks.size() && k < marks.size(); ++b) {
        const Index last = lastOf(b);
        std::size_t to = k;
        // The last block takes all that remain; another block the marks before its last one.
        while (to < marks.size() && (b + 1 == m_blocks.size() || Index(marks[to]) < last))
            ++to;
        if (to == k)
            continue;
        std::vector<std::uint32_t>& own = ownMarks(b);
        std::vector<std::uint32_t> merged;
        merged.reserve(own.size() + (to - k));
        std::merge(own.begin(), own.end(), marks.begin() + std::ptrdiff_t(k), marks.begin() + std::ptrdiff_t(to),
            std::back_inserter(merged));
        own = std::move(merged);
        k = to;
        grew = true;
    }
    // Has work only when no block reached the first new mark, as the last block would otherwise
    // take the rest. append() keeps the starts right itself, so grew stays false.
    for (; k < marks.size(); ++k)
        append(marks[k]);
    if (grew)
        settle();
    return first;
}

} // namespace qv::detail
