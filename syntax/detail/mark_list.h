#pragma once

#include "platform/range.h"
#include "syntax/detail/block_hint.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv::detail {

// The overlap marks of one name group of a scopes collection: element indexes, ascending, in blocks.
// Inserting or removing elements moves every later mark. Here that rewrites the marks of the blocks the
// change lands in and adds to one offset per later block, never to each mark: a large file has millions
// of marks, and a re-parsed line moves all those behind it. Blocks are shared by copies and copied on their
// first change while shared, so a copy for another thread costs the block list, and a later change of the
// source copies only the blocks it rewrites.
//
// Const members may be called from several threads at once; changes need the owner alone.
class MarkList {
public:
    Index size() const { return m_starts.empty() ? 0 : m_starts.back() + Index(m_blocks.back()->marks.size()); }
    bool isEmpty() const { return m_blocks.empty(); }
    Index at(Index position) const
    {
        const std::size_t b = m_hint.blockOf(m_starts, position);
        return Index(m_blocks[b]->marks[std::size_t(position - m_starts[b])]) + m_offsets[b];
    }
    Index operator[](Index position) const { return at(position); }
    Index back() const { return lastOf(m_blocks.size() - 1); }
    // The position of the first mark at or after the index; size() when there is none.
    Index lowerBound(Index index) const;
    bool contains(Index index) const;

    // Adds a mark behind all the others.
    void append(Index index);
    // Adds the mark (not here yet) in its place; answers its position.
    Index insert(Index index);
    void remove(Index position, Index count = 1);
    // Moves the marks from the position on by delta.
    void shiftFrom(Index position, Index delta);

    // The collection's elements at the indexes (ascending, each once) go. Each mark moves down by the
    // removals before it; a mark on a removed element goes, and so does a mark whose next element goes
    // unless keep(mark, next) holds, next being the first element after it that stays. Answers the position
    // the first mark that went had (nullopt: none went).
    std::optional<Index> removeElements(
        const std::vector<Index>& indexes, const std::function<bool(Index mark, Index next)>& keep);
    // Elements come in before the elements at the places (ascending, repeated for several at one place):
    // each mark moves up by the elements that come in at or before it.
    void insertElements(const std::vector<Index>& places);
    // Adds the marks (ascending, none of them here yet); answers the position of the first.
    Index insertMarks(const std::vector<std::uint32_t>& marks);

private:
    struct Block {
        // Values before the block's offset: a block copied to be rewritten holds the marks themselves.
        std::vector<std::uint32_t> marks;
    };

    // The first block whose last mark is at or after the index; the block count when there is none.
    std::size_t firstBlockReaching(Index index) const;
    Index lastOf(std::size_t block) const { return Index(m_blocks[block]->marks.back()) + m_offsets[block]; }
    // The block's marks as they are, to be rewritten: its offset is taken into them (and becomes 0), and a
    // block a copy shares is copied first.
    std::vector<std::uint32_t>& ownMarks(std::size_t block);
    // Splits the blocks that grew too large, drops the empty ones and counts the positions again.
    void settle();

    // None is empty.
    std::vector<std::shared_ptr<Block>> m_blocks;
    // Added to every mark of the block.
    std::vector<Index> m_offsets;
    // The position of each block's first mark.
    std::vector<Index> m_starts;
    BlockHint m_hint;
};

} // namespace qv::detail
