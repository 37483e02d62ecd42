/*
 * Keeps the paragraphs of a text, each with a length and a height, in blocks that carry the sums
 * of theirs, so a paragraph is found by index or by y without visiting all those before it. A
 * position holds block and item together with the start and top summed up to there. Recent answers
 * are kept as hints, which each change must shift or drop to keep them true. Layouts live apart in
 * a hash under paragraph ids, and each block caches its widest width. Replacing paragraphs updates
 * all of these together.
 */
#include "platform/text/detail/paragraph_table.h"

#include <algorithm>

namespace qv::detail {

// Goes forward from a position to the first paragraph that past() does not skip. past() gets a
// start, a top, a length and a height, and is asked about blocks and paragraphs alike. The last
// paragraph is returned untested, so the answer is never the end position. Needs a table with at
// least one paragraph.
template <typename Past> ParagraphTable::Position ParagraphTable::seek(Past past, Position from) const
{
    Position p = from;
    // The rest of from's block, item by item, when from lies inside it.
    if (p.item > 0) {
        const Block& block = m_blocks[p.block];
        const bool lastBlock = p.block == int(m_blocks.size()) - 1;
        for (; p.item < int(block.items.size()); ++p.item) {
            const Paragraph& paragraph = block.items[p.item];
            if ((lastBlock && p.item == int(block.items.size()) - 1)
                || !past(p.start, p.top, paragraph.length, paragraph.height))
                return p;
            p.start += paragraph.length;
            p.top += paragraph.height;
        }
        ++p.block;
        p.item = 0;
    }
    // For index 250 in blocks of length 100, 120 and 80, the first two are skipped, start becomes
    // 220, and the search goes on inside the third.
    for (; p.block < int(m_blocks.size()) - 1; ++p.block) {
        const Block& block = m_blocks[p.block];
        if (!past(p.start, p.top, block.length, block.height))
            break;
        p.start += block.length;
        p.top += block.height;
    }
    const Block& block = m_blocks[p.block];
    for (p.item = 0; p.item < int(block.items.size()) - 1; ++p.item) {
        const Paragraph& paragraph = block.items[p.item];
        if (!past(p.start, p.top, paragraph.length, paragraph.height))
            break;
        p.start += paragraph.length;
        p.top += paragraph.height;
    }
    return p;
}

ParagraphTable::Position ParagraphTable::last() const
{
    // Begins at the end position, whose start and top are the totals, and steps back once. In an
    // empty table retreat() refuses and the end is returned.
    Position p { int(m_blocks.size()), 0, m_length, m_height };
    retreat(p);
    return p;
}

bool ParagraphTable::holdsIndex(const Position& p, Index index) const
{
    // The end is excluded, so a paragraph of length 0 holds no index.
    return index >= p.start && index < p.start + at(p).length;
}

bool ParagraphTable::meetsY(const Position& p, double y) const
{
    return y >= p.top && y < p.top + at(p).height;
}

ParagraphTable::Position ParagraphTable::findByIndex(Index index) const
{
    if (m_count == 0)
        return {};
    // An index at or past the end answers the last paragraph, as the caret after the last
    // character needs.
    if (index >= m_length)
        return last();
    // Hints are used without comparing them to the table, which is why each change to lengths,
    // heights or places must correct them.
    for (const std::optional<Position>& hint : m_indexHints.positions) {
        if (hint && holdsIndex(*hint, index))
            return *hint;
    }
    // The paragraph after the last one found: walks go forward.
    const std::optional<Position>& latest = m_indexHints.positions[(m_indexHints.next + HintCount - 1) % HintCount];
    if (latest) {
        // One step from the latest hint saves the search. It may land on the end position, which
        // has no paragraph to read.
        Position next = *latest;
        advance(next);
        if (!isEnd(next) && holdsIndex(next, index)) {
            m_indexHints.remember(next);
            return next;
        }
    }
    // seek() only goes forward, so a hint may be its start only if it does not lie after the
    // index.
    const Position p = seek([index](Index start, double, Index length, double) { return index >= start + length; },
        nearestBefore(m_indexHints, [index](const Position& hint) { return hint.start <= index; }));
    m_indexHints.remember(p);
    return p;
}

ParagraphTable::Position ParagraphTable::findByY(double y) const
{
    if (m_count == 0)
        return {};
    if (y >= m_height)
        return last();
    for (const std::optional<Position>& hint : m_yHints.positions) {
        if (hint && meetsY(*hint, y))
            return *hint;
    }
    // A y on a border belongs to the lower paragraph: with two heights of 20, y 20 skips the first
    // and finds the second.
    const Position p = seek([y](Index, double top, Index, double height) { return y >= top + height; },
        nearestBefore(m_yHints, [y](const Position& hint) { return hint.top <= y; }));
    // A paragraph of no height meets no y: only the answers of a y inside them are remembered.
    if (meetsY(p, y))
        m_yHints.remember(p);
    return p;
}

template <typename Before>
ParagraphTable::Position ParagraphTable::nearestBefore(const Hints& hints, Before before) const
{
    // A search starts from the last remembered paragraph before what it looks for, not from the first
    // paragraph: after an edit, the view's bottom is found from the view's top.
    Position from;
    for (const std::optional<Position>& hint : hints.positions) {
        if (hint && before(*hint) && (hint->block > from.block || (hint->block == from.block && hint->item > from.item)))
            from = *hint;
    }
    return from;
}

void ParagraphTable::forgetHints()
{
    m_indexHints = {};
    m_yHints = {};
}

// Drops hints from the given place to the end of the table when untilItem is negative, otherwise
// only those in this block from item up to but not including untilItem.
void ParagraphTable::forgetHintsFrom(int block, int item, int untilItem)
{
    for (Hints* hints : { &m_indexHints, &m_yHints }) {
        for (std::optional<Position>& hint : hints->positions) {
            if (hint && (hint->block > block || (hint->block == block && hint->item >= item))
                && (untilItem < 0 || (hint->block == block && hint->item < untilItem)))
                hint.reset();
        }
    }
}

// Corrects start and top but not block and item, so it fits only changes that leave later
// paragraphs in their places.
void ParagraphTable::shiftHintsFrom(int block, int item, Index lengthChange, double heightChange)
{
    for (Hints* hints : { &m_indexHints, &m_yHints }) {
        for (std::optional<Position>& hint : hints->positions) {
            if (hint && (hint->block > block || (hint->block == block && hint->item >= item))) {
                hint->start += lengthChange;
                hint->top += heightChange;
            }
        }
    }
}

// Needs p on a paragraph. From the last one it gives the end position: block equal to the number
// of blocks, item 0, start and top equal to the totals.
void ParagraphTable::advance(Position& p) const
{
    const Paragraph& paragraph = at(p);
    p.start += paragraph.length;
    p.top += paragraph.height;
    if (++p.item >= int(m_blocks[p.block].items.size())) {
        ++p.block;
        p.item = 0;
    }
}

bool ParagraphTable::retreat(Position& p) const
{
    if (p.block == 0 && p.item == 0)
        return false;
    // At item 0, which includes the end position, the paragraph before is the last of the previous
    // block. This relies on no block being empty, or item would become -1.
    if (p.item == 0) {
        --p.block;
        p.item = int(m_blocks[p.block].items.size());
    }
    --p.item;
    const Paragraph& paragraph = at(p);
    p.start -= paragraph.length;
    p.top -= paragraph.height;
    return true;
}

void ParagraphTable::setHeight(const Position& p, double height)
{
    Paragraph& paragraph = at(p);
    // Sums move by the difference, so nothing is added up again. Positions that callers hold for
    // later paragraphs keep their old top.
    const double change = height - paragraph.height;
    if (change == 0)
        return;
    paragraph.height = height;
    m_blocks[p.block].height += change;
    m_height += change;
    // Paragraphs after p moved down by the change.
    for (Hints* hints : { &m_indexHints, &m_yHints }) {
        for (std::optional<Position>& hint : hints->positions) {
            if (hint && (hint->block > p.block || (hint->block == p.block && hint->item > p.item)))
                hint->top += change;
        }
    }
}

const LineFragments& ParagraphTable::fragments(const Position& p) const
{
    // Gives paragraphs without a layout something to refer to. Other answers refer into m_layouts,
    // so do not keep them across calls that change layouts.
    static const LineFragments none;
    const Paragraph& paragraph = at(p);
    if (!paragraph.laidOut)
        return none;
    const auto it = m_layouts.constFind(paragraph.id);
    return it == m_layouts.constEnd() ? none : it->fragments;
}

double ParagraphTable::widthOf(const Paragraph& paragraph) const
{
    if (!paragraph.laidOut)
        return 0;
    const auto it = m_layouts.constFind(paragraph.id);
    return it == m_layouts.constEnd() ? 0 : it->width;
}

double ParagraphTable::width(const Position& p) const
{
    return widthOf(at(p));
}

ParagraphTable::Ids ParagraphTable::setLayout(const Position& p, LineFragments fragments, double width)
{
    Ids ids = Ids::Kept;
    // An id is given at the first layout and kept for later ones. Id 0 means none, so a counter at
    // 0 is as used up as one past the limit. The result tells the caller when earlier ids no
    // longer name the same paragraphs.
    if (at(p).id == 0) {
        if (m_nextId == 0 || m_nextId > m_idLimit) {
            renumber();
            ids = Ids::Renumbered;
        }
        Q_ASSERT(m_nextId != 0 && m_nextId <= m_idLimit);
        at(p).id = m_nextId++;
    }
    Paragraph& paragraph = at(p);
    // Must come before the insert, which overwrites the layout that the old width is read from.
    noteWidthChange(m_blocks[p.block], widthOf(paragraph), width);
    m_layouts.insert(paragraph.id, { std::move(fragments), width });
    paragraph.laidOut = true;
    return ids;
}

// The id stays with the paragraph, so laying it out again uses up no new one.
void ParagraphTable::clearLayout(const Position& p)
{
    Paragraph& paragraph = at(p);
    if (!paragraph.laidOut)
        return;
    noteWidthChange(m_blocks[p.block], widthOf(paragraph), 0);
    m_layouts.remove(paragraph.id);
    paragraph.laidOut = false;
}

// Leaves laidOut set, so the caller must erase or overwrite the paragraph next.
void ParagraphTable::dropLayout(const Paragraph& paragraph)
{
    if (paragraph.laidOut)
        m_layouts.remove(paragraph.id);
}

void ParagraphTable::renumber()
{
    // Only the laid-out paragraphs need ids (their layouts are found by them); the others get theirs
    // again when they are laid out.
    QHash<ParagraphId, Layout> layouts;
    // New ids can equal old ones still in use, hence the second hash. If the first laid-out
    // paragraph has id 7 and the next has id 1, the first becomes 1 and would overwrite the
    // other's layout in a shared hash.
    layouts.reserve(m_layouts.size());
    ParagraphId next = 1;
    for (Block& block : m_blocks) {
        for (Paragraph& paragraph : block.items) {
            if (paragraph.laidOut) {
                layouts.insert(next, m_layouts.take(paragraph.id));
                paragraph.id = next++;
            } else {
                paragraph.id = 0;
            }
        }
    }
    m_layouts = std::move(layouts);
    m_nextId = next;
}

// Keeps widest no smaller than any width in the block. With widths 300 and 200, changing 200 to
// 400 sets it to 400, while changing 300 to 100 only marks it unknown, and widest() measures the
// block again when asked.
void ParagraphTable::noteWidthChange(Block& block, double before, double after)
{
    if (after >= block.widest)
        block.widest = after;
    else if (before >= block.widest)
        block.widestKnown = false;
}

ParagraphTable::Position ParagraphTable::widest() const
{
    // Only blocks marked unknown are measured again. Of equal widths the first in the text wins,
    // and if no width is above 0 the answer is the end position.
    int best = -1;
    for (int b = 0; b < int(m_blocks.size()); ++b) {
        const Block& block = m_blocks[b];
        if (!block.widestKnown) {
            block.widest = 0;
            for (const Paragraph& paragraph : block.items)
                block.widest = std::max(block.widest, widthOf(paragraph));
            block.widestKnown = true;
        }
        if (block.widest > 0 && (best < 0 || block.widest > m_blocks[best].widest))
            best = b;
    }
    Position p { int(m_blocks.size()), 0, m_length, m_height };
    if (best < 0)
        return p;
    p = { best, 0, 0, 0 };
    for (int b = 0; b < best; ++b) {
        p.start += m_blocks[b].length;
        p.top += m_blocks[b].height;
    }
    const Block& block = m_blocks[best];
    // Every block was made exact above, so some paragraph here has this width and the loop ends
    // inside the block.
    while (widthOf(block.items[p.item]) < block.widest)
        advance(p);
    return p;
}

void ParagraphTable::resum(Block& block)
{
    block.length = 0;
    block.height = 0;
    for (const Paragraph& paragraph : block.items) {
        block.length += paragraph.length;
        block.height += paragraph.height;
    }
}

// Adds up block sums, not paragraphs, so changed blocks must go through resum() first.
void ParagraphTable::resumTotals()
{
    m_length = 0;
    m_height = 0;
    m_count = 0;
    for (const Block& block : m_blocks) {
        m_length += block.length;
        m_height += block.height;
        m_count += qsizetype(block.items.size());
    }
}

// Puts items in place of count paragraphs from p on; at the end position it appends. Incoming
// paragraphs must not be marked laid out, since their layouts are set afterwards under ids of this
// table.
void ParagraphTable::replace(const Position& p, qsizetype count, std::vector<Paragraph> items)
{
    for ([[maybe_unused]] const Paragraph& incoming : items)
        Q_ASSERT(!incoming.laidOut);
    int blockIndex = p.block;
    int item = p.item;
    if (blockIndex >= int(m_blocks.size())) {
        // Appending: into the last block, or a new one.
        if (m_blocks.empty())
            m_blocks.emplace_back();
        blockIndex = int(m_blocks.size()) - 1;
        item = int(m_blocks[blockIndex].items.size());
    }
    // Paragraphs before the replaced ones keep their blocks, places and positions: a keystroke's edit
    // leaves the answers about the lines above it (the top of the view) valid. When as many paragraphs
    // come in as go out of one block, those after them keep their places too and only move by the
    // change in length and height (the bottom of the view, after typing in it).
    const bool sameShape = count > 0 && blockIndex < int(m_blocks.size()) && qsizetype(items.size()) == count
        && item + count <= qsizetype(m_blocks[blockIndex].items.size());
    if (sameShape) {
        // If a paragraph of length 10 gives way to one of length 11, hints after it start 1 later.
        // The differences are taken while the outgoing paragraphs are still in their slots.
        Index lengthChange = 0;
        double heightChange = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const Paragraph& gone = m_blocks[blockIndex].items[std::size_t(item + i)];
            lengthChange += items[std::size_t(i)].length - gone.length;
            heightChange += items[std::size_t(i)].height - gone.height;
        }
        shiftHintsFrom(blockIndex, int(item + count), lengthChange, heightChange);
    }
    // With the same shape only hints on the replaced paragraphs go. Otherwise later places change
    // too, and -1 drops everything from here on.
    forgetHintsFrom(blockIndex, item, sameShape ? int(item + count) : -1);
    if (sameShape) {
        // In place: the block keeps its size, its sums and the totals move by the differences.
        Block& block = m_blocks[blockIndex];
        for (qsizetype i = 0; i < count; ++i) {
            Paragraph& slot = block.items[std::size_t(item + i)];
            Paragraph& incoming = items[std::size_t(i)];
            block.length += incoming.length - slot.length;
            m_length += incoming.length - slot.length;
            block.height += incoming.height - slot.height;
            m_height += incoming.height - slot.height;
            // The old width is read from the layout, so this comes before dropLayout().
            noteWidthChange(block, widthOf(slot), 0);
            dropLayout(slot);
            slot = incoming;
        }
        return;
    }
    // Remove count paragraphs, block by block.
    qsizetype remaining = count;
    // The first block loses paragraphs from item on, later ones from their start. With two blocks
    // of 4, item 3 and count 3, one goes from the first and two from the second. Emptied blocks
    // stay for now, so block numbers hold.
    for (int b = blockIndex; remaining > 0 && b < int(m_blocks.size()); ++b) {
        auto& blockItems = m_blocks[b].items;
        const int from = b == blockIndex ? item : 0;
        const qsizetype take = std::min<qsizetype>(remaining, qsizetype(blockItems.size()) - from);
        for (qsizetype i = from; i < from + take; ++i) {
            const Paragraph& gone = blockItems[std::size_t(i)];
            if (gone.laidOut) {
                noteWidthChange(m_blocks[b], widthOf(gone), 0);
                dropLayout(gone);
            }
        }
        blockItems.erase(blockItems.begin() + from, blockItems.begin() + from + take);
        remaining -= take;
        resum(m_blocks[b]);
    }
    auto& target = m_blocks[blockIndex].items;
    const std::size_t at = std::size_t(item);
    const std::size_t total = target.size() + items.size();
    if (total > std::size_t(2 * BlockSize)) {
        // Too many for one block: the block's paragraphs before the place, the new ones and the block's
        // rest go straight into blocks of BlockSize, each moved once (a whole opened file is a million).
        forgetHintsFrom(blockIndex, 0);
        std::vector<Paragraph> old = std::move(target);
        // Reads the merged order without building it. With 2 paragraphs before the place and 3 new
        // ones, 1 gives old[1], 3 gives items[1] and 5 gives old[2].
        auto source = [&](std::size_t i) -> Paragraph& {
            if (i < at)
                return old[i];
            if (i < at + items.size())
                return items[i - at];
            return old[i - items.size()];
        };
        std::vector<Block> pieces;
        pieces.reserve(total / BlockSize + 1);
        for (std::size_t i = 0; i < total; i += BlockSize) {
            Block piece;
            const std::size_t end = std::min(total, i + BlockSize);
            piece.items.reserve(end - i);
            for (std::size_t k = i; k < end; ++k) {
                piece.items.push_back(std::move(source(k)));
                // Old paragraphs keep their ids when moved, so their layouts are still found and
                // need no new layout.
                piece.widest = std::max(piece.widest, widthOf(piece.items.back()));
            }
            resum(piece);
            pieces.push_back(std::move(piece));
        }
        m_blocks.erase(m_blocks.begin() + blockIndex);
        m_blocks.insert(m_blocks.begin() + blockIndex, std::make_move_iterator(pieces.begin()),
            std::make_move_iterator(pieces.end()));
    } else {
        // Incoming paragraphs have no layout and count as width 0, so the block's widest width
        // needs no update.
        target.insert(target.begin() + item, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        resum(m_blocks[blockIndex]);
    }
    // Searches and steps rely on each block holding a paragraph. Hints at or after the place are
    // already gone, so the renumbering of blocks leaves none wrong.
    std::erase_if(m_blocks, [](const Block& block) { return block.items.empty(); });
    resumTotals();
}

void ParagraphTable::clear()
{
    // The id counter is not reset, so paragraphs laid out after this go on from the earlier
    // numbers.
    forgetHints();
    m_layouts.clear();
    m_blocks.clear();
    resumTotals();
}

} // namespace qv::detail
