#pragma once

#include "platform/range.h"

#include <QPointF>

namespace qv {

class Editor;

// Where the editor's view must stand: a character whose line is placed at the top (anchor -1), the
// middle (0) or the bottom (1) of the visible area, moved by an offset in text-container coordinates
// (y a vertical margin, x the horizontal scroll position). It survives relayout.
struct EditorScrollPosition {
    Index characterIndex = 0;
    QPointF offset;
    int anchor = -1;

    static EditorScrollPosition positionWithCharacterIndex(Index index, QPointF offset, int anchor)
    {
        return { index, offset, anchor };
    }
    // The top-anchored position that shows point (editor coordinates) at the top left of the view.
    static EditorScrollPosition topAnchoredPositionFromEditor(Editor& editor, QPointF point);
    // The same for the editor's current visible rect.
    static EditorScrollPosition topAnchoredPositionFromEditor(Editor& editor);

    friend bool operator==(const EditorScrollPosition&, const EditorScrollPosition&) = default;
};

} // namespace qv
