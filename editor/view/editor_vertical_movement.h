#pragma once

#include "editor/view/editor_text_operations.h"
#include "platform/text/text_view.h"

#include <QHash>
#include <QPair>

namespace qv {

// Vertical caret moves by visual line or by paragraph. Each caret aims for its own column, held as an
// x anchor stored per location and affinity: a caret that had to stop at the end of a short line goes
// back to the anchor on the next longer line. Anchors are forgotten when the text changes, on a click,
// and after any other caret move.
class EditorVerticalMovement {
public:
    explicit EditorVerticalMovement(EditorTextOperations& operations);

    static void registerCommands(QHash<QString, EditorTextOperations::Command>& own, ActionRegistry& registry);

    void move(bool up, bool byParagraph);
    void extend(bool up, bool byParagraph);

    // One vertical step from `from`, aiming at the anchor of `anchorLocation`; `affinity` goes in and
    // comes back with the affinity of the result.
    Index locationForMovingVertically(
        Index from, Index anchorLocation, bool up, bool byParagraph, SelectionAffinity* affinity);
    double xAnchorForLocation(Index location, SelectionAffinity affinity, bool byParagraph);
    bool isValidXAnchorLocation(Index location) const;
    void invalidateXAnchors() { m_xAnchors.clear(); }
    qsizetype xAnchorCount() const { return m_xAnchors.size(); }

private:
    using Key = QPair<Index, int>;
    static Key key(Index location, SelectionAffinity affinity) { return { location, int(affinity) }; }
    Index geometricStep(Index from, bool up, bool byParagraph, SelectionAffinity* affinity, double x);
    Index locationInLine(Range fragment, double x, bool up, SelectionAffinity* affinity);

    EditorTextOperations& m_operations;
    Editor& m_editor;
    QHash<Key, double> m_xAnchors;
    Index m_xAnchorsHistoryIndex = 0;
};

} // namespace qv
