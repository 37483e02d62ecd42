#pragma once

#include "editor/editing/editor_indentation.h"

namespace qv {

// Tab, Return, shifting and re-indentation. Each change is one step of the text-change road.
class EditorIndentationCommands {
public:
    EditorIndentationCommands(EditorEditingHost& host, EditorIndentation& indentation)
        : m_host(host)
        , m_indentation(indentation)
    {
    }

    // The Tab command, once per selection (the key's completion and placeholder handling come first, in
    // the editor).
    void insertTab();
    // One indentation step at the selection: a tab, or the blanks up to the next tab stop.
    void insertIndentation();
    // The Return command with auto-indent, once per selection.
    void insertNewline();
    void shiftRange(Range range, Index count, bool stopBeforeDestructiveLeftShift = false);
    void autoIndentRange(Range range);
    void autoIndentLineRange(Range lines, const IndentationInfo& info);
    // The Auto-Indent command.
    void autoIndent();
    void autoIndentEmptyLinesInRange(Range range);
    void moveToEndOfIndentation();
    // Wraps the lines of `range` in braces and re-indents them ("{" typed over a selection).
    void braceRangeAndAutoIndent(Range range);
    // Rewrites the indentation of the range's lines from one tab mode to the other, each line keeping its
    // level. Every replacement takes the text-change road, so it is undone in one step.
    void convertIndentationInRange(Range range, EditorTabMode from, EditorTabMode to);

private:
    void insertTabInSelection(Range selection);
    void insertNewlineInSelection(Range selection);
    void autoIndentSelections(const QList<Range>& selections);
    void setCaret(Index at) { m_host.setSelectedRanges({ Range(at, 0) }); }

    EditorEditingHost& m_host;
    EditorIndentation& m_indentation;
};

} // namespace qv
