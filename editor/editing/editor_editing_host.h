#pragma once

#include "editor/editing/editor_per_selection.h"
#include "editor/editing/editor_tab_mode.h"
#include "editor/editing/indentation_scope_provider.h"
#include "editor/history/editor_history.h"
#include "platform/text/text_string.h"

#include <functional>

namespace qv {

// What the editing commands ask of the editor: its text and history, its selection, its settings and
// the storage's scopes. Every change goes through the history's text-change road.
class EditorEditingHost {
public:
    virtual ~EditorEditingHost() = default;

    virtual QString text() const = 0;
    // The same text read where it is: what a command reads around the caret costs what it reads, where
    // text() copies all of a large file.
    virtual const TextString& string() const = 0;
    virtual EditorHistory& history() = 0;
    // Replaces text through the history; the selection follows the change.
    virtual void performTextChange(Range range, const QString& replacement) = 0;
    virtual QList<Range> selectedRanges() const = 0;
    virtual void setSelectedRanges(const QList<Range>& ranges) = 0;
    // The rest of the selection state (moving edges, latest selection, affinity, the properties a
    // change records for undo), as the history sees it.
    virtual EditorHistoryHost& selectionHost() = 0;
    // The state of the per-selection run under way; it lives as long as the editor.
    virtual EditorPerSelectionState& perSelectionState() { return m_perSelectionState; }

    virtual EditorTabMode tabMode() const = 0;
    virtual const IndentationScopeProvider& scopes() const = 0;
    // The grammar marks the language's indentation at the index as fully known.
    virtual bool deterministicIndentationAtIndex(Index) const { return false; }
    virtual bool autoIndentWhileTyping() const { return true; }
    // The comment markers of the language at the index: a line marker, or a block pair.
    virtual QString lineCommentMarker(Index) const { return {}; }
    virtual std::pair<QString, QString> blockCommentMarkers(Index) const { return {}; }

    // Shows the small prompt sheet on the editor's window; `completion` runs only with a non-empty answer,
    // not when the sheet is cancelled.
    virtual void promptForString(
        const QString& placeholder, const QString& button, const std::function<void(const QString&)>& completion)
    {
    }

    virtual bool isEditable() const { return true; }
    virtual void beep() { }
    virtual void beginStorageEditing() { }
    virtual void endStorageEditing() { }
    virtual void scrollSelectionToVisible() { }
    // The indentation a snippet inserted next aligns to; -1 when it aligns to nothing.
    virtual void setInsertSnippetAlignIndentLevel(Index) { }

private:
    EditorPerSelectionState m_perSelectionState;
};

} // namespace qv
