#pragma once

#include "platform/range.h"

#include <QString>
#include <QVariant>

#include <functional>

namespace qv {

class ScopedTextStorage;

// The neighbours of the console pane, as it uses them. Each is implemented by its owner (the runner,
// the document, the debugger); tests use fakes. Main thread.

// The runner that holds the console.
class ConsoleRunnerLink {
public:
    virtual ~ConsoleRunnerLink() = default;
    // Text for the program's terminal.
    virtual void sendInput(const QString& text) = 0;
    // A command line (ending in a line feed) for the debugger.
    virtual void sendDebuggerCommand(const QString& command) { }
    // The next older (true) or newer debugger command of the history; empty when there is none.
    virtual QString historicalDebuggerCommand(bool older) { return {}; }
    virtual bool isDebugging() const { return false; }
    virtual bool isRunning() const { return false; }
    virtual void stop() { }
    virtual void dispatchRunOutput(Range range, Index changeInLength) { }
};

// A document paused in the debugger: what typed debugger commands are completed against.
class ConsolePausedDocument {
public:
    virtual ~ConsolePausedDocument() = default;
    virtual QString identifier() const = 0;
    virtual ScopedTextStorage* textStorage() const = 0;
    // The paused (highlighted) line; invalid when none.
    virtual Range highlightedLineRange() const = 0;
    // The history count of the document's editor.
    virtual Index historyCount() const = 0;
    virtual QString filePath() const { return {}; }
};

// The document's debug controller.
class ConsoleDebugController {
public:
    virtual ~ConsoleDebugController() = default;
    virtual QString debugger() const { return {}; }
    // While on, typed input goes to the debugger instead of the program.
    virtual bool replMode() const { return false; }
    virtual void sendInput(const QString& text) { }
    // Completes a typed command; the handler gets the whole completed command (empty: none).
    virtual void getTabCompletionForCommand(const QString& command, std::function<void(const QString&)> handler) { }
    virtual void debuggerRunPause() { }
    virtual void debuggerStepOver() { }
    virtual void debuggerStepIn() { }
    virtual void debuggerStepOut() { }
    // Whether the debugger action of that name ("debuggerRunPause:", ...) is enabled now.
    virtual bool validateDebuggerAction(const QString& action) const { return false; }
    virtual void setLeftViewControlSegmentOn(bool on) { }
    virtual void setRightViewControlSegmentOn(bool on) { }
    virtual void updateViewControlImages() { }
    virtual void showDebuggerLog() { }
    // The document of the stack frame the debugger is paused in, or null.
    virtual ConsolePausedDocument* currentStackFrameDocument() const { return nullptr; }
};

// The document that owns the console.
class ConsoleDocument {
public:
    virtual ~ConsoleDocument() = default;
    // 0 below the editor, 1 at its right.
    virtual int consolePosition() const { return 0; }
    virtual bool isConsoleTypeSwitchable() const { return true; }
    virtual bool liveConsole() const { return false; }
    virtual void setLiveConsole(bool on) { }
    // A setting of the current language ("ConsoleType", "LiveConsole").
    virtual QVariant languageSetting(const QString& key) const { return {}; }
    virtual void updateSplitViewAutosaveName() { }
    virtual void setConsolePosition(int position) { }
    // The grammar of the document's editor.
    virtual QString grammar() const { return {}; }
    virtual void setGrammar(const QString& grammarName) { }
    virtual void toggleConsole() { }
};

} // namespace qv
