#pragma once

#include "platform/range.h"

#include <QList>
#include <QString>
#include <QStringConverter>
#include <QVariant>

#include <functional>
#include <optional>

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
    // The run going on (or the last one) was started by the live console.
    virtual bool isLiveConsoleRun() const { return false; }
    virtual bool lastRunWasLiveConsoleRun() const { return false; }
    // The encoding of the run's output.
    virtual QStringConverter::Encoding encoding() const { return QStringConverter::Utf8; }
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
    virtual bool isUserInterfacePaused() const { return false; }
    // Typed while the paused look still shows after the program went on: answers whether the text is the
    // program's input (the running look then comes at once).
    virtual bool takesTypedTextForProgram() { return false; }
    virtual void setLeftViewControlSegmentOn(bool on) { }
    virtual void setRightViewControlSegmentOn(bool on) { }
    virtual void updateViewControlImages() { }
    virtual void showDebuggerLog() { }
    // The document of the stack frame the debugger is paused in, or null.
    virtual ConsolePausedDocument* currentStackFrameDocument() const { return nullptr; }
};

// An open document as the web console lists it.
struct ConsoleOpenDocument {
    QString identifier;
    QString fullDisplayName;
    QString filePath; // empty: never saved
    QString extension; // of its file type ("html")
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

    // -- What rendered output needs --
    virtual QString identifier() const { return {}; }
    // The document's file; empty while it has none.
    virtual QString filePath() const { return {}; }
    // The display name, always with the file's extension.
    virtual QString fullDisplayName() const { return {}; }
    // The text of the document's editor.
    virtual QString editorText() const { return {}; }
    // Saves the document when it needs it (quietly with `stealth`) and answers the path it now has;
    // empty when it could not be saved.
    virtual QString savedPathStealth(bool stealth) { return filePath(); }
    // Runs the document again, as its Run command does.
    virtual void run() { }
    // Every open document, this one included.
    virtual QList<ConsoleOpenDocument> openDocuments() const { return {}; }
    // The editor text of an open document; nullopt when none has the identifier.
    virtual std::optional<QString> textOfOpenDocument(const QString& identifier) const { return std::nullopt; }
    // The windows of the last session are still being reopened.
    virtual bool isReopeningWindows() const { return false; }
};

} // namespace qv
