#pragma once

#include "editor/history/editor_history.h"

namespace qv {

// Carries selections through the changes recorded since a history index.
class EditorSelectionFixing {
public:
    explicit EditorSelectionFixing(const EditorHistory& history)
        : m_history(history)
    {
    }

    // The live selection: a caret where text is inserted moves behind it (stays with `stayAtInsertion`),
    // a selection covered by a replacement collapses behind it.
    QList<Range> fixedLiveSelection(const QList<Range>& ranges, Index since, bool stayAtInsertion = false) const;
    // A saved selection: ranges inside replaced text are restored through the common start and end of
    // the old and new texts when those hold them.
    // The live selection carried from `since` to the present and set on the host: carets in blank
    // indentation step over it when the host treats its blanks as one unit, a newly inserted placeholder
    // becomes the selection, and the primary range stays the one that follows the old primary range.
    void fixAndSetSelectedRanges(
        EditorHistoryHost& host, const QList<Range>& ranges, Index since, bool stay = false) const;
    QList<Range> fixedSavedSelection(const QList<Range>& ranges, Index since) const;

private:
    const EditorHistory& m_history;
};

} // namespace qv
