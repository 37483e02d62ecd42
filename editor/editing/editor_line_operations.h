#pragma once

#include "editor/editing/editor_indentation_commands.h"

namespace qv {

// Commands on whole lines. The selections that share a line are handled together, once.
class EditorLineOperations {
public:
    EditorLineOperations(EditorEditingHost& host, EditorIndentationCommands& indentation)
        : m_host(host)
        , m_indentation(indentation)
    {
    }

    void shiftRightSelection();
    // Beeps when no line could move.
    void shiftLeftSelection();
    // The lines again below themselves; the selections move onto the copy.
    void duplicateLine();
    // Deletes the lines; the caret stays at its column on the line that comes up.
    void deleteLine();
    // Deletes the lines; the caret goes to its column on the line above.
    void deleteLineUp();
    // Move the lines past the line above or below; moved lines are re-indented.
    void moveLineUp();
    void moveLineDown();

private:
    struct Lines {
        Index start = 0; // S
        Index end = 0; // E, after the last terminator
        Index contentsEnd = 0; // C
        bool hasTerminator() const { return contentsEnd < end; }
    };
    Lines linesOf(const QList<Range>& selections) const;
    void forEachGroup(const std::function<void(const QList<Range>&)>& block);
    void reindentSince(Index historyIndex);

    EditorEditingHost& m_host;
    EditorIndentationCommands& m_indentation;
};

} // namespace qv
