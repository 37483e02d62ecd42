#pragma once

#include "editor/view/editor_text_operations.h"

#include <QVariant>

namespace qv {

// The smaller selection and insertion commands: reducing, collapsing and re-edging multiple
// selections, literal characters, selection numbers, text that stays selected, new lines below the
// selection, scrolling the selection to a fixed place, going to a line, and breaking undo coalescing.
class EditorSelectionCommands {
public:
    explicit EditorSelectionCommands(EditorTextOperations& operations);

    static void registerCommands(QHash<QString, EditorTextOperations::Command>& own, ActionRegistry& registry);

    void singleSelection();
    void collapseSelection(int to); // -1 start, 1 end, 0 the moving edge
    void setSelectionMovingEdge(int edge);
    void insertSnippet(const QString& snippet);
    void insertTextAndSelect(const QString& string);
    void pasteAndSelect();
    void insertSelectionNumber(Index base);
    void scrollSelection(int where); // -1 top, 0 centre, 1 bottom
    void insertNewlineBelow();
    void insertNewlineBelowAndSelect();
    void goToLine();
    void goToLineNumber(Index number);
    // Answers the prompt of goToLine: a line number, or a range written "{location, length}".
    void goToLineWithText(const QString& text);
    void breakUndoCoalescing();
    void showFindIndicatorForBalancedCharacter();
    // Adds the non-empty selections to the highlighted ranges.
    void highlightSelection();

private:
    void insertNewline();

    EditorTextOperations& m_operations;
    Editor& m_editor;
};

} // namespace qv
