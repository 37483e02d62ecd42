#pragma once

#include "platform/range.h"

#include <QList>

#include <functional>

namespace qv {

// A stretch of text the editor does not show. With a cell, the first character draws the cell and a caret
// may stand before it.
struct HiddenTextRange {
    Range range;
    bool hasCell = false;
    friend bool operator==(const HiddenTextRange&, const HiddenTextRange&) = default;
};

// What snapping a new selection needs to know of the text.
struct SelectionSnapping {
    Index length = 0;
    const QList<HiddenTextRange>* hiddenRanges = nullptr; // sorted, non-overlapping; null for none
    // The unit that counts as one character at an index (composed sequences, soft-tab units).
    std::function<Range(Index)> composedCharacterAt;
    // The whole line terminator that holds the index (a carriage return and line feed pair is one).
    std::function<Range(Index)> lineTerminatorAt;
    bool mouseDown = false;
};

// The editor's own selections: sorted, coalesced, never empty; the index of the latest one; one moving
// edge per selection for keyboard extension (-1 the start, +1 the end, 0 none).
class SelectionModel {
public:
    SelectionModel() = default;

    const QList<Range>& ranges() const { return m_ranges; }
    qsizetype latestSelection() const { return m_latest; }
    // Stores the index, or 0 when it is out of range; true when it changed.
    bool setLatestSelection(qsizetype index);
    Range latestSelectedRange() const { return m_ranges.value(m_latest); }
    const QList<int>& movingEdges() const { return m_movingEdges; }
    void setMovingEdges(const QList<int>& edges) { m_movingEdges = edges; }
    // The moving end of the latest selection: its start when that edge moves, else its end.
    Index latestSelectedRangeMovingEdge() const;

    // Validates and snaps `given` (with `additive` ranges appended), stores the result and resets the
    // moving edges; when the list changed, chooses the latest selection. True when the list changed.
    bool setRanges(const QList<Range>& given, const QList<Range>* additive, const SelectionSnapping& snapping);
    // Stores ranges as they are (already valid), keeping the latest index when it still fits.
    void restoreRanges(const QList<Range>& ranges);

    // Derives the moving edges of the current ranges from how each relates to `previous` (with its edges).
    void deriveMovingEdges(const QList<Range>& previous, const QList<int>& previousEdges, bool mouseDown);

    // Sorted, clamped, coalesced (touching ranges join), NotFound dropped, at least one caret at 0.
    static QList<Range> validated(const QList<Range>& ranges, Index length);
    // The latest selection of a changed list.
    static qsizetype chooseLatest(const QList<Range>& previous, Range previousLatest, const QList<Range>& given,
        const QList<Range>& next, bool additive);

private:
    QList<Range> m_ranges { Range(0, 0) };
    qsizetype m_latest = 0;
    QList<int> m_movingEdges { 0 };
};

// Moves selection ends out of hidden text and out of the middle of composed characters. `direction` is
// asked at most once, and only when a selection needs it: +1 when the user moved forwards.
QList<Range> snappedSelection(
    QList<Range> ranges, const SelectionSnapping& snapping, const std::function<int()>& direction);

} // namespace qv
