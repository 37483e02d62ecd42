#pragma once

#include "editor/view/editor_text_operations.h"

namespace qv {

// Horizontal, document and visible-area moves, the commands that extend a selection by moving one of
// its edges, word and subword steps, the smart move to the line's start, word and paragraph selection,
// centring the selection, and paragraph bounds that see hidden text as part of the paragraph around it.
// The per-selection commands act on the editor's one current selection.
class EditorMovement {
public:
    explicit EditorMovement(EditorTextOperations& operations);

    static void registerCommands(QHash<QString, EditorTextOperations::Command>& own, ActionRegistry& registry);

    // Sets the selection grown from `selection` by moving an edge to `location`; `edge` is the moving
    // edge (-1 start, 1 end, 0 undecided). Without `allowJumpOverLocation` an edge that would pass the
    // fixed one stops there as a caret; with it the selection turns around.
    void moveAndModifySelection(Range selection, Index location, bool moveLeft, int edge, bool allowJumpOverLocation);
    Index locationForMovingLocationByWord(Index location, bool subword, bool moveLeft) const;
    // Paragraph bounds with hidden text counted as part of the paragraph around it.
    void getParagraphBounds(Index* start, Index* end, Index* contentsEnd, Range range) const;
    // The placeholder token around index, or an invalid range.
    Range placeholderAt(Index index) const;

    // Table of commands (one current selection unless said otherwise).
    void moveLeft();
    void moveRight();
    void moveWordLeft(bool subword);
    void moveWordRight(bool subword);
    void moveToBeginningOfLine();
    void moveToBeginningOfDocument();
    void moveToEndOfDocument();
    void moveToVisibleArea(int where); // -1 beginning, 0 centre, 1 end
    void centerSelectionInVisibleArea();
    void centerPreviousSelectionInVisibleArea();
    void selectWord();
    // Extensions by a plain move (collapse, move, extend).
    void extendByMove(const QString& plainMove, bool moveLeft, bool allowJump);
    void extendLeftOverPlaceholder();
    void extendRightOverPlaceholder();
    void extendBySubword(bool moveLeft);
    void extendByParagraph(bool forward);
    void extendToParagraphOrDocumentStart(const QString& plainMove);
    void extendToParagraphEnd();
    void extendToBeginningOfLine();
    void extendByOwnCommand(const QString& platformCommand, int edgeWhenUndecided, bool scroll);
    void extendToVisibleArea(int where);

    void selectionDidChange() { m_jumpToSelectedRangeIndex = NotFound; }

private:
    Range selection() const;
    int movingEdge() const;
    void setCaret(Index location);
    void send(const QString& selector);

    EditorTextOperations& m_operations;
    Editor& m_editor;
    Index m_jumpToSelectedRangeIndex = NotFound;
};

} // namespace qv
