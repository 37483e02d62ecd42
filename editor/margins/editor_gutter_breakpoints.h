#pragma once

#include "editor/margins/gutter_breakpoints.h"

namespace qv {

class Editor;

// The gutter's view of an editor's own breakpoint list: the markers it draws are the editor's
// breakpoints, and its clicks and menu change that list. Made by the editor's view manager next to the
// gutter; the editor outlives it.
class EditorGutterBreakpoints final : public GutterBreakpoints {
public:
    explicit EditorGutterBreakpoints(Editor& editor)
        : m_editor(editor)
    {
    }

    bool keepsBreakpoints() const override;
    QList<Index> breakpointLines() const override;
    bool hasBreakpointAtLine(Index line) const override;
    void toggleBreakpointAtLine(Index line) override;
    void addTemporaryBreakpointAtLine(Index line) override;
    void removeBreakpointAtLine(Index line) override;
    void addBreakpointAtLine(Index line) override;
    void setShouldPreventBreakpointNotifications(bool prevent) override;
    Index highlightedLine() const override;
    bool breakpointsEnabled() const override;

private:
    Editor& m_editor;
};

} // namespace qv
