/*
 * Passes the gutter's questions and clicks on to the editor's breakpoint list and keeps no copy,
 * so each answer is the list's state at the time of the call. Lines count from 1 and 0 means no
 * line, so the methods taking a line test `line > 0` before casting to the list's unsigned type.
 */
#include "editor/margins/editor_gutter_breakpoints.h"

#include "editor/view/editor.h"

namespace qv {

bool EditorGutterBreakpoints::keepsBreakpoints() const
{
    return m_editor.breakpoints().has_value();
}

// An editor without a list gives the same empty answer as one with an empty list; keepsBreakpoints
// tells the two apart.
QList<Index> EditorGutterBreakpoints::breakpointLines() const
{
    QList<Index> lines;
    if (const std::optional<QList<Breakpoint>> list = m_editor.breakpoints()) {
        lines.reserve(list->size());
        for (const Breakpoint& breakpoint : *list)
            lines.append(Index(breakpoint.line));
    }
    return lines;
}

bool EditorGutterBreakpoints::hasBreakpointAtLine(Index line) const
{
    return line > 0 && m_editor.breakpointList().breakpointAtLine(quint64(line)).has_value();
}

void EditorGutterBreakpoints::toggleBreakpointAtLine(Index line)
{
    // Line 0 would toggle the lines of the selections: the gutter always names a line.
    if (line > 0)
        m_editor.breakpointList().toggleBreakpointAtLine(quint64(line));
}

void EditorGutterBreakpoints::addTemporaryBreakpointAtLine(Index line)
{
    if (line > 0)
        m_editor.breakpointList().addTemporaryBreakpointAtLine(quint64(line));
}

void EditorGutterBreakpoints::removeBreakpointAtLine(Index line)
{
    EditorBreakpoints& list = m_editor.breakpointList();
    // The list removes a breakpoint by value, so it is looked up first; a line without one leaves
    // the list alone.
    if (const std::optional<Breakpoint> breakpoint = line > 0 ? list.breakpointAtLine(quint64(line)) : std::nullopt)
        list.removeBreakpoint(*breakpoint);
}

void EditorGutterBreakpoints::addBreakpointAtLine(Index line)
{
    if (line > 0)
        m_editor.breakpointList().addBreakpoint(Breakpoint::withLine(quint64(line)));
}

void EditorGutterBreakpoints::setShouldPreventBreakpointNotifications(bool prevent)
{
    m_editor.breakpointList().setShouldPreventBreakpointNotifications(prevent);
}

Index EditorGutterBreakpoints::highlightedLine() const
{
    return Index(m_editor.breakpointList().highlightedLine());
}

bool EditorGutterBreakpoints::breakpointsEnabled() const
{
    return m_editor.breakpointList().breakpointsEnabled();
}

} // namespace qv
