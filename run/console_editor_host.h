#pragma once

#include "platform/range.h"

#include <QString>

namespace qv {

// Where the console's view stands, for deciding whether it follows new output (points).
struct ConsoleScrollGeometry {
    bool liveScrolling = false; // the user is scrolling right now
    bool anchoredAtEnd = false; // the scroll position is anchored at the end of the text
    double anchorOffset = 0; // vertical offset from that anchor
    double viewHeight = 0; // height of the whole text view
    double visibleTop = 0; // origin of the visible area
    double visibleHeight = 0;
};

// What the console editor's core needs of the editor view that shows it (and, through it, of the
// console and the runner). The console editor implements it; tests use a fake.
class ConsoleEditorHost {
public:
    virtual ~ConsoleEditorHost() = default;

    // The editor's one road for text changes (it records a history item and ends up in the storage).
    virtual void performEditorTextChange(Range range, const QString& replacement) = 0;
    // Marks changes as made by the program rather than typed by the user.
    virtual bool isProgrammaticTextChange() const = 0;
    virtual void setIsProgrammaticTextChange(bool programmatic) = 0;
    // The number of history items, and the range changed since a given count (invalid when none).
    virtual Index historyCount() const = 0;
    virtual Range changedRangeSinceHistoryIndex(Index historyIndex) const = 0;

    virtual Range selectedRange() const = 0;
    virtual void setSelectedRange(Range range) = 0;
    virtual ConsoleScrollGeometry scrollGeometry() const = 0;
    virtual void scrollToEndOfDocument() = 0;
    // Has the editor recompute its hidden ranges over a range (positions before the change).
    virtual void hiddenRangesInvalidateRange(Range range, Index changeInLength) = 0;

    // The console's debugger prompt (location NotFound when none is shown) and whether the console itself
    // is editing it.
    virtual Range debuggerPromptRange() const { return Range::invalid(); }
    virtual bool debuggerPromptTextChange() const { return false; }
    // Hands new console text to the runner (for the diagnostics that read it).
    virtual void dispatchRunOutput(Range range, Index changeInLength) { }
    virtual void beep() { }
    // Output took the console past its scrollback limit inside an editing batch: the core's
    // dropOldestText() is to run once the batch has ended.
    virtual void dropOldestTextLater() { }
    // The text changes recorded since the history index dropped text for good: the history is to keep
    // their lengths only, not a second copy of what the scrollback let go.
    virtual void forgetDroppedText(Index fromHistoryIndex) { }
};

} // namespace qv
