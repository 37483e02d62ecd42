#pragma once

#include "foundation/range_array.h"
#include "platform/range.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class EditorPlaceholderCell;
using PlaceholderCellPointer = std::shared_ptr<EditorPlaceholderCell>;

// The hidden character ranges of an editor, sorted and not overlapping, each with the placeholder cell
// shown in its place or none. The object itself is never replaced (the glyph generator holds it); it is
// only changed through update(). GUI thread only.
class HiddenRanges {
public:
    const RangeArray& ranges() const { return m_ranges; }
    const QList<PlaceholderCellPointer>& cells() const { return m_cells; }
    qsizetype count() const { return m_ranges.count(); }
    bool isEmpty() const { return m_ranges.isEmpty(); }
    // Changes with every change of the ranges (for caches of look-ups).
    quint64 generation() const { return m_generation; }

    // The ranges with the first character of every range that has a cell left out (that character
    // shows the cell). Cached until the next change.
    const RangeArray& excludingAttachmentCells() const;
    // The cell whose range starts at index, else null.
    EditorPlaceholderCell* attachmentCellAtCharacterIndex(Index index) const;
    // The hidden range holding index ({NotFound, 0} when index is not hidden) and its cell. Throws a
    // RangeException unless index < textLength.
    Range enclosingCharacterIndex(Index index, Index textLength, EditorPlaceholderCell** cell = nullptr) const;
    // The ranges with a cell whose location lies in range, in order (reversed on request), until stop.
    void enumerateAttachmentCellsInRange(Range range, Index textLength, bool reverse,
        const std::function<void(Index characterIndex, EditorPlaceholderCell* cell, Range hiddenRange, bool& stop)>& fn)
        const;

    // Brings the entries up to date after an edit: `recomputed` is the invalidation range in the new
    // text, `changeInLength` the edit's change, `ranges`/`cells` what computing from scratch gives inside
    // `recomputed`. Entries before are kept, entries after are shifted; plain entries that touch are
    // merged. Returns the ranges whose hidden state may have changed (they must be laid out again).
    RangeArray update(Range recomputed, Index changeInLength, const RangeArray& ranges,
        const QList<PlaceholderCellPointer>& cells, Index textLength);
    void clear();

private:
    void mergeTouchingPlainRanges();

    RangeArray m_ranges;
    QList<PlaceholderCellPointer> m_cells;
    mutable std::optional<RangeArray> m_excludingCells;
    quint64 m_generation = 0;
};

} // namespace qv
