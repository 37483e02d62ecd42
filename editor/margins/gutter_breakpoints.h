#pragma once

#include "platform/range.h"

#include <QList>

namespace qv {

// What the gutter needs of an editor's breakpoints. Line numbers are 1-based, 0 meaning no line. The
// owner of the breakpoint list implements it; the gutter never owns it.
class GutterBreakpoints {
public:
    virtual ~GutterBreakpoints() = default;

    // False while the editor keeps no breakpoint list at all: no markers, no room for them.
    virtual bool keepsBreakpoints() const = 0;
    // The lines holding a breakpoint, in the editor's order.
    virtual QList<Index> breakpointLines() const = 0;
    virtual bool hasBreakpointAtLine(Index line) const = 0;
    // Adds a breakpoint where there is none and removes the one there otherwise.
    virtual void toggleBreakpointAtLine(Index line) = 0;
    virtual void addTemporaryBreakpointAtLine(Index line) = 0;
    // A marker dragged in the gutter: the breakpoint it started from goes (announced as usual), the
    // lines it passes are not announced, and the one it is dropped on comes as a normal breakpoint.
    virtual void removeBreakpointAtLine(Index line)
    {
        if (hasBreakpointAtLine(line))
            toggleBreakpointAtLine(line);
    }
    virtual void addBreakpointAtLine(Index line)
    {
        if (!hasBreakpointAtLine(line))
            toggleBreakpointAtLine(line);
    }
    virtual void setShouldPreventBreakpointNotifications(bool prevent) { (void)prevent; }
    // False while the document runs without the debugger.
    virtual bool breakpointsEnabled() const { return true; }
    // The line the debugger is paused at, 0 for none.
    virtual Index highlightedLine() const = 0;
};

} // namespace qv
