#pragma once

#include "platform/range.h"

#include <QHash>
#include <QRectF>

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace qv::detail {

// One line of a laid-out paragraph. Rects are relative to the paragraph's top, the glyph range to
// its first character, so edits above a paragraph never touch its fragments.
struct LineFragment {
    QRectF rect;
    QRectF usedRect;
    Range glyphRange;
    double baselineOffset = 0; // from the fragment's top
    Index contentsEnd = 0; // relative end before a line or paragraph terminator
    int line = 0; // the QTextLine of the paragraph's layout
};

// The fragments of one layout of a paragraph. Never changed once made: laying the paragraph out
// again makes a new list, so whoever holds one keeps a consistent set of fragments.
using LineFragments = std::shared_ptr<const std::vector<LineFragment>>;

using ParagraphId = quint32;

// One paragraph of the table, one per line of the text: kept to 16 bytes. Its line fragments and width,
// which only the few laid out paragraphs have, the table keeps apart (fragments(), width()).
struct Paragraph {
    // The layout manager cuts a longer paragraph into parts of a few thousand characters that continue
    // one another, so every length fits beside the two flags.
    static constexpr Index MaxLength = (Index(1) << 29) - 1;

    double height = 0;
    quint32 length : 29 = 0;
    // Set and cleared by the table with the paragraph's layout (setLayout(), clearLayout()).
    quint32 laidOut : 1 = 0;
    // A part of a longer paragraph that goes on in the next entry (no terminator ends it).
    quint32 continues : 1 = 0;
    // A part whose end was moved to the start of a row, as a layout of the whole paragraph would break
    // it there (until its layout is invalidated).
    quint32 endsAtRow : 1 = 0;
    // 0 until the paragraph is first laid out; then unique among the table's paragraphs and kept when it
    // is laid out again (what is cached for a paragraph is keyed by it).
    ParagraphId id = 0;
};
static_assert(sizeof(Paragraph) == 16);

// The layout manager's paragraphs in text order, kept in blocks with sums of length and height so
// that finding the paragraph of an index or a y walks block sums and then one block.
class ParagraphTable {
public:
    struct Position {
        int block = 0;
        int item = 0;
        Index start = 0;
        double top = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };

    // Ids are given up to lastId; then the paragraphs are numbered again (see setLayout()).
    explicit ParagraphTable(ParagraphId lastId = std::numeric_limits<ParagraphId>::max())
        : m_idLimit(lastId)
    {
    }

    Index length() const { return m_length; }
    double height() const { return m_height; }
    qsizetype count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    Position begin() const { return {}; }
    bool isEnd(const Position& p) const { return p.block >= int(m_blocks.size()); }
    // The paragraph holding index; at the text's end, the last paragraph.
    Position findByIndex(Index index) const;
    // The paragraph meeting y, clamped to the first and last.
    Position findByY(double y) const;
    // Steps to the following paragraph (possibly the end position).
    void advance(Position& p) const;
    // The paragraph before p (the last one for the end position); false at the first.
    bool retreat(Position& p) const;

    Paragraph& at(const Position& p) { return m_blocks[p.block].items[p.item]; }
    const Paragraph& at(const Position& p) const { return m_blocks[p.block].items[p.item]; }
    void setHeight(const Position& p, double height);
    // The line fragments of the paragraph at p: null unless it is laid out. Copy them to keep them past
    // the next layout or replacement.
    const LineFragments& fragments(const Position& p) const;
    // The right edge of its widest used rect while laid out, else 0.
    double width(const Position& p) const;
    enum class Ids { Kept, Renumbered };
    // Lays the paragraph at p out with its fragments and width, giving it an id when it has none. When the
    // ids have run out, the laid-out paragraphs are numbered again from 1 and the others lose theirs:
    // Renumbered tells the caller that whatever it keeps by id is stale.
    [[nodiscard]] Ids setLayout(const Position& p, LineFragments fragments, double width);
    // The paragraph at p is no longer laid out: no fragments, width 0. It keeps its id.
    void clearLayout(const Position& p);
    // The paragraph with the greatest width (the first of equals); the end position when every width is 0.
    Position widest() const;
    // Replaces count paragraphs from p (which may be the end position) by items (not laid out).
    void replace(const Position& p, qsizetype count, std::vector<Paragraph> items);
    void clear();

private:
    struct Block {
        std::vector<Paragraph> items;
        Index length = 0;
        double height = 0;
        // The greatest width of its items, made again on demand after the widest one narrowed.
        mutable double widest = 0;
        mutable bool widestKnown = true;
    };
    static constexpr int BlockSize = 512;
    struct Hints;
    struct Layout {
        LineFragments fragments;
        double width = 0;
    };
    // The paragraph from which past is false, searched from from.
    template <typename Past> Position seek(Past past, Position from) const;
    template <typename Before> Position nearestBefore(const Hints& hints, Before before) const;
    // Whether the paragraph at p (a valid position) holds index, or meets y.
    bool holdsIndex(const Position& p, Index index) const;
    bool meetsY(const Position& p, double y) const;
    void forgetHints();
    // Forgets the hints at or after the paragraph at item of block (and before untilItem of that block
    // when untilItem is not negative).
    void forgetHintsFrom(int block, int item, int untilItem = -1);
    // Moves the hints at or after the paragraph at item of block by the changes.
    void shiftHintsFrom(int block, int item, Index lengthChange, double heightChange);
    Position last() const;
    double widthOf(const Paragraph& paragraph) const;
    void dropLayout(const Paragraph& paragraph);
    void renumber();
    // Sums the block's lengths and heights again (its widest follows the width changes).
    void resum(Block& block);
    // Keeps the block's widest width right when one of its paragraphs goes from width before to after.
    static void noteWidthChange(Block& block, double before, double after);
    void resumTotals();

    std::vector<Block> m_blocks;
    // The last paragraphs found by index and by y: the questions of one keystroke or frame come back to
    // a few places (the caret's paragraph; the tops and bottoms of the view, of its band and of the area
    // around it) again and again. Kept valid through height changes; moved or forgotten when paragraphs
    // are replaced.
    static constexpr std::size_t HintCount = 8;
    struct Hints {
        std::array<std::optional<Position>, HintCount> positions;
        std::size_t next = 0; // the one replaced next
        void remember(const Position& p)
        {
            positions[next] = p;
            next = (next + 1) % HintCount;
        }
    };
    mutable Hints m_indexHints;
    mutable Hints m_yHints;
    Index m_length = 0;
    double m_height = 0;
    qsizetype m_count = 0;
    // The layouts of the laid-out paragraphs (a few hundred at a time), by id.
    QHash<ParagraphId, Layout> m_layouts;
    ParagraphId m_idLimit;
    ParagraphId m_nextId = 1;
};

} // namespace qv::detail
