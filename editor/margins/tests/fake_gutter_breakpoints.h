/*
 * Stands in for an editor's breakpoints in gutter tests, which set the public fields and read back
 * what the gutter asked for.
 */
#pragma once

#include "editor/margins/gutter_breakpoints.h"

#include <QList>

namespace qv {

// An editor's breakpoint list as the gutter sees it, with a log of the requests.
class FakeGutterBreakpoints : public GutterBreakpoints {
public:
    bool keeps = true;
    QList<Index> lines;
    QList<Index> temporary;
    Index paused = 0;
    int toggles = 0;

    bool keepsBreakpoints() const override { return keeps; }
    QList<Index> breakpointLines() const override { return lines; }
    bool hasBreakpointAtLine(Index line) const override { return lines.contains(line); }
    void toggleBreakpointAtLine(Index line) override
    {
        ++toggles;
        // removeAll returns how many it removed; zero means the line had no breakpoint, so it
        // gains one.
        if (!lines.removeAll(line))
            lines.append(line);
    }
    void addTemporaryBreakpointAtLine(Index line) override
    {
        // Repeated requests are all logged here, while the line is listed once.
        temporary.append(line);
        if (!lines.contains(line))
            lines.append(line);
    }
    Index highlightedLine() const override { return paused; }
};

} // namespace qv
